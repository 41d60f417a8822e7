// The filter dialogs: design defaults, the OK rules, and Execute/Edit
// through the installed dialogs.
#include "GuiTestSupport.h"

#include "ColorBox.h"
#include "FileNameEdit.h"
#include "FilterDialogs.h"
#include "SigFileDialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Every stored property of a filter, by name.
QVariantMap Properties(const TAVFilter &filter) {
  // Reads each property the filter class adds beyond TAVFilter's, so two maps are equal only when
  // every stored value matches.
  QVariantMap values;
  const QMetaObject *meta = filter.metaObject();
  for (int i = TAVFilter::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i)
    values.insert(QLatin1String(meta->property(i).name()), meta->property(i).read(&filter));
  return values;
}

// Installs the GUI's filter dialogs while it lives.
struct TInstalledDialogs {
  // The dialogs stay installed only while this object lives; the destructor clears them so later
  // tests see none.
  TInstalledDialogs() { SetFilterDialogs(&Dialogs); }
  ~TInstalledDialogs() { SetFilterDialogs(nullptr); }
  TGuiFilterDialogs Dialogs;
};

// Presses OK (or Cancel) on the next modal dialog.
void Answer(bool ok) {
  // WhenModal runs the lambda on the next modal dialog, so Answer must be called before the call
  // that opens that dialog.
  WhenModal([ok](QWidget *dialog) {
    auto *rule = qobject_cast<TRuleDialog *>(dialog);
    ASSERT_TRUE(rule);
    // OK is pressed only when it is enabled; Cancel can always be pressed.
    ASSERT_TRUE(!ok || rule->OkButton()->isEnabled());
    QTest::mouseClick(ok ? rule->OkButton() : rule->CancelButton(), Qt::LeftButton);
  });
}

} // namespace

TEST(FilterDialogs, NewDialogsOfferTheDesignDefaults) {
  TLogoFilterDialog logo;
  EXPECT_EQ(logo.X(), 0);
  EXPECT_EQ(logo.Y(), 0);
  EXPECT_EQ(logo.LogoFile(), QString());

  TOverlayTextDialog text;
  EXPECT_EQ(text.Text(), QString());
  EXPECT_EQ(text.X(), 0);
  EXPECT_EQ(text.Y(), 0);
  EXPECT_EQ(text.FontSize(), 64);
  EXPECT_EQ(text.FontColor(), clYellow);
  EXPECT_EQ(text.BgColor(), clBlue);
  QSpinBox &size = *text.FontSizeBox();
  EXPECT_EQ(size.minimum(), 1);
  EXPECT_EQ(size.maximum(), 72);
  EXPECT_EQ(size.singleStep(), 16);
  // The font field offers the installed fonts; picking one fills in its file.
  QComboBox &fonts = *text.FontFileEdit()->Fonts();
  // The font list carries each font's file as item data, so the entry is found here by path.
  const int dejaVu = fonts.findData(FontFile());
  ASSERT_GE(dejaVu, 0);
  fonts.setCurrentIndex(dejaVu);
  // setCurrentIndex does not emit activated, which QComboBox sends only for user choices, so the
  // signal is emitted by hand to run the dialog's handler.
  emit fonts.activated(dejaVu);
  EXPECT_EQ(text.FontFile(), FontFile());

  TSubtitleDialog subtitles;
  EXPECT_EQ(subtitles.FontColor(), clYellow);
  EXPECT_EQ(subtitles.CodePage(), QString());
  QComboBox &pages = *subtitles.CodePageBox();
  EXPECT_EQ(pages.count(), 67);
  EXPECT_EQ(pages.itemText(0), QStringLiteral("ISO-2022-JP"));
  EXPECT_EQ(pages.itemText(53), QStringLiteral("UTF-8"));
  EXPECT_EQ(pages.itemText(66), QStringLiteral("UTF-7"));
  // Blanks around the code page are trimmed.
  subtitles.SetCodePage(QStringLiteral("  cp1251 "));
  EXPECT_EQ(subtitles.CodePage(), QStringLiteral("cp1251"));

  TStdFiltersDialog standard;
  EXPECT_FALSE(standard.VerticalFlip() || standard.HorizontalFlip() || standard.Negate() ||
               standard.Rotate() || standard.DrawBox());
  EXPECT_EQ(standard.Degree(), 45);
  EXPECT_EQ(standard.DegreeBox()->maximum(), 359);
  // The degree box and the box panel follow their check boxes: they stay disabled until Rotate and
  // DrawBox are set.
  EXPECT_FALSE(standard.DegreeBox()->isEnabled());
  EXPECT_FALSE(standard.BoxPanel()->isEnabled());
  EXPECT_EQ(standard.BoxColor(), QStringLiteral("Black"));
  standard.SetRotate(true);
  standard.SetDrawBox(true);
  EXPECT_TRUE(standard.DegreeBox()->isEnabled());
  EXPECT_TRUE(standard.BoxPanel()->isEnabled());
}

