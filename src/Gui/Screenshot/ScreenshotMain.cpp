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

#include "AVConverter.h"
#include "AVNodes.h"
#include "AVProbe.h"
#include "AVVideoPathPlan.h"
#include "CFilters.h"
#include "ConversionSettings.h"
#include "DesktopAlert.h"
#include "EventWait.h"
#include "FilterDialogs.h"
#include "FontLookup.h"
#include "FormNewConversion.h"
#include "FrameExplorer.h"
#include "FrameList.h"
#include "FramePlayer.h"
#include "FrameVideoInfo.h"
#include "MainWindow.h"
#include "NodeTreeModel.h"
#include "ProfileEditor.h"
#include "SigFileDialog.h"
#include "TaskContext.h"
#include "TaskDialogs.h"
#include "TaskStore.h"
#include "VirtualTreeEdit.h"
#include "WatermarkFilters.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

std::unique_ptr<TConversionSettings> TaskSettings(const QString &source, const QString &target,
                                                  int category) {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile(QStringLiteral("Matroska Video"));
  settings->SetCategoryId(category);
  settings->GetConvertOptions()->GetVideoOptions()->SetEncoderVideoCodecName(QStringLiteral("mpeg4"));
  settings->GetConvertOptions()->GetAudioOptions()->SetEncoderAudioCodecName(QStringLiteral("mp2"));
  return settings;
}

