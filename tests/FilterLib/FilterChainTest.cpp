/*
 * Runs TFilterChain on small in-memory pictures and checks what comes out, pixel by pixel.
 * SetUpTestSuite makes the shared files once: a half-transparent logo, signature files, subtitles
 * and an empty folder. The helpers build RGB24 or YUV 4:2:0 frames, push them through Configure,
 * PushFrame or TakeFrame, PullFrame and PushEnd, and compare colours with a tolerance or as the
 * bounding box of changed pixels. The tests cover configuration errors, exact filter output, where
 * drawn text lands given watermark metadata, and when a stage copies a buffer or writes in place.
 * They also check how often detection reads pictures.
 */
#include "FilterChain.h"
#include "AVPtr.h"
#include "SigFile.h"
#include "TestSupport.h"
#include "Watermark.h"
#include "WatermarkStage.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdlib>

#include <functional>

namespace {

// Both dimensions are even, so the 4:2:0 chroma planes are exactly W/2 by H/2, which the plane
// loops below rely on.
constexpr int W = 64, H = 48;

struct TRgb {
  int R, G, B;
};

class FilterChainTest : public testing::Test {
protected:
  // Runs once for the whole suite, so every test shares the files written into Dir.
  // LoadAVLibraries comes first because every AV call depends on it.
  static void SetUpTestSuite() {
    LoadAVLibraries();
    Dir = TestDir(QStringLiteral("filterchain"));
    // A logo whose left half is transparent and right half opaque red.
    MakeClip(Dir + QStringLiteral("/logo.png"),
             {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
              QStringLiteral("color=c=red:s=8x8,format=rgba,geq=r=255:g=0:b=0:a='if(lt(X,4),0,255)'"),
              QStringLiteral("-frames:v"), QStringLiteral("1")});
    // The last line of this signature file, "A", is the text the detection tests expect to be
    // reported.
    WriteFile(Dir + QStringLiteral("/a.sig"), "FR2SG\r\n8\r\n0.150000005960464\r\n0.5\r\n1234\r\nA\r\n");
    // One SubRip cue shown from 0 to 1 s. The nosigs folder is left empty for the detection error
    // about a folder with no signature file.
    WriteFile(Dir + QStringLiteral("/a.srt"), "1\r\n00:00:00,000 --> 00:00:01,000\r\nHELLO\r\n\r\n");
    QDir().mkpath(Dir + QStringLiteral("/nosigs"));
  }

  // An ASSERT failure here returns only from this helper, and the write is then skipped.
  static void WriteFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }

  // A time base of 1/25, so pts 10 is 0.4 s and pts 50 is 2 s, which the subtitle test relies on.
  static TPictureParams Rgb(int w = W, int h = H) {
    TPictureParams p;
    p.Width = w;
    p.Height = h;
    p.Format = AV_PIX_FMT_RGB24;
    p.TimeBase = {1, 25};
    p.SampleAspectRatio = {1, 1};
    return p;
  }

  static TPictureParams Yuv() {
    TPictureParams p = Rgb();
    p.Format = AV_PIX_FMT_YUV420P;
    return p;
  }

  // The embedding stage for a signature file (default: "A").
  static QString Embedding(const QString &sig = QString()) {
    return QStringLiteral("watermark=encode=1#sig_file=\\'%1\\'")
        .arg(EscapeChainValue(sig.isEmpty() ? Dir + "/a.sig" : sig));
  }

  // A textured YUV 4:2:0 picture (grey chroma), with all planes in one buffer
  // (as av_frame_get_buffer makes them) or each in its own (as decoders do).
  static TFramePtr TexturedYuv(bool bufferPerPlane = false) {
    TFramePtr frame = MakeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = W;
    frame->height = H;
    // In the per-plane layout each plane gets its own buffer, and linesize equals the plane width
    // with no padding. The embedding test runs both layouts.
    if (bufferPerPlane) {
      for (int p = 0; p < 3; ++p) {
        frame->linesize[p] = p ? W / 2 : W;
        frame->buf[p] = AV.av_buffer_alloc(static_cast<size_t>(frame->linesize[p]) * (p ? H / 2 : H));
        frame->data[p] = frame->buf[p]->data;
      }
    } else {
      EXPECT_EQ(AV.av_frame_get_buffer(frame.get(), 0), 0);
    }
    // Luma is a diagonal texture from 40 to 189, since 40 plus a value modulo 150 stays in that
    // range. Both chroma planes are a flat 128, which is grey.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < (p ? H / 2 : H); ++y)
        for (int x = 0; x < (p ? W / 2 : W); ++x)
          frame->data[p][y * frame->linesize[p] + x] =
              static_cast<uint8_t>(p ? 128 : 40 + (x * 7 + y * 13) % 150);
    return frame;
  }

  // Copies only W bytes of each row, skipping any linesize padding, so pictures with different
  // strides compare equal when their pixels match.
  static QByteArray Luma(const AVFrame *f) {
    QByteArray bytes;
    for (int y = 0; y < H; ++y)
      bytes.append(reinterpret_cast<const char *>(f->data[0] + y * f->linesize[0]), W);
    return bytes;
  }

  // A picture with its buffers, contents undefined.
  static TFramePtr NewPicture(AVPixelFormat format, int w, int h, int64_t pts) {
    TFramePtr frame = MakeFrame();
    frame->format = format;
    frame->width = w;
    frame->height = h;
    frame->pts = pts;
    EXPECT_EQ(AV.av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
  }

  // An RGB24 picture whose pixels come from `colour`.
  static TFramePtr Picture(int64_t pts, const std::function<TRgb(int, int)> &colour, int w = W, int h = H) {
    TFramePtr frame = NewPicture(AV_PIX_FMT_RGB24, w, h, pts);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TRgb c = colour(x, y);
        uint8_t *p = frame->data[0] + y * frame->linesize[0] + 3 * x;
        p[0] = uint8_t(c.R);
        p[1] = uint8_t(c.G);
        p[2] = uint8_t(c.B);
      }
    return frame;
  }

  static TRgb Pattern(int x, int y) {
    return {(x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x ^ y) * 3 & 255};
  }
  static TRgb Black(int, int) { return {0, 0, 0}; }

