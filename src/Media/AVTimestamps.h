// Timestamp rules shared by the converter and the preview source, so that a
// file plays back with exactly the picture times it converts with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

extern "C" {
#include <libavformat/avformat.h>
}

// FFmpeg's "no timestamp" value (AV_NOPTS_VALUE) without the C cast.
constexpr int64_t NoTimestamp = std::numeric_limits<int64_t>::min();

// Picks the best presentation time of a decoded picture from the reordered
// (presentation) and decode timestamps. Streams with broken presentation
// times (non-increasing more often than the decode times) fall back to the
// decode times; everything else keeps presentation times.
class TTimestampCorrection {
public:
  void Reset() { *this = TTimestampCorrection(); }

  // reordered and decoded may be NoTimestamp; returns NoTimestamp only when
  // both are.
  int64_t Correct(int64_t reordered, int64_t decoded) {
    if (decoded != NoTimestamp) {
      FFaultyDecoded += decoded <= FLastDecoded;
      FLastDecoded = decoded;
    }
    if (reordered != NoTimestamp) {
      FFaultyReordered += reordered <= FLastReordered;
      FLastReordered = reordered;
    }
    if (reordered != NoTimestamp && (FFaultyReordered <= FFaultyDecoded || decoded == NoTimestamp))
      return reordered;
    return decoded;
  }

private:
  int64_t FFaultyReordered = 0;
  int64_t FFaultyDecoded = 0;
  int64_t FLastReordered = std::numeric_limits<int64_t>::min();
  int64_t FLastDecoded = std::numeric_limits<int64_t>::min();
};

// Playback clocks count 100-nanosecond units; FFmpeg positions here are
// microseconds or seconds. Conversions truncate, as the clocks expect.
constexpr int64_t UnitsPerSecond = 10000000;
inline int64_t SecondsToUnits(double seconds) { return static_cast<int64_t>(seconds * UnitsPerSecond); }
inline double UnitsToSeconds(int64_t units) { return static_cast<double>(units) / UnitsPerSecond; }
inline int64_t MicrosecondsToUnits(int64_t us) { return us * 10; }

// The picture rate a stream's timing assumes: the average rate, else the
// container's base rate; {0, 1} when the stream names neither.
inline AVRational StreamFrameRate(const AVStream *stream) {
  for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate})
    if (rate.num > 0 && rate.den > 0)
      return rate;
  return AVRational{0, 1};
}
