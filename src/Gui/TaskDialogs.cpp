/*
 * Builds the main program's small modal dialogs, each with a Show function that runs it and copies
 * results into the caller's variables only when confirmed. TFolderEdit pairs a line edit with a
 * folder browser and signals every change, which TFormCategory uses to re-check its OK rule.
 * TFormChooseCategory embeds a TFrameExplorer tree and enables OK while a category is selected.
 * TFormOptions loads thread count, priority and output folder from a TAVConfiguration; Store
 * writes them back and saves. TFormAbout shows the version, home page and licence notice.
 */
#include "TaskDialogs.h"

#include "AVException.h"
#include "AVNodes.h"
#include "Configuration.h"
#include "FrameExplorer.h"
#include "LicenceNotice.h"
#include "ShellCommands.h"
#include "SystemShell.h"
#include "TaskTexts.h"
#include "UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A fixed dialog of at least the given client size, centred on the screen.
void FixAndCentre(QDialog *dialog, QSize size) {
  // expandedTo keeps the larger value of each dimension. A size hint of 300x200 against 339x155
  // gives 339x200, and the dialog can then not be resized.
  dialog->setFixedSize(size.expandedTo(dialog->sizeHint()));
  if (const QScreen *screen = dialog->screen()) {
    QRect frame = dialog->frameGeometry();
    // The whole frame, title bar included, is centred on the screen's available area, which leaves
    // out panels and docks.
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
  }
}

} // namespace

// TFolderEdit

TFolderEdit::TFolderEdit(QWidget *parent) : QWidget(parent), FEdit(new QLineEdit), FBrowse(new QToolButton) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FEdit);
  layout->addWidget(FBrowse);
  FBrowse->setText(QStringLiteral("..."));
  FBrowse->setToolTip(QStringLiteral("Choose a folder"));
  // FolderChanged fires on every change to the field: typing, SetFolder, or a folder picked in the
  // browser.
  connect(FEdit, &QLineEdit::textChanged, this, &TFolderEdit::FolderChanged);
  connect(FBrowse, &QToolButton::clicked, this, [this] {
    // An empty field opens the browser in FInitial; otherwise it opens in the folder already
    // entered.
    const QString start = FEdit->text().isEmpty() ? FInitial : FEdit->text();
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), start);
    // Cancelling the browser returns an empty string, and the field keeps its text.
    if (!folder.isEmpty())
      FEdit->setText(folder);
  });
}

QString TFolderEdit::Folder() const {
  return FEdit->text();
}

void TFolderEdit::SetFolder(const QString &folder) {
  FEdit->setText(folder);
}

// TFormDelete

TFormDelete::TFormDelete(QWidget *parent)
    : QDialog(parent), FSource(new QCheckBox(QStringLiteral("Delete Source File"))),
      FTarget(new QCheckBox(QStringLiteral("Delete Target File"))) {
  setWindowTitle(QStringLiteral("Confirm to delete"));
  auto *message =
      new QLabel(QStringLiteral("Do you want to delete the task drastically\nwhich you selected?"));
  QFont font = message->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  message->setFont(font);
  // Source starts unticked and target ticked, so Yes without changes reports deleteSource false
  // and deleteTarget true.
  FTarget->setChecked(true);
  FSource->setObjectName(QStringLiteral("chkDeleteSource"));
  FTarget->setObjectName(QStringLiteral("chkDeleteTarget"));
  auto *buttons = new QDialogButtonBox;
  QPushButton *yes = buttons->addButton(QDialogButtonBox::Yes);
  buttons->addButton(QDialogButtonBox::No);
  // Yes is the default button, so Enter confirms the deletion.
  yes->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(message);
  layout->addWidget(FSource);
  layout->addWidget(FTarget);
  layout->addStretch();
  layout->addWidget(buttons);
  FixAndCentre(this, {339, 155});
}

bool ShowDeleteDialog(QWidget *parent, bool &deleteSource, bool &deleteTarget) {
  TFormDelete dialog(parent);
  // On No or on closing the window, the out parameters keep the values they had.
  if (dialog.exec() != QDialog::Accepted)
    return false;
  deleteSource = dialog.DeleteSource()->isChecked();
  deleteTarget = dialog.DeleteTarget()->isChecked();
  return true;
}

// TFormCategory

