// VelarixPlayer [video file [signature file]]: plays a file and, given the
// signature file it was watermarked with, draws the signature it detects.
#include "AppImages.h"
#include "FormPlayer.h"
#include "GuiServices.h"
#include "NativeName.h"
#include "PlayerConfiguration.h"
#include "ProgramInfo.h"

#include "avlib.h"

#include <QApplication>

#include <malloc.h>

namespace {

// Also the source of the manual page, which the build makes from it.
const char Usage[] = R"(Usage: VelarixPlayer [VIDEO [SIGNATURE]]
       VelarixPlayer --help | --version

Plays VIDEO (any file the FFmpeg libraries read) and, given the signature
file SIGNATURE that VIDEO was watermarked with, draws the signature it
detects into the picture once the detection score reaches the threshold set
in Options (20 to 100, default 70). Without arguments the window opens
empty; "File > Open Watermarked Video" and dropping files on the window do
the same. Space plays and pauses, Left and Right seek 5 s, F toggles full
screen.

Options:
  --help     print this help and exit
  --version  print the version and exit

Files:
  $XDG_CONFIG_HOME/Brisvale/AVConverter/Config.Xml
                 settings; XDG_CONFIG_HOME is ~/.config unless set

Exit codes: 0 closed, 1 the FFmpeg libraries cannot be loaded.
)";

} // namespace

int main(int argc, char *argv[]) {
  if (const int answered = AnswerInfoOption(argc, argv, "VelarixPlayer", Usage); answered >= 0)
    return answered;
  SetFloatingPointControl();
  // Pictures are megabytes each and come and go all the time: kept out of
  // the heap, a freed one goes back to the system instead of staying in an
  // arena (the heap would otherwise raise the limit after the first frees).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelarixPlayer"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velarix Player"));
  QApplication::setApplicationVersion(ProgramVersion());
  QGuiApplication::setDesktopFileName(QStringLiteral("org.velarix.VelarixPlayer"));
  // Every window and dialog of the program carries its icon; the desktop
  // file names it for the task bar.
  QApplication::setWindowIcon(PlayerIcon());
  TGuiServices services;
  VelarixPlayer::TAVConfiguration &configuration = VelarixPlayer::Configuration();
  try {
    // An unreadable file is reported by Load itself and replaced by the defaults.
    configuration.Load();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
  }
  // The media libraries load once the window is on the screen (TFormPlayer).
  int result;
  {
    TFormPlayer window(configuration, ParsePlayerCommandLine(NativeArguments(argc, argv)));
    window.show();
    result = QApplication::exec();
  }
  try {
    configuration.Save();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
  }
  FreeAVLibraries();
  return result;
}