  // Assumes packed RGB24 (3 bytes per pixel), the format Run asks the chain for.
  static TRgb At(const AVFrame *frame, int x, int y) {
    const uint8_t *p = frame->data[0] + y * frame->linesize[0] + 3 * x;
    return {p[0], p[1], p[2]};
  }

  // Runs pictures through a chain with RGB24 out and returns what comes out.
  static std::vector<TFramePtr> Run(const QString &filters, std::vector<TFramePtr> inputs,
                                    TPictureParams input = Rgb()) {
    // The output is always RGB24. After each push the chain is drained until PullFrame fails, and
    // that failure must be EAGAIN. After PushEnd it must be EOF. So no picture may be left inside
    // the chain between pushes.
    TFilterChain chain;
    chain.Configure(input, filters, 0, 0, AV_PIX_FMT_RGB24);
    std::vector<TFramePtr> outputs;
    auto drain = [&] {
      for (;;) {
        TFramePtr out = MakeFrame();
        const int result = chain.PullFrame(out.get());
        if (result < 0)
          return result;
        outputs.push_back(std::move(out));
      }
    };
    for (const TFramePtr &frame : inputs) {
      chain.PushFrame(frame.get());
      EXPECT_EQ(drain(), AVERROR(EAGAIN));
    }
    chain.PushEnd();
    EXPECT_EQ(drain(), AVERROR_EOF);
    return outputs;
  }

  static std::vector<TFramePtr> Clip(int count, const std::function<TRgb(int, int)> &colour) {
    std::vector<TFramePtr> frames;
    for (int i = 0; i < count; ++i)
      frames.push_back(Picture(i, colour));
    return frames;
  }

  // Each channel must be within the tolerance, by default 12, to absorb rounding from colour
  // conversion and scaling.
  static bool Near(TRgb a, TRgb b, int tolerance = 12) {
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
           std::abs(a.B - b.B) <= tolerance;
  }

  // The bounding box of the pixels that differ between two pictures.
  struct TBox {
    // The box stays Empty while X1 is still -1, that is, while no pixel has differed.
    int X0 = INT_MAX, Y0 = INT_MAX, X1 = -1, Y1 = -1;
    bool Empty() const { return X1 < 0; }
  };
  // Compares within a tolerance of 8. It walks a's width and height, so b must be RGB24 and at
  // least that large.
  static TBox Changed(const AVFrame *a, const AVFrame *b) {
    TBox box;
    for (int y = 0; y < a->height; ++y)
      for (int x = 0; x < a->width; ++x)
        if (!Near(At(a, x, y), At(b, x, y), 8)) {
          box.X0 = std::min(box.X0, x);
          box.Y0 = std::min(box.Y0, y);
          box.X1 = std::max(box.X1, x);
          box.Y1 = std::max(box.Y1, y);
        }
    return box;
  }

  // Returns "(accepted)" when Configure does not throw, so every needle search on that text fails
  // and the test reports it.
  static std::string Failure(const QString &filters, const TPictureParams &input = Rgb()) {
    try {
      TFilterChain chain;
      chain.Configure(input, filters);
    } catch (const EFilterChainError &e) {
      return e.what();
    }
    return "(accepted)";
  }

  static QString Dir;
};

// The definition of the suite-wide folder that SetUpTestSuite fills in.
QString FilterChainTest::Dir;

} // namespace