void FocusRow(TFormMain &window, int row) {
  TNodeTreeModel *model = window.List()->Model();
  window.List()->View()->selectionModel()->setCurrentIndex(
      model->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The main window with tasks in every status: running (with its progress
// bar), paused and stopped under "Converting"; or a category with finished
// tasks.
std::unique_ptr<QWidget> MainWindow(TFixtures &f, bool converted) {
  TdmGlobal &data = f.NewData(converted ? QStringLiteral("converted") : QStringLiteral("converting"));
  const int holiday =
      data.Store().AddCategory(QStringLiteral("Holiday 2026"), f.Path(QStringLiteral("Holiday")), 1);
  data.Store().AddCategory(QStringLiteral("Clients"), f.Path(QStringLiteral("Clients")), 1);
  auto window = std::make_unique<TFormMain>(data, QString());
  window->resize(1180, 640);
  window->show();
  TConvertingNode *node = window->ConvertingNode();
  const QString out = f.Path(QStringLiteral("out/"));
  if (converted) {
    for (const char *name : {"beach.mkv", "party.mkv"})
      node->AddTask(TaskSettings(f.Clip(), out + QLatin1String(name), holiday));
    ProcessEventsUntil([&] { return node->Tasks().empty(); }, 120000);
    window->Explorer()->SelectCategory(holiday);
    FocusRow(*window, 0);
    return window;
  }
  // Both clips exist before the first conversion starts.
  f.Clip();
  f.LongClip();
  TAVTask *running = node->AddTask(TaskSettings(f.LongClip(), out + QStringLiteral("holiday.mkv"), holiday));
  TAVTask *paused = node->AddTask(TaskSettings(f.LongClip(), out + QStringLiteral("interview.mkv"), 1));
  TAVTask *stopped = node->AddTask(TaskSettings(f.Clip(), out + QStringLiteral("sunset.mkv"), 1));
  stopped->Stop();
  ProcessEventsUntil([&] { return paused->Converter().GetProgress() >= 12; }, 60000);
  paused->Pause();
  ProcessEventsUntil([&] { return running->Converter().GetProgress() >= 40; }, 60000);
  FocusRow(*window, 0);
  return window;
}

// Lets the preview play for playMs, then stands still on a picture. The
// detector weighs a few seconds of pictures before it names the signature.
void PlayAndHold(TFramePlayer &preview, int playMs) {
  if (playMs > 0) {
    preview.SetPlaying(true);
    QElapsedTimer played;
    played.start();
    ProcessEventsUntil([&] { return played.elapsed() >= playMs; }, playMs + 1000);
    preview.SetPlaying(false);
  }
  ProcessEventsUntil([&] { return preview.VideoWindow()->HasPicture(); }, 10000);
}

// A preview frame in a plain window, standing on the clip with the chain.
std::unique_ptr<QWidget> Preview(const QString &clip, const QString &chain, int playMs = 0,
                                 const TVideoPathPlan &plan = {}) {
  auto window = std::make_unique<TFramePlayer>();
  window->setWindowTitle(QStringLiteral("Preview"));
  window->resize(window->sizeHint());
  window->show();
  window->SetVideoPath(plan);
  window->ChangeVideoFilters(chain);
  if (!window->OpenMedia(clip))
    return window;
  PlayAndHold(*window, playMs);
  return window;
}

// A 1280x720 source converted with "IPhone H264 Video" (480x320), a text at
// 300,40 and a logo at 1100,640 in its filter list: the preview of the task
// and the picture its conversion writes, side by side in the docs.
struct TIPhoneTask {
  QString Source, Converted, Chain;
  TVideoPathPlan Plan;
};

const TIPhoneTask &IPhoneTask(TFixtures &f) {
  static TIPhoneTask task;
  if (!task.Source.isEmpty())
    return task;
  task.Source = f.HdClip();
  TAVConvertOptions options;
  for (int i = 0; i < f.Profiles().Count(); ++i)
    if (f.Profiles().Items(i)->GetDescription() == QStringLiteral("IPhone H264 Video"))
      f.Profiles().Items(i)->ApplyTo(options);
  TOverlayTextFilter text;
  text.SetText(QStringLiteral("Velarix"));
  text.SetFontFile(f.Font());
  text.SetFontSize(64);
  text.SetX(300);
  text.SetY(40);
  TLogoFilter logo;
  logo.SetLogoFile(f.Logo());
  logo.SetX(1100);
  logo.SetY(640);
  task.Chain = text.GetFilterText() + QLatin1Char(',') + logo.GetFilterText();
  task.Plan = TVideoPathPlan::ForConversion(options);
  options.GetFilterOptions()->SetVideoFilters(task.Chain);
  task.Converted = f.Path(QStringLiteral("iphone.mp4"));
  TAVConverter converter;
  converter.SetConvertOptions(&options);
  converter.SetInputFiles({task.Source});
  converter.SetOutputFiles({task.Converted});
  if (converter.Start())
    converter.WaitFor();
  if (!converter.GetErrorText().isEmpty())
    ScreenshotErrors() << "the IPhone conversion failed: " << converter.GetErrorText() << Qt::endl;
  return task;
}

// The new-conversion wizard on the clip with a video profile chosen; on its
// second page with a logo and a text, the preview playing the watermarked
// clip through the list and the detecting chain, so that it names the
// signature too.
std::unique_ptr<QWidget> Wizard(TFixtures &f, bool filtersPage) {
  TTaskContext &context = f.Tasks();
  auto wizard = std::make_unique<TFormNewConversion>(f.Profiles(), context.Configuration(), &context);
  const QString source = filtersPage ? f.MarkedClip() : f.Clip();
  // Probed as it is set, as a typed or dropped file is.
  wizard->SetSourceFile(source);
  wizard->CategoryBox()->setCurrentText(QStringLiteral("IPhone"));
  wizard->show();
  if (!filtersPage)
    return wizard;
  wizard->next();
  auto logo = std::make_unique<TLogoFilter>();
  logo->SetLogoFile(f.Logo());
  logo->SetX(24);
  logo->SetY(24);
  wizard->AddFilter(std::move(logo));
  auto text = std::make_unique<TOverlayTextFilter>();
  text->SetText(QStringLiteral("Velarix preview"));
  text->SetFontFile(f.Font());
  text->SetFontSize(36);
  text->SetX(30);
  text->SetY(280);
  // Black reads on every band of the test picture.
  text->SetFontColor(clBlack);
  wizard->AddFilter(std::move(text));
  TFramePlayer &preview = *wizard->Preview();
  preview.ChangeVideoFilters(wizard->GetVideoFilters() + QLatin1Char(',') +
                             BuildWatermarkFilters(f.Signature(), true, 70));
  PlayAndHold(preview, 6000);
  return wizard;
}

// The first page with the category picker's drop-down open. The drop-down
// is a window of its own, so it is drawn into the page's picture where it
// stands.
std::unique_ptr<QWidget> WizardCategory(TFixtures &f) {
  std::unique_ptr<QWidget> wizard = Wizard(f, false);
  auto *form = static_cast<TFormNewConversion *>(wizard.get());
  form->CategoryEdit()->DropDown();
  QApplication::processEvents();
  QPixmap picture = form->grab();
  QWidget *dropDown = form->CategoryEdit()->Explorer()->window();
  QPainter painter(&picture);
  painter.drawPixmap(form->mapFromGlobal(dropDown->pos()), dropDown->grab());
  painter.end();
  form->CategoryEdit()->CloseUp();
  auto label = std::make_unique<QLabel>();
  label->setWindowTitle(form->windowTitle());
  label->setPixmap(picture);
  label->resize(form->size());
  return label;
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
      {"preview-as-converted",
       [](TFixtures &f) {
         const TIPhoneTask &task = IPhoneTask(f);
         return Preview(task.Source, task.Chain, 0, task.Plan);
       }},
      {"converted-picture",
       [](TFixtures &f) {
         auto window = Preview(IPhoneTask(f).Converted, QString());
         window->setWindowTitle(QStringLiteral("Converted"));
         return window;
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
      {"wizard-source", [](TFixtures &f) { return Wizard(f, false); }},
      {"wizard-filters", [](TFixtures &f) { return Wizard(f, true); }},
      {"wizard-category", [](TFixtures &f) { return WizardCategory(f); }},
      {"main-window", [](TFixtures &f) { return MainWindow(f, false); }},
      {"main-window-category", [](TFixtures &f) { return MainWindow(f, true); }},
      {"delete-dialog", [](TFixtures &) { return std::make_unique<TFormDelete>(); }},
      {"move-dialog", [](TFixtures &f) { return std::make_unique<TFormChooseCategory>(f.Tasks()); }},
      {"category-dialog",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TFormCategory>(QStringLiteral("Category Properties"));
         dialog->NameEdit()->setText(QStringLiteral("Holiday 2026"));
         dialog->PathEdit()->SetFolder(f.Path(QStringLiteral("Holiday")));
         dialog->UpdateOk();
         return dialog;
       }},
      {"options-general", [](TFixtures &f) { return std::make_unique<TFormOptions>(f.Config()); }},
      {"options-performance",
       [](TFixtures &f) {
         auto dialog = std::make_unique<TFormOptions>(f.Config());
         dialog->Pages()->setCurrentItem(dialog->Pages()->topLevelItem(1));
         return dialog;
       }},
      {"about", [](TFixtures &) { return std::make_unique<TFormAbout>(); }},
      {"completion-alert",
       [](TFixtures &f) {
         const QString target = f.Path(QStringLiteral("out/holiday.mkv"));
         Velarix::TAVConfiguration &config = f.Config();
         config.SetShowAlert(true);
         return std::make_unique<TAVDesktopAlert>(config, QStringLiteral("Task Completed"),
                                                  QStringLiteral("%1 was generated.").arg(target), target,
                                                  QString());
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
