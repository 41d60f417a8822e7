/*
 * Runs the new conversion wizard over a profile list and configuration that the two setters can
 * supply; without them it uses a process-wide list built on first use and the global
 * configuration. The wizard's earlier choices are restored from Wizard.ini in the config folder
 * before the source file is set, and saved back only when the wizard is accepted.
 */
#include "NewConversionWizard.h"

#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "Configuration.h"
#include "FormNewConversion.h"
#include "ProfileStore.h"
#include "TaskContext.h"

namespace {

TTaskContext *WizardContext = nullptr;
TAVProfileList *WizardProfiles = nullptr;

TAVProfileList &Profiles() {
  if (WizardProfiles)
    return *WizardProfiles;
  // Built once, on the first call made without a set list; setting a list later leaves this one
  // alive but unused.
  static TAVProfileList *own = [] {
    auto *list = new TAVProfileList; // lives as long as the process
    CreateBuiltInProfiles(*list);
    LoadUserProfiles(*list);
    return list;
  }();
  return *own;
}

} // namespace

void SetWizardTaskContext(TTaskContext *context) {
  WizardContext = context;
}

void SetWizardProfileList(TAVProfileList *profiles) {
  WizardProfiles = profiles;
}

std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString &fileName, QWidget *parent) {
  Velarix::TAVConfiguration &configuration =
      WizardContext ? WizardContext->Configuration() : Velarix::Configuration();
  TFormNewConversion wizard(Profiles(), configuration, WizardContext, parent);
  const QString choices = Velarix::TAVConfiguration::ConfigFolder() + QStringLiteral("Wizard.ini");
  // Restoring comes before SetSourceFile, so the given source file replaces any source among the
  // restored choices.
  wizard.RestoreChoices(choices);
  wizard.SetSourceFile(fileName);
  if (wizard.exec() != QDialog::Accepted)
    return {};
  wizard.SaveChoices(choices);
  return wizard.BuildSettings();
}