TEST_F(FilterChainTest, EveryTemplateAndTheDetectionTextBuild) {
  const QString font = QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  const QString texts[] = {
      QString(),
      QStringLiteral("movie=0:png:%1 [wm];[in][wm] overlay=10:20:1 [out]")
          .arg(EscapeChainValue(Dir + "/logo.png")),
      QStringLiteral(
          "drawtext=fontfile=\\'%1\\'#text='A\\nB'#x=1#y=2#fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
          .arg(EscapeChainValue(font)),
      QStringLiteral("watermark=encode=1#sig_file=\\'%1\\'").arg(EscapeChainValue(Dir + "/a.sig")),
      QStringLiteral("ass=filename$%1#font$%2#color$0xFFFF0000").arg(EscapeChainValue(Dir + "/a.srt"), font),
      QStringLiteral("ass=filename$%1#font$%2#color$0x000#codepage$UTF-8")
          .arg(EscapeChainValue(Dir + "/a.srt"), font),
      QStringLiteral("vflip,hflip,drawbox=10:20:100:50:Red,negate,rotate=45"),
      QStringLiteral(
          "watermark=encode=0#correlation=70#sig_file=\\'%1\\',drawtext=fontfile=arial.ttf# text='# x=10# "
          "y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
          .arg(EscapeChainValue(Dir + "/a.sig")),
  };
  // 320x240 YUV 4:2:0, so the drawbox at 10,20 of size 100x50 fits inside the picture.
  TPictureParams yuv = Rgb(320, 240);
  yuv.Format = AV_PIX_FMT_YUV420P;
  // Each text is built on its own, and the output must stay YUV 4:2:0 as requested. The joined
  // list below then checks that every template combines with the others.
  for (const QString &text : texts) {
    TFilterChain chain;
    EXPECT_NO_THROW(chain.Configure(yuv, text, 0, 0, AV_PIX_FMT_YUV420P)) << text.toStdString();
    EXPECT_TRUE(chain.Configured()) << text.toStdString();
    EXPECT_EQ(chain.Output().Format, AV_PIX_FMT_YUV420P);
  }
  // All of them joined in one list.
  QStringList all;
  for (const QString &text : texts)
    if (!text.isEmpty())
      all << text;
  TFilterChain chain;
  EXPECT_NO_THROW(chain.Configure(yuv, all.join(','), 0, 0, AV_PIX_FMT_YUV420P));
}

TEST_F(FilterChainTest, ErrorsNameFilterAndOption) {
  struct TCase {
    QString Filters;
    std::vector<const char *> Needles;
  };
  // Each needle must appear in the message. Most cases name the filter, the option and the
  // offending value, so a user can find the fault in a long list.
  const TCase cases[] = {
      {QStringLiteral("vflip,nosuchfilter"), {"'nosuchfilter'"}},
      {QStringLiteral("scale=wdth=10"), {"'scale'", "'wdth'"}},
      {QStringLiteral("hflip,drawbox=x=1:color=notacolour"), {"'drawbox'", "'color'", "notacolour"}},
      {QStringLiteral("drawtext=text=a#fgcolor=yellowish"), {"'drawtext'", "'fgcolor'"}},
      {QStringLiteral("watermark=encode=1#sig_file=/no/such.sig"),
       {"'watermark'", "'sig_file'", "/no/such.sig"}},
      {QStringLiteral("watermark=encode=2#sig_file=/a.sig"), {"'watermark'", "'encode'"}},
      {QStringLiteral("watermark=encode=1"), {"'watermark'", "'sig_file'"}},
      // Marking takes one signature; detection a folder that holds some.
      {QStringLiteral("watermark=encode=1#sig_file=\\'%1\\'").arg(EscapeChainValue(Dir)),
       {"'watermark'", "'sig_file'", "not a signature file"}},
      {QStringLiteral("watermark=encode=1#sig_file=%1#sig_file=%1").arg(EscapeChainValue(Dir + "/a.sig")),
       {"'watermark'", "'sig_file'", "more than once"}},
      {QStringLiteral("watermark=encode=0#sig_file=%1").arg(EscapeChainValue(Dir + "/nosigs")),
       {"'watermark'", "'sig_file'", "no signature file", "nosigs"}},
      {QStringLiteral("ass=filename$/no/such.srt#color$0xFF00"), {"'ass'", "'filename'", "/no/such.srt"}},
      // A file that is no font would make the text come out in another one.
      {QStringLiteral("drawtext=fontfile=\\'%1\\'#text=a").arg(EscapeChainValue(Dir + "/a.srt")),
       {"'drawtext'", "'fontfile'", "not a font file"}},
      {QStringLiteral("movie=0:png:/no/logo.png [wm];[in][wm] overlay=1:2:1 [out]"),
       {"'movie'", "/no/logo.png"}},
      {QStringLiteral("synth"), {"'synth'"}},
      {QStringLiteral("synth=Invert()"), {"'synth'", "AviSynth"}},
      {QStringLiteral("hflip=1"), {"'hflip'", "'1'"}},
      {QStringLiteral("scale=320:240:interl=maybe"), {"'scale'", "'interl'", "maybe"}},
      {QStringLiteral("movie=/a.png"), {"'movie'"}},
  };
  for (const TCase &c : cases) {
    const std::string message = Failure(c.Filters);
    for (const char *needle : c.Needles)
      EXPECT_NE(message.find(needle), std::string::npos) << c.Filters.toStdString() << " -> " << message;
  }
}

TEST_F(FilterChainTest, MalformedSignatureFileNamesFileAndLine) {
  const QString path = Dir + QStringLiteral("/bad.sig");
  WriteFile(path, "FR2SG\r\n8\r\nabc\r\n0.5\r\n1\r\nA\r\n");
  const std::string message =
      Failure(QStringLiteral("watermark=encode=1#sig_file=%1").arg(EscapeChainValue(path)));
  EXPECT_NE(message.find("bad.sig"), std::string::npos) << message;
  EXPECT_NE(message.find("line 3"), std::string::npos) << message;
}

TEST_F(FilterChainTest, FlipsAndNegateAreExact) {
  // Three copies of the coloured pattern. Each case runs on av_frame_clone references of these
  // frames, so each run gets frames of its own.
  std::vector<TFramePtr> clip = Clip(3, Pattern);
  struct TCase {
    const char *Filters;
    std::function<TRgb(int, int)> Expected;
  };
  const TCase cases[] = {
      {"vflip", [](int x, int y) { return Pattern(x, H - 1 - y); }},
      {"hflip", [](int x, int y) { return Pattern(W - 1 - x, y); }},
      {"negate",
       [](int x, int y) {
         const TRgb c = Pattern(x, y);
         return TRgb{255 - c.R, 255 - c.G, 255 - c.B};
       }},
      {"vflip,hflip", [](int x, int y) { return Pattern(W - 1 - x, H - 1 - y); }},
  };
  for (const TCase &c : cases) {
    std::vector<TFramePtr> inputs;
    for (const TFramePtr &frame : clip)
      inputs.push_back(TFramePtr(AV.av_frame_clone(frame.get())));
    const std::vector<TFramePtr> out = Run(QString::fromUtf8(c.Filters), std::move(inputs));
    ASSERT_EQ(out.size(), clip.size()) << c.Filters;
    int wrong = 0;
    for (const TFramePtr &frame : out)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const TRgb got = At(frame.get(), x, y), want = c.Expected(x, y);
          // Counts exact mismatches with no tolerance, because flips and negate only move or
          // invert bytes.
          wrong += got.R != want.R || got.G != want.G || got.B != want.B;
        }
    EXPECT_EQ(wrong, 0) << c.Filters;
  }
}

TEST_F(FilterChainTest, DrawBoxFillsTheBoxInTheNamedColour) {
  // drawbox=8:10:20:16 covers x from 8 to 27 and y from 10 to 25. Columns 7 and 28 and rows 9 and
  // 26 are the first pixels just outside it.
  const std::vector<TFramePtr> out = Run(QStringLiteral("drawbox=8:10:20:16:Red"), Clip(1, Black));
  ASSERT_EQ(out.size(), 1u);
  const AVFrame *frame = out[0].get();
  EXPECT_TRUE(Near(At(frame, 18, 18), {255, 0, 0})); // inside, far from the edge
  EXPECT_TRUE(Near(At(frame, 8, 10), {255, 0, 0}));  // corner
  EXPECT_TRUE(Near(At(frame, 7, 18), {0, 0, 0}) && Near(At(frame, 28, 18), {0, 0, 0}));
  EXPECT_TRUE(Near(At(frame, 18, 9), {0, 0, 0}) && Near(At(frame, 18, 26), {0, 0, 0}));
  const std::vector<TFramePtr> green = Run(QStringLiteral("drawbox=0:0:8:8:Green"), Clip(1, Black));
  // The named colour Green is expected as 0,128,0, not 0,255,0.
  EXPECT_TRUE(Near(At(green[0].get(), 4, 4), {0, 128, 0}));
}

TEST_F(FilterChainTest, RotateFitsTheRotatedPicture) {
  struct TCase {
    const char *Filters;
    int Width, Height;
  };
  // Quarter turns in either direction swap width and height, and 0 and 180 keep them.
  const TCase cases[] = {{"rotate=90", H, W},
                         {"rotate=270", H, W},
                         {"rotate=180", W, H},
                         {"rotate=0", W, H},
                         {"rotate=-90", H, W}};
  for (const TCase &c : cases) {
    TFilterChain chain;
    chain.Configure(Rgb(), QString::fromUtf8(c.Filters));
    EXPECT_EQ(chain.Output().Width, c.Width) << c.Filters;
    EXPECT_EQ(chain.Output().Height, c.Height) << c.Filters;
  }
  // 90 degrees clockwise: the top-left corner goes to the top right.
  std::vector<TFramePtr> in;
  // A white 4x4 square in the top-left corner. After rotate=90 the picture is H=48 wide, and the
  // square must appear near x=46, y=1.
  in.push_back(Picture(0, [](int x, int y) { return x < 4 && y < 4 ? TRgb{255, 255, 255} : TRgb{0, 0, 0}; }));
  const std::vector<TFramePtr> out = Run(QStringLiteral("rotate=90"), std::move(in));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->width, H);
  EXPECT_TRUE(Near(At(out[0].get(), H - 2, 1), {255, 255, 255}));
  EXPECT_TRUE(Near(At(out[0].get(), 1, 1), {0, 0, 0}));
  // Any other angle: a larger picture whose uncovered corners are black.
  TFilterChain chain;
  // Any other angle enlarges the frame so the whole turned picture fits. For a white picture, the
  // corner at 0,0 is then uncovered and black, while the centre stays white.
  chain.Configure(Rgb(), QStringLiteral("rotate=45"));
  EXPECT_GT(chain.Output().Width, W);
  EXPECT_GT(chain.Output().Height, H);
  std::vector<TFramePtr> white;
  white.push_back(Picture(0, [](int, int) { return TRgb{255, 255, 255}; }));
  const std::vector<TFramePtr> turned = Run(QStringLiteral("rotate=45"), std::move(white));
  EXPECT_TRUE(Near(At(turned[0].get(), 0, 0), {0, 0, 0}));
  EXPECT_TRUE(Near(At(turned[0].get(), turned[0]->width / 2, turned[0]->height / 2), {255, 255, 255}));
}

