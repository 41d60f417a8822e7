#include "ProfileStore.h"

#include "AVException.h"
#include "AVProfile.h"
#include "Configuration.h"
#include "IniFile.h"
#include "KeptAside.h"
#include "UiServices.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>

QString UserProfilesFile() {
  return Velarix::TAVConfiguration::ConfigFolder() + QStringLiteral("Profiles.ini");
}

namespace {

// The file as it is on disk; nullopt when it is not there or cannot be read
// (why in *error).
std::optional<QByteArray> ReadProfileFile(const QString &fileName, QString *error) {
  if (!QFileInfo::exists(fileName))
    return std::nullopt;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return std::nullopt;
  }
  return file.readAll();
}

} // namespace

QString ProfileFileDamage(const TIniFile &ini, const QByteArray &content) {
  if (content.trimmed().isEmpty())
    return QStringLiteral("the file is empty");
  if (!ini.SectionExists(ProfileIniSection))
    return QStringLiteral("it has no [%1] section").arg(ProfileIniSection);
  // Every save writes the count last: a file without it was cut short.
  const QString countKey = QStringLiteral("ProfileCount");
  if (!ini.ValueExists(ProfileIniSection, countKey))
    return QStringLiteral("its ProfileCount is missing; the file looks cut short");
  if (ini.ReadInteger(ProfileIniSection, countKey, -1) < 0)
    return QStringLiteral("its ProfileCount \"%1\" is not a number of profiles")
        .arg(ini.ReadString(ProfileIniSection, countKey, QString()));
  return QString();
}

void LoadUserProfiles(TAVProfileList &list, const QString &fileName) {
  QString error;
  const std::optional<QByteArray> content = ReadProfileFile(fileName, &error);
  // A file that is there but cannot be read, or that is damaged, would take
  // every audio and video profile away: keep the list as it is instead, and
  // leave the file alone for the user.
  if (!content) {
    if (!error.isEmpty())
      ShowError(QStringLiteral("Cannot read the user profiles %1: %2").arg(fileName, error));
    return;
  }
  const TIniFile ini(fileName, *content);
  if (const QString damage = ProfileFileDamage(ini, *content); !damage.isEmpty()) {
    const QString message =
        QStringLiteral("The user profiles file %1 is damaged: %2. The built-in profiles are used; the "
                       "file is left as it is.")
            .arg(fileName, damage);
    // Headless, ShowError itself writes to standard error, the log.
    if (UiDispatcher().IsUiThread())
      qWarning().noquote() << message;
    ShowError(message);
    return;
  }
  ReadUserProfiles(list, ini);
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
  QString error;
  const std::optional<QByteArray> content = ReadProfileFile(fileName, &error);
  if (!content && !error.isEmpty())
    throw EAVError(QStringLiteral("Cannot read the user profiles %1: %2").arg(fileName, error));
  TIniFile ini(fileName, content.value_or(QByteArray()));
  // A damaged file was not loaded; the new one is written fresh, and the old
  // one is kept for the user, not overwritten.
  if (content && !ProfileFileDamage(ini, *content).isEmpty()) {
    if (MoveAside(fileName).isEmpty())
      throw EAVError(QStringLiteral("Cannot keep the damaged user profiles %1 aside").arg(fileName));
    ini = TIniFile(fileName, QByteArray());
  }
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
