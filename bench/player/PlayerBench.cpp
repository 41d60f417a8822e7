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
//      on the same core.
// The machine's load average is printed with the figures: these are
// wall-clock measurements of a real player.
//
//   bench_player [seconds=60] [core=0]
#include "BenchSupport.h"
#include "CGenSig.h"
#include "EventWait.h"
#include "FormPlayer.h"
#include "PlayerConfiguration.h"

#include <sched.h>
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const int core = argc > 2 ? std::atoi(argv[2]) : 0;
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
  ProcessEventsUntil([&] { return window.Graph().GetState() == TFilterState::Stopped; },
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
  return 0;
}