TFormCategory::TFormCategory(const QString &caption, QWidget *parent)
    : TRuleDialog(caption, QStringLiteral("Ok"), parent), FName(new QLineEdit), FPath(new TFolderEdit) {
  FName->setObjectName(QStringLiteral("edtName"));
  FPath->setObjectName(QStringLiteral("edtPath"));
  // While Path is empty, the browser starts in the default output folder.
  FPath->SetInitialFolder(Velarix::TAVConfiguration::DefaultOutputFolder());
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Name:"), FName);
  form->addRow(QStringLiteral("Path:"), FPath);
  SetContent(form);
  connect(FName, &QLineEdit::textChanged, this, &TRuleDialog::UpdateOk);
  connect(FPath, &TFolderEdit::FolderChanged, this, &TRuleDialog::UpdateOk);
  // Resizable, but never smaller than its layout needs.
  resize(QSize(338, 147).expandedTo(sizeHint()));
}

QString TFormCategory::Name() const {
  // OkRule reads these same getters, so the values that enable OK are exactly the values
  // ShowCategoryDialog returns.
  return TrimControl(FName->text());
}

QString TFormCategory::Path() const {
  return TrimControl(FPath->Folder());
}

bool TFormCategory::OkRule() const {
  return !Name().isEmpty() && !Path().isEmpty();
}

bool ShowCategoryDialog(QWidget *parent, QString &name, QString &path, bool isNew) {
  TFormCategory dialog(isNew ? QStringLiteral("New Category") : QStringLiteral("Category Properties"),
                       parent);
  // For a new category the fields start empty, and the name and path passed in are ignored.
  if (!isNew) {
    dialog.NameEdit()->setText(name);
    dialog.PathEdit()->SetFolder(path);
  }
  if (dialog.exec() != QDialog::Accepted)
    return false;
  name = dialog.Name();
  path = dialog.Path();
  return true;
}

// TFormChooseCategory

TFormChooseCategory::TFormChooseCategory(TTaskContext &context, QWidget *parent)
    : QDialog(parent),
      FExplorer(new TFrameExplorer(context, TFrameExplorer::mdNoConverting | TFrameExplorer::mdNoPopup)) {
  setWindowTitle(QStringLiteral("Move to Category"));
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Category:")));
  layout->addWidget(FExplorer, 1);
  layout->addWidget(buttons);
  // The tree is loaded after it is placed in the layout and before the selection signal is
  // connected.
  FExplorer->LoadTree();
  // OK starts disabled. Each NodeSelected re-checks it, and 0 means the selected node is no
  // category.
  ok->setEnabled(false);
  connect(FExplorer, &TFrameExplorer::NodeSelected, this, [this, ok] { ok->setEnabled(CategoryId() != 0); });
  resize(QSize(300, 320).expandedTo(sizeHint()));
}

int TFormChooseCategory::CategoryId() const {
  const TConvertedNode *category = FExplorer->SelectedCategory();
  // No selected category maps to 0, the key the picker treats as no choice.
  return category ? category->ID() : 0;
}

bool ShowCategoryPicker(QWidget *parent, TTaskContext &context, int &categoryId) {
  TFormChooseCategory dialog(context, parent);
  // The key is checked again so that 0 is never returned as a chosen category.
  if (dialog.exec() != QDialog::Accepted || dialog.CategoryId() == 0)
    return false;
  categoryId = dialog.CategoryId();
  return true;
}

// TFormOptions

