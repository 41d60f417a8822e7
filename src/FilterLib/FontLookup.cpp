/*
 * Resolves font names and files through fontconfig's process-wide default configuration. Each
 * entry point runs InitFontconfig first, so the one-time setup happens before any matching.
 * MatchFontFamily builds a family pattern, applies the configuration and default substitutions,
 * and reads the matched file path. FindFontFile uses an existing regular file as it is, or else
 * matches its base name. FontFamily has fontconfig query the file through FreeType for the family
 * it stores.
 */
#include "FontLookup.h"
#include "NativeName.h"

#include <QFile>
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

// needs fontconfig.h first
#include <fontconfig/fcfreetype.h>

#include <memory>
#include <mutex>

namespace {

struct PatternDeleter {
  void operator()(FcPattern *p) const { FcPatternDestroy(p); }
};
using TPatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// fontconfig's default configuration is shared by the whole process; its
// matching functions are thread-safe once it is initialised, but the
// initialisation itself is not.
void InitFontconfig() {
  static std::once_flag once;
  std::call_once(once, [] { FcInit(); });
}

// Reads the first value of the property as UTF-8; empty when the pattern lacks it.
QString PatternString(FcPattern *pattern, const char *object) {
  FcChar8 *value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
    return QString();
  return QString::fromUtf8(reinterpret_cast<const char *>(value));
}

} // namespace

QString FindFontFile(const QString &pathOrName) {
  const QFileInfo info(pathOrName);
  if (IsRegularFile(pathOrName))
    return pathOrName;
  // "arial.ttf" is matched as "arial". When the base name is empty, the whole text is matched
  // instead.
  return MatchFontFamily(info.completeBaseName().isEmpty() ? pathOrName : info.completeBaseName());
}

QString MatchFontFamily(const QString &family) {
  InitFontconfig();
  TPatternPtr pattern(FcPatternCreate());
  if (!pattern)
    return QString();
  const QByteArray utf8 = family.toUtf8();
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(utf8.constData()));
  // Substitution must run before FcFontMatch so that configured aliases and defaults take part in
  // the match.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match)
    return QString();
  return PatternString(match.get(), FC_FILE);
}

QString FontFamily(const QString &fontFile) {
  InitFontconfig();
  const QByteArray path = NativeName(fontFile);
  FcFontSet *fonts = FcFontSetCreate();
  if (!fonts)
    return QString();
  // Every face in the file is queried and the family is taken from the first. A file that is no
  // font yields no faces, hence an empty result.
  FcFreeTypeQueryAll(reinterpret_cast<const FcChar8 *>(path.constData()), 0, nullptr, nullptr, fonts);
  const QString family = fonts->nfont > 0 ? PatternString(fonts->fonts[0], FC_FAMILY) : QString();
  FcFontSetDestroy(fonts);
  return family;
}
