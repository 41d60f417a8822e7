// Small persistent classes that exercise every value kind of the XML streaming.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>

// The class info defaults, 25 and 1, match the member initializers, so a fresh object holds its
// declared defaults.
class TTestFraction : public QObject {
  Q_OBJECT
  Q_CLASSINFO("Default.num", "25")
  Q_CLASSINFO("Default.den", "1")
  Q_PROPERTY(int num MEMBER num)
  Q_PROPERTY(int den MEMBER den)
public:
  using QObject::QObject;
  int num = 25;
  int den = 1;
};

// Defaults are given as text: Limit as the largest int, Enabled as "1" and Colour by its
// enumerator name.
class TTestRecord : public QObject {
  Q_OBJECT
  Q_CLASSINFO("Default.Limit", "2147483647")
  Q_CLASSINFO("Default.Enabled", "1")
  Q_CLASSINFO("Default.Colour", "clRed")
public:
  enum TColour { clRed, clGreen, clBlue };
  Q_ENUM(TColour)
  enum TOption { opBold = 1, opItalic = 2, opUnderline = 4 };
  Q_DECLARE_FLAGS(TOptions, TOption)
  Q_FLAG(TOptions)

private:
  // Property declarations are unaffected by the private label; together they cover int, bool,
  // enum, flags through accessors, QChar, qint64, float, double, QDateTime, QString, QStringList,
  // a sub-object and one non-stored value.
  Q_PROPERTY(int Count MEMBER Count)
  Q_PROPERTY(int Limit MEMBER Limit)
  Q_PROPERTY(bool Enabled MEMBER Enabled)
  Q_PROPERTY(TColour Colour MEMBER Colour)
  Q_PROPERTY(TOptions Options READ GetOptions WRITE SetOptions)
  Q_PROPERTY(QChar Letter MEMBER Letter)
  Q_PROPERTY(qint64 Big MEMBER Big)
  Q_PROPERTY(float Ratio MEMBER Ratio)
  Q_PROPERTY(double Exact MEMBER Exact)
  Q_PROPERTY(QDateTime When MEMBER When)
  Q_PROPERTY(QString Name MEMBER Name)
  Q_PROPERTY(QStringList Lines MEMBER Lines)
  Q_PROPERTY(TTestFraction *Fraction READ GetFraction)
  Q_PROPERTY(int Hidden MEMBER Hidden STORED false)

public:
  using QObject::QObject;
  // A read-only pointer property that always returns the child the record owns.
  TTestFraction *GetFraction() const { return FFraction; }
  TOptions GetOptions() const { return Options; }
  void SetOptions(TOptions value) { Options = value; }

  int Count = 0;
  int Limit = 2147483647;
  bool Enabled = true;
  TColour Colour = clRed;
  // Default-constructed flags hold no bits set.
  TOptions Options;
  QChar Letter = QLatin1Char('a');
  qint64 Big = 0;
  float Ratio = 0;
  double Exact = 0;
  QDateTime When;
  QString Name;
  QStringList Lines;
  int Hidden = 7;

private:
  // Parented to the record, so Qt deletes it together with the record.
  TTestFraction *FFraction = new TTestFraction(this);
};

// Lets TOption values be combined with | into TOptions.
Q_DECLARE_OPERATORS_FOR_FLAGS(TTestRecord::TOptions)
