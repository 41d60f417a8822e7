// Runs the new-conversion wizard on its own and prints the settings it
// builds, as the task store would keep them:
//
//   velarix-wizard [SOURCE]
//
// Exit status 0 after Finish (the settings XML on standard output), 1 after
// Cancel, 2 when the media libraries or the task store cannot be opened.
// The categories come from the main program's task store.
#include "Configuration.h"
#include "GuiServices.h"
#include "NewConversionWizard.h"
#include "SystemShell.h"
#include "TaskContext.h"
#include "TaskStore.h"

#include "avlib.h"

#include <QApplication>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  TGuiServices services;
  QTextStream err(stderr);
  std::unique_ptr<TPersistentManager> store;
  try {
    LoadAVLibraries();
    Velarix::Configuration().Load();
    store = std::make_unique<TPersistentManager>(TPersistentManager::DefaultFileName(),
                                                 Velarix::Configuration().GetOutputFolder());
  } catch (const std::exception &error) {
    err << error.what() << Qt::endl;
    return 2;
  }
  TTaskContext context(*store, Velarix::Configuration(), SystemShell(), nullptr);
  SetWizardTaskContext(&context);
  const std::unique_ptr<TConversionSettings> settings = ExecuteNewConversion(app.arguments().value(1));
  SetWizardTaskContext(nullptr);
  if (!settings)
    return 1;
  QTextStream(stdout) << settings->SaveToText() << Qt::endl;
  return 0;
}
