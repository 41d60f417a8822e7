#include "NewConversionWizard.h"

// Until the wizard's pages exist nothing is created.
std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString &, QWidget *) {
  return nullptr;
}
