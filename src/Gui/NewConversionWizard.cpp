#include "NewConversionWizard.h"

namespace {
TTaskContext *WizardContext = nullptr;
}

void SetWizardTaskContext(TTaskContext *context) { WizardContext = context; }

std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString &, QWidget *) { return {}; }
