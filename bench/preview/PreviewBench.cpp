// The preview frame with a 1080p H.264 source:
//   1. after ChangeVideoFilters, the time until the first filtered picture
//      is drawn (median of 20 changes of an overlay text; goal < 150 ms),
//      against opening the file afresh with the same text (OpenMedia), taken
//      in turns with the changes;
//   2. after a move of the seek bar, the time until the picture of the new
//      position is drawn (median of 20 seeks; goal < 200 ms), against the
//      decoding that no seek can avoid (from the key frame before the target
//      to the target, one thread);
//   3. the video widget's cost to draw one 1080p picture (copy, upload or
//      conversion, drawing) against the cost to decode it with one thread
//      (goal < 0.2 in the preview's size, < 0.3 in a 1280x720 window), with
//      swscale and, where the display has OpenGL, with OpenGL (under Xvfb
//      that is Mesa's software rasterizer, which the widget itself passes
//      over). The offscreen platform has no OpenGL; run under xvfb-run -a or
//      on a desktop to see both.
// The machine's load average is printed with the figures: the times are
// wall-clock times of a real window.
//
//   bench_preview [seconds=10] [gop=25]
#include "BenchSupport.h"
#include "CFilters.h"
#include "FontLookup.h"
#include "FramePlayer.h"
#include "MediaSample.h"

#include "AVPtr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

quint64 ShownSerial(const TVideoWidget &widget) {
  quint64 serial = 0;
  widget.Store().Read([&](const TVideoPicture &picture) { serial = picture.Serial; });
  return serial;
}

// Milliseconds from `since` until the widget has drawn a picture newer than
// `after`; -1 after 10 s. Waits in an event loop: polling would take the CPU
// the decoding needs.
double UntilDrawn(TVideoWidget &widget, quint64 after, const QElapsedTimer &since) {
  QEventLoop loop;
  double drawnAt = -1;
  QObject::connect(&widget, &TVideoWidget::PicturePainted, &loop, [&](quint64 serial) {
    if (serial > after && drawnAt < 0) {
      drawnAt = since.nsecsElapsed() / 1e6;
      loop.quit();
    }
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec(); // the call being timed handles no events: nothing is drawn yet
  return drawnAt;
}

// The pictures of the clip's first frames as the renderer would hand them
// over (YV12), and the time one thread takes to decode a frame.
struct TDecoded {
  std::vector<std::vector<std::uint8_t>> Pictures;
  int Width = 0, Height = 0;
  double DecodeMs = 0;
};

TDecoded Decode(const QString &file, int frames) {
  TDecoded result;
  AVFormatContext *opened = nullptr;
  if (AV.avformat_open_input(&opened, file.toUtf8().constData(), nullptr, nullptr) < 0)
    return result;
  TInputFormatPtr input(opened);
  AV.avformat_find_stream_info(input.get(), nullptr);
  const int stream = AV.av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0)
    return result;
  const AVCodecParameters *parameters = input->streams[stream]->codecpar;
  TCodecContextPtr decoder(AV.avcodec_alloc_context3(AV.avcodec_find_decoder(parameters->codec_id)));
  AV.avcodec_parameters_to_context(decoder.get(), parameters);
  decoder->thread_count = 1; // as the preview's source decodes
  if (AV.avcodec_open2(decoder.get(), nullptr, nullptr) < 0)
    return result;
  TPacketPtr packet(AV.av_packet_alloc());
  TFramePtr frame(AV.av_frame_alloc());
  QElapsedTimer timer;
  qint64 decoding = 0;
  int decoded = 0;
  auto take = [&] {
    while (true) {
      timer.start();
      const int got = AV.avcodec_receive_frame(decoder.get(), frame.get());
      decoding += timer.nsecsElapsed();
      if (got < 0)
        return;
      ++decoded;
      result.Width = frame->width;
      result.Height = frame->height;
      std::vector<std::uint8_t> picture(frame->width * frame->height * 3 / 2);
      std::uint8_t *y = picture.data(), *v = y + frame->width * frame->height,
                   *u = v + frame->width * frame->height / 4;
      AV.av_image_copy_plane(y, frame->width, frame->data[0], frame->linesize[0], frame->width,
                             frame->height);
      AV.av_image_copy_plane(v, frame->width / 2, frame->data[2], frame->linesize[2], frame->width / 2,
                             frame->height / 2);
      AV.av_image_copy_plane(u, frame->width / 2, frame->data[1], frame->linesize[1], frame->width / 2,
                             frame->height / 2);
      result.Pictures.push_back(std::move(picture));
      AV.av_frame_unref(frame.get());
    }
  };
  while (decoded < frames && AV.av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      timer.start();
      AV.avcodec_send_packet(decoder.get(), packet.get());
      decoding += timer.nsecsElapsed();
      take();
    }
    AV.av_packet_unref(packet.get());
  }
  result.DecodeMs = decoded ? decoding / 1e6 / decoded : 0;
  return result;
}

