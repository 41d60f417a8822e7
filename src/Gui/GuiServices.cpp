#include "GuiServices.h"

TGuiServices::TGuiServices() {
  SetUiDispatcher(&FDispatcher);
  SetUserMessages(&FMessages);
  SetFilterDialogs(&FFilterDialogs);
}

TGuiServices::~TGuiServices() {
  SetFilterDialogs(nullptr);
  SetUserMessages(nullptr);
  SetUiDispatcher(nullptr);
}
