// The job description of one task: what to read, what to write, with which
// options, into which category, and which signature file the watermark used.
// The task store keeps it as the compact XML text of its properties.
#pragma once

#include "AVConvertOptions.h"

#include <QObject>
#include <QString>

class TConversionSettings : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString SourceFile READ GetSourceFile WRITE SetSourceFile)
  Q_PROPERTY(QString TargetFile READ GetTargetFile WRITE SetTargetFile)
  // Description of the profile chosen in the wizard; shown, not used to convert.
  Q_PROPERTY(QString Profile READ GetProfile WRITE SetProfile)
  // Key of the category the result is filed under; 1 is the default category.
  Q_PROPERTY(int CategoryId READ GetCategoryId WRITE SetCategoryId)
  Q_PROPERTY(TAVConvertOptions *ConvertOptions READ GetConvertOptions WRITE SetConvertOptions)
  // Seconds; 0 until the task completes.
  Q_PROPERTY(double Duration READ GetDuration WRITE SetDuration)
  // Signature file of the invisible watermark; empty without one.
  Q_PROPERTY(QString SigFile READ GetSigFile WRITE SetSigFile)
  // Bytes; 0 until known.
  Q_PROPERTY(qint64 SourceFileSize READ GetSourceFileSize WRITE SetSourceFileSize)

public:
  explicit TConversionSettings(QObject *parent = nullptr)
      : QObject(parent), FConvertOptions(new TAVConvertOptions(this)) {}

  QString GetSourceFile() const { return FSourceFile; }
  void SetSourceFile(const QString &value) { FSourceFile = value; }
  QString GetTargetFile() const { return FTargetFile; }
  void SetTargetFile(const QString &value) { FTargetFile = value; }
  QString GetProfile() const { return FProfile; }
  void SetProfile(const QString &value) { FProfile = value; }
  int GetCategoryId() const { return FCategoryId; }
  void SetCategoryId(int value) { FCategoryId = value; }
  TAVConvertOptions *GetConvertOptions() const { return FConvertOptions; }
  // Copies into the owned options.
  void SetConvertOptions(const TAVConvertOptions *value) { FConvertOptions->Assign(value); }
  double GetDuration() const { return FDuration; }
  void SetDuration(double value) { FDuration = value; }
  QString GetSigFile() const { return FSigFile; }
  void SetSigFile(const QString &value) { FSigFile = value; }
  qint64 GetSourceFileSize() const { return FSourceFileSize; }
  void SetSourceFileSize(qint64 value) { FSourceFileSize = value; }

  // The stored text (compact, one line) and its reading. LoadFromText throws
  // EConvertError naming a value that does not convert, EAVError for text
  // that is not XML.
  QString SaveToText() const;
  void LoadFromText(const QString &text);

private:
  QString FSourceFile;
  QString FTargetFile;
  QString FProfile;
  int FCategoryId = 0;
  TAVConvertOptions *FConvertOptions; // owned child, never replaced
  double FDuration = 0;
  QString FSigFile;
  qint64 FSourceFileSize = 0;
};
