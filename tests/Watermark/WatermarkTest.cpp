// The watermark on synthetic luma planes: round trips, keys that must not
// match, payload lengths, picture sizes, shading and edges, a half-size copy.
#include "Watermark.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct TPlane {
  int Width = 0, Height = 0, Linesize = 0;
  std::vector<uint8_t> Data;
  uint8_t *Row(int y) { return Data.data() + static_cast<size_t>(y) * Linesize; }
  uint8_t At(int x, int y) const { return Data[static_cast<size_t>(y) * Linesize + x]; }
};

// A moving picture with smooth shading, fine texture, a moving bright bar and
// sensor noise; linesize padded past the width like decoder output.
TPlane MakeFrame(int width, int height, int frame) {
  TPlane p{width, height, (width + 31) / 32 * 32 + 32, {}};
  p.Data.assign(static_cast<size_t>(p.Linesize) * height, 0xEE);
  std::mt19937 noise(7919u + static_cast<uint32_t>(frame));
  std::normal_distribution<float> n(0.0f, 2.0f);
  const float shift = frame * 3.0f;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
      float value = 50 + 120 * u * v + 6 * std::sin((x + shift) * 0.9f) * std::cos(y * 0.7f);
      if (std::fabs(x - std::fmod(shift * 2, static_cast<float>(width))) < width / 20.0f)
        value += 40;
      value += n(noise);
      p.Row(y)[x] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
  return p;
}

// Area-averaging downscale to half size.
TPlane HalfSize(const TPlane &in) {
  TPlane out{in.Width / 2, in.Height / 2, in.Width / 2, {}};
  out.Data.resize(static_cast<size_t>(out.Width) * out.Height);
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x)
      out.Row(y)[x] = static_cast<uint8_t>((in.At(2 * x, 2 * y) + in.At(2 * x + 1, 2 * y) +
                                            in.At(2 * x, 2 * y + 1) + in.At(2 * x + 1, 2 * y + 1) + 2) /
                                           4);
  return out;
}

// An edited copy, as a re-upload makes it: the picture `in` shown in a
// width x height frame with its edges at the given fractions of the frame
// (outside 0..1 where cut off, inside where black bars surround it),
// optionally mirrored left to right; bilinear resampling.
TPlane Place(const TPlane &in, int width, int height, double left, double right, double top, double bottom,
             bool mirrored = false) {
  TPlane out{width, height, width, {}};
  out.Data.assign(static_cast<size_t>(width) * height, 16);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double u = ((x + 0.5) / width - left) / (right - left);
      const double v = ((y + 0.5) / height - top) / (bottom - top);
      if (u < 0 || u >= 1 || v < 0 || v >= 1)
        continue;
      if (mirrored)
        u = 1 - u;
      const double sx = std::clamp(u * in.Width - 0.5, 0.0, in.Width - 1.0);
      const double sy = std::clamp(v * in.Height - 0.5, 0.0, in.Height - 1.0);
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      const int x1 = std::min(x0 + 1, in.Width - 1), y1 = std::min(y0 + 1, in.Height - 1);
      const double fx = sx - x0, fy = sy - y0;
      const double value = (1 - fy) * ((1 - fx) * in.At(x0, y0) + fx * in.At(x1, y0)) +
                           fy * ((1 - fx) * in.At(x0, y1) + fx * in.At(x1, y1));
      out.Row(y)[x] = static_cast<uint8_t>(std::lround(value));
    }
  return out;
}

TSignature MakeSignature(const QString &text, int32_t random = 123456789) {
  TSignature s;
  s.Text = text;
  s.BitCount = 8 * static_cast<int>(text.size());
  s.RandomNumber = random;
  return s;
}

struct TRun {
  TWatermarkResult Last;
  double MaxScore = -1;
};

