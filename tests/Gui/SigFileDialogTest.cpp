// The "New Signature File" dialog.
#include "GuiTestSupport.h"

#include "SigFileDialog.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Reads the whole file as UTF-8 and splits it at CR LF. A file that cannot be opened gives an
// empty list, so the caller's size check fails instead of indexing nothing. The piece after the
// final CR LF is kept, so n terminated lines give n+1 entries, the last one empty.
QStringList Lines(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
}

} // namespace

TEST(SigFileDialog, SaveNeedsATextThatIsNotBlankAndTakesAtMost125Characters) {
  TNewSigFileDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New Signature File"));
  EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("Save"));
  EXPECT_DOUBLE_EQ(dialog.Alpha(), 0.15);
  EXPECT_DOUBLE_EQ(dialog.Gamma(), 0.50);
  EXPECT_EQ(dialog.findChild<QDoubleSpinBox *>(QStringLiteral("edtAlpha"))->minimum(), 0);
  EXPECT_EQ(dialog.findChild<QDoubleSpinBox *>(QStringLiteral("edtGamma"))->decimals(), 2);
  QStringList captions;
  for (const QLabel *label : dialog.findChildren<QLabel *>())
    captions << label->text();
  EXPECT_TRUE(captions.contains(QStringLiteral("Gamma(Middle Frequency Mark Strength)")))
      << captions.join('|').toStdString();
  // Save starts disabled. Three blanks keep it disabled, so blank text counts as none. The 130
  // characters typed after them enable it, yet Text() holds 125: three blanks and 122 x, cut at
  // the limit.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  QTest::keyClicks(dialog.TextEdit(), QStringLiteral("   "));
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  QTest::keyClicks(dialog.TextEdit(), QString(130, QLatin1Char('x')));
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(dialog.Text().size(), 125);
}

TEST(SigFileDialog, SaveWritesTheFileOrSaysWhyNotAndStaysOpen) {
  const QString folder = TestDir(QStringLiteral("signatures"));
  struct TCase {
    const char *Name;
    QString Answer; // of the file dialog
    bool Written;
    QStringList Errors;
  } cases[] = {
      {"saved", folder + QStringLiteral("/a.sig"), true, {}},
      {"file dialog cancelled", QString(), false, {}},
      {"folder missing",
       folder + QStringLiteral("/none/a.sig"),
       false,
       {QStringLiteral("Signature File Save failed!")}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The fakes are made afresh for each case, so filters, suffixes and errors recorded in one
    // case do not carry into the next.
    TFakeStandardDialogs pickers;
    TAnsweringMessages messages;
    pickers.SaveAnswer = c.Answer;
    TNewSigFileDialog dialog;
    dialog.show();
    // Leading and trailing blanks: not blank, so Save is enabled, and the text is written
    // unchanged.
    dialog.SetText(QStringLiteral(" A "));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(pickers.Filters, QStringList{QStringLiteral("signature files(*.sig)|*.sig")});
    EXPECT_EQ(pickers.Suffixes, QStringList{QStringLiteral("sig")});
    EXPECT_EQ(messages.Errors(), c.Errors);
    // A cancelled picker and a failed write both leave the dialog shown and not accepted.
    EXPECT_EQ(dialog.isVisible(), !c.Written);
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.Written);
    if (c.Written) {
      EXPECT_EQ(dialog.FileName(), c.Answer);
      const QStringList lines = Lines(c.Answer);
      // Seven entries: the six lines plus the empty piece after the last CR LF.
      ASSERT_EQ(lines.size(), 7); // six lines, each ended by CR LF
      // 0.150000005960464 is 0.15 rounded to single precision and printed to 15 digits; 0.5 is
      // exact in single precision, so it prints as written.
      EXPECT_EQ(lines.mid(0, 4), (QStringList{"FR2SG", "24", "0.150000005960464", "0.5"}));
      EXPECT_EQ(lines[5], QStringLiteral(" A ")); // blanks kept
    }
  }
}
