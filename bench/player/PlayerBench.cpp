// The player window playing a 1080p H.264 clip with AAC sound and the
// watermark detection chain on, on one processor core (the process is bound
// to it; one decoding thread), with sound to the clock-driven null device and
// pictures drawn by the video widget on the offscreen platform:
//   1. real time: pictures handed to the video widget more than one picture
//      period after their time, and pictures the widget did not paint
//      (target: less than 1 % of all);
//   2. the audio/video offset: how far each picture's presentation time on
//      the graph's clock (driven by the sound renderer) is from its own time
//      stamp, the largest and the 99th percentile over the whole clip
//      (target: within 40 ms);
//   3. seeks while playing: the time from the seek until the first picture
//      of the new position reaches the widget, median and largest of 20
//      (target: < 200 ms);
//   4. the player's processor time (all threads) per second of video,
//      against `ffmpeg -threads 1 -i clip -f null -` decoding the same clip
//      on the same core;
//   5. with an X display (DISPLAY, e.g. under xvfb-run -a) and mpv
//      installed: the VelarixPlayer program against mpv (software output
//      --vo=x11, no sound device) in a window of the same size, each started
//      on the clip in turn, watched from outside: the time from the start
//      until the window maps, the processor time per second of video while
//      playing and the peak memory (medians of the rounds; targets: start
//      <= 1.0x, processor time <= 0.9x, memory <= 1.2x mpv).
//      BENCH_PLAYER_PROGRAM names another build of the program to compare.
//   6. `velarix-cli detect CLIP SIG` against `ffmpeg -i CLIP -f null -`
//      decoding the same file, both with the library's own thread choice on
//      the same core, in turns: processor and wall time, medians of the rounds
//      (target: <= 1.02). The clip carries no mark, so the detection searches
//      for one all along: its dearest case.
// The machine's load average is printed with the figures: these are
// wall-clock measurements of a real player.
//
//   bench_player [seconds=60] [core=0] [rounds=3]
#include "BenchSupport.h"
#include "CGenSig.h"
#include "EventWait.h"
#include "FormPlayer.h"
#include "PlayerConfiguration.h"
#include "ProgramRuns.h"

#include <sched.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// Stands between the renderer and the widget: notes when each picture came
// against its time stamp, then hands it on.
class TTimingSink : public IVideoSink {
public:
  explicit TTimingSink(IVideoSink &next) : FNext(next) {}
  void PresentFrame(const TVideoFrame &frame) override {
    {
      std::lock_guard lock(FLock);
      if (frame.HasTime && !frame.Poster)
        Offsets.push_back(frame.StreamTime - frame.Start);
    }
    ++Presented;
    FNext.PresentFrame(frame);
  }
  std::vector<TReferenceTime> TakeOffsets() {
    std::lock_guard lock(FLock);
    return std::exchange(Offsets, {});
  }
  std::atomic<int> Presented{0};

private:
  IVideoSink &FNext;
  std::mutex FLock;
  std::vector<TReferenceTime> Offsets;
};

