/*
 * A two-page wizard that collects a source media file, an output category, a conversion profile
 * and a save path, then a list of video filters with a live preview, and turns the choices into
 * conversion settings. On the first page each change of the source text probes the file, the
 * selected profile fills the destination panel, and a save path is proposed; a timer rechecks the
 * page every few hundred milliseconds. Next on that page accepts only a probed media file and then
 * rebuilds FOptions from the profile. The filters page opens the preview on entry, closes it on
 * Back, and writes the filter string into FOptions on Next, which BuildSettings later reads.
 * FFilters and the rows of FFilterList stay index for index in step.
 */
#include "FormNewConversion.h"

#include "AVProbe.h"
#include "AVProfile.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "FramePlayer.h"
#include "FrameVideoInfo.h"
#include "MediaFileFilters.h"
#include "MediaPath.h"
#include "ProfileEditor.h"
#include "StandardDialogs.h"
#include "TaskContext.h"
#include "TaskStore.h"
#include "UiServices.h"
#include "VirtualTreeEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>
#include <optional>

namespace {

// How often the first page's buttons follow the files on disk.
constexpr int ValidityIntervalMs = 300;

// True only for profiles of the custom audio type, and false for null; it decides both whether the
// Edit button is enabled and whether EditSelectedProfile does anything.
bool IsCustomProfile(const TAVProfile *profile) {
  return qobject_cast<const TAVCustomAudioProfile *>(profile) != nullptr;
}

// Each menu choice gets a new filter holding its default values; a value outside the enum gives
// nullptr, which NewFilter checks before use.
std::unique_ptr<TAVFilter> MakeFilter(TFormNewConversion::TNewFilter kind) {
  using K = TFormNewConversion::TNewFilter;
  switch (kind) {
  case K::InvisibleWatermark:
    return std::make_unique<TVideoWatermarkFilter>();
  case K::VisibleWatermark:
    return std::make_unique<TLogoFilter>();
  case K::StandardFilters:
    return std::make_unique<TVideoStdFilter>();
  case K::OverlayText:
    return std::make_unique<TOverlayTextFilter>();
  case K::Subtitle:
    return std::make_unique<TSubtitleFilter>();
  }
  return nullptr;
}

// The model and the completer are both parented to the edit, so they are destroyed with it; an
// empty root path lets completion start from any drive or root.
QCompleter *FileCompleter(QLineEdit *edit) {
  auto *files = new QFileSystemModel(edit);
  files->setRootPath(QString());
  return new QCompleter(files, edit);
}

QToolButton *ToolButton(const QString &text, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setText(text);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

} // namespace

// Only '/' is taken as a separator, so a dot inside a folder name is never read as an extension,
// and the extension is appended exactly as given. For example, "/x/movie.avi" with ".mp4" gives
// "/x/movie.mp4", while "/a/b.c/name" keeps everything and gives "/a/b.c/name.mp4". A dot at the
// very start of the name (">=") is still cut.
QString ReplaceFileExtension(const QString &path, const QString &extension) {
  const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return (dot >= nameStart ? path.left(dot) : path) + extension;
}

// Returns the path unchanged unless it names the source file (by text or as the same file on
// disk). Otherwise it counts up from 1 to the first name that does not exist: a source of
// "/v/clip.mp4" gives "/v/clip (1).mp4", or "/v/clip (2).mp4" when that file exists. Here a
// leading dot is kept in the stem (">"), so "/v/.mp4" gives "/v/.mp4 (1)".
QString FreeOutputPath(const QString &path, const QString &source) {
  if (path != source && !IsSameFile(path, source))
    return path;
  const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > nameStart ? path.left(dot) : path;
  const QString extension = dot > nameStart ? path.mid(dot) : QString();
  for (int number = 1;; ++number) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(number).arg(extension);
    if (!QFileInfo::exists(candidate))
      return candidate;
  }
}

