// The task model's two costs that users feel:
//
// 1. Showing a category of 10 000 converted tasks: reading the store and
//    building the rows, then painting the first screen of rows, against
//    reading the same records with a bare query (the floor). Target: < 0.3 s.
// 2. The model's cost per progress report while 8 conversions run: the time
//    spent in the row repaints (each one paints the row's ten texts, as a
//    view would) as a share of the conversions' time, and the wall time of
//    the 8 conversions through the model against the same 8 converters with
//    no model. Target: < 1 %.
//
//   bench_tasks [tasks] [clip seconds]      default 10000 and 15
#include "AVConverter.h"
#include "AVNodes.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "QtUiDispatcher.h"
#include "SystemShell.h"
#include "TaskContext.h"
#include "TaskStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// A flat list as the task list's model keeps it: one entry per row, the
// object behind it, and a repaint that paints the row's texts.
class TBenchList : public ITreeView {
public:
  std::function<void(TNodeObject *)> OnRepaint;
  std::vector<TNodeObject *> Rows;

  TViewNode AttachNode(TViewNode, TNodeObject *object) override {
    Rows.push_back(object);
    return reinterpret_cast<TViewNode>(Rows.size());
  }
  TNodeObject *ObjectOfNode(TViewNode node) const override { return Rows[Index(node)]; }
  TViewNode ParentNode(TViewNode) const override { return nullptr; }
  TViewNode FocusedNode() const override { return FSelected; }
  void FocusNode(TViewNode node) override { FSelected = node; }
  bool IsSelected(TViewNode node) const override { return node == FSelected; }
  void SelectNode(TViewNode node, bool selected) override { FSelected = selected ? node : nullptr; }
  QList<TViewNode> SelectedNodes() const override {
    return FSelected ? QList<TViewNode>{FSelected} : QList<TViewNode>{};
  }
  void DeleteNode(TViewNode node) override {
    Rows[Index(node)]->SetTreeNode(nullptr);
    Rows[Index(node)] = nullptr;
  }
  void Clear() override {
    for (TNodeObject *row : Rows)
      if (row)
        row->SetTreeNode(nullptr);
    Rows.clear();
  }
  void ClearColumns() override {}
  void AddColumn(const QString &, int) override {}
  void RepaintNode(TViewNode node) override {
    if (OnRepaint)
      OnRepaint(ObjectOfNode(node));
  }

private:
  static size_t Index(TViewNode node) { return reinterpret_cast<size_t>(node) - 1; }
  TViewNode FSelected = nullptr;
};

