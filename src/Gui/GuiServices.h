// What a GUI program installs at start-up so that the layers below reach
// the user through windows: the hand-off to the UI thread, the message
// boxes behind ShowError/AskYesNo, the filter dialogs behind the filter
// objects' Execute and Edit, and the desktop's system shell. Create it
// after the QApplication, on the UI thread; it uninstalls everything when
// destroyed.
#pragma once

#include "DesktopSystemShell.h"
#include "FilterDialogs.h"
#include "QtUiDispatcher.h"
#include "StandardDialogs.h"

class TGuiServices {
public:
  TGuiServices();
  ~TGuiServices();
  TGuiServices(const TGuiServices &) = delete;
  TGuiServices &operator=(const TGuiServices &) = delete;

private:
  TQtUiDispatcher FDispatcher;
  TMessageBoxes FMessages;
  TGuiFilterDialogs FFilterDialogs;
  TDesktopSystemShell FShell;
};