// Embeds with one signature and detects with another over `frames` frames;
// `transform` may change the marked plane before detection.
template <typename F>
TRun RoundTrip(const TSignature &embedWith, const TSignature &detectWith, int width, int height, int frames,
               F transform, bool embed = true) {
  TWatermarkEmbedder embedder(embedWith);
  TWatermarkDetector detector(detectWith, 70, 25);
  TRun run;
  for (int i = 0; i < frames; ++i) {
    TPlane p = MakeFrame(width, height, i);
    if (embed) {
      EXPECT_TRUE(embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, i));
    }
    TPlane q = transform(p);
    run.Last = detector.Detect(q.Data.data(), q.Linesize, q.Width, q.Height, false, i);
    run.MaxScore = std::max(run.MaxScore, run.Last.Score);
  }
  return run;
}

const auto kAsIs = [](const TPlane &p) { return p; };

} // namespace

TEST(Watermark, RoundTripOnCleanFramesForShortAndLongestTexts) {
  // 1 and 125 characters, Latin-1 and a character outside it (stored as '?').
  const struct {
    QString Text, Expected;
  } cases[] = {
      {"A", "A"},
      {"Velarix (c) 2026", "Velarix (c) 2026"},
      {QString::fromUtf8("Zoë \u65E5"), QString::fromUtf8("Zoë ?")},
      {QString(125, QChar('x')).replace(60, 5, "HELLO"), QString(125, QChar('x')).replace(60, 5, "HELLO")}};
  for (const auto &c : cases) {
    const TSignature sig = MakeSignature(c.Text);
    const TRun run = RoundTrip(sig, sig, 320, 240, 12, kAsIs);
    EXPECT_TRUE(run.Last.Detected) << c.Text.toStdString() << " " << run.Last.Score;
    EXPECT_EQ(run.Last.Score, 100) << c.Text.toStdString();
    EXPECT_EQ(run.Last.Text, c.Expected);
  }
}

TEST(Watermark, OtherKeyOtherTextOrNoMarkStaysLow) {
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const TSignature otherRandom = MakeSignature("Velarix (c) 2026", 987654321);
  const TSignature oneCharOff = MakeSignature("Velarix (c) 2027");
  const struct {
    const char *Name;
    TSignature Detect;
    bool Embed;
  } cases[] = {
      {"other random number", otherRandom, true}, {"other text", oneCharOff, true}, {"unmarked", sig, false}};
  for (const auto &c : cases) {
    const TRun run = RoundTrip(sig, c.Detect, 320, 240, 30, kAsIs, c.Embed);
    EXPECT_LT(run.MaxScore, 20) << c.Name;
    EXPECT_FALSE(run.Last.Detected) << c.Name;
    EXPECT_TRUE(run.Last.Text.isEmpty()) << c.Name;
  }
}

TEST(Watermark, ScoreKeepsItsFalseAlarmPromiseForEveryPayloadLength) {
  // Without the mark a score S is reached with probability at most
  // 10^(-S/5), whatever the payload length: count how many of 150 keys per
  // length reach 5 and 10 (at most 10% and 1% allowed) on unmarked pictures.
  std::vector<TPlane> frames;
  for (int i = 0; i < 3; ++i)
    frames.push_back(MakeFrame(160, 120, i));
  for (const int length : {1, 16, 125}) {
    int reached5 = 0, reached10 = 0;
    const int keys = 150;
    for (int key = 0; key < keys; ++key) {
      TWatermarkDetector detector(MakeSignature(QString(length, QChar('k')), 1000 + 7919 * key), 20);
      TWatermarkResult r;
      for (int i = 0; i < 3; ++i)
        r = detector.Detect(frames[i].Data.data(), frames[i].Linesize, 160, 120, false, i);
      reached5 += r.Score >= 5 ? 1 : 0;
      reached10 += r.Score >= 10 ? 1 : 0;
    }
    EXPECT_LE(reached5, keys / 10) << length << " characters";
    EXPECT_LE(reached10, std::max(1, keys / 100)) << length << " characters";
  }
  // The scale: five times the number of nines, at most 100.
  const struct {
    double Nines, Score;
  } points[] = {{0, 0}, {4, 20}, {10, 50}, {14, 70}, {20, 100}, {60, 100}};
  for (const auto &p : points) {
    EXPECT_DOUBLE_EQ(WatermarkScore(p.Nines), p.Score) << p.Nines;
  }
  EXPECT_NEAR(WatermarkFalseAlarmBound(70), 1e-14, 1e-20);
}