// Swaps only the known old suffix when the name still has something in front of it, so multi-dot
// extensions survive. "/v/a.tar.gz" with old ".tar.gz" and new ".mkv" checks 11 - 7 = 4 > 3 and
// gives "/v/a.mkv", where ReplaceFileExtension would give "/v/a.tar.mkv". An empty or unmatched
// old extension falls back to ReplaceFileExtension.
QString ChangeFileExtension(const QString &path, const QString &oldExtension, const QString &newExtension) {
  if (!oldExtension.isEmpty() && path.endsWith(oldExtension) &&
      path.size() - oldExtension.size() > path.lastIndexOf(QLatin1Char('/')) + 1)
    return path.chopped(oldExtension.size()) + newExtension;
  return ReplaceFileExtension(path, newExtension);
}

// The page holds no state of its own beyond FComplete. Completeness comes from the form, and at
// Next "&&" calls ApplyProfile only after CheckSource has accepted the source.
class TFormNewConversion::TSourcePage : public QWizardPage {
public:
  explicit TSourcePage(TFormNewConversion &form) : FForm(form) {}
  bool isComplete() const override { return FForm.IsSourcePageValid(); }
  bool validatePage() override { return FForm.CheckSource() && FForm.ApplyProfile(); }
  // Tells the wizard only of a change: each notice makes QWizard hide and
  // show its pages to update the buttons without flicker, and hiding a combo
  // box closes its open drop-down list, which the periodic check would do
  // every time it runs.
  void Recheck() {
    const bool complete = isComplete();
    if (FComplete == complete)
      return;
    FComplete = complete;
    emit completeChanged();
  }

private:
  TFormNewConversion &FForm;
  // Starts empty, so the first Recheck always emits, whatever the first result is.
  std::optional<bool> FComplete;
};

// initializePage runs when the wizard moves forward onto the page and cleanupPage when it goes
// Back, so the preview's media is open only while the page is shown.
class TFormNewConversion::TFiltersPage : public QWizardPage {
public:
  explicit TFiltersPage(TFormNewConversion &form) : FForm(form) {}
  void initializePage() override { FForm.EnterFilters(); }
  void cleanupPage() override { FForm.LeaveFilters(); }
  bool validatePage() override {
    // FOptions here is the set ApplyProfile built on the last Next, so the filter string goes onto
    // the current profile's options; the page never refuses.
    FForm.FOptions->GetFilterOptions()->SetVideoFilters(FForm.GetVideoFilters());
    return true;
  }

private:
  TFormNewConversion &FForm;
};

// The pages are built first because the steps below use the widgets they create. FillProfileBox
// ends in ProfileChanged, which needs FDestInfo, FEditProfile, FOutput and FSourcePage to exist.
// The save path is still empty at that point, so no path is proposed yet.
TFormNewConversion::TFormNewConversion(TAVProfileList &profiles, Velarix::TAVConfiguration &configuration,
                                       TTaskContext *context, QWidget *parent)
    : QWizard(parent), FProfiles(profiles), FConfiguration(configuration), FContext(context),
      FOptions(std::make_unique<TAVConvertOptions>()) {
  setWindowTitle(QStringLiteral("New Conversion Wizard"));
  setWizardStyle(QWizard::ClassicStyle);
  setOptions(QWizard::NoBackButtonOnStartPage);
  setButtonText(QWizard::NextButton, QStringLiteral("&Next >"));
  setButtonText(QWizard::BackButton, QStringLiteral("< &Back"));
  setButtonText(QWizard::FinishButton, QStringLiteral("&Finish"));
  setButtonText(QWizard::CancelButton, QStringLiteral("Cancel"));
  // The largest qint64, the same value ApplyProfile gives each new options object.
  FOptions->SetRecordingTime(std::numeric_limits<qint64>::max());
  setPage(SourcePage, BuildSourcePage());
  setPage(FiltersPage, BuildFiltersPage());

  // The category is set before its change is followed, so that setting it
  // leaves the save path alone.
  FCategory->SetContext(context);
  FCategory->SetCategory(1, QStringLiteral("Converted"), FConfiguration.GetOutputFolder());
  connect(FCategory, &TVirtualTreeEdit::Changed, this, &TFormNewConversion::CategoryChanged);

  FCategoryBox->addItems(FProfiles.Categories());
  // Changing the category refills the profile box, and that in turn runs ProfileChanged.
  connect(FCategoryBox, &QComboBox::currentIndexChanged, this, &TFormNewConversion::FillProfileBox);
  connect(FProfileBox, &QComboBox::currentIndexChanged, this, &TFormNewConversion::ProfileChanged);
  FillProfileBox();

  // Files can appear or vanish on disk with no edit signal, so the page's validity is polled;
  // Recheck keeps the wizard quiet unless the result changed.
  connect(&FValidity, &QTimer::timeout, FSourcePage, &TSourcePage::Recheck);
  FValidity.start(ValidityIntervalMs);
  FSource->setFocus();
}

