// The Velarix program: the configuration first, then the store behind the
// data module, then the main window; the configuration is saved once more
// after the window is gone.
#include "AVException.h"
#include "AppImages.h"
#include "Configuration.h"
#include "GuiServices.h"
#include "MainWindow.h"
#include "SystemShell.h"
#include "TaskStore.h"
#include "UiServices.h"
#include "avlib.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velarix Converter"));
  QApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));
  QGuiApplication::setDesktopFileName(QStringLiteral("velarix"));
  QApplication::setWindowIcon(ProgramIcon());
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
