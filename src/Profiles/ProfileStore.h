// The user profile store, Profiles.ini in the main program's configuration
// folder: every custom audio and video profile, built-in ones included once
// the file has been saved.
#pragma once

#include <QString>

class TAVProfileList;

// "$XDG_CONFIG_HOME/Brisvale/Velarix/Profiles.ini".
QString UserProfilesFile();

// Replaces the list's custom profiles by the file's, when the file exists;
// the target and picture profiles stay. A missing or unreadable key keeps the
// new profile's default; a count above the stored profiles gives profiles of
// defaults. A file that exists but cannot be read is reported (ShowError)
// and the list stays as it is.
void LoadUserProfiles(TAVProfileList &list, const QString &fileName = UserProfilesFile());

// Writes every custom profile of the list, in list order, with indexes from
// 0, then ProfileCount. Keys of higher indexes from an earlier, longer save
// stay (they are ignored on loading), as do keys nobody writes. The file is
// replaced atomically; throws EAVError when it cannot be written.
void SaveUserProfiles(const TAVProfileList &list, const QString &fileName = UserProfilesFile());