// Milliseconds the widget takes per picture, the way pictures reach it in
// playback: handed over from the renderer, a repaint asked for, the picture
// drawn and, with OpenGL, the window composed and the drawing finished.
double DrawMs(const TDecoded &decoded, const QSize &size, TVideoWidget::TOutput output) {
  TVideoWidget widget(nullptr, output);
  widget.resize(size);
  widget.show();
  QApplication::processEvents();
  auto *openGL = widget.findChild<QOpenGLWidget *>();
  quint64 drawn = 0;
  QObject::connect(&widget, &TVideoWidget::PicturePainted, [&](quint64 serial) { drawn = serial; });
  // The pictures in renderer samples, as playback hands them over (the
  // widget takes a sample's buffer and gives back one of its own, so the
  // samples' pictures change as they go round; any picture will do).
  std::vector<std::unique_ptr<TMediaSample>> samples;
  for (const std::vector<std::uint8_t> &picture : decoded.Pictures) {
    samples.push_back(std::make_unique<TMediaSample>(static_cast<int>(picture.size())));
    std::copy(picture.begin(), picture.end(), samples.back()->GetPointer());
  }
  TVideoFrame frame;
  frame.SubType = MEDIASUBTYPE_YV12;
  frame.Width = frame.Stride = decoded.Width;
  frame.Height = decoded.Height;
  QElapsedTimer timer;
  const int rounds = 60;
  for (int i = -5; i < rounds; ++i) { // five to warm up
    if (i == 0)
      timer.start();
    TMediaSample &sample = *samples[(i + 5) % samples.size()];
    frame.Data = sample.GetPointer();
    frame.Length = sample.GetSize();
    frame.Sample = &sample;
    widget.PresentFrame(frame);
    const quint64 serial = ShownSerial(widget);
    while (drawn < serial)
      QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (openGL) {
      openGL->makeCurrent();
      openGL->context()->functions()->glFinish();
      openGL->doneCurrent();
    }
  }
  return timer.nsecsElapsed() / 1e6 / rounds;
}

} // namespace

