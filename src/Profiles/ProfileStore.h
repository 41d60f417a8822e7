// The user profile store, Profiles.ini in the main program's configuration
// folder: every custom audio and video profile, built-in ones included once
// the file has been saved.
#pragma once

#include <QString>

class TAVProfileList;
class TIniFile;

// "$XDG_CONFIG_HOME/Brisvale/Velarix/Profiles.ini".
QString UserProfilesFile();

// Replaces the list's custom profiles by the file's, when the file exists;
// the target and picture profiles stay. A missing or unreadable key keeps the
// new profile's default; a count above the stored profiles gives profiles of
// defaults. A file that exists but cannot be read, or is damaged, is
// reported (ShowError, and the log) and the list stays as it is.
void LoadUserProfiles(TAVProfileList &list, const QString &fileName = UserProfilesFile());

// Why the file cannot be a saved profile store (empty, no [Profile] section,
// no valid ProfileCount: every save writes the count last, so a file cut
// short lacks it), or empty when it can. LoadUserProfiles then reports it,
// names the file, keeps the built-in profiles and leaves the file alone;
// SaveUserProfiles keeps it aside ("Profiles.ini.bad") before writing.
QString ProfileFileDamage(const TIniFile &ini, const QByteArray &content);

// The reading part of LoadUserProfiles, on an INI file already read. A
// ProfileCount beyond the highest profile index the file's keys name (at most
// MaxUserProfiles) is taken as that, with a warning in the log: the profiles
// past it would all be made of defaults.
void ReadUserProfiles(TAVProfileList &list, const TIniFile &ini);
inline constexpr int MaxUserProfiles = 1000;

// Writes every custom profile of the list, in list order, with indexes from
// 0, then ProfileCount. Keys of higher indexes from an earlier, longer save
// stay (they are ignored on loading), as do keys nobody writes. The file is
// replaced atomically; throws EAVError when it cannot be written.
void SaveUserProfiles(const TAVProfileList &list, const QString &fileName = UserProfilesFile());
// The writing part of SaveUserProfiles, into an INI file in memory.
void WriteUserProfiles(const TAVProfileList &list, TIniFile &ini);