TEST_F(FilterChainTest, LogoStaysOnEveryFrameAtAnyPositionOfTheList) {
  // The 8x8 logo sits at 10,20 with its left four columns transparent. So x=16,y=24 falls in the
  // opaque red half (x 14 to 17), x=11 falls in the transparent half (x 10 to 13), and 30,40 lies
  // outside the logo.
  const QString logo = QStringLiteral("movie=0:png:%1 [wm];[in][wm] overlay=10:20:1 [out]")
                           .arg(EscapeChainValue(Dir + "/logo.png"));
  struct TCase {
    QString Filters;
    TRgb Background;
  };
  // negate before the logo turns the black background white, while the logo stays red. The flips
  // after the logo cancel, leaving it where it was drawn.
  const TCase cases[] = {
      {logo, {0, 0, 0}},
      {QStringLiteral("negate,") + logo, {255, 255, 255}},
      {QStringLiteral("vflip,") + logo + QStringLiteral(",hflip,hflip"), {0, 0, 0}},
  };
  for (const TCase &c : cases) {
    const std::vector<TFramePtr> out = Run(c.Filters, Clip(30, Black));
    ASSERT_EQ(out.size(), 30u) << c.Filters.toStdString();
    // Both the first and the 30th picture are checked, so a logo that appears only on the first
    // picture fails.
    for (const AVFrame *frame : {out.front().get(), out.back().get()}) {
      EXPECT_TRUE(Near(At(frame, 16, 24), {255, 0, 0})) << c.Filters.toStdString();  // opaque half
      EXPECT_TRUE(Near(At(frame, 11, 24), c.Background)) << c.Filters.toStdString(); // transparent half
      EXPECT_TRUE(Near(At(frame, 30, 40), c.Background)) << c.Filters.toStdString();
    }
  }
}