TEST(Watermark, SurvivesHalfSizeAndOddSizes) {
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const TRun half = RoundTrip(sig, sig, 640, 480, 25, HalfSize);
  EXPECT_TRUE(half.Last.Detected) << half.Last.Score;
  EXPECT_EQ(half.Last.Text, sig.Text);

  for (const auto &[w, h] : {std::pair{333, 197}, std::pair{175, 143}, std::pair{721, 481}}) {
    const TRun run = RoundTrip(sig, sig, w, h, 10, kAsIs);
    EXPECT_TRUE(run.Last.Detected) << w << "x" << h << " " << run.Last.Score;
    EXPECT_EQ(run.Last.Text, sig.Text) << w << "x" << h;
  }
}

TEST(Watermark, SmoothShadingCostsNothingAndEdgesDoNotSpreadToTheirNeighbours) {
  // The mark is read against the shading the neighbouring cells show. A steep
  // ramp must read like a flat picture, and the sharp steps between wide bands
  // must not be taken for shading in the cells beside them. Large pictures are
  // read a few rows apart; there too, shading without a mark must read as none.
  // The scenes are drawn at 320x240 and stretched to the picture.
  const struct {
    const char *Name;
    float (*Luma)(int x, int y);
  } scenes[] = {
      {"flat", [](int, int) { return 128.0f; }},
      {"steep ramp", [](int x, int y) { return 30.0f + 0.35f * x + 0.25f * y; }},
      {"bands", [](int x, int y) { return ((x / 70) % 2 ? 170.0f : 70.0f) + 0.1f * y; }},
  };
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  for (const auto &[width, height] : {std::pair{320, 240}, std::pair{1920, 1080}})
    for (const auto &scene : scenes) {
      const std::string name = scene.Name + (" at " + std::to_string(width) + "x" + std::to_string(height));
      TWatermarkEmbedder embedder(sig);
      TWatermarkDetector detector(sig, 70, 25), unmarked(sig, 70, 25);
      TWatermarkResult r, plain;
      double squares = 0;
      const int frames = 5;
      for (int i = 0; i < frames; ++i) {
        std::mt19937 noise(31u + static_cast<uint32_t>(i));
        std::normal_distribution<float> n(0.0f, 1.0f);
        TPlane p{width, height, width, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
        for (int y = 0; y < p.Height; ++y)
          for (int x = 0; x < p.Width; ++x)
            p.Row(y)[x] = static_cast<uint8_t>(
                std::clamp(scene.Luma(x * 320 / width, y * 240 / height) + n(noise), 16.0f, 235.0f));
        TPlane before = p;
        ASSERT_TRUE(embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, i));
        for (size_t j = 0; j < before.Data.size(); ++j)
          squares += (p.Data[j] - before.Data[j]) * (p.Data[j] - before.Data[j]);
        r = detector.Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, i);
        plain = unmarked.Detect(before.Data.data(), before.Linesize, before.Width, before.Height, false, i);
      }
      EXPECT_GE(r.Correlation, 95) << name;
      EXPECT_EQ(r.Text, sig.Text) << name;
      EXPECT_LT(plain.Score, 20) << name;
      const double psnr = 10 * std::log10(255.0 * 255.0 * frames * width * height / squares);
      EXPECT_GE(psnr, 42) << name;
    }
}

TEST(Watermark, InterlacedFieldCarriesTheMark) {
  // One field of a marked frame is the picture at half height.
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const TRun run = RoundTrip(sig, sig, 720, 576, 12, [](const TPlane &p) {
    TPlane field{p.Width, p.Height / 2, p.Linesize * 2, p.Data};
    return field;
  });
  EXPECT_TRUE(run.Last.Detected) << run.Last.Score;
  EXPECT_EQ(run.Last.Text, sig.Text);
}

