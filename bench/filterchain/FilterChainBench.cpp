// Frame rate of a stock-only chain through FilterChain against the same chain
// in one plain libavfilter graph made by the graph parser, in the same run.
//
//   bench_filterchain [frames] [chain]
#include "AVPtr.h"
#include "FilterChain.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Every picture and both graphs' inputs use this size and time base, so the two sides get the same
// parameters.
constexpr int Width = 1280, Height = 720;
constexpr AVRational TimeBase{1, 25};

// Makes `count` distinct YUV420P pictures; the pattern shifts by 7 for each picture index. It
// throws EAVError when the buffer cannot be allocated.
std::vector<TFramePtr> MakePictures(int count) {
  std::vector<TFramePtr> pictures;
  for (int i = 0; i < count; ++i) {
    TFramePtr frame = MakeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = Width;
    frame->height = Height;
    if (AV.av_frame_get_buffer(frame.get(), 0) < 0)
      throw EAVError(QStringLiteral("Out of memory"));
    for (int plane = 0; plane < 3; ++plane) {
      // The two chroma planes of 4:2:0 are half size, 640x360 here.
      const int h = plane ? Height / 2 : Height, w = plane ? Width / 2 : Width;
      // Rows are addressed through linesize because a row may be padded beyond its width; & 0xFF
      // wraps the value into a byte.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          frame->data[plane][y * frame->linesize[plane] + x] =
              uint8_t((x * (plane + 1) + y * 3 + i * 7) & 0xFF);
    }
    pictures.push_back(std::move(frame));
  }
  return pictures;
}

using TClock = std::chrono::steady_clock;

// Feeds `frames` pictures through a TFilterChain configured like the plain graph's source and
// drains it after each push and after the end. It returns delivered frames per second, with
// configuration outside the timing.
double RunFilterChain(const QString &chainText, const std::vector<TFramePtr> &pictures, int frames) {
  TPictureParams input;
  input.Width = Width;
  input.Height = Height;
  input.Format = AV_PIX_FMT_YUV420P;
  input.TimeBase = TimeBase;
  input.SampleAspectRatio = {1, 1};
  TFilterChain chain;
  chain.Configure(input, chainText, 0, 0, AV_PIX_FMT_YUV420P);
  TFramePtr out = MakeFrame();
  int received = 0;
  const auto start = TClock::now();
  for (int i = 0; i < frames; ++i) {
    // Pictures are reused in turn: with 8 pictures, frame 10 uses picture 2. The pts is set to i
    // so that timestamps rise even though a picture repeats.
    AVFrame *picture = pictures[size_t(i) % pictures.size()].get();
    picture->pts = i;
    chain.PushFrame(picture);
    while (chain.PullFrame(out.get()) == 0) {
      ++received;
      AV.av_frame_unref(out.get());
    }
  }
  // The end flushes the frames the chain still holds; the drain after it counts them.
  chain.PushEnd();
  while (chain.PullFrame(out.get()) == 0) {
    ++received;
    AV.av_frame_unref(out.get());
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  // On a shortfall the rate still comes from the frames received.
  if (received != frames)
    std::fprintf(stderr, "FilterChain delivered %d of %d frames\n", received, frames);
  return received / seconds;
}

// Turns a negative libav result into an EAVError that names the failed step.
void Check(int result, const char *what) {
  if (result < 0)
    throw EAVError(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), AVErrorText(result)));
}