TFormOptions::TFormOptions(Velarix::TAVConfiguration &configuration, QWidget *parent)
    : QDialog(parent), FConfiguration(configuration), FTree(new QTreeWidget), FStack(new QStackedWidget),
      FOutputFolder(new TFolderEdit), FPriority(new QSlider(Qt::Horizontal)), FThreadCount(new QComboBox) {
  setWindowTitle(QStringLiteral("Options"));
  FTree->setHeaderHidden(true);
  FTree->setRootIsDecorated(false);
  FTree->setMaximumWidth(160);
  // The items are created in the same order as the stack pages added below; the page switch relies
  // on that order.
  for (const char *page : {"General", "Performance"})
    new QTreeWidgetItem(FTree, {QString::fromLatin1(page)});

  auto *general = new QWidget;
  auto *generalLayout = new QVBoxLayout(general);
  generalLayout->addWidget(new QLabel(QStringLiteral("Output Folder")));
  generalLayout->addWidget(FOutputFolder);
  generalLayout->addStretch();
  FOutputFolder->setObjectName(QStringLiteral("edtOutputFolder"));

  auto *performance = new QWidget;
  auto *performanceLayout = new QVBoxLayout(performance);
  performanceLayout->addWidget(new QLabel(QStringLiteral("Thread Priority")));
  FPriority->setObjectName(QStringLiteral("tbPriority"));
  // Six priority steps, 0 to 5. The initial 2 is replaced by the configured value further down.
  FPriority->setRange(0, 5);
  FPriority->setValue(2);
  FPriority->setTickPosition(QSlider::TicksBelow);
  FPriority->setPageStep(1);
  auto *priorityRow = new QHBoxLayout;
  priorityRow->addWidget(new QLabel(QStringLiteral("Low")));
  priorityRow->addWidget(FPriority, 1);
  priorityRow->addWidget(new QLabel(QStringLiteral("High")));
  performanceLayout->addLayout(priorityRow);
  connect(FPriority, &QSlider::sliderMoved, this,
          [this](int value) { QToolTip::showText(QCursor::pos(), QString::number(value), FPriority); });
  performanceLayout->addWidget(new QLabel(QStringLiteral("Thread Count")));
  FThreadCount->setObjectName(QStringLiteral("cbbThreadCount"));
  // Index 0 is Automatic and index n means n threads, so the combo index is stored as the thread
  // count itself: index 4 stores 4, Automatic stores 0.
  FThreadCount->addItem(QStringLiteral("Automatic(use all CPU(s))"));
  for (int count = 1; count <= 32; ++count)
    FThreadCount->addItem(QString::number(count));
  performanceLayout->addWidget(FThreadCount);
  performanceLayout->addStretch();

  FStack->addWidget(general);
  FStack->addWidget(performance);
  // indexOfTopLevelItem gives 0 for General and 1 for Performance, matching the stack's page
  // order.
  connect(FTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
    if (item)
      FStack->setCurrentIndex(FTree->indexOfTopLevelItem(item));
  });
  // The dialog opens on the General page with the tree focused.
  FTree->setCurrentItem(FTree->topLevelItem(0));
  FTree->setFocus();

  LayOutOptionsDialog(this, FTree, FStack);

  // Loaded from the configuration.
  const Velarix::TPerformanceOptions &options = *configuration.GetPerformanceOptions();
  // Set after the layout is built, so the configured values replace the defaults above.
  FThreadCount->setCurrentIndex(options.GetThreadCount());
  FPriority->setValue(options.GetThreadPrority());
  FOutputFolder->SetFolder(configuration.GetOutputFolder());
  FixAndCentre(this, {650, 382});
}

void TFormOptions::Store() {
  Velarix::TPerformanceOptions &options = *FConfiguration.GetPerformanceOptions();
  // The combo index goes in unchanged, with 0 meaning Automatic.
  options.SetThreadCount(FThreadCount->currentIndex());
  options.SetThreadPrority(FPriority->value());
  // The folder text is stored as typed, without trimming.
  FConfiguration.SetOutputFolder(FOutputFolder->Folder());
  // Applies the priority at once.
  FConfiguration.Save();
}

bool ShowOptionsDialog(Velarix::TAVConfiguration &configuration, QWidget *parent) {
  TFormOptions dialog(configuration, parent);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // Only EAVError is caught. The values Store already put into the configuration stay there when
  // the save fails.
  try {
    dialog.Store();
  } catch (const EAVError &e) {
    ShowError(e.Message());
    return false;
  }
  return true;
}

// TFormAbout

TFormAbout::TFormAbout(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About..."));
  auto *title = new QLabel(QStringLiteral("Velarix %1  ").arg(ProgramVersion()));
  title->setObjectName(QStringLiteral("lblVersion"));
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 2);
  font.setBold(true);
  title->setFont(font);
  // The address is HTML-escaped so it cannot break the label's markup.
  auto *link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(HomePageAddress().toHtmlEscaped()));
  link->setObjectName(QStringLiteral("lblHome"));
  link->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // Qt's own link opener is off, so activated links go through OpenAddress in the lambda below.
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this, [](const QString &address) { OpenAddress(address); });
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto *layout = new QVBoxLayout(this);
  QLabel *licences = NewLicenceLabel(QStringLiteral("Velarix"), true, this);
  layout->addWidget(title);
  layout->addWidget(link);
  layout->addWidget(licences);
  layout->addStretch();
  layout->addWidget(buttons);
  // Wide enough for the notice to wrap into a few lines.
  licences->setMinimumWidth(licences->fontMetrics().averageCharWidth() * 60);
  // The fixed size grows past 329x167 when the notice's minimum width needs more room.
  FixAndCentre(this, {329, 167});
}