TEST(Watermark, TooSmallFrameIsLeftAloneAndAddsNothing) {
  const TSignature longSig = MakeSignature(QString(125, QChar('y')));
  ASSERT_FALSE(WatermarkFits(longSig, 120, 120)); // 14400 pixels < 16 per bit
  ASSERT_FALSE(WatermarkFits(MakeSignature("A"), 31, 100));
  ASSERT_TRUE(WatermarkFits(MakeSignature("A"), 32, 24));

  TPlane p = MakeFrame(120, 120, 0);
  const std::vector<uint8_t> before = p.Data;
  TWatermarkEmbedder embedder(longSig);
  EXPECT_FALSE(embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, 0));
  EXPECT_EQ(p.Data, before);

  TWatermarkDetector detector(longSig, 50);
  const TWatermarkResult r = detector.Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, 0);
  EXPECT_EQ(r.Frames, 0);
  EXPECT_FALSE(r.Detected);
  EXPECT_EQ(r.Score, 0);
}

TEST(Watermark, StaysInsideTheVideoRangeAndLeavesPaddingAlone) {
  const TSignature sig = MakeSignature("range");
  for (bool fullRange : {false, true}) {
    TPlane p{200, 120, 256, std::vector<uint8_t>(256 * 120)};
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Linesize; ++x) {
        p.Row(y)[x] = x >= p.Width ? 0x5A : (x < 100 ? (fullRange ? 0 : 16) : (fullRange ? 255 : 235));
      }
    TWatermarkEmbedder embedder(sig);
    ASSERT_TRUE(embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, fullRange, 0));
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Linesize; ++x) {
        const int v = p.Row(y)[x];
        if (x >= p.Width) {
          ASSERT_EQ(v, 0x5A);
        } else if (!fullRange) {
          ASSERT_TRUE(v >= 16 && v <= 235) << x << "," << y << " " << v;
        }
      }
  }
}

TEST(Watermark, StrengthSetsTheMarksEnergyAndAnAbsurdOneStaysSane) {
  // Each doubling of gamma makes the mark about four times as strong, also
  // above the default, whose limits are made for invisibility only.
  auto energy = [](float gamma) {
    TSignature sig = MakeSignature("Velarix (c) 2026");
    sig.Gamma = gamma;
    TPlane p = MakeFrame(320, 240, 0);
    const TPlane original = p;
    TWatermarkEmbedder embedder(sig);
    EXPECT_TRUE(embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, 0));
    double sum = 0;
    for (int y = 0; y < p.Height; ++y)
      for (int x = 0; x < p.Width; ++x) {
        EXPECT_TRUE(p.At(x, y) >= 16 && p.At(x, y) <= 235);
        sum += std::pow(p.At(x, y) - original.At(x, y), 2);
      }
    return sum / (p.Width * p.Height);
  };
  const double weak = energy(0.25), standard = energy(0.5), strong = energy(1.0), stronger = energy(2.0);
  EXPECT_GT(standard, 2.5 * weak);
  EXPECT_GT(strong, 2.5 * standard);
  EXPECT_GT(stronger, 2.5 * strong);
  const double absurd = energy(1e30f);
  EXPECT_TRUE(std::isfinite(absurd));
  EXPECT_GE(absurd, stronger);
  EXPECT_EQ(energy(std::nanf("")), energy(0.0f));
}

TEST(Watermark, WindowHoldsFiveSecondsOfPictures) {
  const struct {
    double Rate;
    int Frames;
  } cases[] = {{25.0, 125}, {30000.0 / 1001, 150}, {0.0, 125}, {-1.0, 125}, {std::nan(""), 125},
               {1.0, 25},   {240.0, 300}};
  for (const auto &c : cases)
    EXPECT_EQ(WatermarkWindowFrames(c.Rate), c.Frames) << c.Rate;
}

TEST(Watermark, WindowRestartsWhenTheFrameIndexGoesBack) {
  // A seek back (or a new file) must not mix old evidence into the new window.
  const TSignature sig = MakeSignature("seek");
  TWatermarkEmbedder embedder(sig);
  TWatermarkDetector detector(sig, 50, 8);
  TWatermarkResult r;
  for (int i = 0; i < 12; ++i) {
    TPlane p = MakeFrame(160, 120, i);
    embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, i);
    r = detector.Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, i);
  }
  EXPECT_EQ(r.Frames, 8); // the window is full and slides
  EXPECT_TRUE(r.Detected);
  TPlane p = MakeFrame(160, 120, 0);
  r = detector.Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, 0); // unmarked, back at 0
  EXPECT_EQ(r.Frames, 1);
  EXPECT_FALSE(r.Detected);
}

