#include "ProfileStore.h"

#include "AVException.h"
#include "AVProfile.h"
#include "Configuration.h"
#include "IniFile.h"
#include "UiServices.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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
  ReadUserProfiles(list, TIniFile(fileName));
}

namespace {

// One past the highest index that ends a key of the profile section
// ("Description41" names profile 41), at most MaxUserProfiles.
int HeldProfiles(const TIniFile &ini) {
  int held = 0;
  for (const QString &key : ini.ReadSection(ProfileIniSection)) {
    qsizetype digits = key.size();
    while (digits > 0 && key[digits - 1] >= QLatin1Char('0') && key[digits - 1] <= QLatin1Char('9'))
      --digits;
    bool ok = false;
    const int index = key.mid(digits).toInt(&ok);
    if (ok && digits > 0)
      held = std::max(held, std::min(index, MaxUserProfiles - 1) + 1);
  }
  return held;
}

} // namespace

void ReadUserProfiles(TAVProfileList &list, const TIniFile &ini) {
  list.RemoveCustomProfiles();
  int count = ini.ReadInteger(ProfileIniSection, QStringLiteral("ProfileCount"), 0);
  if (const int held = HeldProfiles(ini); count > held) {
    qWarning().noquote() << QStringLiteral(
                                "%1: ProfileCount %2 is more than the %3 profiles its keys describe "
                                "(at most %4 are read); loading %3")
                                .arg(ini.FileName())
                                .arg(count)
                                .arg(held)
                                .arg(MaxUserProfiles);
    count = held;
  }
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
  WriteUserProfiles(list, ini);
  ini.UpdateFile();
}

void WriteUserProfiles(const TAVProfileList &list, TIniFile &ini) {
  int written = 0;
  for (int i = 0; i < list.Count(); ++i)
    if (const auto *profile = qobject_cast<const TAVCustomAudioProfile *>(list.Items(i)))
      profile->SaveToIni(ini, written++);
  ini.WriteInteger(ProfileIniSection, QStringLiteral("ProfileCount"), written);
}
