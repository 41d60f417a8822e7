// Renders the player's window and dialogs into PNG files (scripts/screenshots.sh):
//
//   velarix-player-screenshot [--out DIR] [--suffix TEXT] [NAME...]
//   velarix-player-screenshot --list
//
// The window plays a watermarked clip with its signature file until the
// detected signature is drawn. A new window is one more entry in Screens().
#include "Screenshot.h"

#include "EventWait.h"
#include "FormPlayer.h"
#include "PlayerConfiguration.h"
#include "PlayerDialogs.h"

#include <QElapsedTimer>

namespace {

// Defaults, never saved: nothing here changes them.
VelarixPlayer::TAVConfiguration &Settings() {
  static VelarixPlayer::TAVConfiguration settings;
  return settings;
}

std::unique_ptr<QWidget> PlayingWindow(TFixtures &f) {
  TPlayerCommandLine line{f.MarkedClip(), f.Signature()};
  TFilterGraphOptions options;
  options.ForceNullAudio = true;
  auto window = std::make_unique<TFormPlayer>(Settings(), line, options);
  window->show();
  // The detector weighs a few seconds of pictures before it names the
  // signature: let them pass, then stand still.
  QElapsedTimer played;
  ProcessEventsUntil([&] { return window->PositionMs() >= 3000; }, 20000);
  window->Graph().Pause();
  played.start();
  ProcessEventsUntil([&] { return played.elapsed() >= 300; }, 1000);
  window->UpdateState();
  return window;
}

const QList<TScreen> &Screens() {
  static const QList<TScreen> screens{
      {"player", PlayingWindow},
      {"player-open-marked",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TFormOpenMarked>();
         dialog->SetVideoFile(f.MarkedClip());
         dialog->SetSigFile(f.Signature());
         return dialog;
       }},
      {"player-options",
       [](TFixtures &) {
         auto dialog = std::make_unique<VelarixPlayer::TFormOptions>();
         dialog->SetDisplayCorrelation(70);
         return dialog;
       }},
      {"player-about", [](TFixtures &) { return std::make_unique<VelarixPlayer::TFormAbout>(); }},
  };
  return screens;
}

} // namespace

int main(int argc, char *argv[]) {
  return RunScreenshots(argc, argv, Screens());
}