double Ms(TReferenceTime t) {
  return static_cast<double>(t) / 1e4;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// 5: the player program against mpv, in turns; prints why when it cannot run.
void CompareWithMpv(const QString &clip, const QString &sig, int seconds, int rounds,
                    double ffmpegCpuPerSecond) {
  const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
  if (mpv.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::printf("5. against mpv: skipped (%s)\n",
                mpv.isEmpty() ? "mpv is not installed" : "no X display: run under xvfb-run -a");
    return;
  }
  TDisplayWatch display;
  if (!display.Connected()) {
    std::printf("5. against mpv: skipped (can not connect to the X display)\n");
    return;
  }
  QTemporaryDir home;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  const QString player = qEnvironmentVariable("BENCH_PLAYER_PROGRAM", QStringLiteral(VELARIX_PLAYER));
  const QString geometry = QStringLiteral("664x607+0+0");
  const QStringList playerArgs{QStringLiteral("-geometry"), geometry, clip, sig};
  const QStringList mpvArgs{
      "--no-config", "--vo=x11", "--ao=null", "--hwdec=no", "--really-quiet", "--geometry=" + geometry, clip};
  const double warm = 2, play = std::min(8.0, std::max(2.0, seconds - 6.0));
  std::vector<double> start[2], startCpu[2], startMb[2], cpu[2], peak[2];
  for (int round = 0; round < rounds; ++round)
    for (int which = 0; which < 2; ++which) {
      const TProgramRun run = which == 0 ? display.Run(player, playerArgs, env, warm, play)
                                         : display.Run(mpv, mpvArgs, env, warm, play);
      if (!run.Ok) {
        std::printf("5. against mpv: %s\n", qPrintable(run.Error));
        return;
      }
      start[which].push_back(run.MappedSeconds);
      startCpu[which].push_back(run.MappedCpu);
      startMb[which].push_back(run.MappedMb);
      cpu[which].push_back(run.CpuPerSecond);
      peak[which].push_back(run.PeakMb);
    }
  auto line = [](const char *what, const std::vector<double>(&values)[2], const char *unit,
                 const char *goal) {
    const double ours = MedianOf(values[0]), theirs = MedianOf(values[1]);
    std::printf("   %-34s VelarixPlayer %7.3f %s, mpv %7.3f %s, ratio %.2f%s\n", what, ours, unit, theirs,
                unit, ours / std::max(1e-9, theirs), goal);
  };
  std::printf("5. against mpv (--vo=x11, window %s, detection on; medians of %d rounds in turns; load %s):\n",
              qPrintable(geometry), rounds, qPrintable(LoadAverage()));
  line("start until the window maps:", start, "s", " (target <= 1.0)");
  line("  processor time by then:", startCpu, "s", "");
  line("  memory by then:", startMb, "MB", "");
  line("processor time per second of video:", cpu, "s", " (target <= 0.9)");
  line("peak memory while playing:", peak, "MB", " (target <= 1.2)");
  std::printf("   the player's processor time per second against ffmpeg -threads 1 -f null: %.2f "
              "(target <= 1.3)\n",
              MedianOf(cpu[0]) / std::max(1e-9, ffmpegCpuPerSecond));
}

// Processor and wall seconds of one run of a program that exits with one of
// `codes`; negative when it did not.
struct TTimedRun {
  double Cpu = -1, Wall = -1;
};
TTimedRun TimeProgram(const QString &program, const QStringList &args, std::initializer_list<int> codes) {
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer wall;
  wall.start();
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit ||
      std::find(codes.begin(), codes.end(), p.exitCode()) == codes.end())
    return {};
  return {CpuSeconds(RUSAGE_CHILDREN) - cpu, wall.nsecsElapsed() / 1e9};
}