int main(int argc, char **argv) {
  SetFloatingPointControl();
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 10;
  const int gop = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
  LoadAVLibraries();
  QTemporaryDir dir;
  const QString clip = dir.filePath(QStringLiteral("clip1080.mp4"));
  std::printf("making a %d s 1080p H.264 clip, a key frame every %d frames...\n", seconds, gop);
  if (!MakeClip1080(clip, seconds, gop, false)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }

  TFramePlayer player;
  player.resize(player.sizeHint());
  player.show();
  TVideoWidget &video = *player.VideoWindow();
  const bool openGL = video.Output() == TVideoWidget::TOutput::OpenGL;
  std::printf("platform %s, video widget draws with %s\n", qPrintable(QApplication::platformName()),
              openGL ? "OpenGL" : "software");
  if (!player.OpenMedia(clip))
    return 1;
  QElapsedTimer opened;
  opened.start();
  UntilDrawn(video, 0, opened);

  TOverlayTextFilter text;
  text.SetFontFile(MatchFontFamily(QStringLiteral("DejaVu Sans")));
  text.SetFontSize(48);
  text.SetX(40);
  text.SetY(40);
  text.SetFontColor(clYellow);
  text.SetBgColor(clBlue);
  std::vector<double> changes, reopenings;
  for (int i = 0; i < 20; ++i) {
    text.SetText(QStringLiteral("Preview change %1").arg(i));
    quint64 shown = ShownSerial(video);
    QElapsedTimer since;
    since.start();
    player.ChangeVideoFilters(text.GetFilterText());
    changes.push_back(UntilDrawn(video, shown, since));
    shown = ShownSerial(video);
    since.start();
    player.OpenMedia(clip);
    reopenings.push_back(UntilDrawn(video, shown, since));
  }

  const TDecoded decoded = Decode(clip, 50);
  if (decoded.Pictures.empty())
    return 1;
  std::vector<double> seeks, unavoidable;
  QSlider &bar = *player.SeekBar();
  for (int i = 0; i < 20; ++i) {
    // Spread over the clip, mostly between key frames.
    const int target = static_cast<int>((i * 7919LL) % (bar.maximum() - 1000)) + 500;
    const quint64 shown = ShownSerial(video);
    QElapsedTimer since;
    since.start();
    bar.setValue(target);
    seeks.push_back(UntilDrawn(video, shown, since));
    unavoidable.push_back((target * 25 / 1000 % gop + 1) * decoded.DecodeMs);
  }
  player.CloseMedia();

  struct TDraw {
    QString Name;
    double Preview, Window;
  };
  std::vector<TDraw> draws;
  const QSize previewSize = video.size();
  draws.push_back({QStringLiteral("swscale"), DrawMs(decoded, previewSize, TVideoWidget::TOutput::Software),
                   DrawMs(decoded, QSize(1280, 720), TVideoWidget::TOutput::Software)});
  if (const QString renderer = TVideoWidget::OpenGLRenderer(); !renderer.isEmpty())
    draws.push_back({QStringLiteral("OpenGL (%1)").arg(renderer),
                     DrawMs(decoded, previewSize, TVideoWidget::TOutput::OpenGL),
                     DrawMs(decoded, QSize(1280, 720), TVideoWidget::TOutput::OpenGL)});

  std::printf("load average: %s\n", qPrintable(LoadAverage()));
  std::printf(
      "ChangeVideoFilters to filtered picture drawn: median %6.1f ms (min %.1f, max %.1f; goal < 150)\n",
      Median(changes), *std::min_element(changes.begin(), changes.end()),
      *std::max_element(changes.begin(), changes.end()));
  std::printf("  OpenMedia of the file with the same text:   median %6.1f ms (reference)  ratio %.2f\n",
              Median(reopenings), Median(changes) / Median(reopenings));
  std::printf(
      "seek bar moved to new picture drawn:          median %6.1f ms (min %.1f, max %.1f; goal < 200)\n",
      Median(seeks), *std::min_element(seeks.begin(), seeks.end()),
      *std::max_element(seeks.begin(), seeks.end()));
  std::printf("  decoding from the key frame to the target:  median %6.1f ms (reference)  ratio %.2f\n",
              Median(unavoidable), Median(seeks) / Median(unavoidable));
  std::printf("decoding one 1080p frame, one thread:                %6.2f ms (reference)\n",
              decoded.DecodeMs);
  for (const TDraw &draw : draws) {
    std::printf("drawing it with %s\n", qPrintable(draw.Name));
    std::printf("  in the preview (%dx%d):                        %6.2f ms  ratio %.3f (goal < 0.2)\n",
                previewSize.width(), previewSize.height(), draw.Preview, draw.Preview / decoded.DecodeMs);
    std::printf("  in a 1280x720 window:                          %6.2f ms  ratio %.3f (goal < 0.3)\n",
                draw.Window, draw.Window / decoded.DecodeMs);
  }
  return 0;
}
