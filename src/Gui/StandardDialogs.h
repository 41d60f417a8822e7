// The platform's file and colour pickers and the message boxes, behind small
// interfaces so that tests answer them without a person.
#pragma once

#include "UiServices.h"

#include <QColor>
#include <QString>

#include <optional>

class QWidget;

class IStandardDialogs {
public:
  virtual ~IStandardDialogs() = default;
  // Filters in the "Description|*.a;*.b|Other|*.c" form used throughout the
  // system. Empty when the user cancels.
  virtual QString GetOpenFileName(QWidget *parent, const QString &filter, const QString &startFile) = 0;
  // defaultSuffix ("sig", no dot) is appended to a name typed without one.
  virtual QString GetSaveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix) = 0;
  // Nothing when the user cancels.
  virtual std::optional<QColor> GetColor(QWidget *parent, const QColor &initial) = 0;
};

// The process-wide pickers; nullptr restores the Qt dialogs. Not owned.
void SetStandardDialogs(IStandardDialogs *dialogs);
IStandardDialogs &StandardDialogs();

// "Pictures(*.bmp;*.png)|*.bmp;*.png|All|*.*" as Qt's "Pictures (*.bmp *.png);;
// All (*.*)": each description with its own patterns, blank-separated, in
// brackets (a bracketed list already at its end is replaced).
QString QtFileFilter(const QString &filter);

// ShowError and AskYesNo as modal message boxes ("Error" with the error icon
// and OK; "Warning" with the question icon, Yes and No). Calls from other
// threads run on the UI thread through UiDispatcher().
class TMessageBoxes : public IUserMessages {
public:
  void ShowError(const QString &text) override;
  bool AskYesNo(const QString &text) override;
};
