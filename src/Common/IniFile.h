// An INI file with the semantics of the Windows profile-string functions,
// which the user profile store was designed around (QSettings differs: it
// escapes values, sorts keys and rewrites the whole file its own way).
//
// - Section and key names are matched without regard to case; the first
//   section and the first key of a given name win; names and values are
//   trimmed of surrounding blanks; a value enclosed in a matching pair of
//   single or double quotes loses them when read.
// - Lines the class does not understand stay in the file as they are, and
//   keys nobody writes keep their place and value.
// - Read* calls return the default when the key is missing (ReadInteger and
//   ReadFloat also when its text is not a number).
//
// The file is read once by the constructor and written by UpdateFile, which
// replaces it atomically. It is UTF-8 text; a missing or unreadable file reads
// as an empty one. Look-ups fill an index, so one thread at a time uses a
// file, even for reading.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class TIniFile {
public:
  explicit TIniFile(const QString &fileName);
  // The given content stands for the file's; nothing is read from disk.
  TIniFile(const QString &fileName, const QByteArray &content);

  const QString &FileName() const { return FFileName; }

  QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
  // Decimal, or hexadecimal with a "0x" or "$" prefix; 32-bit.
  int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
  // An integer, true when not 0.
  bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
  // A decimal number with the decimal separator of the regional settings
  // (a point is accepted as well, so a file survives a change of locale).
  double ReadFloat(const QString &section, const QString &key, double defaultValue) const;
  bool ValueExists(const QString &section, const QString &key) const;
  // The key names of the section, in file order.
  QStringList ReadSection(const QString &section) const;
  bool SectionExists(const QString &section) const;

  // Writes key=value, in place when the key exists, else at the end of its
  // section (the section is appended when missing). A value that the reading
  // rules would change (surrounding blanks, or enclosed in matching quotes)
  // is written inside an extra pair of double quotes, so every single-line
  // value reads back exactly as written. Line breaks become blanks.
  void WriteString(const QString &section, const QString &key, const QString &value);
  void WriteInteger(const QString &section, const QString &key, int value);
  void WriteBool(const QString &section, const QString &key, bool value);
  // General format, up to 15 significant digits, regional decimal separator.
  void WriteFloat(const QString &section, const QString &key, double value);
  void DeleteKey(const QString &section, const QString &key);

  // Writes the content to the file (temporary file, then rename). Throws
  // EAVError when the file cannot be written.
  void UpdateFile() const;
  // The content as it would be written.
  QString Text() const;

private:
  // Where the first section of a name lies and its keys: look-ups stay cheap
  // however many keys a file holds (a profile store reads each one).
  struct TSection {
    int Line = -1;            // the header
    int End = 0;              // one past its last line
    QHash<QString, int> Keys; // case-folded name -> line of its first key
  };

  void Parse(const QByteArray &content);
  // The first section of that name, or nullptr. (The index is a cache: it
  // may change under a const file.)
  TSection *FindSection(const QString &section) const;
  // Adds the key on that line of the section, unless the section already
  // has one of its name.
  void IndexKey(TSection &section, int line) const;
  // Line of the key in the section, or -1.
  static int FindKey(const TSection *section, const QString &key);
  // Rebuilt on the next look-up after lines were inserted or removed.
  void LinesMoved() { FIndexed = false; }

  QString FFileName;
  QStringList FLines;
  mutable bool FIndexed = false;
  mutable std::vector<TSection> FSections;
  mutable QHash<QString, int> FSectionByName; // case-folded name -> FSections index
};

// Formats a floating-point value the way the settings files show numbers to
// users: general format, up to 15 significant digits, no trailing zeros,
// exponent form ("1.5E20", "1E-7") for very large or small values, with the
// given decimal separator.
QString FloatToGeneralText(double value, QChar decimalSeparator);

// Comma text of a list: lines joined by ","; a line holding a blank, a comma,
// a double quote or a control character is put in double quotes with inner
// double quotes doubled. A single empty line is written as "".
QString JoinCommaText(const QStringList &lines);
// The reverse: splits at commas and at blanks outside double quotes; quoted
// parts lose their quotes (doubled quotes become one).
QStringList SplitCommaText(const QString &text);
