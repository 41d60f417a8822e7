// The profile editor on the live profile list.
#include "GuiTestSupport.h"

#include "BuiltInProfiles.h"
#include "IniFile.h"
#include "ProfileEditor.h"
#include "ProfileStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Test fixture in which members are built in declaration order, so Messages exists before List is
// filled and Form is created, and Form is destroyed before the List it edits.
struct TEditor {
  TEditor() {
    CreateBuiltInProfiles(List);
    // The form is created only after CreateBuiltInProfiles has filled List, so it starts with
    // every built-in profile and category.
    Form = std::make_unique<TFormEditProfile>(List);
  }
  // Linear search that returns the first profile whose description matches exactly, or nullptr;
  // the tests use the nullptr result to confirm that a profile was deleted.
  TAVProfile *Profile(const QString &description) const {
    for (int i = 0; i < List.Count(); ++i)
      if (List.Items(i)->GetDescription() == description)
        return List.Items(i);
    return nullptr;
  }
  // Looks a widget up by object name anywhere under the editing frame. The default type is
  // QComboBox, and Qt's findChild returns null if the name or the type does not match.
  template <typename T = QComboBox> T *Field(const char *name) const {
    return Form->Frame()->findChild<T *>(QLatin1String(name));
  }
  // Collects the profile list's row texts in display order, so tests can compare whole rows at
  // once.
  QStringList Rows() const {
    QStringList rows;
    for (int i = 0; i < Form->Profiles()->count(); ++i)
      rows << Form->Profiles()->item(i)->text();
    return rows;
  }
  void SelectCategory(const QString &name) const {
    // value(0) yields nullptr instead of asserting when no category has that exact name.
    Form->Categories()->setCurrentItem(Form->Categories()->findItems(name, Qt::MatchExactly).value(0));
  }
  TAnsweringMessages Messages;
  TAVProfileList List;
  std::unique_ptr<TFormEditProfile> Form;
};

} // namespace

TEST(ProfileEditor, OpensOnTheProfileInItsCategoryAndShowsIt) {
  TEditor editor;
  QStringList categories;
  for (int i = 0; i < editor.Form->Categories()->count(); ++i)
    categories << editor.Form->Categories()->item(i)->text();
  EXPECT_FALSE(categories.contains(QStringLiteral("Images")));
  // Only "Images" is left out of the editor, so N categories in the list appear as N-1 rows.
  EXPECT_EQ(categories.size(), editor.List.Categories().size() - 1);

  TAVProfile *flash = editor.Profile(QStringLiteral("Flash Video"));
  editor.Form->OpenOn(flash);
  EXPECT_EQ(editor.Form->Categories()->currentItem()->text(), QStringLiteral("Video"));
  EXPECT_EQ(editor.Form->Profiles()->currentItem()->text(), QStringLiteral("Flash Video"));
  EXPECT_EQ(editor.Form->ShownProfile(), flash);
  EXPECT_EQ(editor.Field<QLineEdit>("edtExtension")->text(), QStringLiteral(".flv"));
  EXPECT_EQ(editor.Field("cbbFormat")->currentText(), QStringLiteral("FLV"));
  EXPECT_EQ(editor.Field("cbbFrameRate")->currentText(), QStringLiteral("14.99"));
  EXPECT_EQ(editor.Field("cbbVideoBitrate")->currentText(), QStringLiteral("384"));
  EXPECT_EQ(editor.Field("cbbAudioBitrate")->currentText(), QStringLiteral("64"));
  EXPECT_EQ(editor.Field("cbbSampleRate")->currentText(), QStringLiteral("44100"));
  // "XBox" profiles belong to "Xbox".
  editor.SelectCategory(QStringLiteral("Xbox"));
  // Switching category refills the rows and shows the first row's profile.
  EXPECT_EQ(editor.Rows(), (QStringList{"Xbox360 HD H264 Video", "Xbox360 MCE HD MPEG2 Video"}));
  EXPECT_EQ(editor.Form->ShownProfile(), editor.Profile(QStringLiteral("Xbox360 HD H264 Video")));
}

TEST(ProfileEditor, ChangesGoStraightIntoTheProfile) {
  TEditor editor;
  auto *mov = qobject_cast<TAVCustomVideoProfile *>(editor.Profile(QStringLiteral("Apple Quicktime Video")));
  ASSERT_TRUE(mov);
  // 1234 is not one of the combo box's entries, so opening the profile leaves the combo box with
  // no selection (index -1).
  mov->SetVideoBitrate(1234); // not in the list
  editor.Form->OpenOn(mov);
  EXPECT_EQ(editor.Field("cbbVideoBitrate")->currentIndex(), -1);

  editor.Field("cbbFrameSize")->setCurrentText(QStringLiteral("Original"));
  EXPECT_EQ(mov->GetFrameWidth(), 0);
  EXPECT_EQ(mov->GetFrameHeight(), 0);
  // The frame-size change wrote only its own field and did not copy the blank bitrate combo box
  // back into the profile.
  EXPECT_EQ(mov->GetVideoBitrate(), 1234); // untouched by the other change
  editor.Field("cbbAudioBitrate")->setCurrentText(QStringLiteral("12.2"));
  EXPECT_DOUBLE_EQ(mov->GetAudioBitrate(), 12.2);
  editor.Field("cbbFrameRate")->setCurrentText(QStringLiteral("29.97"));
  EXPECT_EQ(mov->GetFrameRate(), TCustomFrameRate::r2997);
  // Typing "x " after ".mov" gives ".movx", so the typed space is not kept in the stored
  // extension.
  QTest::keyClicks(editor.Field<QLineEdit>("edtExtension"), QStringLiteral("x "));
  EXPECT_EQ(mov->GetExtension(), QStringLiteral(".movx"));

  QLineEdit &description = *editor.Field<QLineEdit>("edtDescription");
  // Selecting all the text first makes the typed text replace the old description rather than add
  // to it.
  description.selectAll();
  QTest::keyClicks(&description, QStringLiteral("My Movie"));
  EXPECT_EQ(mov->GetDescription(), QStringLiteral("My Movie"));
  // The row text follows the edited description.
  EXPECT_TRUE(editor.Rows().contains(QStringLiteral("My Movie")));
}

