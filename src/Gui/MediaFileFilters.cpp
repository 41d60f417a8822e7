/*
 * Builds the filter string for the file dialogs from lists of picture, audio and video extensions
 * plus further containers. Each entry has the form "Description(*.a;*.b)|*.a;*.b", and the entries
 * are joined by '|'. The all-media entry comes first and the all-files entry last.
 */
#include "MediaFileFilters.h"

namespace {

// Containers the libraries read that the three entries do not name.
const char *const OtherContainers[] = {"3g2", "aif", "aiff", "amr", "ape", "asf", "au",   "dv", "f4v", "m2v",
                                       "mka", "mp2", "mxf",  "nut", "ogm", "rm",  "rmvb", "wv", "y4m"};

QString Patterns(const QStringList &extensions) {
  // {"mp3", "wav"} gives "*.mp3;*.wav"; an empty list gives an empty string.
  QStringList patterns;
  for (const QString &extension : extensions)
    patterns << QStringLiteral("*.") + extension;
  return patterns.join(QLatin1Char(';'));
}

QString Entry(const QString &description, const QStringList &extensions) {
  const QString patterns = Patterns(extensions);
  // %2 appears twice, so the patterns are both shown in the description and used as the filter:
  // "Audio Files" with {"mp3"} gives "Audio Files(*.mp3)|*.mp3".
  return QStringLiteral("%1(%2)|%2").arg(description, patterns);
}

} // namespace

QStringList PictureExtensions() {
  return {QStringLiteral("bmp"), QStringLiteral("jpg"), QStringLiteral("gif"), QStringLiteral("tiff"),
          QStringLiteral("png")};
}

QStringList AudioExtensions() {
  return {QStringLiteral("wav"),  QStringLiteral("mp3"), QStringLiteral("flac"),
          QStringLiteral("m4a"),  QStringLiteral("aac"), QStringLiteral("ogg"),
          QStringLiteral("opus"), QStringLiteral("wma"), QStringLiteral("ac3")};
}

QStringList VideoExtensions() {
  return {QStringLiteral("flv"),  QStringLiteral("wmv"), QStringLiteral("mp4"),  QStringLiteral("avi"),
          QStringLiteral("mkv"),  QStringLiteral("mpg"), QStringLiteral("mpeg"), QStringLiteral("mov"),
          QStringLiteral("webm"), QStringLiteral("ts"),  QStringLiteral("m2ts"), QStringLiteral("vob"),
          QStringLiteral("m4v"),  QStringLiteral("3gp"), QStringLiteral("ogv"),  QStringLiteral("mts")};
}

QStringList AllMediaExtensions() {
  // removeDuplicates keeps the first occurrence, so the order stays video, audio, pictures, then
  // the other containers.
  QStringList all = VideoExtensions() + AudioExtensions() + PictureExtensions();
  for (const char *extension : OtherContainers)
    all << QString::fromLatin1(extension);
  all.removeDuplicates();
  return all;
}

QString MediaFileFilter() {
  // The result alternates description and patterns, all separated by '|', so it reads as five
  // description and pattern pairs.
  return QStringList{Entry(QStringLiteral("All Media Files"), AllMediaExtensions()),
                     Entry(QStringLiteral("Picture Files"), PictureExtensions()),
                     Entry(QStringLiteral("Audio Files "), AudioExtensions()),
                     Entry(QStringLiteral("Video Files"), VideoExtensions()),
                     QStringLiteral("All Files(*.*)|*.*")}
      .join(QLatin1Char('|'));
}
