// Font look-up through fontconfig for the text and subtitle filters.
#pragma once

#include <QString>

// The file to draw with: the given path when it names an existing file,
// otherwise the best fontconfig match for its base name as a family
// ("arial.ttf" finds Arial or a metric-compatible substitute). Empty when
// fontconfig has nothing at all.
QString FindFontFile(const QString &pathOrName);

// The best fontconfig match for a family name; empty when none.
QString MatchFontFamily(const QString &family);

// The family name stored in a font file, empty when the file is not a font.
QString FontFamily(const QString &fontFile);