TEST(ProfileEditor, NewProfilesJoinTheSelectedCategory) {
  TEditor editor;
  editor.Form->OpenOn(editor.Profile(QStringLiteral("Zune H264 Video(320x240)")));
  const int before = editor.List.Count();
  // The new profile is appended at index `before` and takes the category of the profile that is
  // open, here "Zune".
  editor.Form->NewAudioProfile();
  ASSERT_EQ(editor.List.Count(), before + 1);
  TAVProfile *added = editor.List.Items(before);
  EXPECT_TRUE(qobject_cast<TAVCustomAudioProfile *>(added));
  EXPECT_FALSE(qobject_cast<TAVCustomVideoProfile *>(added));
  EXPECT_EQ(added->GetCategory(), QStringLiteral("Zune"));
  EXPECT_EQ(editor.Rows().last(), QStringLiteral("New Audio Profile"));
  EXPECT_EQ(editor.Form->ShownProfile(), added);
  // An audio profile has no video settings to show.
  for (const char *name : {"cbbFrameSize", "cbbVideoEncoder", "cbbFrameRate", "cbbVideoBitrate"}) {
    EXPECT_FALSE(editor.Field(name)->isEnabled()) << name;
    EXPECT_EQ(editor.Field(name)->currentIndex(), -1) << name;
  }
  // A second new profile goes to index before+1, and the video fields are enabled again.
  editor.Form->NewVideoProfile();
  EXPECT_TRUE(qobject_cast<TAVCustomVideoProfile *>(editor.List.Items(before + 1)));
  EXPECT_TRUE(editor.Field("cbbFrameSize")->isEnabled());
}

TEST(ProfileEditor, DeletingAsksFirstAndSelectsTheEntryBefore) {
  TEditor editor;
  editor.Form->OpenOn(editor.Profile(QStringLiteral("IPad H264 Hiqh Quality")));
  // Declining the question must leave the category's two rows in place.
  editor.Messages.Answer = false;
  editor.Form->DeleteProfile();
  EXPECT_EQ(editor.Messages.Questions, QStringList{QStringLiteral("Are you sure to delete the profile?")});
  EXPECT_EQ(editor.Rows().size(), 2);

  editor.Messages.Answer = true;
  editor.Form->DeleteProfile();
  EXPECT_FALSE(editor.Profile(QStringLiteral("IPad H264 Hiqh Quality")));
  EXPECT_EQ(editor.Rows(), QStringList{QStringLiteral("IPad H264 Video")});
  EXPECT_EQ(editor.Form->ShownProfile(), editor.Profile(QStringLiteral("IPad H264 Video")));
  // With no row left, the delete button and the frame are disabled and no profile is shown.
  editor.Form->DeleteProfile(); // the category's last one
  EXPECT_TRUE(editor.Rows().isEmpty());
  EXPECT_FALSE(editor.Form->DeleteButton()->isEnabled());
  EXPECT_EQ(editor.Form->ShownProfile(), nullptr); // nothing deleted is handed back
  EXPECT_FALSE(editor.Form->Frame()->isEnabled());
}

TEST(ProfileEditor, SaveAndExitWritesTheUserProfiles) {
  TEditor editor;
  TAVProfile *profile = editor.Profile(QStringLiteral("MP3 Audio"));
  editor.Form->OpenOn(profile);
  editor.Field("cbbAudioBitrate")->setCurrentText(QStringLiteral("32"));
  // Removing the file first means the reload below can only see what this save wrote.
  QFile::remove(UserProfilesFile());
  editor.Form->show();
  editor.Form->SaveAndExit();
  EXPECT_EQ(editor.Form->result(), QDialog::Accepted);
  TAVProfileList reloaded;
  CreateBuiltInProfiles(reloaded);
  // The user profiles are loaded on top of a fresh built-in list; the found flag makes sure at
  // least one "MP3 Audio" matched instead of passing without a check.
  LoadUserProfiles(reloaded);
  bool found = false;
  for (int i = 0; i < reloaded.Count(); ++i)
    if (auto *mp3 = qobject_cast<TAVCustomAudioProfile *>(reloaded.Items(i));
        mp3 && mp3->GetDescription() == QStringLiteral("MP3 Audio")) {
      found = true;
      EXPECT_DOUBLE_EQ(mp3->GetAudioBitrate(), 32);
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(editor.Messages.Errors(), QStringList());
}

TEST(ProfileEditor, EditProfileHandsBackTheProfileShownLast) {
  TEditor editor;
  TAVProfile *profile = editor.Profile(QStringLiteral("PS3 720p Video"));
  // Runs once the dialog is modal: it selects row 0 and cancels. ASSERT_TRUE leaves only the
  // lambda.
  WhenModal([](QWidget *dialog) {
    auto *form = qobject_cast<TFormEditProfile *>(dialog);
    ASSERT_TRUE(form);
    form->Profiles()->setCurrentRow(0);
    form->reject();
  });
  EXPECT_FALSE(EditProfile(editor.List, profile));
  // Even though the dialog was cancelled, the caller's pointer now points to the profile shown
  // last, the first PS3 row.
  EXPECT_EQ(profile, editor.Profile(QStringLiteral("PS3 1080 HD Video")));
}
