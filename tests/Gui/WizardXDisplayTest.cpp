// The wizard on an X display: a text filter added through its dialog shows
// in the preview; its drop-downs open with a real click.
#include "GuiTestSupport.h"

#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "Configuration.h"
#include "FilterDialogs.h"
#include "FormNewConversion.h"
#include "FramePlayer.h"
#include "XTestPointer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

extern QString XDisplayUnavailable;

namespace {

// The built-in profiles, made before the wizard that lists them.
struct TBuiltIn {
  TBuiltIn() { CreateBuiltInProfiles(Profiles); }
  TAVProfileList Profiles;
};

// The wizard shown on the display with the built-in profiles and a source.
struct TShownWizard {
  TShownWizard() {
    Form.show();
    Exposed = QTest::qWaitForWindowExposed(&Form);
    Form.SetSourceFile(LumaClip());
  }
  TBuiltIn BuiltIn;
  Velarix::TAVConfiguration Configuration;
  TFormNewConversion Form{BuiltIn.Profiles, Configuration, nullptr};
  bool Exposed = false;
};

} // namespace

TEST(XDisplayWizard, AddingATextFilterChangesThePreview) {
  if (!XDisplayUnavailable.isEmpty())
    GTEST_SKIP() << XDisplayUnavailable.toStdString();
  TRecordingMessages messages;
  TGuiFilterDialogs dialogs;
  SetFilterDialogs(&dialogs);
  TShownWizard shown;
  TFormNewConversion &wizard = shown.Form;
  ASSERT_TRUE(shown.Exposed);
  ASSERT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
  wizard.next();
  ASSERT_EQ(wizard.currentId(), TFormNewConversion::FiltersPage);
  TVideoWidget &video = *wizard.Preview()->VideoWindow();
  ASSERT_TRUE(WaitUntil([&] { return video.HasPicture(); }));
  QApplication::processEvents();
  const QImage before = video.grab().toImage();

  WhenModal([](QWidget *dialog) {
    auto *text = qobject_cast<TOverlayTextDialog *>(dialog);
    ASSERT_TRUE(text);
    text->SetText(QStringLiteral("Velarix"));
    text->SetFontFile(FontFile());
    text->SetFontSize(40);
    text->SetFontColor(clYellow);
    text->accept();
  });
  wizard.NewFilter(TFormNewConversion::TNewFilter::OverlayText);
  ASSERT_EQ(wizard.Filters().size(), 1u);
  EXPECT_TRUE(WaitUntil([&] {
    QApplication::processEvents();
    return DifferingPixels(before, video.grab().toImage()) > 500;
  }));
  EXPECT_EQ(messages.Errors(), QStringList());
  SetFilterDialogs(nullptr);
  wizard.reject();
}

// Both drop-downs of the profile row open with a real click of the mouse and
// stay open (the profile list once closed again within a few milliseconds).
TEST(XDisplayWizard, TheProfileDropDownsStayOpenAfterARealClick) {
  if (!XDisplayUnavailable.isEmpty())
    GTEST_SKIP() << XDisplayUnavailable.toStdString();
  TXTestPointer pointer;
  if (!pointer.Unavailable().isEmpty())
    GTEST_SKIP() << pointer.Unavailable().toStdString();
  TRecordingMessages messages;
  TShownWizard shown;
  TFormNewConversion &wizard = shown.Form;
  ASSERT_TRUE(shown.Exposed);
  wizard.activateWindow();
  (void)QTest::qWaitForWindowActive(&wizard);
  for (QComboBox *box : {wizard.CategoryBox(), wizard.ProfileBox()}) {
    SCOPED_TRACE(box->objectName().toStdString());
    pointer.MoveTo(box->mapToGlobal(box->rect().center()));
    QTest::qWait(50);
    pointer.Press();
    QTest::qWait(80);
    pointer.Release();
    ASSERT_TRUE(WaitUntil([&] { return box->view()->isVisible(); }, 3000));
    // Longer than the validity check's period, which used to close it.
    QTest::qWait(800);
    EXPECT_TRUE(box->view()->isVisible());
    box->hidePopup();
    QTest::qWait(100);
  }
  wizard.reject();
  EXPECT_EQ(messages.Errors(), QStringList());
}
