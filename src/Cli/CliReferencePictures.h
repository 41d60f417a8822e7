#pragma once

#include "Watermark.h"

// Whether detection may leave the pictures no other picture refers to (most
// B pictures) undecoded. The mark is in every picture; on large pictures the
// others find it as fast, for a third less decoding, as long as about half of
// the pictures are still decoded (measured on real footage re-encoded with
// x264's B pictures, which keeps about half: no detection later). With two B
// pictures to every reference only a third is left and the mark is found
// later, so a stretch of video that keeps too few pictures ends the skipping
// for the rest of the file. Small pictures, whose mark is weakest and whose
// decoding is cheap, are always decoded whole, as is a stream without a
// known frame rate (the share kept can not be judged).
class TReferencePictures {
public:
  static constexpr int kLeastArea = kWatermarkLargePictureArea; // pixels of a picture worth skipping in
  static constexpr double kStretchSeconds = 2.0;                // video over which the share kept is judged
  static constexpr double kLeastShareKept = 0.4;                // of the pictures a stretch should have

  explicit TReferencePictures(double framesPerSecond) : FFramesPerSecond(framesPerSecond) {}

  // A decoded picture of this size at this time. Returns whether the
  // decoder should skip the pictures nothing refers to from now on.
  bool Picture(int width, int height, double seconds) {
    if (FState == EState::Undecided) {
      const bool large = static_cast<long long>(width) * height >= kLeastArea;
      FState = large && FFramesPerSecond > 0 ? EState::Skipping : EState::Whole;
      FStretchStart = seconds;
      FKept = 0;
      return FState == EState::Skipping;
    }
    if (FState != EState::Skipping)
      return false;
    ++FKept;
    // A stretch ends when it is long enough, or when the timestamps start
    // again (then unjudged).
    const double span = seconds - FStretchStart;
    if (span >= kStretchSeconds || span < 0) {
      if (span >= kStretchSeconds && FKept < kLeastShareKept * span * FFramesPerSecond)
        FState = EState::Whole;
      FStretchStart = seconds;
      FKept = 0;
    }
    return FState == EState::Skipping;
  }

private:
  enum class EState { Undecided, Skipping, Whole };
  const double FFramesPerSecond;
  EState FState = EState::Undecided;
  double FStretchStart = 0;
  int FKept = 0;
};
