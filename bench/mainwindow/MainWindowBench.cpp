// What the main window costs the user:
//
// 1. 8 conversions running and shown in the task list (the window on the
//    offscreen platform, each progress report repainting its row) against
//    the same 8 conversions run by 8 velarix-cli processes at once.
//    Target: the window's wall time within 2 % of the command line's.
// 2. Choosing a category of 10 000 converted tasks in the explorer until the
//    list has painted its first screen. Target: < 0.5 s.
//
//   bench_mainwindow [tasks] [clip seconds]      default 10000 and 20
#include "AVNodes.h"
#include "AVProfile.h"
#include "BuiltInProfiles.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "FrameExplorer.h"
#include "FrameList.h"
#include "MainWindow.h"
#include "QtUiDispatcher.h"
#include "SystemShell.h"
#include "TaskStore.h"
#include "UiServices.h"
#include "avlib.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Used both to find the built-in profile and as velarix-cli's --profile argument, so both sides
// convert with the same profile.
const QString ProfileName = QStringLiteral("Matroska Video");

// Polls the condition, handling events for up to 10 ms between checks so that queued progress
// reports and repaints run. It has no time limit.
void WaitUntil(const std::function<bool()> &condition) {
  while (!condition()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// Tasks started by the window get category 1. The rows written by FillCategory get category 2,
// which is the one chosen in part 2.
std::unique_ptr<TConversionSettings> Settings(TAVProfile &profile, const QString &source,
                                              const QString &target) {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile(ProfileName);
  settings->SetCategoryId(1);
  // As velarix-cli prepares its converter.
  TAVConvertOptions &options = *settings->GetConvertOptions();
  options.SetRecordingTime(INT64_MAX);
  options.SetInputFormat(QString());
  options.SetThreadCount(0);
  profile.ApplyTo(options);
  return settings;
}

// All 8 processes start before any is waited for, so the time runs from the first launch to the
// last exit. Output is discarded and exit codes are not checked.
double CliRun(const QString &clip, const QString &out) {
  QElapsedTimer timer;
  timer.start();
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int i = 0; i < 8; ++i) {
    auto process = std::make_unique<QProcess>();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(QStringLiteral(VELARIX_CLI),
                   {QStringLiteral("convert"), QStringLiteral("--profile"), ProfileName, clip,
                    QStringLiteral("%1/cli-%2.mkv").arg(out).arg(i)});
    runs.push_back(std::move(process));
  }
  for (auto &process : runs)
    process->waitForFinished(-1);
  return timer.elapsed() / 1000.0;
}

// Output names carry the round, so each round writes new files: round 1, task 3 gives gui-1-3.mkv.
// The time ends when the converting node's task list is empty.
double WindowRun(TFormMain &window, TAVProfile &profile, const QString &clip, const QString &out, int round) {
  TConvertingNode *node = window.ConvertingNode();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < 8; ++i)
    node->AddTask(Settings(profile, clip, QStringLiteral("%1/gui-%2-%3.mkv").arg(out).arg(round).arg(i)));
  WaitUntil([&] { return node->Tasks().empty(); });
  return timer.elapsed() / 1000.0;
}

// Writes `count` finished tasks (Converting 0, category 2) straight into the store's Conversions
// table under a separate connection named "fill". A single transaction commits all the inserts at
// once.
void FillCategory(const QString &file, int count, TAVProfile &profile) {
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
  {
    db.setDatabaseName(file);
    db.open();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into Conversions (Converting, ConvertSettings, ConvertedDate, "
                                  "CategoryId, Log) values (0, ?, ?, 2, ?)"));
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < count; ++i) {
      auto settings = Settings(profile, QStringLiteral("/home/user/Videos/holiday %1.mp4").arg(i),
                               QStringLiteral("/home/user/Conversion/holiday %1.mkv").arg(i));
      // Durations cycle from 95.5 to 194.5 s, and each row gets a different source size.
      settings->SetDuration(95.5 + i % 100);
      settings->SetSourceFileSize(50000000 + i);
      insert.addBindValue(settings->SaveToText());
      // Dates are one minute apart from 30 days back: row 60 is one hour after the first.
      insert.addBindValue(TPersistentManager::DateText(start.addSecs(i * 60)));
      insert.addBindValue(QStringLiteral("warning one\nwarning two"));
      insert.exec();
    }
    db.commit();
    db.close();
  }
  // The handle is dropped, and the query is already out of scope, before removeDatabase, because
  // Qt warns when a removed connection is still in use.
  db = QSqlDatabase();
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

} // namespace

