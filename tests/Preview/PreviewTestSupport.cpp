/*
 * Supports the playback tests. WaitUntil polls a condition. TCollectingRenderer records each
 * sample it is handed: times, discontinuity, length, first byte and, for YV12 video, the mean of
 * the Y plane. TCollectGraph wires a loaded source's pins straight to one collector per stream.
 * The clip functions build test files with the ffmpeg program only when they are missing. Samples
 * and format share FLock, while the end-of-stream flag is read under the base renderer's lock.
 */
#include "PreviewTestSupport.h"

#include <QDir>
#include <QFile>
#include <chrono>
#include <thread>

bool WaitUntil(const std::function<bool()> &pred) {
  // 6000 polls of 5 ms allow about 30 s before giving up.
  for (int i = 0; i < 6000; ++i) { // a hang is a failure, not a timing measurement
    if (pred())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last check catches a condition that turned true during the final sleep.
  return pred();
}

HRESULT TCollectingRenderer::CheckMediaType(const TMediaType *mt) {
  return mt && mt->MajorType == FMajor ? S_OK : E_INVALIDARG;
}

HRESULT TCollectingRenderer::SetMediaType(const TMediaType *mt) {
  std::lock_guard lock(FLock);
  FFormat = *mt;
  return S_OK;
}

void TCollectingRenderer::Hold(bool held) {
  FHeld = held;
}

HRESULT TCollectingRenderer::DoRenderSample(TLock &renderLock, const IMediaSamplePtr &sample) {
  // The render lock is released between polls, so calls that need it, such as Ended, are not
  // blocked while a sample waits.
  while (FHeld) {
    renderLock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    renderLock.lock();
  }
  TReceived r;
  r.HasTime = sample->GetTime(&r.Start, &r.Stop) == S_OK;
  r.Discontinuity = sample->IsDiscontinuity();
  r.Length = sample->GetActualDataLength();
  // -1 marks an empty sample.
  r.FirstByte = r.Length > 0 ? sample->GetPointer()[0] : -1;
  std::lock_guard lock(FLock);
  if (const TVideoInfoHeader *info = FFormat.VideoInfo()) {
    const int stride = GetBitmapStride(info->Header);
    const int height = std::abs(info->Header.Height);
    const int width = info->Header.Width;
    double sum = 0;
    // The mean needs the buffer to cover stride times height bytes. Only the first width bytes of
    // each row are summed, then divided by width times height.
    if (FFormat.SubType == MEDIASUBTYPE_YV12 && stride * height <= r.Length) {
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          sum += sample->GetPointer()[y * stride + x];
      r.MeanLuma = sum / (width * height);
    }
  }
  FSamples.push_back(r);
  return S_OK;
}

std::vector<TReceived> TCollectingRenderer::Samples() const {
  std::lock_guard lock(FLock);
  return FSamples;
}

std::size_t TCollectingRenderer::Count() const {
  std::lock_guard lock(FLock);
  return FSamples.size();
}

void TCollectingRenderer::ClearSamples() {
  std::lock_guard lock(FLock);
  FSamples.clear();
}

bool TCollectingRenderer::Ended() const {
  std::lock_guard lock(FRenderLock);
  return FEndOfStream;
}

TMediaType TCollectingRenderer::Format() const {
  std::lock_guard lock(FLock);
  return FFormat;
}

TCollectGraph::TCollectGraph(std::shared_ptr<TFFPushSource> source) : Source(std::move(source)) {
  Graph.AddFilter(Source, QStringLiteral("FFMPEG Source Filter"));
  if (Source->GetHasVideo()) {
    Video = std::make_shared<TCollectingRenderer>(MEDIATYPE_Video);
    Graph.AddFilter(Video, QStringLiteral("Video"));
    // Pin 0 is always video here and pin 1 audio.
    Graph.ConnectDirect(Source->GetPin(0), Video->InputPin(), nullptr);
  }
  if (Source->GetHasAudio()) {
    Audio = std::make_shared<TCollectingRenderer>(MEDIATYPE_Audio);
    Graph.AddFilter(Audio, QStringLiteral("Audio"));
    Graph.ConnectDirect(Source->GetPin(1), Audio->InputPin(), nullptr);
  }
}

TCollectGraph::~TCollectGraph() {
  // The graph is stopped before the members are destroyed, so it is not left running while the
  // source and collectors are released.
  Graph.Stop();
}

QString ClipPath(const QString &name) {
  // Computed once per process.
  static const QString dir = TestDir(QStringLiteral("preview"));
  return dir + QLatin1Char('/') + name;
}

namespace {
QString Make(const QString &name, const QStringList &args) {
  const QString path = ClipPath(name);
  if (!QFile::exists(path))
    MakeClip(path, args);
  return path;
}
// Frame n has luma 16+4n, so each of the 50 frames can be told apart by its mean.
const QString Picture =
    QStringLiteral("color=c=black:s=64x48:r=25:d=2,format=gray,geq=lum='16+4*N',format=yuv420p");
} // namespace

QString AvClip() {
  return Make(QStringLiteral("av.mkv"),
              {"-f", "lavfi", "-i", Picture, "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100:duration=2", "-ac", "2", "-c:v", "mpeg4", "-g", "1",
               "-q:v", "2", "-c:a", "pcm_s16le", "-shortest"});
}

QString VideoOnlyClip() {
  return Make(QStringLiteral("video.mkv"),
              {"-f", "lavfi", "-i", Picture, "-c:v", "mpeg4", "-g", "1", "-q:v", "2"});
}

QString AudioOnlyClip() {
  return Make(QStringLiteral("audio.wav"),
              {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"});
}