// 6: velarix-cli detect against the ffmpeg program's decode, in turns.
void CompareDetectWithDecode(const QString &clip, const QString &sig, int rounds, int core) {
  std::vector<double> cpu[2], wall[2];
  for (int round = 0; round < rounds; ++round)
    for (int which = 0; which < 2; ++which) {
      const TTimedRun run =
          which == 0
              ? TimeProgram(QStringLiteral(VELARIX_CLI), {"detect", clip, sig}, {0, 1})
              : TimeProgram(QStringLiteral("ffmpeg"),
                            {"-hide_banner", "-loglevel", "error", "-i", clip, "-f", "null", "-"}, {0});
      if (run.Cpu < 0) {
        std::printf("6. detect against decoding: %s failed\n", which == 0 ? "velarix-cli detect" : "ffmpeg");
        return;
      }
      cpu[which].push_back(run.Cpu);
      wall[which].push_back(run.Wall);
    }
  const double ours = MedianOf(cpu[0]), theirs = MedianOf(cpu[1]);
  std::printf(
      "6. velarix-cli detect against ffmpeg -f null (library threads, bound to core %d, medians of %d "
      "rounds; load %s):\n",
      core, rounds, qPrintable(LoadAverage()));
  std::printf("   processor time: detect %.2f s, ffmpeg %.2f s, ratio %.2f (target <= 1.02)\n", ours, theirs,
              ours / std::max(1e-9, theirs));
  std::printf("   wall time:      detect %.2f s, ffmpeg %.2f s, ratio %.2f\n", MedianOf(wall[0]),
              MedianOf(wall[1]), MedianOf(wall[0]) / std::max(1e-9, MedianOf(wall[1])));
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const int core = argc > 2 ? std::atoi(argv[2]) : 0;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  CPU_SET(core, &cores);
  if (sched_setaffinity(0, sizeof cores, &cores) != 0)
    std::fprintf(stderr, "could not bind to core %d; running unbound\n", core);
  QApplication app(argc, argv);
  LoadAVLibraries();
  TFFPushSource::SetDecoderThreads(1);

  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("clip1080.mp4"));
  const QString sig = dir.filePath(QStringLiteral("mark.sig"));
  std::printf("making a %d s 1080p H.264 clip with AAC sound...\n", seconds);
  std::fflush(stdout);
  if (!MakeClip1080(clip, seconds, 50, true) ||
      !GenerateSigFile(QStringLiteral("Brisvale 2026"), sig, 0.15f, 0.5f)) {
    std::fprintf(stderr, "could not make the clip or the signature\n");
    return 1;
  }
  const int total = seconds * 25;

  // The reference: decoding alone on the same core.
  const double childCpu = CpuSeconds(RUSAGE_CHILDREN);
  if (!RunProgram(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-threads", "1", "-i", clip, "-f", "null", "-"}))
    return 1;
  const double ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - childCpu;

  VelarixPlayer::TAVConfiguration settings; // defaults: detection on at 70, never saved
  TFilterGraphOptions options;
  options.ForceNullAudio = true;
  TFormPlayer window(settings, {}, options);
  window.show();
  TTimingSink sink(*window.VideoWindow());
  window.Graph().SetVideoSink(&sink);
  std::atomic<int> painted{0};
  QObject::connect(window.VideoWindow(), &TVideoWidget::PicturePainted, [&] { ++painted; });
  window.SetSignatureFile(sig);

  // 1, 2, 4: the whole clip, played in real time.
  const double cpu = CpuSeconds(RUSAGE_SELF);
  QElapsedTimer played;
  played.start();
  window.OpenAndPlay(clip);
  if (window.Player().GetVideoFilters().isEmpty()) {
    std::fprintf(stderr, "the detection chain is not on\n");
    return 1;
  }
  // At the end the player pauses on the last picture.
  ProcessEventsUntil([&] { return window.Graph().GetState() == TFilterState::Running; }, 10000);
  ProcessEventsUntil([&] { return window.Graph().GetState() != TFilterState::Running; },
                     (seconds + 30) * 1000);
  const double playSeconds = played.nsecsElapsed() / 1e9;
  const double playerCpu = CpuSeconds(RUSAGE_SELF) - cpu;
  std::vector<TReferenceTime> offsets = sink.TakeOffsets();
  const int presented = sink.Presented.exchange(0);
  const int late = static_cast<int>(
      std::count_if(offsets.begin(), offsets.end(), [](TReferenceTime t) { return t > 400000; }));
  const int unpainted = std::max(0, presented - painted.load());
  std::vector<double> absolute;
  for (TReferenceTime t : offsets)
    absolute.push_back(std::abs(Ms(t)));
  std::sort(absolute.begin(), absolute.end());
  const double worst = absolute.empty() ? 0 : absolute.back();
  const double p99 = absolute.empty() ? 0 : absolute[absolute.size() * 99 / 100];

  // 3: seeks while playing.
  window.OpenAndPlay(clip);
  ProcessEventsUntil([&] { return window.PositionMs() > 1000; }, 10000);
  std::vector<double> seekMs;
  for (int i = 0; i < 20; ++i) {
    const int target = (seconds * 1000 - 3000) * ((i * 7) % 20) / 20 + 500;
    QElapsedTimer timer;
    timer.start();
    window.SeekTo(target);
    const int before = sink.Presented;
    ProcessEventsUntil([&] { return sink.Presented > before; }, 5000);
    seekMs.push_back(timer.nsecsElapsed() / 1e6);
    ProcessEventsUntil([&] { return timer.elapsed() > 600; }, 1000);
  }
  std::sort(seekMs.begin(), seekMs.end());
  window.Graph().Stop();
  window.Graph().SetVideoSink(window.VideoWindow());

  std::printf("load average %s, bound to core %d, one decoding thread, detection chain on\n",
              qPrintable(LoadAverage()), core);
  std::printf("played %d pictures of %d in %.1f s (clip %d s)\n", presented, total, playSeconds, seconds);
  std::printf("1. pictures more than 40 ms late: %d, not painted: %d -> %.2f %% dropped (target < 1 %%)\n",
              late, unpainted, 100.0 * (late + unpainted) / std::max(1, total));
  std::printf("2. audio/video offset: largest %.1f ms, 99th percentile %.1f ms (target within 40 ms)\n",
              worst, p99);
  std::printf("3. seek to the new picture: median %.0f ms, largest %.0f ms of %zu (target < 200 ms)\n",
              seekMs[seekMs.size() / 2], seekMs.back(), seekMs.size());
  std::printf("4. processor time per second of video: player %.3f s, ffmpeg -threads 1 -f null %.3f s "
              "(reference), ratio %.2f\n",
              playerCpu / seconds, ffmpegCpu / seconds, playerCpu / std::max(1e-9, ffmpegCpu));
  std::fflush(stdout);
  CompareWithMpv(clip, sig, seconds, rounds, ffmpegCpu / seconds);
  CompareDetectWithDecode(clip, sig, rounds, core);
  return 0;
}