int main(int argc, char **argv) {
  // Set before QApplication exists, because the platform is chosen when it is constructed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  // The command line and the window read the same (absent) configuration.
  qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
  SetFloatingPointControl();
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  LoadAVLibraries();
  TQtUiDispatcher dispatcher;
  SetUiDispatcher(&dispatcher);
  TRecordingSystemShell shell;
  SetSystemShell(&shell);
  Velarix::TAVConfiguration config(&shell);
  config.SetShowAlert(false);
  TAVProfileList profiles;
  CreateBuiltInProfiles(profiles);
  TAVProfile *profile = nullptr;
  // When several profiles match, the last one wins.
  for (int i = 0; i < profiles.Count(); ++i)
    if (profiles.Items(i)->GetDescription() == ProfileName)
      profile = profiles.Items(i);
  if (!profile) {
    std::printf("no profile %s\n", qPrintable(ProfileName));
    return 1;
  }

  const QString clip = home.filePath(QStringLiteral("clip.mkv"));
  std::printf("making a %d s 320x240 clip ...\n", seconds);
  // execute returns the exit code, or a negative value when ffmpeg cannot run; either way nonzero
  // counts as failure.
  if (QProcess::execute(QStringLiteral("ffmpeg"),
                        {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc=duration=%1:size=320x240:rate=25").arg(seconds), "-f",
                         "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds), "-c:v", "mpeg4",
                         "-c:a", "mp2", clip}) != 0) {
    std::printf("could not make the clip\n");
    return 1;
  }
  const QString out = home.filePath(QStringLiteral("out"));
  QDir().mkpath(out);

  const QString store = home.filePath(QStringLiteral("av.cfg"));
  {
    // The scope closes this manager before FillCategory opens the same file.
    TPersistentManager made(store, out);
    made.AddCategory(QStringLiteral("Holiday"), out, 1);
  }
  FillCategory(store, count, *profile);

  // Built after the fill, so the store already holds the rows.
  TdmGlobal data(config, shell, store);
  TFormMain window(data, QString());
  window.resize(1280, 800);
  window.show();
  // Lets the window finish showing before anything is timed.
  QCoreApplication::processEvents();

  // 1. Eight conversions, taking turns with the command line.
  double cli = 1e9;
  double gui = 1e9;
  // Three rounds, alternating, keep the shortest time of each side.
  for (int round = 0; round < 3; ++round) {
    cli = std::min(cli, CliRun(clip, out));
    gui = std::min(gui, WindowRun(window, *profile, clip, out, round));
  }
  std::printf("8 conversions of a %d s clip at once (best of 3, taking turns):\n", seconds);
  // For example, 10.00 s against 10.15 s gives a ratio of 1.015, which meets the target.
  std::printf("  velarix-cli x8 %.2f s | main window %.2f s | ratio %.3f | target <= 1.020: %s\n", cli, gui,
              gui / cli, gui / cli <= 1.02 ? "met" : "NOT MET");

  // 2. A category of `count` tasks, chosen in the explorer until painted.
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    // Selecting another node first makes each round's category choice a real change, not a
    // reselection.
    window.Explorer()->SelectNode(window.ConvertingNode());
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    window.Explorer()->SelectCategory(2);
    // repaint() paints at once, so the timed span includes the first screen.
    window.List()->View()->viewport()->repaint();
    best = std::min(best, timer.elapsed() / 1000.0);
    // Checked after the time is taken, so the count does not add to the measurement.
    if (window.List()->View()->model()->rowCount() != count)
      std::printf("  wrong row count %d\n", window.List()->View()->model()->rowCount());
  }
  std::printf("choosing a category of %d converted tasks until its first screen is painted (best of 5):\n",
              count);
  std::printf("  %.3f s | target < 0.500 s: %s\n", best, best < 0.5 ? "met" : "NOT MET");
  // Cleared while the shell is still alive, before it goes out of scope.
  SetSystemShell(nullptr);
  return 0;
}