TEST(Watermark, FoundAgainInsideBarsAndMirrored) {
  // Bars on any side (the picture scaled into the rest of the frame), a
  // mirror, and both: found with the text decoded, and the placement reported.
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const struct {
    const char *Name;
    double Left, Right, Top, Bottom;
    bool Mirrored;
  } cases[] = {
      {"mirrored", 0, 1, 0, 1, true},
      {"letterbox", 0, 1, 0.125, 0.875, false},
      {"pillarbox", 0.125, 0.875, 0, 1, false},
      {"windowbox, uneven", 0.05, 0.85, 0.2, 0.95, false},
      {"letterbox, mirrored", 0, 1, 0.1, 0.9, true},
  };
  for (const auto &c : cases) {
    const TRun run = RoundTrip(sig, sig, 320, 240, 25, [&](const TPlane &p) {
      return Place(p, 320, 240, c.Left, c.Right, c.Top, c.Bottom, c.Mirrored);
    });
    EXPECT_TRUE(run.Last.Detected) << c.Name << " " << run.Last.Score;
    EXPECT_EQ(run.Last.Text, sig.Text) << c.Name;
    const TWatermarkPlacement &at = run.Last.Placement;
    EXPECT_EQ(at.Mirrored, c.Mirrored) << c.Name;
    EXPECT_NEAR(at.Left, c.Left, 2.0 / 320) << c.Name;
    EXPECT_NEAR(at.Right, c.Right, 2.0 / 320) << c.Name;
    EXPECT_NEAR(at.Top, c.Top, 2.0 / 240) << c.Name;
    EXPECT_NEAR(at.Bottom, c.Bottom, 2.0 / 240) << c.Name;
  }
}

TEST(Watermark, TriedPlacementsCountInTheScore) {
  // The mirror and the half of the bound left to the crop search make H = 4,
  // bars double it; without the mark nothing comes near the threshold with
  // every hypothesis tried and the search running (50 pictures: 5 searches).
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const struct {
    const char *Name;
    double Left, Right, Top, Bottom;
    int Hypotheses; // 0: depends on what the search finds
  } edits[] = {
      {"as is", 0, 1, 0, 1, 4}, {"bars", 0.1, 0.9, 0.125, 0.875, 8}, {"crop", -0.1, 1.1, -0.05, 1.05, 0}};
  for (const auto &e : edits) {
    auto edit = [&](const TPlane &p) { return Place(p, 320, 240, e.Left, e.Right, e.Top, e.Bottom); };
    for (const int32_t key : {123456789, 987654321}) {
      const TSignature detectWith = MakeSignature("Velarix (c) 2026", key);
      const TRun unmarked = RoundTrip(sig, detectWith, 320, 240, 50, edit, false);
      EXPECT_LT(unmarked.MaxScore, 20) << e.Name << " " << key;
      if (e.Hypotheses) {
        EXPECT_EQ(unmarked.Last.Hypotheses, e.Hypotheses) << e.Name;
      }
      if (key != sig.RandomNumber) {
        const TRun otherKey = RoundTrip(sig, detectWith, 320, 240, 50, edit);
        EXPECT_LT(otherKey.MaxScore, 20) << e.Name << " " << key;
      }
    }
  }
}

