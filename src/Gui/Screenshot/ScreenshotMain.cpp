// Renders the library's windows and dialogs into PNG files, for the docs and
// for looking at them without a desktop:
//
//   velarix-screenshot [--out DIR] [--suffix TEXT] [NAME...]   (all without NAME)
//   velarix-screenshot --list
//
// Each window is filled as a user would see it in use. The media it needs
// (a clip, a logo, a signature, a watermarked clip) is made in a temporary
// folder with the ffmpeg program and the project's own converter. A new
// window is one more entry in Screens(); the fixtures and the runner are in
// Screenshot.h, shared with the player's screenshot program.
#include "Screenshot.h"

#include "AVProbe.h"
#include "EventWait.h"
#include "FilterDialogs.h"
#include "FontLookup.h"
#include "FramePlayer.h"
#include "FrameVideoInfo.h"
#include "ProfileEditor.h"
#include "SigFileDialog.h"
#include "WatermarkFilters.h"

#include <QElapsedTimer>
#include <QVBoxLayout>

namespace {

// A preview frame in a plain window, standing on the clip with the chain.
std::unique_ptr<QWidget> Preview(const QString &clip, const QString &chain, int playMs = 0) {
  auto window = std::make_unique<TFramePlayer>();
  window->setWindowTitle(QStringLiteral("Preview"));
  window->resize(window->sizeHint());
  window->show();
  window->ChangeVideoFilters(chain);
  if (!window->OpenMedia(clip))
    return window;
  if (playMs > 0) {
    // The detector weighs a few seconds of pictures before it names the
    // signature: let them pass, then stand still.
    window->Graph().Run();
    QElapsedTimer played;
    played.start();
    ProcessEventsUntil([&] { return played.elapsed() >= playMs; }, playMs + 1000);
    window->Graph().Pause();
  }
  ProcessEventsUntil([&] { return window->VideoWindow()->HasPicture(); }, 10000);
  return window;
}

const QList<TScreen> &Screens() {
  static const QList<TScreen> screens{
      {"preview-logo",
       [](TFixtures &f) {
         TLogoFilter logo;
         logo.SetLogoFile(f.Logo());
         logo.SetX(24);
         logo.SetY(24);
         return Preview(f.Clip(), logo.GetFilterText());
       }},
      {"preview-text",
       [](TFixtures &f) {
         TOverlayTextFilter text;
         text.SetText(QStringLiteral("Velarix preview\r\nsecond line"));
         text.SetFontFile(f.Font());
         text.SetFontSize(40);
         text.SetX(30);
         text.SetY(200);
         text.SetFontColor(clYellow);
         text.SetBgColor(clBlue);
         return Preview(f.Clip(), text.GetFilterText());
       }},
      {"preview-detect",
       [](TFixtures &f) {
         return Preview(f.MarkedClip(), BuildWatermarkFilters(f.Signature(), true, 70), 6000);
       }},
      {"video-info",
       [](TFixtures &f) {
         auto window = std::make_unique<QWidget>();
         window->setWindowTitle(QStringLiteral("Media Information"));
         auto *layout = new QVBoxLayout(window.get());
         auto *source = new TFrameVideoInfo(window.get());
         source->SetVideoTitle(QStringLiteral("Source Video Information"));
         source->SetAudioTitle(QStringLiteral("Source Audio Information"));
         TAVProbe probe;
         probe.SetFileName(f.Clip());
         probe.SetActive(true);
         source->ShowProbe(probe);
         auto *destination = new TFrameVideoInfo(window.get());
         destination->SetVideoTitle(QStringLiteral("Dest Video Information"));
         destination->SetAudioTitle(QStringLiteral("Dest Audio Information"));
         destination->ShowProfile(f.Profiles().ProfilesOfCategory(QStringLiteral("PS3")).value(0));
         layout->addWidget(source);
         layout->addWidget(destination);
         window->show();
         return window;
       }},
      {"logo-dialog",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TLogoFilterDialog>();
         dialog->SetLogoFile(f.Logo());
         dialog->SetX(24);
         dialog->SetY(24);
         return dialog;
       }},
      {"text-dialog",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TOverlayTextDialog>();
         dialog->SetText(QStringLiteral("Velarix preview\r\nsecond line"));
         dialog->SetFontFile(f.Font());
         return dialog;
       }},
      {"watermark-dialog",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TWatermarkDialog>();
         dialog->SetSigFile(f.Signature());
         return dialog;
       }},
      {"subtitle-dialog",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TSubtitleDialog>();
         dialog->SetSubtitleFile(f.Subtitles());
         dialog->SetFontFile(f.Font());
         dialog->SetCodePage(QStringLiteral("UTF-8"));
         return dialog;
       }},
      {"standard-dialog",
       [](TFixtures &) {
         auto dialog = std::make_unique<TStdFiltersDialog>();
         dialog->SetHorizontalFlip(true);
         dialog->SetDrawBox(true);
         dialog->SetBoxX(10);
         dialog->SetBoxY(20);
         dialog->SetBoxWidth(100);
         dialog->SetBoxHeight(50);
         dialog->SetBoxColor(QStringLiteral("Red"));
         return dialog;
       }},
      {"signature-dialog",
       [](TFixtures &) {
         auto dialog = std::make_unique<TNewSigFileDialog>();
         dialog->SetText(QStringLiteral("Brisvale 2026"));
         return dialog;
       }},
      {"profile-editor",
       [](TFixtures &f) {
         auto editor = std::make_unique<TFormEditProfile>(f.Profiles());
         editor->OpenOn(f.Profiles().ProfilesOfCategory(QStringLiteral("IPhone")).value(0));
         return editor;
       }},
  };
  return screens;
}

} // namespace

int main(int argc, char *argv[]) {
  return RunScreenshots(argc, argv, Screens());
}
