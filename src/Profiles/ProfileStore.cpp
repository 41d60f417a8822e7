#include "ProfileStore.h"

#include "AVException.h"
#include "AVProfile.h"
#include "Configuration.h"
#include "IniFile.h"
#include "UiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString UserProfilesFile() {
  return Velarix::TAVConfiguration::ConfigFolder() + QStringLiteral("Profiles.ini");
}

void LoadUserProfiles(TAVProfileList &list, const QString &fileName) {
  if (!QFileInfo::exists(fileName))
    return;
  // A file that is there but cannot be read would read as empty and take
  // every audio and video profile away: keep the list as it is instead.
  QFile probe(fileName);
  if (!probe.open(QIODevice::ReadOnly)) {
    ShowError(QStringLiteral("Cannot read the user profiles %1: %2").arg(fileName, probe.errorString()));
    return;
  }
  probe.close();
  const TIniFile ini(fileName);
  list.RemoveCustomProfiles();
  const int count = ini.ReadInteger(ProfileIniSection, QStringLiteral("ProfileCount"), 0);
  for (int n = 0; n < count; ++n) {
    std::unique_ptr<TAVCustomAudioProfile> profile;
    if (ini.ReadBool(ProfileIniSection, QStringLiteral("IsVideo") + QString::number(n), false))
      profile = std::make_unique<TAVCustomVideoProfile>();
    else
      profile = std::make_unique<TAVCustomAudioProfile>();
    profile->LoadFromIni(ini, n);
    list.Add(std::move(profile));
  }
}

void SaveUserProfiles(const TAVProfileList &list, const QString &fileName) {
  const QString folder = QFileInfo(fileName).absolutePath();
  if (!QDir().mkpath(folder))
    throw EAVError(QStringLiteral("Cannot create the folder %1").arg(folder));
  TIniFile ini(fileName);
  int written = 0;
  for (int i = 0; i < list.Count(); ++i)
    if (const auto *profile = qobject_cast<const TAVCustomAudioProfile *>(list.Items(i)))
      profile->SaveToIni(ini, written++);
  ini.WriteInteger(ProfileIniSection, QStringLiteral("ProfileCount"), written);
  ini.UpdateFile();
}