TEST_F(FilterChainTest, OverlayTextChangesPixelsOnlyAtItsPlace) {
  // A bare font name and an absolute font path must both draw the text.
  for (const QString &font :
       {QStringLiteral("arial.ttf"),
        QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf")}) {
    // Two lines of "XX" at 20,8 in size 12. The changed box must start at or after 20,8, end
    // within 30 pixels to the right, and reach at least row 22, so the second line was drawn, but
    // no further than row 42.
    const QString filters = QStringLiteral("drawtext=fontfile=\\'%1\\'#text='XX\\nXX'#x=20#y=8#fontsize=12#"
                                           "fgcolor=0xFFFF00FF#bgcolor=0x0000FF00")
                                .arg(EscapeChainValue(font));
    const std::vector<TFramePtr> base = Clip(1, Black);
    const std::vector<TFramePtr> out = Run(filters, Clip(1, Black));
    ASSERT_EQ(out.size(), 1u);
    const TBox box = Changed(base[0].get(), out[0].get());
    ASSERT_FALSE(box.Empty()) << font.toStdString();
    EXPECT_GE(box.X0, 20);
    EXPECT_GE(box.Y0, 8);
    EXPECT_LE(box.X1, 20 + 30);
    EXPECT_GE(box.Y1, 8 + 14) << "two lines";
    EXPECT_LE(box.Y1, 8 + 34);
  }
  // An opaque background draws a box behind the text.
  const std::vector<TFramePtr> boxed = Run(
      QStringLiteral(
          "drawtext=fontfile=arial.ttf#text='X'#x=20#y=8#fontsize=12#fgcolor=0xFFFF00FF#bgcolor=0x0000FFFF"),
      Clip(1, Black));
  // With this bgcolor a box is drawn behind the text. Its top-left changed pixel must be exactly
  // 20,8, and its colour must be mostly blue.
  const TBox box = Changed(Clip(1, Black)[0].get(), boxed[0].get());
  ASSERT_FALSE(box.Empty());
  const TRgb corner = At(boxed[0].get(), box.X0, box.Y0);
  EXPECT_EQ(box.X0, 20);
  EXPECT_EQ(box.Y0, 8);
  EXPECT_TRUE(corner.B > 180 && corner.R < 80 && corner.G < 80)
      << corner.R << "," << corner.G << "," << corner.B;
}

TEST_F(FilterChainTest, EmptyTextDrawsWhatTheWatermarkStageSupplies) {
  const QString draw = QStringLiteral(
      "drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00");
  // Two black pictures, each given the same text under WatermarkTextMetadataKey, or no text at all
  // when text is null.
  auto withText = [](const char *text) {
    std::vector<TFramePtr> frames = Clip(2, Black);
    if (text)
      for (TFramePtr &frame : frames)
        AV.av_dict_set(&frame->metadata, WatermarkTextMetadataKey, text, 0);
    return frames;
  };
  const std::vector<TFramePtr> base = Clip(1, Black);
  // Text supplied for the frame: drawn at 10,10.
  std::vector<TFramePtr> out = Run(draw, withText("SIG"));
  TBox box = Changed(base[0].get(), out[0].get());
  ASSERT_FALSE(box.Empty());
  EXPECT_GE(box.X0, 10);
  EXPECT_GE(box.Y0, 10);
  // Nothing supplied: nothing drawn.
  out = Run(draw, withText(nullptr));
  // The second of the two pictures is checked, so an empty result cannot come from the first
  // picture alone.
  EXPECT_TRUE(Changed(base[0].get(), out[1].get()).Empty());
  // The detecting stage finds no signature in a plain picture, so a stale text
  // on the frame is not drawn either.
  const QString pair = QStringLiteral("watermark=encode=0#correlation=70#sig_file=\\'%1\\',")
                           .arg(EscapeChainValue(Dir + "/a.sig")) +
                       draw;
  out = Run(pair, withText("STALE"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(Changed(base[0].get(), out[0].get()).Empty());
}

TEST_F(FilterChainTest, DetectedTextFollowsThePlacementOfAnEditedCopy) {
  // One run, the placement changing from picture to picture: each is drawn
  // where its own placement puts the text (offset 10, 10 in the marked
  // picture, never nearer the frame's edge than that).
  const QString draw = QStringLiteral(
      "drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20#fgcolor=0xFFFF00FF#bgcolor=0x0000FF00");
  // The worked numbers for the bars case are 0.1*160 + 0.8*10 = 24 across and 0.25*120 + 0.5*10 =
  // 35 down. The mirrored case ends at 0.9*160 - 0.8*10 = 136, which is w - 24.
  const int w = 160, h = 120;
  const struct {
    const char *Placement; // nullptr: none published
    int X, Y;              // where the text box starts
    bool RightAligned;     // X is where it ends
  } cases[] = {
      {nullptr, 10, 10, false},
      {"0.1 0.9 0.25 0.75 0", 24, 35, false}, // inside bars: 0.1 W + 0.8 * 10, 0.25 H + 0.5 * 10
      {"-0.1 1.1 -0.1 1.1 0", 10, 10, false}, // cropped: the corner is gone, the margin stays
      {"0 1 0 1 1", w - 10, 10, true},        // mirrored: top right
      {"0.1 0.9 0 1 1", w - 24, 10, true},    // mirrored inside bars
      {"nonsense", 10, 10, false},
  };
  std::vector<TFramePtr> frames;
  // Picture i gets pts i and the placement of case i, and all of them go through one Run, so each
  // picture must be placed by its own metadata rather than by that of an earlier picture.
  for (size_t i = 0; i < std::size(cases); ++i) {
    frames.push_back(Picture(static_cast<int64_t>(i), Black, w, h));
    AV.av_dict_set(&frames.back()->metadata, WatermarkTextMetadataKey, "SIG", 0);
    if (cases[i].Placement)
      AV.av_dict_set(&frames.back()->metadata, WatermarkPlacementMetadataKey, cases[i].Placement, 0);
  }
  const std::vector<TFramePtr> out = Run(draw, std::move(frames), Rgb(w, h));
  ASSERT_EQ(out.size(), std::size(cases));
  const TFramePtr base = Picture(0, Black, w, h);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    const TBox box = Changed(base.get(), out[i].get());
    const char *name = c.Placement ? c.Placement : "(none)";
    ASSERT_FALSE(box.Empty()) << name;
    // Horizontal positions may be up to 4 pixels inward and vertical ones up to 8 pixels below the
    // expected point.
    if (c.RightAligned) {
      EXPECT_LE(box.X1, c.X) << name;
      EXPECT_GE(box.X1, c.X - 4) << name;
    } else {
      EXPECT_GE(box.X0, c.X) << name;
      EXPECT_LE(box.X0, c.X + 4) << name;
    }
    EXPECT_GE(box.Y0, c.Y) << name;
    EXPECT_LE(box.Y0, c.Y + 8) << name;
  }
}

TEST_F(FilterChainTest, TextIsDrawnInsideTheBarsOfAMirroredCopy) {
  // A marked picture, mirrored and letterboxed into a taller frame: the
  // detection finds it and the text lands at its top right corner, below
  // the bar, instead of on the bar at the frame's top left.
  TFilterChain mark;
  // The embedding chain marks one textured picture, and that marked picture is the source every
  // edited copy is made from.
  mark.Configure(Yuv(), Embedding());
  mark.PushFrame(TexturedYuv().get());
  TFramePtr marked = MakeFrame();
  ASSERT_EQ(mark.PullFrame(marked.get()), 0);
  constexpr int kBar = 12, kTall = H + 2 * kBar;
  // The edited picture is 72 rows tall, with a bar of 12 luma rows (6 chroma rows) above and
  // below. Each row in between copies marked row y - bar, mirrored left to right through
  // (W>>shift) - 1 - x. Bar rows are luma 16 and chroma 128.
  auto edited = [&](int64_t pts) {
    TFramePtr frame = NewPicture(AV_PIX_FMT_YUV420P, W, kTall, pts);
    for (int p = 0; p < 3; ++p) {
      const int shift = p ? 1 : 0, bar = kBar >> shift;
      for (int y = 0; y < kTall >> shift; ++y)
        for (int x = 0; x < W >> shift; ++x) {
          const int from = y - bar;
          frame->data[p][y * frame->linesize[p] + x] =
              from < 0 || from >= H >> shift
                  ? uint8_t(p ? 128 : 16)
                  : marked->data[p][from * marked->linesize[p] + ((W >> shift) - 1 - x)];
        }
    }
    return frame;
  };
  std::vector<TFramePtr> frames;
  for (int i = 0; i < 24; ++i)
    frames.push_back(edited(i));
  TPictureParams input = Yuv();
  input.Height = kTall;
  const QString chain =
      QStringLiteral("watermark=encode=0#correlation=70#sig_file=\\'%1\\',drawtext=fontfile="
                     "arial.ttf# text='# x=4# y=4# fontsize=12#fgcolor=0xFFFF00FF#bgcolor="
                     "0x0000FF00")
          .arg(EscapeChainValue(Dir + "/a.sig"));
  const std::vector<TFramePtr> out = Run(chain, std::move(frames), input);
  ASSERT_EQ(out.size(), 24u);
  // Yellow only where the text is: the picture itself is grey.
  TBox text;
  const AVFrame *last = out.back().get();
  for (int y = 0; y < kTall; ++y)
    for (int x = 0; x < W; ++x)
      if (const TRgb c = At(last, x, y); c.R > 150 && c.G > 150 && c.B < 90) {
        text.X0 = std::min(text.X0, x), text.Y0 = std::min(text.Y0, y);
        text.X1 = std::max(text.X1, x), text.Y1 = std::max(text.Y1, y);
      }
  ASSERT_FALSE(text.Empty()) << "the signature was not drawn";
  // The text must start below the 12-row bar and end at least 4 pixels from the right edge. A text
  // drawn at the left as if the copy were not mirrored fails the X0 check.
  EXPECT_GE(text.Y0, kBar + 2); // 4 lines of the marked picture, scaled
  EXPECT_LE(text.X1, W - 4);
  EXPECT_GT(text.X0, W / 2) << "drawn at the left, as if not mirrored";
}

TEST_F(FilterChainTest, TextStepTouchesOnlyPicturesWithSomethingToDraw) {
  TFilterChain chain;
  chain.Configure(Yuv(), QStringLiteral("drawtext=fontfile=arial.ttf# text='# x=10# y=10# fontsize=20#"
                                        "fgcolor=0xFFFF00FF#bgcolor=0x0000FF00"));
  // The luma of an unmarked textured picture, to compare outputs against. TexturedYuv always
  // builds the same pixels.
  const QByteArray plain = Luma(TexturedYuv().get());
  // Kept by the caller; only the second carries a text. The others come out
  // as they went in (the same buffers), and in their order.
  std::vector<TFramePtr> kept;
  for (int i = 0; i < 3; ++i) {
    kept.push_back(TexturedYuv());
    kept.back()->pts = i;
    if (i == 1)
      AV.av_dict_set(&kept.back()->metadata, WatermarkTextMetadataKey, "SIG", 0);
    chain.PushFrame(kept.back().get());
  }
  for (int i = 0; i < 3; ++i) {
    TFramePtr out = MakeFrame();
    ASSERT_EQ(chain.PullFrame(out.get()), 0) << i;
    EXPECT_EQ(out->pts, i);
    // Pictures without text come out in the caller's own luma buffer. Picture 1 is drawn on a
    // separate buffer, so the caller's picture keeps its pixels, as the next check confirms.
    EXPECT_EQ(out->data[0] == kept[size_t(i)]->data[0], i != 1) << i;
    EXPECT_EQ(Luma(out.get()) == plain, i != 1) << i;
    EXPECT_EQ(Luma(kept[size_t(i)].get()), plain) << "the caller's picture stays as it was " << i;
  }
  // A picture handed over that no one else holds is drawn on in place.
  TFramePtr given = TexturedYuv();
  AV.av_dict_set(&given->metadata, WatermarkTextMetadataKey, "SIG", 0);
  const uint8_t *plane = given->data[0];
  // With a frame given over through TakeFrame, the text is drawn into the given buffer itself, so
  // the output's luma pointer equals the one saved before the handover.
  chain.TakeFrame(given.get());
  TFramePtr out = MakeFrame();
  ASSERT_EQ(chain.PullFrame(out.get()), 0);
  EXPECT_EQ(out->data[0], plane);
  EXPECT_NE(Luma(out.get()), plain);
  chain.PushEnd();
  // out still holds the last picture, so it is unreferenced before being pulled into again, and
  // the chain must then report EOF.
  AV.av_frame_unref(out.get());
  EXPECT_EQ(chain.PullFrame(out.get()), AVERROR_EOF);
}

TEST_F(FilterChainTest, WatermarkEmbeddingKeepsSizeAndFormat) {
  TFilterChain chain;
  chain.Configure(Yuv(), Embedding());
  EXPECT_EQ(chain.Output().Width, W);
  EXPECT_EQ(chain.Output().Height, H);
  EXPECT_EQ(chain.Output().Format, AV_PIX_FMT_YUV420P);
}

TEST_F(FilterChainTest, DetectionHandsOnTheSignatureFilesTextWithItsScore) {
  // The picture carries one byte per character, so the blind decoding of a
  // text beyond Latin-1 reads '?' where the file has a Japanese character;
  // what is drawn is the file's own text, as soon as the score is there.
  const QString sig = Dir + QStringLiteral("/zoe.sig");
  // The text is "Zoë" followed by a Japanese character, written as UTF-8.
  WriteFile(sig, QStringLiteral("FR2SG\r\n40\r\n0.15\r\n0.5\r\n777\r\nZoë \u65E5\r\n").toUtf8());
  TFilterChain chain;
  chain.Configure(
      Yuv(),
      Embedding(sig) +
          QStringLiteral(",watermark=encode=0#correlation=70#sig_file=\\'%1\\'").arg(EscapeChainValue(sig)));
  chain.PushFrame(TexturedYuv().get());
  TFramePtr out = MakeFrame();
  ASSERT_EQ(chain.PullFrame(out.get()), 0);
  auto metadata = [&](const char *key) {
    const AVDictionaryEntry *entry = AV.av_dict_get(out->metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QStringLiteral("(none)");
  };
  EXPECT_GE(metadata(WatermarkCorrelationMetadataKey).toDouble(), 70.0);
  EXPECT_EQ(metadata(WatermarkTextMetadataKey), QStringLiteral("Zoë \u65E5"));
  // The decoded text keeps ë, which fits in Latin-1, and reads '?' for the Japanese character,
  // while the text handed on is the file's own.
  EXPECT_EQ(metadata(WatermarkDecodedMetadataKey), QStringLiteral("Zoë ?"));
}

TEST_F(FilterChainTest, DetectionReadsEverySecondPictureOf1080pVideoAndEveryPictureCarriesItsFindings) {
  const QString sig = Dir + QStringLiteral("/a.sig");
  // The node is built directly rather than parsed, so TWatermarkStage is tested apart from the
  // chain text.
  const TFilterNode node{
      QStringLiteral("watermark"),
      TFilterKind::Watermark,
      {{QStringLiteral("encode"), QStringLiteral("0")}, {QStringLiteral("sig_file"), sig}}};
  struct TCase {
    int Width, Height;
    AVRational Rate;
    // At 1920x1080 and 1600x900, at 25 and 30000/1001 per second, only 4 of 8 pictures are read.
    // At 1280x720, with an unknown rate (0/1) or at 15 per second, all 8 are read.
    int Read; // of 8 pictures
  } cases[] = {
      {1920, 1080, {25, 1}, 4}, {1600, 900, {30000, 1001}, 4}, {1280, 720, {25, 1}, 8},
      {1920, 1080, {0, 1}, 8},  {1920, 1080, {15, 1}, 8},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " at " << c.Rate.num << "/"
                                    << c.Rate.den);
    TWatermarkStage stage(node);
    TPictureParams params = Yuv();
    params.Width = c.Width;
    params.Height = c.Height;
    params.FrameRate = c.Rate;
    stage.Configure(params);
    TWatermarkEmbedder embedder(ReadSigFile(sig));
    for (int i = 0; i < 8; ++i) {
      // The luma shifts by i from picture to picture, so no two of the eight pictures are the
      // same.
      TFramePtr frame = NewPicture(AV_PIX_FMT_YUV420P, c.Width, c.Height, i);
      for (int y = 0; y < c.Height; ++y)
        for (int x = 0; x < c.Width; ++x)
          frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(40 + (x * 7 + y * 13 + i) % 150);
      ASSERT_TRUE(embedder.Embed(frame->data[0], frame->linesize[0], c.Width, c.Height, false, i));
      // A text an earlier stage left is never passed on as found here.
      AV.av_dict_set(&frame->metadata, WatermarkTextMetadataKey, "stale", 0);
      // Every picture, read or skipped, must come out with text "A" and a score of at least 70,
      // replacing the stale text.
      stage.ProcessFrame(frame.get());
      const AVDictionaryEntry *text = AV.av_dict_get(frame->metadata, WatermarkTextMetadataKey, nullptr, 0);
      const AVDictionaryEntry *score =
          AV.av_dict_get(frame->metadata, WatermarkCorrelationMetadataKey, nullptr, 0);
      ASSERT_TRUE(text && score) << "picture " << i;
      EXPECT_STREQ(text->value, "A") << "picture " << i;
      EXPECT_GE(QByteArray(score->value).toDouble(), 70.0) << "picture " << i;
    }
    EXPECT_EQ(stage.PicturesRead(), c.Read);
  }
}

TEST_F(FilterChainTest, WatermarkEmbeddingCopiesOnlyTheLumaItWrites) {
  TFilterChain chain;
  chain.Configure(Yuv(), Embedding());
  // Both buffer layouts from TexturedYuv must behave the same.
  for (const bool bufferPerPlane : {false, true}) {
    // The caller keeps its picture: luma is copied and marked, the caller's
    // luma is untouched, chroma is passed on without a copy.
    TFramePtr kept = TexturedYuv(bufferPerPlane);
    const QByteArray before = Luma(kept.get());
    chain.PushFrame(kept.get());
    TFramePtr out = MakeFrame();
    ASSERT_EQ(chain.PullFrame(out.get()), 0);
    EXPECT_EQ(Luma(kept.get()), before) << bufferPerPlane;
    EXPECT_NE(Luma(out.get()), before) << "the mark is written " << bufferPerPlane;
    // The chroma pointers match the caller's, so chroma is passed on by reference, not copied.
    EXPECT_EQ(out->data[1], kept->data[1]) << bufferPerPlane;
    EXPECT_EQ(out->data[2], kept->data[2]) << bufferPerPlane;
    // The output luma buffer must be writable, that is, held by no one else, because the mark was
    // written into a copy.
    EXPECT_TRUE(AV.av_buffer_is_writable(AV.av_frame_get_plane_buffer(out.get(), 0))) << bufferPerPlane;
    // A picture handed over that no one else holds is marked in place.
    TFramePtr given = TexturedYuv(bufferPerPlane);
    const uint8_t *plane = given->data[0];
    chain.TakeFrame(given.get());
    // TakeFrame leaves the given frame empty, with data[0] null. Its luma pointer was saved before
    // the call for the check below.
    EXPECT_EQ(given->data[0], nullptr);
    // out still holds the previous picture, so it is unreferenced before it is pulled into again.
    AV.av_frame_unref(out.get());
    ASSERT_EQ(chain.PullFrame(out.get()), 0);
    EXPECT_EQ(out->data[0], plane) << bufferPerPlane;
    EXPECT_NE(Luma(out.get()), before) << bufferPerPlane;
  }
}

TEST_F(FilterChainTest, SubtitlesBurnOnlyWhereAndWhenExpected) {
  const QString font = QStringLiteral("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  const QString ass = Dir + QStringLiteral("/a.ass");
  // An ASS script with PlayResX/PlayResY of 320x240, Alignment 2 (bottom centre), and one HELLO
  // line from 0 to 1 s, matching the SubRip cue.
  WriteFile(ass, "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
                 "Format: Name, Fontname, Fontsize, PrimaryColour, Alignment, MarginV\n"
                 "Style: Default,Arial,24,&H00FFFFFF,2,2\n\n[Events]\n"
                 "Format: Layer, Start, End, Style, Text\nDialogue: 0,0:00:00.00,0:00:01.00,Default,HELLO\n");
  // Plain-text subtitles: SubRip text under a .txt name.
  QFile::copy(Dir + QStringLiteral("/a.srt"), Dir + QStringLiteral("/a.txt"));
  for (const QString &file : {Dir + QStringLiteral("/a.srt"), ass, Dir + QStringLiteral("/a.txt")}) {
    const QString filters = QStringLiteral("ass=filename$%1#font$%2#color$0xFFFF0000")
                                .arg(EscapeChainValue(file), EscapeChainValue(font));
    // Pictures at 0.4 s (subtitle shown) and 2 s (none).
    constexpr int Sw = 320, Sh = 240;
    std::vector<TFramePtr> in;
    // At the 1/25 time base, pts 10 is 0.4 s, inside the cue, and pts 50 is 2 s, after it ends at
    // 1 s.
    in.push_back(Picture(10, Black, Sw, Sh));
    in.push_back(Picture(50, Black, Sw, Sh));
    const std::vector<TFramePtr> out = Run(filters, std::move(in), Rgb(Sw, Sh));
    ASSERT_EQ(out.size(), 2u) << file.toStdString();
    std::vector<TFramePtr> base;
    base.push_back(Picture(0, Black, Sw, Sh));
    const TBox shown = Changed(base[0].get(), out[0].get());
    ASSERT_FALSE(shown.Empty()) << file.toStdString();
    // The subtitle must start in the lower half of the 240-row picture, and nothing may change in
    // the picture at 2 s.
    EXPECT_GE(shown.Y0, Sh / 2) << "bottom of the picture: " << file.toStdString();
    EXPECT_TRUE(Changed(base[0].get(), out[1].get()).Empty()) << file.toStdString();
    // The requested colour (yellow) is used.
    bool yellow = false;
    for (int y = shown.Y0; y <= shown.Y1; ++y)
      for (int x = shown.X0; x <= shown.X1; ++x)
        yellow = yellow || Near(At(out[0].get(), x, y), {255, 255, 0}, 30);
    EXPECT_TRUE(yellow) << file.toStdString();
  }
}

TEST_F(FilterChainTest, OutputSizeScalesFirstAndIsReported) {
  TPictureParams yuv = Rgb(320, 240);
  yuv.Format = AV_PIX_FMT_YUV420P;
  TFilterChain chain;
  // The size 160x100 is applied before the rotation, so rotate=90 turns it into 100 wide by 160
  // tall.
  chain.Configure(yuv, QStringLiteral("rotate=90"), 160, 100, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(chain.Output().Width, 100);
  EXPECT_EQ(chain.Output().Height, 160);
  // Configuring the same chain again replaces the earlier setup, including the output format.
  chain.Configure(yuv, QString(), 320, 240, AV_PIX_FMT_RGB24);
  EXPECT_EQ(chain.Output().Width, 320);
  EXPECT_EQ(chain.Output().Format, AV_PIX_FMT_RGB24);
  // A frame really comes out at the new size, with its timestamp.
  TFramePtr frame = MakeFrame();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = 320;
  frame->height = 240;
  frame->pts = 7;
  // The pixel contents are left undefined, since only the size and the timestamp of the output are
  // checked.
  ASSERT_EQ(AV.av_frame_get_buffer(frame.get(), 0), 0);
  chain.Configure(yuv, QStringLiteral("hflip"), 160, 120);
  chain.PushFrame(frame.get());
  TFramePtr out = MakeFrame();
  ASSERT_EQ(chain.PullFrame(out.get()), 0);
  EXPECT_EQ(out->width, 160);
  EXPECT_EQ(out->height, 120);
  EXPECT_EQ(out->pts, 7);
}

// A native stage between two libavfilter graphs: every picture comes through,
// in order, with its content and timestamp, also those held back until the end.
TEST_F(FilterChainTest, NativeStageBetweenGraphsLosesNothing) {
  TPictureParams yuv = Rgb();
  yuv.Format = AV_PIX_FMT_YUV420P;
  TFilterChain chain;
  // The two vflips cancel each other, so apart from the faint luma mark the output must equal the
  // input. The native watermark stages sit between libavfilter graphs.
  chain.Configure(
      yuv,
      QStringLiteral("vflip,watermark=encode=1#sig_file=\\'%1\\',vflip,watermark=encode=0#sig_file=%1")
          .arg(EscapeChainValue(Dir + "/a.sig")),
      0, 0, AV_PIX_FMT_YUV420P);
  std::vector<TFramePtr> inputs;
  for (int i = 0; i < 5; ++i) {
    TFramePtr frame = MakeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = W;
    frame->height = H;
    frame->pts = 100 + i;
    ASSERT_EQ(AV.av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < (plane ? H / 2 : H); ++y)
        for (int x = 0; x < (plane ? W / 2 : W); ++x)
          frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(x * 3 + y * 7 + i * 11 + plane * 50);
    inputs.push_back(std::move(frame));
  }
  std::vector<TFramePtr> outputs;
  for (const TFramePtr &frame : inputs) {
    chain.PushFrame(frame.get());
    // Each push is followed by pulling until PullFrame returns something other than 0. Pictures
    // still held are collected after PushEnd, and the count must equal the five pushed.
    for (TFramePtr out = MakeFrame(); chain.PullFrame(out.get()) == 0; out = MakeFrame())
      outputs.push_back(std::move(out));
  }
  chain.PushEnd();
  for (TFramePtr out = MakeFrame(); chain.PullFrame(out.get()) == 0; out = MakeFrame())
    outputs.push_back(std::move(out));
  ASSERT_EQ(outputs.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(outputs[i]->pts, inputs[i]->pts);
    // The embedding stage adds a faint mark to luma only; chroma is untouched.
    int wrong = 0;
    for (int plane = 0; plane < 3; ++plane)
      for (int y = 0; y < (plane ? H / 2 : H); ++y)
        for (int x = 0; x < (plane ? W / 2 : W); ++x) {
          const int diff = outputs[i]->data[plane][y * outputs[i]->linesize[plane] + x] -
                           inputs[i]->data[plane][y * inputs[i]->linesize[plane] + x];
          // Luma may differ by up to 12 because of the mark, while chroma must be byte-identical.
          wrong += plane ? diff != 0 : std::abs(diff) > 12;
        }
    EXPECT_EQ(wrong, 0) << "picture " << i;
  }
  TFramePtr out = MakeFrame();
  // Once everything is drained after PushEnd, the chain must report EOF.
  EXPECT_EQ(chain.PullFrame(out.get()), AVERROR_EOF);
}
