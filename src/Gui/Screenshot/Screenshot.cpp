/*
 * Builds the media and data the screenshot windows show and renders a list of windows into PNG
 * files. TFixtures makes each file on first request in its temporary folder: ffmpeg makes the test
 * clips, QPainter draws the logo and the project's converter makes the watermarked clip. A run
 * that names only a few screens therefore makes only what those screens ask for. RunScreenshots
 * parses the command line and loads the media libraries. It then installs a UI dispatcher and, for
 * each chosen screen, builds the window, shows it, lets pending events run and saves the window's
 * grab.
 */
#include "Screenshot.h"

#include "AVConverter.h"
#include "BuiltInProfiles.h"
#include "CFilters.h"
#include "CGenSig.h"
#include "MainWindow.h"
#include "QtUiDispatcher.h"
#include "TaskContext.h"
#include "TaskStore.h"

#include "avlib.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>

// One stream on stderr for the whole run, made on first use.
QTextStream &ScreenshotErrors() {
  static QTextStream err(stderr);
  return err;
}

namespace {

// Makes a fixture with the ffmpeg program; a failure is reported and the
// screens that need it show what they can.
void RunFfmpeg(const QString &what, const QStringList &arguments) {
  // "-y" lets ffmpeg overwrite a file of the same name. A process that fails to start, runs past
  // 120000 ms (two minutes) or exits non-zero is reported, and the caller still returns its path.
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
  if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
    ScreenshotErrors() << "ffmpeg could not make " << what << ": " << ffmpeg.readAllStandardError()
                       << Qt::endl;
}

} // namespace

TFixtures::TFixtures() = default;
TFixtures::~TFixtures() = default;

TTaskContext &TFixtures::Tasks() {
  // Built once. The output folder is set before the store is made, because the store takes it in
  // its constructor.
  if (!FTasks) {
    FConfig.SetOutputFolder(Path(QStringLiteral("Conversion")));
    FStore = std::make_unique<TPersistentManager>(Path(QStringLiteral("av.cfg")), FConfig.GetOutputFolder());
    FTasks = std::make_unique<TTaskContext>(*FStore, FConfig, FShell, nullptr);
    // Top-level categories pass -1 as the parent; Holidays passes the id returned for Films, so it
    // is nested under it.
    const int films = FStore->AddCategory(QStringLiteral("Films"), Path(QStringLiteral("Films")), -1);
    FStore->AddCategory(QStringLiteral("Holidays"), Path(QStringLiteral("Films/Holidays")), films);
    FStore->AddCategory(QStringLiteral("Lectures"), Path(QStringLiteral("Lectures")), -1);
  }
  return *FTasks;
}

Velarix::TAVConfiguration &TFixtures::Config() {
  // Every call writes these two settings again. A change a screen makes, such as turning the alert
  // on, lasts only until the next call, and the output folder set by Tasks is replaced too.
  FConfig.SetOutputFolder(Path(QStringLiteral("out")));
  FConfig.SetShowAlert(false);
  return FConfig;
}

TdmGlobal &TFixtures::NewData(const QString &name) {
  // Each call adds a store with its own .cfg file. The unique_ptrs keep each TdmGlobal at a fixed
  // address while the vector grows, so returned references stay valid.
  FData.push_back(std::make_unique<TdmGlobal>(Config(), FShell, Path(name + QStringLiteral(".cfg"))));
  return *FData.back();
}

QString TFixtures::MakeLongClip() {
  const QString path = Path(QStringLiteral("holiday.mkv"));
  // 60 s at 25 frames a second is 1500 frames with a 440 Hz tone, long enough to catch a
  // conversion part way.
  RunFfmpeg(QStringLiteral("the long clip"),
            {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=60", "-f", "lavfi", "-i",
             "sine=frequency=440:duration=60", "-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2", path});
  return path;
}

TAVProfileList &TFixtures::Profiles() {
  // Filled on the first call only, while the list is empty.
  if (!FProfiles.Count())
    CreateBuiltInProfiles(FProfiles);
  return FProfiles;
}

QString TFixtures::MakeHdClip() {
  const QString path = Path(QStringLiteral("hd.mkv"));
  RunFfmpeg(QStringLiteral("the HD clip"),
            {"-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=2", "-c:v", "mpeg4", "-q:v", "2", path});
  return path;
}

QString TFixtures::MakeClip() {
  // The crop keeps 640x360 starting 40 rows down. Temporal noise makes each frame differ, and ffv1
  // with flac is lossless, so the stored pictures keep every detail.
  const QString path = Path(QStringLiteral("clip.mkv"));
  // The test picture without its clock, where the detected signature goes.
  RunFfmpeg(QStringLiteral("the clip"),
            {"-f", "lavfi", "-i", "testsrc2=s=640x400:r=25:d=8,crop=640:360:0:40,noise=alls=12:allf=t", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "ffv1", "-c:a", "flac",
             path});
  return path;
}