// Runs the UI event loop until condition holds.
void RunUntil(const std::function<bool()> &condition) {
  while (!condition()) {
    QTimer::singleShot(20, [] {});
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
}

// A record as the wizard makes it; stored ones name a watermark, the ones
// converted here convert without filters.
std::unique_ptr<TConversionSettings> Settings(const QString &source, const QString &target, bool watermark) {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile(QStringLiteral("Matroska Video"));
  settings->SetCategoryId(1);
  settings->GetConvertOptions()->GetVideoOptions()->SetEncoderVideoCodecName(QStringLiteral("mpeg4"));
  settings->GetConvertOptions()->GetAudioOptions()->SetEncoderAudioCodecName(QStringLiteral("mp2"));
  if (watermark) {
    settings->GetConvertOptions()->GetFilterOptions()->SetVideoFilters(
        QStringLiteral("watermark=encode=1#sig_file=/home/user/marks/brisvale.sig"));
    settings->SetSigFile(QStringLiteral("/home/user/marks/brisvale.sig"));
  }
  return settings;
}

struct TEnvironment {
  TRecordingSystemShell Shell;
  Velarix::TAVConfiguration Config{&Shell};
  std::unique_ptr<TPersistentManager> Store;
  std::unique_ptr<TTaskContext> Context;
  TBenchList Explorer;
  TBenchList List;

  explicit TEnvironment(const QString &file) {
    Store = std::make_unique<TPersistentManager>(file, QStringLiteral("/tmp"));
    Context = std::make_unique<TTaskContext>(*Store, Config, Shell, nullptr);
  }
};

void BenchCategory(const QString &folder, int count) {
  const QString file = folder + QStringLiteral("/category.cfg");
  TEnvironment env(file);
  std::printf("filling a store with %d converted tasks ...\n", count);
  {
    // One transaction on a connection of its own: filing one by one would
    // commit 10 000 times.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(file);
    db.open();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("insert into Conversions (Converting, ConvertSettings, ConvertedDate, CategoryId, "
                       "Log) values (0, ?, ?, 1, ?)"));
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    for (int i = 0; i < count; ++i) {
      auto settings = Settings(QStringLiteral("/home/user/Videos/holiday %1.mp4").arg(i),
                               QStringLiteral("/home/user/Conversion/holiday %1.mkv").arg(i), true);
      settings->SetDuration(95.5 + i % 100);
      settings->SetSourceFileSize(50000000 + i);
      insert.addBindValue(settings->SaveToText());
      insert.addBindValue(TPersistentManager::DateText(start.addSecs(i * 60)));
      insert.addBindValue(QStringLiteral("[mpeg4 @ 0x55d0] warning one\nwarning two"));
      insert.exec();
    }
    db.commit();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));

  double best[3] = {1e9, 1e9, 1e9}; // raw read, rows built, first screen painted
  for (int round = 0; round < 5; ++round) {
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
      db.setDatabaseName(file);
      db.open();
      const auto begin = TClock::now();
      QSqlQuery query(db);
      query.setForwardOnly(true);
      query.prepare(
          QStringLiteral("select ID, ConvertSettings, ConvertedDate, CategoryId, Log from Conversions "
                         "where Converting=0 and CategoryId=? order by ConvertedDate desc, ID desc"));
      query.addBindValue(1);
      query.exec();
      qint64 chars = 0;
      while (query.next())
        chars += query.value(1).toString().size() + query.value(2).toString().size() +
                 query.value(4).toString().size();
      best[0] = std::min(best[0], SecondsSince(begin));
      (void)chars;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));

    TConvertedNode category(*env.Context, 1, QStringLiteral("Converted"), QStringLiteral("/tmp"));
    const auto begin = TClock::now();
    category.ShowInList(env.List);
    const double built = SecondsSince(begin);
    // The first screen: 40 rows of 7 columns.
    for (size_t row = 0; row < std::min<size_t>(40, env.List.Rows.size()); ++row)
      for (int column = 0; column < 7; ++column)
        (void)env.List.Rows[row]->GetCellText(column);
    const double painted = SecondsSince(begin);
    best[1] = std::min(best[1], built);
    best[2] = std::min(best[2], painted);
    if (env.List.Rows.size() != static_cast<size_t>(count))
      std::printf("  wrong row count %zu\n", env.List.Rows.size());
    env.List.Clear();
  }
  std::printf("showing a category of %d converted tasks (best of 5):\n", count);
  std::printf(
      "  bare query %.3f s | rows built %.3f s | first screen painted %.3f s | ratio to the bare query "
      "%.2f | target < 0.300 s: %s\n",
      best[0], best[1], best[2], best[2] / best[0], best[2] < 0.3 ? "met" : "NOT MET");
}

struct TRunFigures {
  double Seconds = 0;
  double InModel = 0; // seconds spent in repaint requests and in painting
  long Progresses = 0;
  long Paints = 0;
  bool Ok = true;
};

TRunFigures RunWithoutModel(const QString &clip, const QString &folder) {
  std::vector<std::unique_ptr<TAVConverter>> converters;
  int completed = 0;
  TRunFigures figures;
  // Made inside the timed part, as the model makes a task's converter.
  const auto begin = TClock::now();
  for (int i = 0; i < 8; ++i) {
    auto settings = Settings(clip, folder + QStringLiteral("/plain%1.mkv").arg(i), false);
    auto converter = std::make_unique<TAVConverter>();
    converter->SetInputFiles({settings->GetSourceFile()});
    converter->SetOutputFiles({settings->GetTargetFile()});
    converter->SetConvertOptions(settings->GetConvertOptions());
    converter->SetOnProgress([&](TAVConverter *) { ++figures.Progresses; });
    converter->SetOnComplete([&](TAVConverter *) { ++completed; });
    converter->Start();
    converters.push_back(std::move(converter));
  }
  RunUntil([&] { return completed == 8; });
  for (auto &converter : converters) {
    converter->WaitFor();
    figures.Ok = figures.Ok && converter->GetErrorText().isEmpty();
  }
  figures.Seconds = SecondsSince(begin);
  return figures;
}