TEST(Watermark, FoundAgainAfterCropsAndZoom) {
  // Crops of each side independently (then scaled back to the frame size, as
  // a zoom does), mirrored too; the placement is kept once found.
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const struct {
    const char *Name;
    double CutLeft, CutRight, CutTop, CutBottom;
    bool Mirrored;
  } cases[] = {
      {"centre 5%", 0.05, 0.05, 0.05, 0.05, false},
      {"one corner 10%", 0.1, 0, 0.1, 0, false},
      {"uneven", 0.17, 0.03, 0, 0.12, false},
      {"zoom 20%, mirrored", 0.2, 0.2, 0.2, 0.2, true},
  };
  for (const auto &c : cases) {
    const double sx = 1 / (1 - c.CutLeft - c.CutRight), sy = 1 / (1 - c.CutTop - c.CutBottom);
    const TRun run = RoundTrip(sig, sig, 320, 240, 60, [&](const TPlane &p) {
      return Place(p, 320, 240, -c.CutLeft * sx, (1 - c.CutLeft) * sx, -c.CutTop * sy, (1 - c.CutTop) * sy,
                   c.Mirrored);
    });
    EXPECT_TRUE(run.Last.Detected) << c.Name << " " << run.Last.Score;
    EXPECT_EQ(run.Last.Text, sig.Text) << c.Name;
    EXPECT_EQ(run.Last.Placement.Mirrored, c.Mirrored) << c.Name;
    EXPECT_NEAR(run.Last.Placement.Left, -c.CutLeft * sx, 0.05) << c.Name;
    EXPECT_NEAR(run.Last.Placement.Bottom, (1 - c.CutTop) * sy, 0.05) << c.Name;
  }
}

TEST(Watermark, ReadingEverySecondPictureFindsEditedCopiesAsSoonOverTheSameWindow) {
  // A player reads one picture in two of a large video: the window holds
  // half as many of them (the same seconds), and the bars and the crop
  // search sample and search as often in the video's time, so an edited
  // copy is found by the same picture of the video.
  const TSignature sig = MakeSignature("Velarix (c) 2026");
  const struct {
    const char *Name;
    double Left, Right, Top, Bottom;
  } edits[] = {{"letterbox", 0, 1, 0.125, 0.875}, {"uneven crop", -0.2, 1.04, -0.01, 1.14}};
  constexpr int kWindow = 50, kPictures = 120;
  for (const auto &e : edits) {
    int first[3] = {-1, -1, -1};
    int frames[3] = {0, 0, 0};
    for (const int step : {1, 2}) {
      TWatermarkEmbedder embedder(sig);
      TWatermarkMultiDetector detector({sig}, 70, kWindow, step);
      for (int i = 0; i < kPictures; ++i) {
        if (i % step != 0)
          continue;
        TPlane p = MakeFrame(320, 240, i);
        embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, i);
        const TPlane q = Place(p, 320, 240, e.Left, e.Right, e.Top, e.Bottom);
        const TWatermarkMultiResult &r =
            detector.Detect(q.Data.data(), q.Linesize, q.Width, q.Height, false, i / step);
        if (first[step] < 0 && !r.Hits.empty() && r.Hits[0].Result.Detected)
          first[step] = i;
        frames[step] = r.Frames;
      }
    }
    ASSERT_GE(first[1], 0) << e.Name;
    EXPECT_GE(first[2], 0) << e.Name;
    EXPECT_LE(first[2], first[1] + 2)
        << e.Name << ": every picture " << first[1] << ", every second " << first[2];
    EXPECT_EQ(frames[1], kWindow) << e.Name;
    EXPECT_EQ(frames[2], kWindow / 2) << e.Name;
  }
}