QString TFixtures::MakeLogo() {
  // A 220x64 picture, transparent outside the rounded box.
  QImage logo(220, 64, QImage::Format_ARGB32);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(20, 40, 90, 200));
  painter.setPen(QPen(Qt::white, 3));
  // Inset by 2 px on each side, so the 3 px pen is not cut off at the picture's edge.
  painter.drawRoundedRect(logo.rect().adjusted(2, 2, -2, -2), 14, 14);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(34);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("Velarix"));
  // Ends the painting before the image is saved.
  painter.end();
  const QString path = Path(QStringLiteral("logo.png"));
  logo.save(path);
  return path;
}

QString TFixtures::MakeSignature() {
  const QString path = Path(QStringLiteral("Brisvale.sig"));
  // Uses the same text the signature dialog's screen shows.
  GenerateSigFile(QStringLiteral("Brisvale 2026"), path, 0.15f, 0.5f);
  return path;
}

QString TFixtures::MakeMarkedClip() {
  const QString path = Path(QStringLiteral("marked.mkv"));
  TVideoWatermarkFilter mark;
  // Asking for the signature and the clip makes both first if they do not exist yet.
  mark.SetSigFile(Signature());
  TAVConverter converter;
  converter.SetInputFiles({Clip()});
  converter.SetOutputFiles({path});
  TAVConvertOptions &options = *converter.GetConvertOptions();
  options.GetVideoOptions()->SetEncoderVideoCodecName(QStringLiteral("ffv1"));
  // Only the picture is kept, re-encoded losslessly with ffv1 through the watermark filter.
  options.GetAudioOptions()->SetAudioDisable(true);
  options.GetFilterOptions()->SetVideoFilters(mark.GetFilterText());
  // When Start fails there is nothing to wait for; any error text is then reported below and the
  // path is returned regardless.
  if (converter.Start())
    converter.WaitFor();
  if (!converter.GetErrorText().isEmpty())
    ScreenshotErrors() << "the watermarked clip failed: " << converter.GetErrorText() << Qt::endl;
  return path;
}

QString TFixtures::MakeSubtitles() {
  const QString path = Path(QStringLiteral("film.srt"));
  QFile file(path);
  if (file.open(QIODevice::WriteOnly))
    file.write("1\n00:00:00,000 --> 00:00:05,000\nA line of subtitles\n");
  return path;
}

int RunScreenshots(int argc, char *argv[], const QList<TScreen> &screens) {
  SetFloatingPointControl();
  QApplication app(argc, argv);
  QStringList names;
  QString out = QStringLiteral(".");
  QString suffix;
  // Drops the program's name. Arguments are read after QApplication has taken its own options out.
  const QStringList args = QApplication::arguments().mid(1);
  for (int i = 0; i < args.size(); ++i) {
    // "--list" prints the names and exits with 0 before any library is loaded or any media is
    // made.
    if (args[i] == QLatin1String("--list")) {
      for (const TScreen &screen : screens)
        QTextStream(stdout) << screen.Name << Qt::endl;
      return 0;
    }
    // A flag with no following value is taken as a screen name, and the last occurrence of a flag
    // wins. For example, "--out shots --suffix -dark about" writes shots/about-dark.png.
    if (args[i] == QLatin1String("--out") && i + 1 < args.size())
      out = args[++i];
    else if (args[i] == QLatin1String("--suffix") && i + 1 < args.size())
      suffix = args[++i];
    else
      names << args[i];
  }
  try {
    // If the libraries cannot be loaded, the run ends with 1 before any window is made.
    LoadAVLibraries();
  } catch (const std::exception &error) {
    ScreenshotErrors() << error.what() << Qt::endl;
    return 1;
  }
  QDir().mkpath(out);
  // Conversions of the main window report to this thread; nothing reaches
  // the desktop.
  TQtUiDispatcher dispatcher;
  // Installed before any fixture or window can start a conversion.
  SetUiDispatcher(&dispatcher);
  TFixtures fixtures;
  int failures = 0;
  for (const TScreen &screen : screens) {
    // A name that matches no screen is ignored without a message.
    if (!names.isEmpty() && !names.contains(screen.Name))
      continue;
    std::unique_ptr<QWidget> window = screen.Make(fixtures);
    window->show();
    // Lets layout and paint events run once, so the grab shows the window as laid out.
    QApplication::processEvents();
    const QString file = QDir(out).filePath(screen.Name + suffix + QStringLiteral(".png"));
    if (window->grab().save(file)) {
      QTextStream(stdout) << file << Qt::endl;
    } else {
      ScreenshotErrors() << "could not write " << file << Qt::endl;
      // A failed save is counted and the remaining screens are still rendered.
      ++failures;
    }
  }
  // Cleared before the dispatcher, a local, is destroyed on return; the fixtures, declared after
  // it, are destroyed first.
  SetUiDispatcher(nullptr);
  return failures ? 1 : 0;
}