TRunFigures RunWithModel(const QString &clip, const QString &folder, int round) {
  TEnvironment env(folder + QStringLiteral("/model%1.cfg").arg(round));
  TConvertingNode converting(*env.Context);
  converting.SetExplorerTree(&env.Explorer);
  TNodeObject::AttachNode(env.Explorer, &converting, nullptr);
  env.Explorer.FocusNode(converting.TreeNode());
  env.Explorer.SelectNode(converting.TreeNode(), true);
  converting.ShowInList(env.List);
  TRunFigures figures;
  // As a Qt view does: a repaint request marks the row, and rows are painted
  // at most once per frame (60 per second), each with its ten texts.
  // Rows go when their tasks complete.
  std::vector<QPointer<TNodeObject>> dirty;
  env.List.OnRepaint = [&](TNodeObject *row) {
    const auto begin = TClock::now();
    if (std::find(dirty.begin(), dirty.end(), row) == dirty.end())
      dirty.push_back(row);
    figures.InModel += SecondsSince(begin);
    ++figures.Progresses;
  };
  QTimer frames;
  frames.setInterval(16);
  QObject::connect(&frames, &QTimer::timeout, [&] {
    const auto begin = TClock::now();
    for (const QPointer<TNodeObject> &row : dirty)
      if (row && row->TreeNode()) {
        for (int column = 0; column < 10; ++column)
          (void)row->GetCellText(column);
        ++figures.Paints;
      }
    dirty.clear();
    figures.InModel += SecondsSince(begin);
  });
  frames.start();
  const auto begin = TClock::now();
  for (int i = 0; i < 8; ++i)
    converting.AddTask(Settings(clip, folder + QStringLiteral("/task%1.mkv").arg(i), false));
  RunUntil([&] { return converting.Tasks().empty() && env.Context->KeptTasks() == 0; });
  figures.Seconds = SecondsSince(begin);
  figures.Ok = env.Store->LoadConvertedTasks(1).size() == 8;
  env.List.Clear();
  return figures;
}

void BenchProgress(const QString &folder, int seconds) {
  const QString clip = folder + QStringLiteral("/clip.mkv");
  std::printf("making a %d s 320x240 clip ...\n", seconds);
  if (QProcess::execute(QStringLiteral("ffmpeg"),
                        {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(seconds), "-f",
                         "lavfi", "-i",
                         QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(seconds),
                         "-c:v", "mpeg4", "-c:a", "mp2", "-shortest", clip}) != 0) {
    std::printf("could not make the clip\n");
    return;
  }
  TQtUiDispatcher dispatcher;
  SetUiDispatcher(&dispatcher);
  // Taking turns, keeping the fastest of each: the machine's load varies.
  TRunFigures plain{1e9}, model{1e9};
  for (int round = 0; round < 5; ++round) {
    const TRunFigures p = RunWithoutModel(clip, folder);
    const TRunFigures m = RunWithModel(clip, folder, round);
    if (p.Seconds < plain.Seconds)
      plain = p;
    if (m.Seconds < model.Seconds)
      model = m;
    plain.Ok = plain.Ok && p.Ok;
    model.Ok = model.Ok && m.Ok;
  }
  SetUiDispatcher(nullptr);
  std::printf("8 conversions of a %d s clip at once (best of 5, taking turns):\n", seconds);
  std::printf(
      "  no model %.2f s (%ld progress reports) | through the model %.2f s (%ld progress reports, %ld rows "
      "painted) | wall ratio %.3f\n",
      plain.Seconds, plain.Progresses, model.Seconds, model.Progresses, model.Paints,
      model.Seconds / plain.Seconds);
  const double share = model.InModel / model.Seconds * 100.0;
  std::printf("  model per progress %.1f us | in the model %.4f s = %.3f %% of the conversions' time | "
              "target < 1 %%: "
              "%s%s\n",
              model.Progresses ? model.InModel / model.Progresses * 1e6 : 0.0, model.InModel, share,
              share < 1.0 ? "met" : "NOT MET", plain.Ok && model.Ok ? "" : "  (a run FAILED)");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 15;
  QTemporaryDir dir;
  qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
  BenchCategory(dir.path(), count);
  std::fflush(stdout);
  BenchProgress(dir.path(), seconds);
  return 0;
}
