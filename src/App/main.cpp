// The Velarix program: the configuration first, then the store behind the
// data module, then the main window; the configuration is saved once more
// after the window is gone.
#include "AVException.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "GuiServices.h"
#include "MainWindow.h"
#include "PartialOutput.h"
#include "SystemShell.h"
#include "TaskStore.h"
#include "UiServices.h"
#include "avlib.h"

#include <QApplication>

#include <memory>

namespace {

// A conversion killed with the program (a crash, kill -9, a power cut) leaves
// its temporary output file beside the target; the unfinished tasks say
// where. Those no running program holds go now, not when the task runs again.
void RemoveStaleOutputs(TPersistentManager &store) {
  try {
    for (const TTaskRecord &record : store.LoadConvertingTasks()) {
      TConversionSettings settings;
      try {
        settings.LoadFromText(record.SettingsText);
      } catch (const std::exception &) {
        continue; // the task list reports it
      }
      TPartialOutput::RemoveStale(settings.GetTargetFile());
    }
  } catch (const std::exception &) {
    // Tidying up is no reason to keep the program from starting.
  }
}

} // namespace

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velarix Converter"));
  QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
  QGuiApplication::setDesktopFileName(QStringLiteral("velarix"));
  TGuiServices services;

  // Reports a file it cannot read and keeps it aside; never throws.
  Velarix::Configuration().Load();
  int result = 1;
  {
    std::unique_ptr<TdmGlobal> data;
    try {
      data = std::make_unique<TdmGlobal>(Velarix::Configuration(), SystemShell(),
                                         TPersistentManager::DefaultFileName());
    } catch (const EAVError &e) {
      // The store is neither created over nor repaired.
      ShowError(e.Message());
      return 1;
    }
    RemoveStaleOutputs(data->Store());
    {
      TFormMain window(*data, Velarix::TAVConfiguration::ConfigFolder() + QStringLiteral("Window.ini"));
      window.showMaximized();
      result = QApplication::exec();
    }
  }
  try {
    Velarix::Configuration().Save();
  } catch (const EAVError &e) {
    ShowError(e.Message());
  }
  FreeAVLibraries();
  return result;
}
