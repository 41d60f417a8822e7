/*
 * Builds the profile editor dialog and the panel that edits one profile. TFormEditProfile lists
 * the profile list's categories except Images, fills the profile list with the chosen category's
 * custom profiles, keeps FRows aligned row by row with that list widget, and hands the current
 * profile to TFrameProfile. The panel fills its widgets under FFilling and writes each field
 * change straight back into the profile, so edits take effect in the live list at once; Save and
 * Exit only writes them to the user profile file. Deleting frees the profile object itself.
 */
#include "ProfileEditor.h"

#include "AVProfile.h"
#include "ProfileStore.h"
#include "UiServices.h"

#include "AVException.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Collects name(i) for i from 0 to count - 1, so a list built from an enum's display names has
// each entry's row equal to its enum value, which ShowProfile and WriteBack rely on.
template <typename F> QStringList Names(int count, F name) {
  QStringList names;
  for (int i = 0; i < count; ++i)
    names << name(i);
  return names;
}

// These texts are read back as numbers in WriteBack and looked up by value in NumberEntry.
const QStringList SampleRates{"8000", "16000", "22050", "32000", "41000", "44100", "48000"};
const QStringList AudioBitrates{"12.2", "32", "64", "80", "96", "112", "128", "160", "192", "224", "448"};
const QStringList VideoBitrates{"128",  "192",  "256",  "384",   "512",   "640",  "768",  "900",
                                "1000", "1200", "1500", "1800",  "2000",  "2500", "3000", "4000",
                                "5000", "6000", "8000", "12000", "15000", "35000"};

// The entry whose text is the number, -1 when there is none. Entries are read
// with a point as decimal separator whatever the locale.
int NumberEntry(const QComboBox *list, double value) {
  // 'g' with 15 digits prints 44100 as "44100" and 12.2 as "12.2", matching the entries; a value
  // not in the list gives -1, which leaves the list without a selection.
  return list->findText(QString::number(value, 'g', 15));
}

} // namespace

// TFrameProfile ---------------------------------------------------------------