TEST(WatermarkMulti, FindsTheMarkedSignatureAmongManyUnderTheWholeSetsBound) {
  // 48 short texts share one grid (scored through the look-up tables), two
  // long ones another; one short one is marked. Every signature must read
  // exactly as it would alone, less the set's log10(N) nines.
  std::vector<TSignature> set;
  for (int i = 0; i < 48; ++i)
    set.push_back(MakeSignature(QString("Reviewer %1").arg(i, 2, 10, QChar('0')), 1000003 * (i + 1)));
  for (int i = 0; i < 2; ++i)
    set.push_back(MakeSignature(QString(40, QChar('a' + i)), 77 + i));
  const int marked = 17;
  const double trialNines = std::log10(static_cast<double>(set.size()));
  const int alone[] = {0, marked, 48}; // both grids, marked and not

  TWatermarkEmbedder embedder(set[marked]);
  TWatermarkMultiDetector multi(set, 70, 25);
  std::vector<std::unique_ptr<TWatermarkDetector>> singles;
  for (int i : alone)
    singles.push_back(std::make_unique<TWatermarkDetector>(set[i], 70, 25));
  for (const bool embed : {true, false}) {
    multi.Reset();
    for (auto &single : singles)
      single->Reset();
    const TWatermarkMultiResult *summary = nullptr;
    std::vector<TWatermarkResult> own(singles.size());
    for (int f = 0; f < 20; ++f) {
      TPlane p = MakeFrame(320, 240, f);
      if (embed)
        embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, f);
      summary = &multi.Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, f);
      for (size_t s = 0; s < singles.size(); ++s)
        own[s] = singles[s]->Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, f);
    }
    EXPECT_EQ(summary->Signatures, 50);
    EXPECT_NEAR(summary->TrialNines, trialNines, 1e-12);
    EXPECT_EQ(summary->Frames, 20);
    for (size_t s = 0; s < singles.size(); ++s) {
      const TWatermarkResult r = multi.Result(alone[s]);
      EXPECT_NEAR(r.Correlation, own[s].Correlation, 1e-6) << alone[s];
      // Alone, a short signature also has the crop search, which takes half
      // of the bound: the hypotheses counted say by how much.
      const double hypothesesNines =
          std::log10(static_cast<double>(own[s].Hypotheses) / static_cast<double>(r.Hypotheses));
      if (own[s].Nines > trialNines + 1) {
        EXPECT_NEAR(r.Nines, own[s].Nines - trialNines + hypothesesNines, 1e-6) << alone[s];
      }
    }
    if (embed) {
      ASSERT_EQ(summary->Hits.size(), 1u);
      EXPECT_EQ(summary->Hits[0].Index, marked);
      EXPECT_EQ(summary->Best, marked);
      EXPECT_TRUE(summary->Hits[0].Result.Detected);
      EXPECT_EQ(summary->Hits[0].Result.Text, set[marked].Text);
      EXPECT_NEAR(summary->Hits[0].Result.Nines, own[1].Nines - trialNines, 1e-6);
    } else {
      EXPECT_TRUE(summary->Hits.empty());
      EXPECT_LT(summary->BestScore, 20);
    }
  }
}

TEST(WatermarkMulti, TracesACroppedCopyToItsRecipientAmongASet) {
  // The crop search looks for the best placement with every signature of a
  // set: a cropped, mirrored copy goes to its own recipient and nobody
  // else; a cropped copy of nobody in the set goes to nobody.
  std::vector<TSignature> set;
  for (int i = 0; i < 300; ++i)
    set.push_back(MakeSignature(QString("Reviewer %1").arg(i, 3, 10, QChar('0')), 7919 * (i + 3)));
  const int marked = 123;
  TWatermarkEmbedder embedder(set[marked]);
  TWatermarkMultiDetector multi(set, 70, 25);
  const double cutLeft = 0.12, cutRight = 0.03, cutTop = 0.02, cutBottom = 0.1;
  const double sx = 1 / (1 - cutLeft - cutRight), sy = 1 / (1 - cutTop - cutBottom);
  for (const bool embed : {true, false}) {
    multi.Reset();
    const TWatermarkMultiResult *summary = nullptr;
    for (int f = 0; f < 80; ++f) {
      TPlane p = MakeFrame(320, 240, f);
      if (embed)
        embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, f);
      const TPlane q =
          Place(p, 320, 240, -cutLeft * sx, (1 - cutLeft) * sx, -cutTop * sy, (1 - cutTop) * sy, true);
      summary = &multi.Detect(q.Data.data(), q.Linesize, q.Width, q.Height, false, f);
    }
    if (embed) {
      ASSERT_EQ(summary->Hits.size(), 1u);
      const TWatermarkResult &r = summary->Hits[0].Result;
      EXPECT_EQ(summary->Hits[0].Index, marked);
      EXPECT_TRUE(r.Detected) << r.Score;
      EXPECT_TRUE(r.Placement.Mirrored);
      EXPECT_NEAR(r.Placement.Left, -cutLeft * sx, 0.05);
      EXPECT_NEAR(r.Placement.Bottom, (1 - cutTop) * sy, 0.05);
    } else {
      EXPECT_TRUE(summary->Hits.empty());
      EXPECT_LT(summary->BestScore, 20);
    }
  }
}

