// How fast the push source delivers pictures into a sink that shows them at
// once (no clock), for a 1080p H.264 clip, without a filter chain and with the
// player's watermark detection chain, against the ffmpeg program decoding
// the same file to null in the same run with the same thread count.
//
//   bench_playback [seconds=10] [threads=cores]
#include "PushSource.h"

#include <QCoreApplication>
#include <QDir>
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
  TNullRenderer() : TBCBaseRenderer(QStringLiteral("Null Renderer")) {}
  HRESULT CheckMediaType(const TMediaType *mt) override {
    return mt->MajorType == MEDIATYPE_Video ? S_OK : E_FAIL;
  }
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
};

bool Run(const QString &program, const QStringList &args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Frames per second of the push source into the null renderer.
double PushSourceFps(const QString &file, const QString &chain, int *frames) {
  auto source = std::make_shared<TFFPushSource>();
  source->SetVideoFilters(chain);
  if (source->Load(&file, nullptr) != S_OK)
    return 0;
  TFilterGraph graph;
  auto renderer = std::make_shared<TNullRenderer>();
  graph.AddFilter(source, QStringLiteral("source"));
  graph.AddFilter(renderer, QStringLiteral("sink"));
  if (FAILED(graph.ConnectDirect(source->GetPin(0), renderer->InputPin(), nullptr)))
    return 0;
  QElapsedTimer timer;
  timer.start();
  graph.Run();
  while (!renderer->Ended())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const double seconds = timer.nsecsElapsed() / 1e9;
  *frames = renderer->Count;
  if (!source->DecodeError().isEmpty())
    std::fprintf(stderr, "decoding stopped: %s\n", qPrintable(source->DecodeError()));
  graph.Stop();
  return *frames / seconds;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int threads = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::thread::hardware_concurrency());
  LoadAVLibraries();
  TFFPushSource::SetDecoderThreads(threads);
  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("clip1080.mp4"));
  const QString sig = dir.filePath(QStringLiteral("mark.sig"));
  std::printf("making a %d s 1080p H.264 clip...\n", seconds);
  if (!Run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(seconds), "-c:v",
                                      "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip})) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  QFile file(sig);
  file.open(QIODevice::WriteOnly);
  file.write("FR2SG\r\n8\r\n0.150000005960464\r\n0.5\r\n1234\r\nA\r\n");
  file.close();
  const int total = seconds * 25;

  // Best of three runs each, taken in turns, so that other load on the
  // machine hits both sides alike.
  double ffmpegFps = 0, plainFps = 0, chainFps = 0;
  int plainFrames = 0, chainFrames = 0;
  const QString chain =
      QStringLiteral("watermark=encode=0#correlation=70#sig_file=\\'%1\\',drawtext=fontfile=arial.ttf# "
                     "text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
          .arg(sig);
  for (int round = 0; round < 3; ++round) {
    QElapsedTimer timer;
    timer.start();
    if (!Run(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-threads",
                                        QString::number(threads), "-i", clip, "-f", "null", "-"}))
      return 1;
    ffmpegFps = std::max(ffmpegFps, total / (timer.nsecsElapsed() / 1e9));
    plainFps = std::max(plainFps, PushSourceFps(clip, QString(), &plainFrames));
    chainFps = std::max(chainFps, PushSourceFps(clip, chain, &chainFrames));
  }

  std::printf("threads per decoder: %d, frames: %d\n", threads, total);
  std::printf("ffmpeg -threads %d -f null      : %8.1f fps (reference)\n", threads, ffmpegFps);
  std::printf("push source, no chain            : %8.1f fps (%d frames)  ratio %.2f (target >= 0.80)\n",
              plainFps, plainFrames, plainFps / ffmpegFps);
  std::printf("push source, detection chain     : %8.1f fps (%d frames)  ratio %.2f\n", chainFps, chainFrames,
              chainFps / ffmpegFps);
  return 0;
}
