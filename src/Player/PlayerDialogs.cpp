/*
 * Provides the player's three dialogs: choosing a watermarked video with its signature source,
 * setting the correlation at which a detected signature is shown, and the About box. In the open
 * dialog, each change to either file name or to the folder check box calls UpdateOk. OkRule
 * accepts only an existing video and a signature source that IsSignatureSource accepts.
 * ShowPlayerOptions loads the configuration's correlation into a modal options dialog and, on
 * acceptance, stores and saves it. The About box routes its home page link through OpenAddress
 * rather than through the label's own link opening.
 */
#include "PlayerDialogs.h"

#include "AVException.h"
#include "FileNameEdit.h"
#include "LicenceNotice.h"
#include "MediaFileFilters.h"
#include "PlayerConfiguration.h"
#include "ProgramInfo.h"
#include "ShellCommands.h"
#include "SigFile.h"
#include "SystemShell.h"
#include "UiServices.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

// Limits the signature edit's choices to .sig files.
const QString SigFileFilter = QStringLiteral("signature files (*.sig)|*.sig");

TFormOpenMarked::TFormOpenMarked(QWidget *parent)
    : TRuleDialog(QStringLiteral("Open Watermarked Video"), QStringLiteral("Ok"), parent),
      FVideo(new TFileNameEdit(MediaFileFilter(), this)), FSig(new TFileNameEdit(SigFileFilter, this)),
      FWholeFolder(new QCheckBox(QStringLiteral("Every signature in its folder (whose copy is it?)"), this)) {
  // Object names let these widgets be found by name with findChild.
  setObjectName(QStringLiteral("FormOpenMarked"));
  FVideo->setObjectName(QStringLiteral("edtVideo"));
  FSig->setObjectName(QStringLiteral("edtSig"));
  auto *grid = new QGridLayout;
  auto *videoLabel = new QLabel(QStringLiteral("Video File:"), this);
  auto *sigLabel = new QLabel(QStringLiteral("Signature File:"), this);
  videoLabel->setBuddy(FVideo);
  sigLabel->setBuddy(FSig);
  grid->addWidget(videoLabel, 0, 0);
  grid->addWidget(FVideo, 0, 1);
  grid->addWidget(sigLabel, 1, 0);
  grid->addWidget(FSig, 1, 1);
  FWholeFolder->setObjectName(QStringLiteral("chkWholeFolder"));
  // Column 1 puts the check box under the two edits rather than under their labels.
  grid->addWidget(FWholeFolder, 2, 1);
  SetContent(grid);
  connect(FVideo, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  connect(FSig, &TFileNameEdit::FileNameChanged, this, &TRuleDialog::UpdateOk);
  connect(FWholeFolder, &QCheckBox::toggled, this, &TRuleDialog::UpdateOk);
  setSizeGripEnabled(false);
}

// The name exactly as typed or chosen; nothing here checks that it exists.
QString TFormOpenMarked::VideoFile() const {
  return FVideo->FileName();
}
// With the box ticked and the name an existing file, this yields that file's absolute folder
// (/a/b/x.sig gives /a/b). A name that is already a folder, or any name with the box clear, is
// returned unchanged.
QString TFormOpenMarked::SigFile() const {
  const QString name = FSig->FileName();
  if (FWholeFolder->isChecked() && QFileInfo(name).isFile())
    return QFileInfo(name).absolutePath();
  return name;
}
void TFormOpenMarked::SetVideoFile(const QString &fileName) {
  FVideo->SetFileName(fileName);
}
// The box ends up ticked exactly when the given name is a folder. SigFile then returns that folder
// as is, because isFile is false for it.
void TFormOpenMarked::SetSigFile(const QString &fileName) {
  FSig->SetFileName(fileName);
  FWholeFolder->setChecked(QFileInfo(fileName).isDir());
}

bool TFormOpenMarked::OkRule() const {
  return FileExists(VideoFile()) && IsSignatureSource(SigFile());
}

VelarixPlayer::TFormOptions::TFormOptions(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormOptions"));
  setWindowTitle(QStringLiteral("Options"));
  FTree = new QTreeWidget(this);
  FTree->setObjectName(QStringLiteral("tvSettings"));
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(false);
  FTree->setMaximumWidth(180);
  auto *watermark = new QTreeWidgetItem(FTree, {QStringLiteral("Watermark")});

  auto *pages = new QStackedWidget(this);
  auto *page = new QWidget(pages);
  FCorrelation = new QSpinBox(page);
  FCorrelation->setObjectName(QStringLiteral("edtCorrelation"));
  // By the score bound shown below, the range ends mean false-alarm bounds of 10^-4 at 20 and
  // 10^-20 at 100. The 70 set here holds only until SetDisplayCorrelation loads the configured
  // value.
  FCorrelation->setRange(20, 100);
  FCorrelation->setValue(70);
  auto *label = new QLabel(QStringLiteral("Display Signature When Correlation >="), page);
  label->setBuddy(FCorrelation);
  auto *row = new QHBoxLayout;
  row->addWidget(label);
  // No unit after the number: it is the detector's score (below), not a
  // percentage.
  row->addWidget(FCorrelation);
  row->addStretch(1);
  // What the number means: the score's false-alarm bound.
  auto *meaning =
      new QLabel(QStringLiteral("A video that does not carry the signature reaches a score S with a "
                                "probability of at most 10^(-S/5): at 70, one in 10^14."),
                 page);
  meaning->setObjectName(QStringLiteral("lblMeaning"));
  meaning->setWordWrap(true);
  meaning->setForegroundRole(QPalette::PlaceholderText);
  auto *pageLayout = new QVBoxLayout(page);
  pageLayout->addLayout(row);
  pageLayout->addWidget(meaning);
  pageLayout->addStretch(1);
  pages->addWidget(page);
  // indexOfTopLevelItem gives -1 for a null or unknown item, and the clamp then shows page 0
  // instead.
  connect(FTree, &QTreeWidget::currentItemChanged, pages, [this, pages](QTreeWidgetItem *item) {
    pages->setCurrentIndex(std::max(0, FTree->indexOfTopLevelItem(item)));
  });

  LayOutOptionsDialog(this, FTree, pages);
  setFixedSize(650, 382);

  // This runs after the connect above, so selecting the item also selects its page.
  FTree->setCurrentItem(watermark);
  FTree->setFocus();
}

int VelarixPlayer::TFormOptions::DisplayCorrelation() const {
  return FCorrelation->value();
}
void VelarixPlayer::TFormOptions::SetDisplayCorrelation(int value) {
  FCorrelation->setValue(value);
}

// Centring happens before the base class shows the dialog.
void VelarixPlayer::TFormOptions::showEvent(QShowEvent *event) {
  CentreOnScreen(this);
  QDialog::showEvent(event);
}

// Returns false only when the dialog is cancelled. After acceptance, the new correlation stays in
// the configuration, and true is returned even when saving throws; the error is reported through
// ShowError.
bool VelarixPlayer::ShowPlayerOptions(VelarixPlayer::TAVConfiguration &configuration, QWidget *parent) {
  TFormOptions dialog(parent);
  dialog.SetDisplayCorrelation(configuration.GetDisplayCorrelation());
  if (dialog.exec() != QDialog::Accepted)
    return false;
  configuration.SetDisplayCorrelation(dialog.DisplayCorrelation());
  try {
    configuration.Save();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
  }
  return true;
}

VelarixPlayer::TFormAbout::TFormAbout(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About..."));
  auto *name = new QLabel(QStringLiteral("Velarix Player %1").arg(ProgramVersion()), this);
  name->setObjectName(QStringLiteral("lblName"));
  QFont font = name->font();
  font.setPixelSize(19);
  name->setFont(font);
  const QString address = HomePageAddress();
  // The escaped address serves both as the href and as the visible text.
  FLink = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(address.toHtmlEscaped()), this);
  FLink->setObjectName(QStringLiteral("lblHomePage"));
  FLink->setTextFormat(Qt::RichText);
  FLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With external opening off, a click reaches linkActivated, and the lambda below opens the
  // address with OpenAddress.
  FLink->setOpenExternalLinks(false);
  FLink->setCursor(Qt::PointingHandCursor);
  connect(FLink, &QLabel::linkActivated, this, [](const QString &link) { OpenAddress(link); });
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btnOk"));
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(name, 0, Qt::AlignHCenter);
  layout->addWidget(FLink, 0, Qt::AlignHCenter);
  QLabel *licences = NewLicenceLabel(QStringLiteral("Velarix Player"), false, this);
  // The minimum width is about 60 average characters of the label's font, so the notice wraps at a
  // readable width.
  licences->setMinimumWidth(licences->fontMetrics().averageCharWidth() * 60);
  layout->addWidget(licences);
  layout->addStretch(1);
  layout->addWidget(buttons, 0, Qt::AlignHCenter);
  // At least the classic size; the licence notice decides the rest.
  setFixedSize(QSize(336, 157).expandedTo(sizeHint()));
}

void VelarixPlayer::TFormAbout::showEvent(QShowEvent *event) {
  CentreOnScreen(this);
  QDialog::showEvent(event);
}
