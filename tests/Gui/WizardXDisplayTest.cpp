// The wizard on an X display: a text filter added through its dialog shows
// in the preview, the preview shows the picture the conversion writes, and its
// drop-downs open with a real click.
#include "GuiTestSupport.h"

#include "AVConverter.h"
#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "CFilters.h"
#include "ConversionSettings.h"
#include "Configuration.h"
#include "FilterDialogs.h"
#include "FormNewConversion.h"
#include "FramePlayer.h"
#include "XTestPointer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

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

namespace {

// The Y plane of the picture the widget holds, rows packed.
QByteArray ShownLuma(const TVideoWidget &widget, QSize *size) {
  QByteArray luma;
  widget.Store().Read([&](const TVideoPicture &picture) {
    *size = picture.Size();
    if (picture.Format != TVideoPicture::TFormat::Yv12)
      return;
    for (int y = 0; y < picture.Height; ++y)
      luma.append(reinterpret_cast<const char *>(picture.Plane(0) + y * picture.PlaneStride(0)),
                  picture.Width);
  });
  return luma;
}

double Psnr(const QByteArray &a, const QByteArray &b) {
  if (a.size() != b.size() || a.isEmpty())
    return 0;
  double sum = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const double d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace

// What the preview shows is what the conversion writes: the profile's size
// first, then the filters (their positions refer to that size), at the
// output's display aspect.
TEST(XDisplayWizard, ThePreviewShowsThePictureTheConversionWrites) {
  if (!XDisplayUnavailable.isEmpty())
    GTEST_SKIP() << XDisplayUnavailable.toStdString();
  const QString folder = TestDir(QStringLiteral("what-you-see"));
  const QString source = QDir(folder).filePath(QStringLiteral("hd.mkv"));
  ASSERT_TRUE(MakeClip(
      source, {"-f", "lavfi", "-i", "testsrc=s=1280x720:r=25:d=2", "-c:v", "mpeg4", "-q:v", "2", "-g", "1"}));
  const QString logo = QDir(folder).filePath(QStringLiteral("logo.png"));
  QImage logoPicture(120, 60, QImage::Format_ARGB32);
  logoPicture.fill(QColor(200, 20, 20));
  ASSERT_TRUE(logoPicture.save(logo));

  TRecordingMessages messages;
  TAVProfileList profiles;
  CreateBuiltInProfiles(profiles);
  Velarix::TAVConfiguration configuration;
  TFormNewConversion wizard(profiles, configuration, nullptr);
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  wizard.SetSourceFile(source);
  wizard.CategoryBox()->setCurrentIndex(wizard.CategoryBox()->findText(QStringLiteral("IPhone")));
  wizard.ProfileBox()->setCurrentIndex(wizard.ProfileBox()->findText(QStringLiteral("IPhone H264 Video")));
  wizard.OutputEdit()->setText(QDir(folder).filePath(QStringLiteral("hd.mp4")));
  wizard.next();
  ASSERT_EQ(wizard.currentId(), TFormNewConversion::FiltersPage);
  auto text = std::make_unique<TOverlayTextFilter>();
  text->SetText(QStringLiteral("Velarix"));
  text->SetFontFile(FontFile());
  text->SetFontSize(64);
  text->SetX(300);
  text->SetY(40);
  wizard.AddFilter(std::move(text));
  auto mark = std::make_unique<TLogoFilter>();
  mark->SetLogoFile(logo);
  mark->SetX(1100);
  mark->SetY(640);
  wizard.AddFilter(std::move(mark));

  // The task's settings, as Finish hands them on with the filter list.
  const auto settings = wizard.BuildSettings();
  settings->GetConvertOptions()->GetFilterOptions()->SetVideoFilters(wizard.GetVideoFilters());
  TAVConverter converter;
  converter.SetConvertOptions(settings->GetConvertOptions());
  converter.SetInputFiles({settings->GetSourceFile()});
  converter.SetOutputFiles({settings->GetTargetFile()});
  ASSERT_TRUE(converter.Start());
  converter.WaitFor();
  ASSERT_EQ(converter.GetErrorText(), QString());
  const QString frame = QDir(folder).filePath(QStringLiteral("frame.gray"));
  ASSERT_EQ(
      RunProgram(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", settings->GetTargetFile(), "-frames:v",
                                            "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", frame}),
      0);
  // Its Y plane, in the range the preview's pictures have.
  const QByteArray written = ReadFileBytes(frame).left(480 * 320);
  ASSERT_EQ(written.size(), 480 * 320);

  // The preview stands on the first picture, as the file begins.
  TVideoWidget &video = *wizard.Preview()->VideoWindow();
  QSize shownSize;
  double psnr = 0;
  EXPECT_TRUE(WaitUntil([&] {
    psnr = Psnr(ShownLuma(video, &shownSize), written);
    return psnr >= 30.0;
  }));
  RecordProperty("PSNR", QString::number(psnr, 'f', 1).toStdString());
  std::printf("preview against the converted picture: %.1f dB\n", psnr);
  EXPECT_EQ(shownSize, QSize(480, 320));

  // Shown at the output's display aspect (the source's 16:9 kept).
  QString out;
  RunProgram(QStringLiteral("ffprobe"),
             {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=sample_aspect_ratio", "-of",
              "csv=p=0", settings->GetTargetFile()},
             &out);
  const QStringList ratio = out.trimmed().split(QLatin1Char(':'));
  ASSERT_EQ(ratio.size(), 2) << out.toStdString();
  EXPECT_NEAR(video.PixelAspect(), ratio[0].toDouble() / ratio[1].toDouble(), 0.01);
  EXPECT_NEAR(video.PixelAspect() * 480 / 320, 16.0 / 9.0, 0.02);
  EXPECT_EQ(messages.Errors(), QStringList());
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
    // Press and release go out together: a release the program takes long
    // after the list opened (a loaded machine) is a drag onto an entry, which
    // rightly closes it.
    pointer.Press();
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
