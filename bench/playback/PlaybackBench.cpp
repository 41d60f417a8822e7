// How fast the push source delivers pictures and sound into sinks that take
// them at once (no clock), for a 1080p H.264 clip with AAC sound, without a
// filter chain and with the player's watermark detection chain, against the
// ffmpeg program decoding the same file to null in the same run with the same
// thread count. Besides the rate it prints the processor time per picture
// (all threads, user and system): what the push source spends beyond
// decoding is its own cost (filtering, handing pictures to the pins, filling
// the renderer's buffers); the push source's decoding thread and its pins'
// streaming threads are also shown on their own, since they are where the
// pictures are handed over (time on the processor from the kernel's
// per-thread accounting).
//
//   bench_playback [seconds=10] [threads=cores] [rounds=3]
#include "BenchSupport.h"
#include "PushSource.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

class TNullRenderer : public TBCBaseRenderer {
public:
  explicit TNullRenderer(TMediaGuid major)
      : TBCBaseRenderer(QStringLiteral("Null Renderer")), FMajor(major) {}
  HRESULT CheckMediaType(const TMediaType *mt) override { return mt->MajorType == FMajor ? S_OK : E_FAIL; }
  HRESULT SetMediaType(const TMediaType *) override { return S_OK; }
  bool Ended() {
    std::lock_guard lock(FRenderLock);
    return FEndOfStream;
  }

protected:
  HRESULT DoRenderSample(TLock &, const IMediaSamplePtr &) override {
    ++Count;
    return S_OK;
  }

public:
  int Count = 0;

private:
  TMediaGuid FMajor;
};

// Seconds on the processor of this process's threads with the given name
// (from /proc/self/task/*/schedstat, nanoseconds).
double ThreadSeconds(const QByteArray &name) {
  double total = 0;
  QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
  while (tasks.hasNext()) {
    const QString task = tasks.next();
    QFile comm(task + QStringLiteral("/comm")), stat(task + QStringLiteral("/schedstat"));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name ||
        !stat.open(QIODevice::ReadOnly))
      continue;
    total += stat.readAll().split(' ').value(0).toDouble() / 1e9;
  }
  return total;
}

// Per picture, in seconds; the best of several runs is kept.
struct TRun {
  double Fps = 0;
  double CpuPerFrame = 0;
  double DecodingThread = 0, StreamingThreads = 0;
  int Frames = 0;
  void Keep(const TRun &other) {
    const auto least = [](double &kept, double value) {
      if (value > 0 && (kept == 0 || value < kept))
        kept = value;
    };
    Fps = std::max(Fps, other.Fps);
    least(CpuPerFrame, other.CpuPerFrame);
    least(DecodingThread, other.DecodingThread);
    least(StreamingThreads, other.StreamingThreads);
    Frames = other.Frames;
  }
};

// The push source into null renderers for pictures and sound.
TRun PushSourceRun(const QString &file, const QString &chain) {
  auto source = std::make_shared<TFFPushSource>();
  source->SetVideoFilters(chain);
  if (source->Load(&file, nullptr) != S_OK)
    return {};
  TFilterGraph graph;
  auto video = std::make_shared<TNullRenderer>(MEDIATYPE_Video);
  auto audio = std::make_shared<TNullRenderer>(MEDIATYPE_Audio);
  graph.AddFilter(source, QStringLiteral("source"));
  graph.AddFilter(video, QStringLiteral("video"));
  graph.AddFilter(audio, QStringLiteral("audio"));
  if (FAILED(graph.ConnectDirect(source->GetPin(0), video->InputPin(), nullptr)) ||
      FAILED(graph.ConnectDirect(source->GetPin(1), audio->InputPin(), nullptr)))
    return {};
  QElapsedTimer timer;
  timer.start();
  const double cpu = CpuSeconds(RUSAGE_SELF);
  const double decoding = ThreadSeconds("vx-decode");
  graph.Run();
  while (!video->Ended() || !audio->Ended())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  TRun run;
  run.Frames = video->Count;
  const double seconds = timer.nsecsElapsed() / 1e9;
  if (run.Frames > 0) {
    run.Fps = run.Frames / seconds;
    run.CpuPerFrame = (CpuSeconds(RUSAGE_SELF) - cpu) / run.Frames;
    run.DecodingThread = (ThreadSeconds("vx-decode") - decoding) / run.Frames;
    run.StreamingThreads = ThreadSeconds("vx-stream") / run.Frames; // they start with the graph
  }
  if (!source->DecodeError().isEmpty())
    std::fprintf(stderr, "decoding stopped: %s\n", qPrintable(source->DecodeError()));
  graph.Stop();
  return run;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  LoadAVLibraries();
  TFFPushSource::SetDecoderThreads(threads);
  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("clip1080.mp4"));
  const QString sig = dir.filePath(QStringLiteral("mark.sig"));
  std::printf("making a %d s 1080p H.264 clip with AAC sound...\n", seconds);
  if (!MakeClip1080(clip, seconds, 0, true)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  QFile file(sig);
  file.open(QIODevice::WriteOnly);
  file.write("FR2SG\r\n8\r\n0.150000005960464\r\n0.5\r\n1234\r\nA\r\n");
  file.close();
  const int total = seconds * 25;

  // The best of several runs each, taken in turns, so that other load on the
  // machine hits both sides alike.
  TRun ffmpeg, plain, detect;
  const QString chain =
      QStringLiteral("watermark=encode=0#correlation=70#sig_file=\\'%1\\',drawtext=fontfile=arial.ttf# "
                     "text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
          .arg(sig);
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    if (!RunProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-threads",
                                               QString::number(threads), "-i", clip, "-f", "null", "-"}))
      return 1;
    TRun reference;
    reference.Frames = total;
    reference.Fps = total / (timer.nsecsElapsed() / 1e9);
    reference.CpuPerFrame = (CpuSeconds(RUSAGE_CHILDREN) - cpu) / total;
    ffmpeg.Keep(reference);
    plain.Keep(PushSourceRun(clip, QString()));
    detect.Keep(PushSourceRun(clip, chain));
  }

  std::printf("threads per decoder: %d, frames: %d\n", threads, total);
  std::printf("                                       rate               processor time per picture\n");
  std::printf("ffmpeg -threads %d -f null      : %8.1f fps (reference) %6.2f ms (reference)\n", threads,
              ffmpeg.Fps, ffmpeg.CpuPerFrame * 1e3);
  const auto line = [&](const char *name, const TRun &run, const char *target) {
    std::printf("%-32s: %8.1f fps ratio %.2f%s %6.2f ms ratio %.2f (%+.2f ms beyond decoding), %d frames\n",
                name, run.Fps, run.Fps / ffmpeg.Fps, target, run.CpuPerFrame * 1e3,
                run.CpuPerFrame / ffmpeg.CpuPerFrame, (run.CpuPerFrame - ffmpeg.CpuPerFrame) * 1e3,
                run.Frames);
    std::printf("%-32s  decoding thread %.2f ms, streaming threads %.2f ms per picture\n", "",
                run.DecodingThread * 1e3, run.StreamingThreads * 1e3);
  };
  line("push source, no chain", plain, " (target >= 0.80)");
  line("push source, detection chain", detect, "");
  return 0;
}