// Builds buffer, then the parsed chain, then buffersink. The graph is configured before the clock
// starts, and it is fed and drained the same way as RunFilterChain.
double RunPlainGraph(const QString &chainText, const std::vector<TFramePtr> &pictures, int frames) {
  TFilterGraphPtr graph(AV.avfilter_graph_alloc());
  AVFilterContext *source = nullptr, *sink = nullptr;
  const QByteArray sourceArgs = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=1/1")
                                    .arg(Width)
                                    .arg(Height)
                                    .arg(int(AV_PIX_FMT_YUV420P))
                                    .arg(TimeBase.num)
                                    .arg(TimeBase.den)
                                    .toUtf8();
  Check(AV.avfilter_graph_create_filter(&source, AV.avfilter_get_by_name("buffer"), "in",
                                        sourceArgs.constData(), nullptr, graph.get()),
        "buffer");
  Check(AV.avfilter_graph_create_filter(&sink, AV.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                        graph.get()),
        "buffersink");
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
  // Restricting the sink to yuv420p matches the output format given to the FilterChain.
  Check(AV.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t *>(formats), sizeof formats,
                          AV_OPT_SEARCH_CHILDREN),
        "pix_fmts");
  AVFilterInOut *outputs = AV.avfilter_inout_alloc();
  AVFilterInOut *inputs = AV.avfilter_inout_alloc();
  outputs->name = AV.av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = AV.av_strdup("out");
  inputs->filter_ctx = sink;
  const QByteArray text = chainText.toUtf8();
  const int parsed = AV.avfilter_graph_parse_ptr(graph.get(), text.constData(), &inputs, &outputs, nullptr);
  // Both lists are freed before the parse result is checked, so a throw does not leak them.
  AV.avfilter_inout_free(&inputs);
  AV.avfilter_inout_free(&outputs);
  Check(parsed, "avfilter_graph_parse_ptr");
  Check(AV.avfilter_graph_config(graph.get(), nullptr), "avfilter_graph_config");

  TFramePtr out = MakeFrame();
  int received = 0;
  const auto start = TClock::now();
  for (int i = 0; i < frames; ++i) {
    AVFrame *picture = pictures[size_t(i) % pictures.size()].get();
    picture->pts = i;
    // KEEP_REF leaves the caller's reference intact, so the same picture can be pushed again
    // later.
    Check(AV.av_buffersrc_add_frame_flags(source, picture, AV_BUFFERSRC_FLAG_KEEP_REF), "add_frame");
    while (AV.av_buffersink_get_frame(sink, out.get()) == 0) {
      ++received;
      AV.av_frame_unref(out.get());
    }
  }
  // A null frame marks the end of the stream and flushes the graph.
  Check(AV.av_buffersrc_add_frame_flags(source, nullptr, 0), "end");
  while (AV.av_buffersink_get_frame(sink, out.get()) == 0) {
    ++received;
    AV.av_frame_unref(out.get());
  }
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  if (received != frames)
    std::fprintf(stderr, "plain graph delivered %d of %d frames\n", received, frames);
  return received / seconds;
}

// Sorts a copy and takes the middle value: with 5 rounds, index 2. An even count takes the upper
// of the two middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Zero, negative or non-numeric input gives 1 frame.
  const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
  const QString chain =
      argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("hflip,negate,scale=960:540,vflip");
  try {
    LoadAVLibraries();
    AV.av_log_set_level(AV_LOG_ERROR);
    const std::vector<TFramePtr> pictures = MakePictures(8);
    // Warm up both, then alternate so that both see the same machine state.
    RunFilterChain(chain, pictures, 30);
    RunPlainGraph(chain, pictures, 30);
    std::vector<double> ours, plain;
    // Each round runs both sides once, in the same order.
    for (int round = 0; round < 5; ++round) {
      ours.push_back(RunFilterChain(chain, pictures, frames));
      plain.push_back(RunPlainGraph(chain, pictures, frames));
    }
    // A ratio above 1 means FilterChain delivered more frames per second.
    const double a = Median(ours), b = Median(plain);
    std::printf("chain: %s, %dx%d yuv420p, %d frames x 5 rounds (median)\n", chain.toUtf8().constData(),
                Width, Height, frames);
    std::printf("FilterChain:          %8.1f frames/s\n", a);
    std::printf("plain libavfilter:    %8.1f frames/s (avfilter_graph_parse_ptr)\n", b);
    std::printf("ratio FilterChain/plain: %.3f (target >= 0.97)\n", a / b);
  } catch (const EAVError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
