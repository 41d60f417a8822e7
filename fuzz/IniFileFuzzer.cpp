// The INI reader and the profile store on any file: loading finishes, the
// loaded profiles can be applied, what the store writes loads back as the
// same profiles, and any value written into the file reads back as written.
#include "AVConvertOptions.h"
#include "AVException.h"
#include "AVProfile.h"
#include "FuzzSupport.h"
#include "IniFile.h"
#include "ProfileStore.h"

#include <cstddef>
#include <cstdint>

namespace {

QString Written(const TAVProfileList &list) {
  TIniFile ini(QStringLiteral("written.ini"), QByteArray());
  WriteUserProfiles(list, ini);
  return ini.Text();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
  const TIniFile ini(QStringLiteral("fuzz.ini"), content);

  TAVProfileList list;
  ReadUserProfiles(list, ini);
  for (int i = 0; i < list.Count(); ++i) {
    TAVConvertOptions options;
    try {
      list.Items(i)->ApplyTo(options);
    } catch (const EAVError &) {
      // An ordinal outside its enumeration is refused when applied.
    }
  }

  const QString first = Written(list);
  TAVProfileList again;
  ReadUserProfiles(again, TIniFile(QStringLiteral("again.ini"), first.toUtf8()));
  const QString second = Written(again);
  FuzzCheck(first == second, "stored profiles load back differently", Differs(first, second));

  // Any single-line value, written into whatever the file holds.
  const QString value = QString::fromUtf8(content);
  QString expected = value;
  expected.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
      .replace(QLatin1Char('\r'), QLatin1Char(' '))
      .replace(QLatin1Char('\n'), QLatin1Char(' '));
  TIniFile edited(QStringLiteral("edited.ini"), content);
  edited.WriteString(QStringLiteral("Profile"), QStringLiteral("Description0"), value);
  const TIniFile reread(QStringLiteral("reread.ini"), edited.Text().toUtf8());
  const QString read =
      reread.ReadString(QStringLiteral("Profile"), QStringLiteral("Description0"), QString());
  FuzzCheck(read == expected, "a written value reads back differently", Differs(expected, read));
  // The edited file's look-ups agree with those of the file read afresh.
  const QString edit =
      edited.ReadString(QStringLiteral("Profile"), QStringLiteral("Description0"), QString());
  FuzzCheck(edit == read, "look-ups after a write differ from a fresh read", Differs(read, edit));
  const QStringList keys = edited.ReadSection(QStringLiteral("Profile"));
  const QStringList freshKeys = reread.ReadSection(QStringLiteral("Profile"));
  FuzzCheck(keys == freshKeys, "the keys after a write differ from a fresh read",
            Differs(freshKeys.join(QLatin1Char('|')), keys.join(QLatin1Char('|'))));
  return 0;
}
