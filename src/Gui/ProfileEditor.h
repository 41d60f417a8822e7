// The profile editor: changes, adds and deletes the custom audio and video
// profiles of the live profile list; "Save and Exit" writes the user profile
// file.
#pragma once

#include "AVProfile.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QToolButton;
class QComboBox;
class QLineEdit;
class QListWidget;

// The panel that shows one custom audio or video profile and writes every
// change of a field back into it at once.
class TFrameProfile : public QWidget {
  Q_OBJECT
public:
  explicit TFrameProfile(QWidget *parent = nullptr);

  // Fills the fields from the profile (an audio profile empties and disables
  // the four video lists); nullptr empties and disables the panel.
  void ShowProfile(TAVCustomAudioProfile *profile);
  TAVCustomAudioProfile *Profile() const { return FProfile; }

signals:
  // The description of the shown profile changed (while typing).
  void DescriptionChanged(TAVProfile *profile);

private:
  QComboBox *AddList(QWidget *parent, const char *name, const QStringList &entries);
  void WriteBack();

  QPointer<TAVCustomAudioProfile> FProfile;
  bool FFilling = false;
  QLineEdit *FDescription, *FExtension;
  QComboBox *FFormat, *FSampleRate, *FAudioEncoder, *FAudioChannels, *FAudioBitrate;
  QComboBox *FFrameSize, *FVideoEncoder, *FFrameRate, *FVideoBitrate;
};

class TFormEditProfile : public QDialog {
  Q_OBJECT
public:
  explicit TFormEditProfile(TAVProfileList &list, QWidget *parent = nullptr);

  // Selects the profile's category, lists it and shows the profile.
  void OpenOn(TAVProfile *profile);
  // The profile shown last; nullptr after its category lost its last one.
  TAVProfile *ShownProfile() const { return FShown; }

  // The toolbar commands.
  void NewAudioProfile();
  void NewVideoProfile();
  // Asks first ("Are you sure to delete the profile?").
  void DeleteProfile();
  // SaveUserProfiles, then closes with OK; a failed save is reported and the
  // editor stays open.
  void SaveAndExit();

  QListWidget *Categories() const { return FCategories; }
  QListWidget *Profiles() const { return FProfiles; }
  TFrameProfile *Frame() const { return FFrame; }
  QToolButton *DeleteButton() const { return FDelete; }

private:
  QString SelectedCategory() const;
  void FillProfiles();
  void SelectProfile(int row);
  void AddProfile(TAVCustomAudioProfile *profile, const QString &description);

  TAVProfileList &FList;
  QListWidget *FCategories, *FProfiles;
  TFrameProfile *FFrame;
  QToolButton *FDelete;
  QList<TAVProfile *> FRows; // the profiles of FProfiles, row by row
  QPointer<TAVProfile> FShown;
};

// Shows the editor on the profile (modal). Afterwards `profile` holds the
// profile the editor showed last (nullptr when it showed none at the end);
// true when the editor ended with "Save and Exit".
bool EditProfile(TAVProfileList &list, TAVProfile *&profile, QWidget *parent = nullptr);
