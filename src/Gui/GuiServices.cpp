/*
 * Installs the four services on construction and uninstalls them in reverse order on destruction.
 */
#include "GuiServices.h"

TGuiServices::TGuiServices() {
  SetUiDispatcher(&FDispatcher);
  SetUserMessages(&FMessages);
  SetFilterDialogs(&FFilterDialogs);
  SetSystemShell(&FShell);
}

TGuiServices::~TGuiServices() {
  SetSystemShell(nullptr);
  SetFilterDialogs(nullptr);
  SetUserMessages(nullptr);
  SetUiDispatcher(nullptr);
}