TEST(WatermarkMulti, SkippingSignaturesThatCannotScoreChangesNoResult) {
  // A large set only bounds most signatures' scores from picture to picture.
  // Against a detector whose every signature is worked out in full each
  // picture (Result of each), the summary must be the same in every picture:
  // while two marks come and go (their scores rise and fall through 0 and
  // 20), bars appear and go, and the window starts afresh.
  std::vector<TSignature> set;
  for (int i = 0; i < 40; ++i)
    set.push_back(MakeSignature(QString("Copy %1").arg(i, 2, 10, QChar('0')), 7 + 104729 * i));
  TWatermarkEmbedder first(set[5]), second(set[31]);
  TWatermarkMultiDetector multi(set, 70, 12), full(set, 70, 12);
  for (int f = 0; f < 70; ++f) {
    const int64_t index = f < 55 ? f : f - 55; // back to the start: a new window
    TPlane p = MakeFrame(320, 240, f);
    if (f < 20)
      first.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, index);
    else if (f < 40)
      second.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, index);
    if (f >= 30 && f < 50)
      p = Place(p, 320, 240, 0, 1, 0.125, 0.875);
    const TWatermarkMultiResult summary = multi.Detect(p.Data.data(), p.Linesize, 320, 240, false, index);
    full.Detect(p.Data.data(), p.Linesize, 320, 240, false, index);
    int best = -1;
    double bestNines = -1;
    std::vector<std::pair<int, double>> hits;
    for (int i = 0; i < full.Size(); ++i) {
      const TWatermarkResult r = full.Result(i);
      if (r.Nines > bestNines)
        bestNines = r.Nines, best = i;
      if (r.Score >= 20)
        hits.emplace_back(i, r.Score);
    }
    ASSERT_EQ(summary.Best, best) << "picture " << f;
    EXPECT_EQ(summary.BestScore, WatermarkScore(bestNines)) << "picture " << f;
    ASSERT_EQ(summary.Hits.size(), hits.size()) << "picture " << f;
    std::sort(hits.begin(), hits.end(), [](auto &a, auto &b) { return a.second > b.second; });
    for (size_t h = 0; h < hits.size(); ++h) {
      EXPECT_EQ(summary.Hits[h].Index, hits[h].first) << "picture " << f;
      EXPECT_EQ(summary.Hits[h].Result.Score, hits[h].second) << "picture " << f;
    }
  }
}

TEST(Watermark, AFaintMarkBuildsUpWhereverTheWindowBegins) {
  // A faint mark under heavy noise (a weak setting, as dark footage after a
  // re-encode keeps it) is read over a window of 25 pictures: once from the
  // first marked picture, once after a picture without the mark and of other
  // content (a cut, a title card). Every picture must add to the evidence,
  // and the one foreign picture of 25 may cost a little, never the window.
  TSignature sig = MakeSignature("faint");
  sig.Alpha = 0.01f;
  sig.Gamma = 0.06f;
  std::mt19937 random(17);
  std::uniform_int_distribution<int> level(0, 255);
  std::normal_distribution<float> noise(0.0f, 15.0f);
  TPlane foreign = MakeFrame(320, 240, 0);
  for (uint8_t &v : foreign.Data)
    v = static_cast<uint8_t>(level(random));
  double scores[2] = {};
  for (const bool lead : {false, true}) {
    TWatermarkEmbedder embedder(sig);
    TWatermarkDetector detector(sig, 70, 25);
    TWatermarkResult r;
    if (lead)
      r = detector.Detect(foreign.Data.data(), foreign.Linesize, foreign.Width, foreign.Height, false, 0);
    for (int i = lead ? 1 : 0; i < 25; ++i) {
      TPlane p = MakeFrame(320, 240, i);
      embedder.Embed(p.Data.data(), p.Linesize, p.Width, p.Height, false, i);
      for (uint8_t &v : p.Data)
        v = static_cast<uint8_t>(std::clamp(v + noise(random), 0.0f, 255.0f));
      r = detector.Detect(p.Data.data(), p.Linesize, p.Width, p.Height, false, i);
    }
    scores[lead] = r.Score;
  }
  EXPECT_GE(scores[0], 50.0);
  EXPECT_GE(scores[1], scores[0] - 10) << scores[0];
}
