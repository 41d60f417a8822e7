// VelarixPlayer [video file [signature file]]: plays a file and, given the
// signature file it was watermarked with, draws the signature it detects.
#include "AppImages.h"
#include "FormPlayer.h"
#include "GuiServices.h"
#include "PlayerConfiguration.h"

#include "avlib.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelarixPlayer"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velarix Player"));
  // Every window and dialog of the program carries its icon; the desktop
  // file names it for the task bar.
  QApplication::setWindowIcon(PlayerIcon());
  QGuiApplication::setDesktopFileName(QStringLiteral("velarix-player"));
  TGuiServices services;
  VelarixPlayer::TAVConfiguration &configuration = VelarixPlayer::Configuration();
  try {
    // An unreadable file is reported by Load itself and replaced by the defaults.
    configuration.Load();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
  }
  try {
    LoadAVLibraries();
  } catch (const std::exception &error) {
    ShowError(QString::fromUtf8(error.what()));
    return 1;
  }
  int result;
  {
    TFormPlayer window(configuration, ParsePlayerCommandLine(QApplication::arguments().mid(1)));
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
