// VelarixPlayer [video file [signature file]]: plays a file and, given the
// signature file it was watermarked with, draws the signature it detects.
#include "FormPlayer.h"
#include "GuiServices.h"
#include "PlayerConfiguration.h"

#include "avlib.h"

#include <QApplication>

#include <malloc.h>

int main(int argc, char *argv[]) {
  SetFloatingPointControl();
  // Pictures are megabytes each and come and go all the time: kept out of
  // the heap, a freed one goes back to the system instead of staying in an
  // arena (the heap would otherwise raise the limit after the first frees).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("VelarixPlayer"));
  QApplication::setApplicationDisplayName(QStringLiteral("Velarix Player"));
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