TFrameProfile::TFrameProfile(QWidget *parent) : QWidget(parent) {
  FDescription = new QLineEdit(this);
  FDescription->setObjectName(QStringLiteral("edtDescription"));
  FExtension = new QLineEdit(this);
  FExtension->setObjectName(QStringLiteral("edtExtension"));
  // The row of each format is its enum value (see Names).
  FFormat = AddList(this, "cbbFormat",
                    Names(AVFormatCount, [](int i) { return AVFormatDisplayName(TCustomAVFormat(i)); }));
  auto *top = new QFormLayout;
  top->addRow(QStringLiteral("Description"), FDescription);
  top->addRow(QStringLiteral("File Extension"), FExtension);
  top->addRow(QStringLiteral("File Format"), FFormat);

  auto *audio = new QGroupBox(QStringLiteral("Audio Settings"), this);
  FSampleRate = AddList(audio, "cbbSampleRate", SampleRates);
  FAudioEncoder = AddList(audio, "cbbAudioEncoder", Names(AudioEncoderCount, [](int i) {
                            return AudioEncoderDisplayName(TCustomAudioEncoder(i));
                          }));
  FAudioChannels = AddList(audio, "cbbAudioChannels", {QStringLiteral("mono"), QStringLiteral("stereo")});
  FAudioBitrate = AddList(audio, "cbbAudioBitrate", AudioBitrates);
  auto *audioForm = new QFormLayout(audio);
  audioForm->addRow(QStringLiteral("Sample Rate"), FSampleRate);
  audioForm->addRow(QStringLiteral("Audio Encoder"), FAudioEncoder);
  audioForm->addRow(QStringLiteral("Audio Channels"), FAudioChannels);
  audioForm->addRow(QStringLiteral("Audio Bitrate(kbps)"), FAudioBitrate);

  auto *video = new QGroupBox(QStringLiteral("Video Settings"), this);
  FFrameSize =
      AddList(video, "cbbFrameSize",
              Names(FrameSizeCount, [](int i) { return FrameSizeInfo(TAVFrameSize(i)).DisplayName; }));
  FVideoEncoder = AddList(video, "cbbVideoEncoder", Names(VideoEncoderCount, [](int i) {
                            return VideoEncoderDisplayName(TCustomVideoEncoder(i));
                          }));
  FFrameRate =
      AddList(video, "cbbFrameRate",
              Names(FrameRateCount, [](int i) { return FrameRateDisplayName(TCustomFrameRate(i)); }));
  FVideoBitrate = AddList(video, "cbbVideoBitrate", VideoBitrates);
  auto *videoForm = new QFormLayout(video);
  videoForm->addRow(QStringLiteral("Frame Size"), FFrameSize);
  videoForm->addRow(QStringLiteral("Video Encoder"), FVideoEncoder);
  videoForm->addRow(QStringLiteral("Frame Rate"), FFrameRate);
  videoForm->addRow(QStringLiteral("Video Bitrate(kbps)"), FVideoBitrate);

  auto *groups = new QHBoxLayout;
  groups->addWidget(audio, 1);
  groups->addWidget(video, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addLayout(groups);

  // Text fields write back on every keystroke.
  connect(FDescription, &QLineEdit::textChanged, this, &TFrameProfile::WriteBack);
  connect(FExtension, &QLineEdit::textChanged, this, &TFrameProfile::WriteBack);
  // The panel starts empty and disabled until a profile is shown.
  ShowProfile(nullptr);
}

QComboBox *TFrameProfile::AddList(QWidget *parent, const char *name, const QStringList &entries) {
  auto *list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  list->addItems(entries);
  // Fires for the programmatic changes in ShowProfile too; FFilling turns those into no-ops.
  connect(list, &QComboBox::currentIndexChanged, this, &TFrameProfile::WriteBack);
  return list;
}

void TFrameProfile::ShowProfile(TAVCustomAudioProfile *profile) {
  // Without FFilling, each setCurrentIndex below would write a half-filled set of values into the
  // new profile.
  FFilling = true;
  FProfile = profile;
  setEnabled(profile);
  // Null for a profile that is not a video profile; then the four video lists are emptied and
  // disabled.
  auto *video = qobject_cast<TAVCustomVideoProfile *>(profile);
  for (QComboBox *list : {FFrameSize, FVideoEncoder, FFrameRate, FVideoBitrate})
    list->setEnabled(video);
  if (video) {
    // The enum value is used directly as the row, by the order Names built.
    FFrameSize->setCurrentIndex(static_cast<int>(video->GetFrameSize()));
    FVideoEncoder->setCurrentIndex(static_cast<int>(video->GetVideoEncoder()));
    FFrameRate->setCurrentIndex(static_cast<int>(video->GetFrameRate()));
    // The bitrate is found by its text; a bitrate not in the list leaves no selection.
    FVideoBitrate->setCurrentIndex(NumberEntry(FVideoBitrate, video->GetVideoBitrate()));
  } else {
    for (QComboBox *list : {FFrameSize, FVideoEncoder, FFrameRate, FVideoBitrate})
      list->setCurrentIndex(-1);
  }
  if (profile) {
    FAudioEncoder->setCurrentIndex(static_cast<int>(profile->GetAudioEncoder()));
    FAudioChannels->setCurrentIndex(static_cast<int>(profile->GetAudioChannels()));
    FFormat->setCurrentIndex(static_cast<int>(profile->GetFormat()));
    FAudioBitrate->setCurrentIndex(NumberEntry(FAudioBitrate, profile->GetAudioBitrate()));
    FSampleRate->setCurrentIndex(NumberEntry(FSampleRate, profile->GetSampleRate()));
    FDescription->setText(profile->GetDescription());
    FExtension->setText(profile->GetExtension());
  } else {
    for (QComboBox *list : {FAudioEncoder, FAudioChannels, FFormat, FAudioBitrate, FSampleRate})
      list->setCurrentIndex(-1);
    FDescription->clear();
    FExtension->clear();
  }
  FFilling = false;
}

void TFrameProfile::WriteBack() {
  // FProfile is a QPointer, so a deleted profile reads as null here and nothing is written.
  if (FFilling || !FProfile)
    return;
  // A list without a selection leaves its property as it is.
  auto selected = [](const QComboBox *list) { return list->currentIndex() >= 0; };
  // Every field is written on any single change, but lists without a selection are skipped by the
  // checks below.
  TAVCustomAudioProfile &audio = *FProfile;
  if (selected(FFormat))
    audio.SetFormat(TCustomAVFormat(FFormat->currentIndex()));
  if (selected(FSampleRate))
    audio.SetSampleRate(FSampleRate->currentText().toInt());
  if (selected(FAudioEncoder))
    audio.SetAudioEncoder(TCustomAudioEncoder(FAudioEncoder->currentIndex()));
  if (selected(FAudioChannels))
    audio.SetAudioChannels(TCustomAudioChannels(FAudioChannels->currentIndex()));
  if (selected(FAudioBitrate))
    audio.SetAudioBitrate(FAudioBitrate->currentText().toDouble());
  if (auto *video = qobject_cast<TAVCustomVideoProfile *>(&audio)) {
    if (selected(FFrameSize)) {
      // One frame size entry sets both dimensions, e.g. an entry whose info holds 640 and 480 sets
      // width 640 and height 480.
      const TFrameSizeInfo size = FrameSizeInfo(TAVFrameSize(FFrameSize->currentIndex()));
      video->SetFrameWidth(size.Width);
      video->SetFrameHeight(size.Height);
    }
    if (selected(FVideoEncoder))
      video->SetVideoEncoder(TCustomVideoEncoder(FVideoEncoder->currentIndex()));
    if (selected(FFrameRate))
      video->SetFrameRate(TCustomFrameRate(FFrameRate->currentIndex()));
    if (selected(FVideoBitrate))
      video->SetVideoBitrate(FVideoBitrate->currentText().toInt());
  }
  // Written trimmed on every call, even when only a list changed.
  audio.SetExtension(FExtension->text().trimmed());
  const QString description = FDescription->text().trimmed();
  // Compared after trimming, so typing a trailing space changes nothing and sends no signal; the
  // dialog relabels the row only on a real change.
  if (description != audio.GetDescription()) {
    audio.SetDescription(description);
    emit DescriptionChanged(&audio);
  }
}

// TFormEditProfile ---------------------------------------------------------------

TFormEditProfile::TFormEditProfile(TAVProfileList &list, QWidget *parent) : QDialog(parent), FList(list) {
  setWindowTitle(QStringLiteral("Edit Profile"));
  FCategories = new QListWidget(this);
  FCategories->setObjectName(QStringLiteral("lstCategories"));
  // The Images category is left out, whatever its case.
  for (const QString &category : list.Categories())
    if (category.compare(QLatin1String("Images"), Qt::CaseInsensitive) != 0)
      FCategories->addItem(category);
  int widest = 0;
  for (int i = 0; i < FCategories->count(); ++i)
    widest = std::max(widest, FCategories->fontMetrics().horizontalAdvance(FCategories->item(i)->text()));
  // Fixed to fit the widest category name plus both frames and 24 pixels.
  FCategories->setFixedWidth(widest + 2 * FCategories->frameWidth() + 24);

  // Buttons in a row rather than a tool bar, which would hide the last ones
  // behind an extension arrow when narrow.
  auto *commands = new QHBoxLayout;
  // Returns the button so the Delete button can be kept for enabling and disabling.
  auto addCommand = [&](QStyle::StandardPixmap icon, const QString &hint, void (TFormEditProfile::*slot)()) {
    auto *button = new QToolButton(this);
    button->setIcon(style()->standardIcon(icon));
    button->setText(hint);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    commands->addWidget(button);
    connect(button, &QToolButton::clicked, this, slot);
    return button;
  };
  addCommand(QStyle::SP_MediaVolume, QStringLiteral("New Audio Profile"), &TFormEditProfile::NewAudioProfile);
  addCommand(QStyle::SP_MediaPlay, QStringLiteral("New Video Profile"), &TFormEditProfile::NewVideoProfile);
  FDelete =
      addCommand(QStyle::SP_TrashIcon, QStringLiteral("Delete Profile"), &TFormEditProfile::DeleteProfile);
  addCommand(QStyle::SP_DialogSaveButton, QStringLiteral("Save and Exit"), &TFormEditProfile::SaveAndExit);
  commands->addStretch(1);

  FProfiles = new QListWidget(this);
  FProfiles->setObjectName(QStringLiteral("lstProfiles"));
  // Room for the longest category (six profiles) without scrolling.
  FProfiles->setMinimumHeight(7 * FProfiles->fontMetrics().lineSpacing() + 2 * FProfiles->frameWidth());
  FFrame = new TFrameProfile(this);
  FFrame->setObjectName(QStringLiteral("FrameProfile"));

  auto *right = new QVBoxLayout;
  right->addLayout(commands);
  right->addWidget(FProfiles, 1);
  right->addWidget(FFrame);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(FCategories);
  layout->addLayout(right, 1);

  connect(FCategories, &QListWidget::currentRowChanged, this, &TFormEditProfile::FillProfiles);
  connect(FProfiles, &QListWidget::currentRowChanged, this, &TFormEditProfile::SelectProfile);
  // Relabels the row of the edited profile; a profile not in FRows gives -1 and nothing changes.
  connect(FFrame, &TFrameProfile::DescriptionChanged, this, [this](TAVProfile *profile) {
    if (const int row = static_cast<int>(FRows.indexOf(profile)); row >= 0)
      FProfiles->item(row)->setText(profile->GetDescription());
  });
  // Stays disabled until a category with editable profiles is listed.
  FDelete->setEnabled(false);
}

QString TFormEditProfile::SelectedCategory() const {
  const QListWidgetItem *item = FCategories->currentItem();
  return item ? item->text().trimmed() : QString();
}

void TFormEditProfile::OpenOn(TAVProfile *profile) {
  // The category index refers to FList.Categories(), whose positions differ from the widget's rows
  // once Images is dropped, so the entry is matched by text (MatchFixedString is
  // case-insensitive).
  const int category = profile ? FList.CategoryIndexOf(*profile) : -1;
  const QList<QListWidgetItem *> items =
      category >= 0 ? FCategories->findItems(FList.Categories().at(category), Qt::MatchFixedString)
                    : QList<QListWidgetItem *>();
  {
    // Blocked so FillProfiles runs once, explicitly below, and not also through currentRowChanged.
    const QSignalBlocker blocker(FCategories);
    // A null profile or a category not listed falls back to the first category.
    FCategories->setCurrentItem(items.isEmpty() ? FCategories->item(0) : items.first());
  }
  FillProfiles();
  // FillProfiles has already shown row 0; this moves to the given profile when it is listed.
  if (const int row = static_cast<int>(FRows.indexOf(profile)); row >= 0)
    FProfiles->setCurrentRow(row);
}

void TFormEditProfile::FillProfiles() {
  {
    // Blocked so clearing and refilling do not call SelectProfile while FRows and the rows
    // disagree.
    const QSignalBlocker blocker(FProfiles);
    FProfiles->clear();
    FRows.clear();
    for (TAVProfile *profile : FList.ProfilesOfCategory(SelectedCategory())) {
      if (!qobject_cast<TAVCustomAudioProfile *>(profile))
        continue; // only custom profiles can be edited
      FRows << profile;
      FProfiles->addItem(profile->GetDescription());
    }
  }
  FDelete->setEnabled(!FRows.isEmpty());
  if (!FRows.isEmpty())
    FProfiles->setCurrentRow(0);
  // Called by hand since the signals were blocked; with no rows the row is -1 and the panel
  // empties.
  SelectProfile(FProfiles->currentRow());
}

void TFormEditProfile::SelectProfile(int row) {
  // FShown is left untouched here, so leaving a category with no profiles keeps the last answer.
  if (row < 0 || row >= FRows.size()) {
    // The panel is emptied, but the profile shown last stays the answer
    // unless it is gone.
    FFrame->ShowProfile(nullptr);
    return;
  }
  FShown = FRows[row];
  FFrame->ShowProfile(qobject_cast<TAVCustomAudioProfile *>(FRows[row]));
}

void TFormEditProfile::AddProfile(TAVCustomAudioProfile *profile, const QString &description) {
  profile->SetDescription(description);
  // A new profile joins the currently selected category.
  profile->SetCategory(SelectedCategory());
  FRows << profile;
  FProfiles->addItem(description);
  FDelete->setEnabled(true);
  // setCurrentRow emits currentRowChanged, so SelectProfile shows the new profile and makes it
  // FShown.
  FProfiles->setCurrentRow(static_cast<int>(FRows.size()) - 1);
}

void TFormEditProfile::NewAudioProfile() {
  // FList.Add takes the profile and returns it, so AddProfile works on the object stored in the
  // list.
  AddProfile(FList.Add(std::make_unique<TAVCustomAudioProfile>()), QStringLiteral("New Audio Profile"));
}

void TFormEditProfile::NewVideoProfile() {
  AddProfile(FList.Add(std::make_unique<TAVCustomVideoProfile>()), QStringLiteral("New Video Profile"));
}

void TFormEditProfile::DeleteProfile() {
  const int row = FProfiles->currentRow();
  if (row < 0 || row >= FRows.size() || !AskYesNo(QStringLiteral("Are you sure to delete the profile?")))
    return;
  // The FRows entry and the widget row go together, with signals blocked, so no SelectProfile runs
  // while the two disagree.
  TAVProfile *profile = FRows.takeAt(row);
  {
    const QSignalBlocker blocker(FProfiles);
    delete FProfiles->takeItem(row);
  }
  // The panel lets go of the profile before it is freed; FShown, a QPointer, turns null if it
  // pointed at it.
  FFrame->ShowProfile(nullptr);
  delete profile; // leaves the profile list
  FDelete->setEnabled(!FRows.isEmpty());
  if (FRows.isEmpty())
    return;
  // The row above is shown next, or the new first row when row 0 was deleted: deleting row 3 shows
  // row 2, deleting row 0 shows row 0.
  const int next = std::max(0, row - 1);
  {
    const QSignalBlocker blocker(FProfiles);
    FProfiles->setCurrentRow(next);
  }
  SelectProfile(next);
}

void TFormEditProfile::SaveAndExit() {
  try {
    // On failure the editor stays open; the edits remain in the live list either way.
    SaveUserProfiles(FList);
  } catch (const EAVError &error) {
    ShowError(error.Message());
    return;
  }
  accept();
}

bool EditProfile(TAVProfileList &list, TAVProfile *&profile, QWidget *parent) {
  TFormEditProfile editor(list, parent);
  editor.OpenOn(profile);
  const bool saved = editor.exec() == QDialog::Accepted;
  // Read even after Cancel, because edits, additions and deletions have already changed the list.
  profile = editor.ShownProfile();
  return saved;
}
