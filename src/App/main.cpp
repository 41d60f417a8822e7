// The Velarix program: the configuration first, then the store behind the
// data module, then the main window; the configuration is saved once more
// after the window is gone.
#include "AVException.h"
#include "AppImages.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "GuiServices.h"
#include "MainWindow.h"
#include "ProgramInfo.h"
#include "PartialOutput.h"
#include "SystemShell.h"
#include "TaskStore.h"
#include "UiServices.h"
#include "avlib.h"

#include <QApplication>

#include <memory>

namespace {

// Also the source of the manual page, which the build makes from it.
const char Usage[] = R"(Usage: Velarix [--help | --version]

Converts videos for phones, players and discs with a device profile or a
profile of your own, and adds a logo, an overlay text, burned-in subtitles,
flips, a rotation, a filled box and an invisible watermark that carries a
text signature. Every conversion starts at once and runs side by side with
the others; finished ones are filed under their categories and open in
VelarixPlayer, which shows the signature it detects. Help (F1) describes
every window. velarix-cli does the same without windows.

Options:
  --help     print this help and exit
  --version  print the version and exit

Files:
  $XDG_CONFIG_HOME/Brisvale/Velarix/   settings (Config.Xml), tasks and
                                       categories (av.cfg), user profiles
                                       (Profiles.ini), window layout
                                       (Window.ini); XDG_CONFIG_HOME is
                                       ~/.config unless set
  ~/Conversion                         the default output folder

Exit codes: 0 closed, 1 the task store cannot be opened.
)";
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
  if (const int answered = AnswerInfoOption(argc, argv, "Velarix", Usage); answered >= 0)
    return answered;
  SetFloatingPointControl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velarix Converter"));
  QApplication::setApplicationVersion(ProgramVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("org.velarix.Velarix"));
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
