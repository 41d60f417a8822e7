// When detection may leave unreferenced pictures undecoded: large pictures
// only, a known frame rate, and only while about half the pictures remain.
#include "CliReferencePictures.h"

#include <gtest/gtest.h>

namespace {

// Feeds the decoder's pictures for `seconds` of video at `fps`: every
// `keptEvery`th picture while unreferenced ones are skipped, every picture
// otherwise. Returns when the skipping ended (-1: it never started; the
// length of the video: it never ended).
double SkippingEnds(int width, int height, double fps, int keptEvery, double seconds, double restartAt = -1) {
  TReferencePictures references(fps);
  bool skipping = references.Picture(width, height, 0.0);
  if (!skipping)
    return -1;
  double offset = 0;
  for (int frame = keptEvery; frame / fps < seconds; frame += skipping ? keptEvery : 1) {
    double t = frame / fps;
    if (restartAt >= 0 && t >= restartAt)
      offset = -restartAt; // the timestamps start again at 0 there
    skipping = references.Picture(width, height, t + offset);
    if (!skipping)
      return t;
  }
  return seconds;
}

} // namespace

TEST(CliReferencePictures, SkipsOnlyLargePicturesWhileEnoughOfThemRemain) {
  const struct {
    const char *Name;
    int Width, Height;
    double Fps;
    int KeptEvery;
    double EndsFrom, EndsBy; // when the skipping must end
  } cases[] = {
      {"small pictures are decoded whole", 320, 240, 25, 2, -1, -1},
      {"no frame rate: decoded whole", 1920, 1080, 0, 2, -1, -1},
      {"half kept: skipping all along", 1920, 1080, 25, 2, 10, 10},
      {"the smallest size skipped in, half kept", 480, 320, 30, 2, 10, 10},
      {"a third kept: whole after the first stretch", 1280, 720, 25, 3, 2, 2.2},
      {"a fifth kept", 1920, 1080, 50, 5, 2, 2.2},
  };
  for (const auto &c : cases) {
    const double ends = SkippingEnds(c.Width, c.Height, c.Fps, c.KeptEvery, 10);
    EXPECT_GE(ends, c.EndsFrom) << c.Name;
    EXPECT_LE(ends, c.EndsBy) << c.Name;
  }
}

TEST(CliReferencePictures, TimestampsThatStartAgainDoNotEndTheSkipping) {
  EXPECT_EQ(SkippingEnds(1920, 1080, 25, 2, 10, 3.1), 10);
}