TEST(FilterDialogs, OkFollowsEachDialogsRule) {
  // ExistingFile supplies a file that exists, folder is the home directory, and missing names a
  // file that is not there.
  const QString file = ExistingFile(QStringLiteral("any.png")), folder = QDir::homePath();
  const QString missing = QDir::home().filePath(QStringLiteral("missing.png"));
  using TMake = std::function<std::unique_ptr<TRuleDialog>()>;
  auto logo = [](const QString &name) -> TMake {
    return [name] {
      auto d = std::make_unique<TLogoFilterDialog>();
      d->SetLogoFile(name);
      return d;
    };
  };
  auto text = [](const QString &words, const QString &font) -> TMake {
    return [words, font] {
      auto d = std::make_unique<TOverlayTextDialog>();
      d->SetText(words);
      d->SetFontFile(font);
      return d;
    };
  };
  auto mark = [](const QString &name) -> TMake {
    return [name] {
      auto d = std::make_unique<TWatermarkDialog>();
      d->SetSigFile(name);
      return d;
    };
  };
  auto subtitles = [](const QString &name, const QString &font) -> TMake {
    return [name, font] {
      auto d = std::make_unique<TSubtitleDialog>();
      d->SetSubtitleFile(name);
      d->SetFontFile(font);
      return d;
    };
  };
  // check is a TStdFiltersDialog setter that is called with true; nullptr leaves every box
  // unchecked.
  auto standard = [](void (TStdFiltersDialog::*check)(bool)) -> TMake {
    return [check] {
      auto d = std::make_unique<TStdFiltersDialog>();
      if (check)
        (d.get()->*check)(true);
      return d;
    };
  };
  struct TCase {
    const char *Name;
    TMake Make;
    // OK needs an existing file, not a folder, for the logo, whose content is not checked. Overlay
    // text needs non-blank text and an existing font, and the watermark needs an existing
    // signature. Subtitles need both the subtitle and font files to exist, and the standard
    // filters need at least one box checked.
    bool Ok;
  } cases[] = {
      {"logo, no file", logo(QString()), false},
      {"logo, missing file", logo(missing), false},
      {"logo, a folder", logo(folder), false},
      {"logo, existing file (content not checked)", logo(file), true},
      {"text, blank text", text(QStringLiteral(" \r\n\t "), FontFile()), false},
      {"text, missing font", text(QStringLiteral("A"), missing), false},
      {"text and font", text(QStringLiteral(" A "), FontFile()), true},
      {"watermark, missing signature", mark(missing), false},
      {"watermark, existing signature", mark(file), true},
      {"subtitles, missing font", subtitles(file, missing), false},
      {"subtitles, missing subtitles", subtitles(missing, FontFile()), false},
      {"subtitles and font", subtitles(file, FontFile()), true},
      {"standard, nothing checked", standard(nullptr), false},
      {"standard, vertical flip", standard(&TStdFiltersDialog::SetVerticalFlip), true},
      {"standard, horizontal flip", standard(&TStdFiltersDialog::SetHorizontalFlip), true},
      {"standard, negate", standard(&TStdFiltersDialog::SetNegate), true},
      {"standard, rotate", standard(&TStdFiltersDialog::SetRotate), true},
      {"standard, draw box", standard(&TStdFiltersDialog::SetDrawBox), true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<TRuleDialog> dialog = c.Make();
    EXPECT_EQ(dialog->OkButton()->isEnabled(), c.Ok);
    // OK is the default button in every one of these dialogs.
    EXPECT_TRUE(dialog->OkButton()->isDefault());
  }
}

TEST(FilterDialogs, OkIsEvaluatedAgainWhenAFileAppears) {
  const QString later = QDir::home().filePath(QStringLiteral("later.sig"));
  QFile::remove(later);
  TWatermarkDialog dialog;
  dialog.SetSigFile(later);
  // The dialog is shown so it can notice the file appearing; after that the OK state is polled
  // with a limit of 3000.
  dialog.show();
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  ExistingFile(QStringLiteral("x")); // the folder exists
  QFile file(later);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The file is created after the dialog first found it missing, and OK must then become enabled
  // without anyone touching the dialog.
  file.close();
  EXPECT_TRUE(WaitUntil([&] { return dialog.OkButton()->isEnabled(); }, 3000));
}

TEST(FilterDialogs, ExecuteStoresTheDialogValuesAndCancelLeavesTheFilterAlone) {
  TInstalledDialogs installed;
  TOverlayTextFilter filter;
  const QVariantMap untouched = Properties(filter);
  // Cancel is answered first: Execute returns false and every property keeps its value.
  Answer(false);
  EXPECT_FALSE(filter.Execute());
  EXPECT_EQ(Properties(filter), untouched);

  WhenModal([](QWidget *dialog) {
    auto *text = qobject_cast<TOverlayTextDialog *>(dialog);
    ASSERT_TRUE(text);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Overlay Text Filter"));
    QTest::keyClicks(text->TextEdit(), QStringLiteral("A"));
    // Return in the text edit adds a line break, which the filter stores as CR LF, as checked
    // below.
    QTest::keyClick(text->TextEdit(), Qt::Key_Return);
    QTest::keyClicks(text->TextEdit(), QStringLiteral("B"));
    EXPECT_FALSE(text->OkButton()->isEnabled()); // no font yet
    text->SetFontFile(FontFile());
    QTest::mouseClick(text->OkButton(), Qt::LeftButton);
  });
  ASSERT_TRUE(filter.Execute());
  EXPECT_EQ(filter.Text(), QStringLiteral("A\r\nB"));
  // The remaining values are the dialog defaults, since only the text and the font were set.
  EXPECT_EQ(filter.FontSize(), 64);
  EXPECT_EQ(filter.FontColor(), clYellow);
  EXPECT_EQ(filter.BgColor(), clBlue);
  EXPECT_EQ(filter.FontFile(), FontFile());
}

TEST(FilterDialogs, EditShowsAndKeepsEveryStoredValue) {
  // Values no default has: a dialog field that is not filled from the
  // filter, or not written back, changes them.
  TInstalledDialogs installed;
  const QString file = ExistingFile(QStringLiteral("logo.png"));
  TLogoFilter logo;
  logo.SetX(-7);
  logo.SetY(33);
  logo.SetLogoFile(file);
  TOverlayTextFilter text;
  text.SetText(QStringLiteral("one\r\ntwo"));
  text.SetFontSize(17);
  text.SetX(5);
  text.SetY(9);
  text.SetFontColor(0x00654321); // not one of the named colours
  text.SetBgColor(0x00123456);   // hidden field: kept as it is
  text.SetFontFile(FontFile());
  TVideoWatermarkFilter mark;
  mark.SetSigFile(file);
  TSubtitleFilter subtitles;
  subtitles.SetSubtitleFile(file);
  subtitles.SetFontFile(FontFile());
  subtitles.SetCodePage(QStringLiteral("KOI8-R"));
  subtitles.SetFontColor(0x00FF00FF);
  TVideoStdFilter standard;
  standard.SetHorizontalFilip(true);
  standard.SetRotate(false);
  standard.SetDegree(90); // kept although Rotate is off
  standard.SetDrawBox(true);
  standard.SetBX(10);
  standard.SetBY(20);
  standard.SetBWidth(100);
  standard.SetBHeight(50);
  standard.SetBColor(QStringLiteral("Red"));
  // For each filter the dialog opens filled from it, and OK writes the values back; every property
  // must then equal its value from before.
  for (TAVFilter *filter : std::initializer_list<TAVFilter *>{&logo, &text, &mark, &subtitles, &standard}) {
    SCOPED_TRACE(filter->GetFilterName().toStdString());
    const QVariantMap before = Properties(*filter);
    WhenModal([](QWidget *dialog) {
      // The standard dialog shows the stored colour and keeps the degree box disabled because
      // Rotate is off, even with Degree 90 stored.
      if (auto *std = qobject_cast<TStdFiltersDialog *>(dialog)) {
        EXPECT_EQ(std->BoxColor(), QStringLiteral("Red"));
        EXPECT_FALSE(std->DegreeBox()->isEnabled());
      }
      // OK is pressed without changing any field.
      QTest::mouseClick(qobject_cast<TRuleDialog *>(dialog)->OkButton(), Qt::LeftButton);
    });
    ASSERT_TRUE(filter->Edit());
    EXPECT_EQ(Properties(*filter), before);
  }
}

TEST(FilterDialogs, ColourBoxesOfferTheStandardColoursAndThePicker) {
  TFakeStandardDialogs pickers;
  TColorBox box(true);
  EXPECT_EQ(box.count(), 17); // sixteen names and "Custom..."
  box.SetColor(0x80FF0000);   // a system colour: its low three bytes are blue
  EXPECT_EQ(box.ColorName(), QStringLiteral("Blue"));
  const int custom = box.count() - 1;
  pickers.ColorAnswer = QColor(0x12, 0x34, 0x56);
  // Choosing the last entry and emitting activated opens the colour picker, which here answers
  // with ColorAnswer.
  box.setCurrentIndex(custom);
  emit box.activated(custom);
  // QColor(0x12, 0x34, 0x56) comes back as 0x00563412, with red in the low byte and blue in the
  // third.
  EXPECT_EQ(box.Color(), 0x00563412u);
  pickers.ColorAnswer.reset(); // cancelled: the colour stays
  box.setCurrentIndex(box.count() - 1);
  emit box.activated(box.count() - 1);
  EXPECT_EQ(box.Color(), 0x00563412u);
}

TEST(FilterDialogs, ANewSignatureFileShowsInTheFieldAndEnablesOk) {
  TFakeStandardDialogs pickers;
  // The save picker answers with this path when asked for the new signature file.
  pickers.SaveAnswer = QDir::home().filePath(QStringLiteral("made.sig"));
  TWatermarkDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.NewSignatureButton()->toolTip(), QStringLiteral("New Signature File"));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  // This is registered before the click because the new-signature dialog is modal; it types a text
  // and presses OK.
  WhenModal([](QWidget *sig) {
    auto *newSig = qobject_cast<TNewSigFileDialog *>(sig);
    ASSERT_TRUE(newSig);
    QTest::keyClicks(newSig->TextEdit(), QStringLiteral("Brisvale"));
    QTest::mouseClick(newSig->OkButton(), Qt::LeftButton);
  });
  QTest::mouseClick(dialog.NewSignatureButton(), Qt::LeftButton);
  // The signature file is written at the picked path and its name fills the field, which enables
  // OK.
  EXPECT_EQ(dialog.SigFile(), pickers.SaveAnswer);
  EXPECT_TRUE(QFileInfo(pickers.SaveAnswer).isFile());
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
}