TFormNewConversion::~TFormNewConversion() = default;

QWizardPage *TFormNewConversion::BuildSourcePage() {
  FSourcePage = new TSourcePage(*this);
  FSourcePage->setTitle(QStringLiteral("Select Source File"));
  auto *layout = new QVBoxLayout(FSourcePage);
  auto *grid = new QGridLayout;
  layout->addLayout(grid);

  FSource = new QLineEdit(FSourcePage);
  FSource->setObjectName(QStringLiteral("edtSource"));
  // A typed or pasted path is taken as a browsed one is: probed, and refused
  // at Next when it is not a media file.
  FSource->setCompleter(FileCompleter(FSource));
  auto *browseSource = ToolButton(QStringLiteral("..."), FSourcePage);
  browseSource->setObjectName(QStringLiteral("btnBrowseSource"));
  browseSource->setAccessibleName(QStringLiteral("Browse for the source file"));
  connect(browseSource, &QToolButton::clicked, this, &TFormNewConversion::BrowseSource);
  // Each change of the text, including each keystroke, probes the file again and may propose a new
  // save path.
  connect(FSource, &QLineEdit::textChanged, this, &TFormNewConversion::SourceChanged);

  FCategory = new TVirtualTreeEdit(FSourcePage);
  FCategory->setObjectName(QStringLiteral("edtCategory"));

  FCategoryBox = new QComboBox(FSourcePage);
  FCategoryBox->setObjectName(QStringLiteral("cbbCategory"));
  FProfileBox = new QComboBox(FSourcePage);
  FProfileBox->setObjectName(QStringLiteral("cbbProfile"));
  FProfileBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  FProfileBox->setMinimumContentsLength(24);
  FEditProfile = ToolButton(QStringLiteral("Edit..."), FSourcePage);
  FEditProfile->setObjectName(QStringLiteral("btnEditProfile"));
  FEditProfile->setToolTip(QStringLiteral("Edit the profile"));
  connect(FEditProfile, &QToolButton::clicked, this, &TFormNewConversion::EditSelectedProfile);

  FOutput = new QLineEdit(FSourcePage);
  FOutput->setObjectName(QStringLiteral("edtSavePath"));
  FOutput->setCompleter(FileCompleter(FOutput));
  auto *browseOutput = ToolButton(QStringLiteral("..."), FSourcePage);
  browseOutput->setObjectName(QStringLiteral("btnBrowseSavePath"));
  browseOutput->setAccessibleName(QStringLiteral("Browse for the save path"));
  connect(browseOutput, &QToolButton::clicked, this, &TFormNewConversion::BrowseOutput);
  // Editing the save path only rechecks the page; it never proposes a path.
  connect(FOutput, &QLineEdit::textChanged, FSourcePage, &TSourcePage::Recheck);

  grid->addWidget(new QLabel(QStringLiteral("Source"), FSourcePage), 0, 0);
  grid->addWidget(FSource, 0, 1, 1, 2);
  grid->addWidget(browseSource, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Category:"), FSourcePage), 1, 0);
  grid->addWidget(FCategory, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Profile:"), FSourcePage), 2, 0);
  grid->addWidget(FCategoryBox, 2, 1);
  grid->addWidget(FProfileBox, 2, 2);
  grid->addWidget(FEditProfile, 2, 3);
  grid->addWidget(new QLabel(QStringLiteral("Save Path:"), FSourcePage), 3, 0);
  grid->addWidget(FOutput, 3, 1, 1, 2);
  grid->addWidget(browseOutput, 3, 3);
  // Only the middle column grows, so the labels and "..." buttons keep their width.
  grid->setColumnStretch(2, 1);

  auto *panels = new QHBoxLayout;
  FSourceInfo = new TFrameVideoInfo(FSourcePage);
  FSourceInfo->SetVideoTitle(QStringLiteral("Source Video Information"));
  FSourceInfo->SetAudioTitle(QStringLiteral("Source Audio Information"));
  FDestInfo = new TFrameVideoInfo(FSourcePage);
  FDestInfo->SetVideoTitle(QStringLiteral("Dest Video Information"));
  FDestInfo->SetAudioTitle(QStringLiteral("Dest Audio Information"));
  panels->addWidget(FSourceInfo);
  panels->addWidget(FDestInfo);
  layout->addLayout(panels);
  layout->addStretch(1);
  return FSourcePage;
}

QWizardPage *TFormNewConversion::BuildFiltersPage() {
  auto *page = new TFiltersPage(*this);
  page->setTitle(QStringLiteral("Filters Settings"));
  auto *layout = new QHBoxLayout(page);

  auto *left = new QVBoxLayout;
  auto *tools = new QHBoxLayout;
  // A push button leaves room for its menu arrow at every scale.
  FNewFilter = new QPushButton(QStringLiteral("New Filter"), page);
  FNewFilter->setObjectName(QStringLiteral("btnNewFilter"));
  auto *menu = new QMenu(FNewFilter);
  // Each action captures its own kind, so one slot, NewFilter, serves every entry of the menu.
  const auto addNew = [this, menu](const QString &text, TNewFilter kind) {
    connect(menu->addAction(text), &QAction::triggered, this, [this, kind] { NewFilter(kind); });
  };
  addNew(QStringLiteral("New Invisible Watermark"), TNewFilter::InvisibleWatermark);
  addNew(QStringLiteral("New Visible Watermark"), TNewFilter::VisibleWatermark);
  menu->addSeparator();
  addNew(QStringLiteral("New Standard Filters"), TNewFilter::StandardFilters);
  addNew(QStringLiteral("New Overlay Text Filter"), TNewFilter::OverlayText);
  addNew(QStringLiteral("New Subtitle Filter"), TNewFilter::Subtitle);
  FNewFilter->setMenu(menu);
  FEditFilter = ToolButton(QStringLiteral("Edit Filter"), page);
  FEditFilter->setObjectName(QStringLiteral("btnEditFilter"));
  FDeleteFilter = ToolButton(QStringLiteral("Delete Filter"), page);
  FDeleteFilter->setObjectName(QStringLiteral("btnDeleteFilter"));
  connect(FEditFilter, &QToolButton::clicked, this, &TFormNewConversion::EditFilter);
  connect(FDeleteFilter, &QToolButton::clicked, this, &TFormNewConversion::DeleteFilter);
  tools->addWidget(FNewFilter);
  tools->addWidget(FEditFilter);
  tools->addWidget(FDeleteFilter);
  tools->addStretch(1);
  left->addLayout(tools);

  FFilterList = new QListWidget(page);
  FFilterList->setObjectName(QStringLiteral("lstFilters"));
  connect(FFilterList, &QListWidget::currentRowChanged, this, &TFormNewConversion::FilterSelectionChanged);
  connect(FFilterList, &QListWidget::itemDoubleClicked, this, &TFormNewConversion::EditFilter);
  left->addWidget(FFilterList, 1);
  FPreviewCheck = new QCheckBox(QStringLiteral("Filter Preview"), page);
  FPreviewCheck->setObjectName(QStringLiteral("chkFilterPreview"));
  FPreviewCheck->setChecked(true);
  connect(FPreviewCheck, &QCheckBox::clicked, this, &TFormNewConversion::RefreshPreview);
  left->addWidget(FPreviewCheck);
  layout->addLayout(left);

  FPreview = new TFramePlayer(page);
  FPreview->setObjectName(QStringLiteral("framePreview"));
  layout->addWidget(FPreview, 1);
  // The list is still empty here, so this disables Edit and Delete from the start.
  FilterSelectionChanged();
  return page;
}

// Setting the same text emits no textChanged, so SourceChanged is called directly; that way the
// same file is still probed again.
void TFormNewConversion::SetSourceFile(const QString &fileName) {
  if (FSource->text() == fileName)
    SourceChanged();
  else
    FSource->setText(fileName);
}

QString TFormNewConversion::SourceFile() const {
  return FSource->text();
}

// A file that cannot be opened (SetActive throwing) counts the same as one with neither video nor
// audio, and is refused with an error. An accepted file is probed a second time through
// SetSourceFile and SourceChanged.
void TFormNewConversion::BrowseSource() {
  const QString fileName = StandardDialogs().GetOpenFileName(this, MediaFileFilter(), FSource->text());
  if (fileName.isEmpty())
    return;
  TAVProbe probe;
  probe.SetFileName(fileName);
  try {
    probe.SetActive(true);
  } catch (const std::exception &) {
  }
  if (!probe.GetActive() || (!probe.GetHasVideo() && !probe.GetHasAudio())) {
    ShowError(QStringLiteral("Invalid Video/Audio File"));
    return;
  }
  SetSourceFile(fileName);
}

// The suffix is whatever follows the last dot of the profile's extension, or the whole extension
// when it has no dot: ".mp4" gives "mp4" and the filter "description|*.mp4|All Files(*.*)|*.*".
// With no profile the suffix is empty and only "All Files" is offered, so profile is never
// dereferenced while null.
void TFormNewConversion::BrowseOutput() {
  const TAVProfile *profile = SelectedProfile();
  const QString extension = profile ? profile->GetExtension() : QString();
  const QString suffix = extension.mid(extension.lastIndexOf(QLatin1Char('.')) + 1);
  QString filter = QStringLiteral("All Files(*.*)|*.*");
  if (!suffix.isEmpty())
    filter.prepend(QStringLiteral("%1|*.%2|").arg(profile->GetDescription(), suffix));
  const QString fileName = StandardDialogs().GetSaveFileName(this, filter, suffix);
  if (!fileName.isEmpty())
    FOutput->setText(fileName);
}

// FProfileRows matches the box row for row; value() gives nullptr for index -1 or any row out of
// range, so an empty box means no profile.
TAVProfile *TFormNewConversion::SelectedProfile() const {
  return FProfileRows.value(FProfileBox->currentIndex());
}

// Blocking the signals keeps clear() and each addItem from running ProfileChanged; it is called
// once at the end for the final choice instead.
void TFormNewConversion::FillProfileBox() {
  const QSignalBlocker blocker(FProfileBox);
  FProfileBox->clear();
  FProfileRows.clear();
  // A category the user emptied in the profile editor leaves the box empty,
  // and the first page stays invalid until another is chosen.
  for (TAVProfile *profile : FProfiles.ProfilesOfCategory(FCategoryBox->currentText())) {
    FProfileBox->addItem(profile->GetDescription());
    FProfileRows << profile;
  }
  FProfileBox->setCurrentIndex(FProfileRows.isEmpty() ? -1 : 0);
  ProfileChanged();
}

// ChangeFileExtension must run before FOutputExtension is updated, because that field still holds
// the previous profile's extension. For example, an output "/v/clip.avi" with old ".avi" and new
// ".mp4" gives "/v/clip.mp4". It starts from OutputBase, so the unnumbered path is renamed, and a
// blank save path is left blank.
void TFormNewConversion::ProfileChanged() {
  TAVProfile *profile = SelectedProfile();
  FDestInfo->ShowProfile(profile, FSourceSize, FSourceRate);
  FEditProfile->setEnabled(IsCustomProfile(profile));
  if (profile && !FOutput->text().trimmed().isEmpty())
    ProposeOutput(ChangeFileExtension(OutputBase(), FOutputExtension, profile->GetExtension()));
  FOutputExtension = profile ? profile->GetExtension() : QString();
  FSourcePage->Recheck();
}

// The state is reset first, so a failed probe never leaves the size or rate of an earlier file
// behind. Only regular files are probed. An audio-only file is media but passes an empty size and
// a rate of 0 to the destination panel.
void TFormNewConversion::ProbeSource(const QString &source) {
  FSourceIsMedia = false;
  FSourceSize = QSize();
  FSourceRate = 0;
  if (QFileInfo(source).isFile()) {
    TAVProbe probe;
    probe.SetFileName(source);
    try {
      probe.SetActive(true);
    } catch (const std::exception &) {
    }
    FSourceIsMedia = probe.GetActive() && (probe.GetHasVideo() || probe.GetHasAudio());
    if (FSourceIsMedia) {
      FSourceInfo->ShowProbe(probe);
      if (probe.GetHasVideo()) {
        FSourceSize = QSize(static_cast<int>(probe.GetWidth()), static_cast<int>(probe.GetHeight()));
        FSourceRate = probe.GetFrameRate();
      }
    }
  }
  if (!FSourceIsMedia) {
    FSourceInfo->ClearVideoInfo();
    FSourceInfo->ClearAudioInfo();
  }
  FDestInfo->ShowProfile(SelectedProfile(), FSourceSize, FSourceRate);
}

// A path beside the source is proposed only when a profile is chosen and the path exists. With a
// profile extension of ".mp4", "/v/clip.avi" gives "/v/clip.mp4", and "/v/clip.mp4" itself gives
// "/v/clip (1).mp4".
void TFormNewConversion::SourceChanged() {
  const TAVProfile *profile = SelectedProfile();
  const QString source = FSource->text();
  ProbeSource(source);
  if (profile && !source.isEmpty() && QFileInfo::exists(source))
    ProposeOutput(ReplaceFileExtension(source, profile->GetExtension()));
  FSourcePage->Recheck();
}

// Reads the result of the last probe instead of probing again; IsSourcePageValid checks only that
// the file exists, so this is where a non-media file is stopped.
bool TFormNewConversion::CheckSource() {
  if (FSourceIsMedia)
    return true;
  ShowError(QStringLiteral("Invalid Video/Audio File"));
  return false;
}

QString TFormNewConversion::CategoryFolder() const {
  // The configured output folder is the default category's folder.
  return FCategory->CategoryId() == TPersistentManager::DefaultCategoryId ? FConfiguration.GetOutputFolder()
                                                                          : FCategory->CategoryPath();
}

// Keeps the file name of the current base and moves it into the new category's folder, adding a
// '/' when the folder lacks one.
void TFormNewConversion::CategoryChanged() {
  QString folder = CategoryFolder();
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  ProposeOutput(folder + QFileInfo(OutputBase()).fileName());
}

// While the field still shows the last proposal, the base is the unnumbered path behind it, so a
// later proposal renumbers from scratch. Once the user has typed something else, their text
// becomes the base.
QString TFormNewConversion::OutputBase() const {
  return FOutput->text() == FOutputProposal ? FOutputBase : FOutput->text();
}

void TFormNewConversion::ProposeOutput(const QString &path) {
  FOutputBase = path;
  FOutputProposal = FreeOutputPath(path, FSource->text());
  FOutput->setText(FOutputProposal);
}

// The category id is used only when it parses, is not the default and a context exists; a store
// failure keeps the current category. An unknown profile category stops here and leaves the
// profile as it was. Setting the category row refills the profile box through its connection.
// Every row whose description matches is selected in turn, so the last match wins.
void TFormNewConversion::RestoreChoices(const QString &fileName) {
  const QSettings choices(fileName, QSettings::IniFormat);
  bool ok = false;
  const int categoryId = choices.value(QStringLiteral("Wizard/CategoryId")).toInt(&ok);
  if (ok && categoryId != TPersistentManager::DefaultCategoryId && FContext) {
    try {
      if (const std::optional<TCategoryRecord> category = FContext->Store().LoadCategory(categoryId))
        FCategory->SetCategory(category->ID, category->Name, category->Path);
    } catch (const std::exception &) {
      // A store that cannot say keeps the default category.
    }
  }
  const int categoryRow =
      int(FProfiles.Categories().indexOf(choices.value(QStringLiteral("Wizard/ProfileCategory")).toString()));
  if (categoryRow < 0)
    return;
  FCategoryBox->setCurrentIndex(categoryRow);
  const QString description = choices.value(QStringLiteral("Wizard/Profile")).toString();
  for (int row = 0; row < FProfileRows.size(); ++row)
    if (FProfileRows[row] && FProfileRows[row]->GetDescription() == description)
      FProfileBox->setCurrentIndex(row);
}

// The Profile key is written only when a profile is selected; otherwise any value an earlier save
// left under it stays in the file.
void TFormNewConversion::SaveChoices(const QString &fileName) const {
  QSettings choices(fileName, QSettings::IniFormat);
  choices.setValue(QStringLiteral("Wizard/CategoryId"), FCategory->CategoryId());
  choices.setValue(QStringLiteral("Wizard/ProfileCategory"), FCategoryBox->currentText());
  if (const TAVProfile *profile = SelectedProfile())
    choices.setValue(QStringLiteral("Wizard/Profile"), profile->GetDescription());
}

// The category shown before editing is remembered because the editor may remove it or change the
// list of categories.
void TFormNewConversion::EditSelectedProfile() {
  TAVProfile *profile = SelectedProfile();
  if (!IsCustomProfile(profile))
    return;
  const QString category = FCategoryBox->currentText();
  EditProfile(FProfiles, profile, this);
  // The editor may have renamed, added or deleted profiles: the box is filled
  // again. A profile the editor deleted (or left in a category the wizard
  // does not offer) is not taken; then the box keeps the category it showed.
  const QSignalBlocker blocker(FCategoryBox);
  // A profile the editor deleted is not used as a key, and neither is one whose category the
  // wizard does not offer; then the box goes back to the remembered category, or to row 0 when
  // that is gone too.
  const bool known = profile && FProfiles.IndexOf(profile) >= 0 && FProfiles.CategoryIndexOf(*profile) >= 0;
  FCategoryBox->setCurrentIndex(known ? FProfiles.CategoryIndexOf(*profile)
                                      : std::max(0, int(FProfiles.Categories().indexOf(category))));
  FillProfileBox();
  if (known)
    FProfileBox->setCurrentIndex(int(FProfileRows.indexOf(profile)));
}

// Only checks that the source exists; whether it is media is checked at Next by CheckSource, so
// the page can be complete while Next still refuses.
bool TFormNewConversion::IsSourcePageValid() const {
  return !FSource->text().isEmpty() && QFileInfo::exists(FSource->text()) &&
         !FOutput->text().trimmed().isEmpty() && SelectedProfile() != nullptr;
}

bool TFormNewConversion::ApplyProfile() {
  TAVProfile *profile = SelectedProfile();
  if (!profile)
    return false;
  // Converting onto the source (also through a hard or symbolic link) would
  // destroy it before it is read.
  if (IsSameFile(FSource->text(), FOutput->text().trimmed())) {
    ShowError(QStringLiteral("The save path is the source file itself; choose another save path."));
    return false;
  }
  // Fresh options each time: a profile chosen after going back must not
  // inherit lines the previous one wrote.
  auto options = std::make_unique<TAVConvertOptions>();
  options->SetRecordingTime(std::numeric_limits<qint64>::max());
  options->SetInputFormat(QString());
  const int threads = FConfiguration.GetPerformanceOptions()->GetThreadCount();
  // A thread count of zero or less in the configuration means Qt's ideal thread count for this
  // machine.
  options->SetThreadCount(threads > 0 ? threads : QThread::idealThreadCount());
  try {
    profile->ApplyTo(*options);
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
    return false;
  }
  // FOptions is replaced only after ApplyTo succeeds, so a failing profile leaves the previous
  // options in place.
  FOptions = std::move(options);
  return true;
}

void TFormNewConversion::EnterFilters() {
  // The filters work on the pictures as the profile makes them (its size,
  // then the filters, at the output's aspect): the preview shows those.
  if (FOptions)
    FPreview->SetVideoPath(TVideoPathPlan::ForConversion(*FOptions));
  FPreview->OpenMedia(FSource->text());
}

void TFormNewConversion::LeaveFilters() {
  FPreview->CloseMedia();
}

// Runs for both Finish and Cancel: the preview is closed and the polling stopped before the wizard
// closes.
void TFormNewConversion::done(int result) {
  LeaveFilters();
  FValidity.stop();
  QWizard::done(result);
}

// Execute shows the filter's dialog; when it is cancelled, the new filter is destroyed with the
// unique_ptr and nothing is added.
void TFormNewConversion::NewFilter(TNewFilter kind) {
  std::unique_ptr<TAVFilter> filter = MakeFilter(kind);
  if (filter && filter->Execute())
    AddFilter(std::move(filter));
}

// The row is added before the filter is moved into FFilters, so both stay at the same index.
// Selecting the new row enables Edit and Delete through currentRowChanged.
void TFormNewConversion::AddFilter(std::unique_ptr<TAVFilter> filter) {
  FFilterList->addItem(filter->GetFilterName());
  FFilters.push_back(std::move(filter));
  FFilterList->setCurrentRow(FFilterList->count() - 1);
  RefreshPreview();
}

// No row is selected, or a row with no filter behind it, means nothing happens. After an accepted
// edit the row's text is renamed, since the edit may change the filter's name.
void TFormNewConversion::EditFilter() {
  const int row = FFilterList->currentRow();
  if (row < 0 || row >= int(FFilters.size()))
    return;
  if (!FFilters[row]->Edit())
    return;
  FFilterList->item(row)->setText(FFilters[row]->GetFilterName());
  RefreshPreview();
}

// The list item and the filter are removed at the same row, so later rows keep matching their
// filters.
void TFormNewConversion::DeleteFilter() {
  const int row = FFilterList->currentRow();
  if (row < 0 || row >= int(FFilters.size()))
    return;
  delete FFilterList->takeItem(row);
  FFilters.erase(FFilters.begin() + row);
  // The preview shows what would be converted, so it loses the filter too.
  RefreshPreview();
}

void TFormNewConversion::FilterSelectionChanged() {
  const bool selected = FFilterList->currentRow() >= 0;
  FEditFilter->setEnabled(selected);
  FDeleteFilter->setEnabled(selected);
}

// The filters are passed to the free function in list order, the same order they were added in.
QString TFormNewConversion::GetVideoFilters() const {
  QList<const TAVFilter *> filters;
  for (const auto &filter : FFilters)
    filters << filter.get();
  return ::GetVideoFilters(filters);
}

void TFormNewConversion::RefreshPreview() {
  // Unticked, the preview shows the pictures without the filters.
  FPreview->ChangeVideoFilters(FPreviewCheck->isChecked() ? GetVideoFilters() : QString());
}

// Reads FOptions as the last Next left it, filter string included. When several watermark filters
// are listed, the signature file of the last one is the one kept.
std::unique_ptr<TConversionSettings> TFormNewConversion::BuildSettings() const {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(FSource->text());
  settings->SetTargetFile(FOutput->text());
  if (const TAVProfile *profile = SelectedProfile())
    settings->SetProfile(profile->GetDescription());
  settings->SetCategoryId(FCategory->CategoryId());
  settings->SetConvertOptions(FOptions.get());
  for (const auto &filter : FFilters)
    if (const auto *mark = qobject_cast<const TVideoWatermarkFilter *>(filter.get()))
      settings->SetSigFile(mark->SigFile());
  return settings;
}
