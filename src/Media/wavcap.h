// The "wavcap" input: 16-bit PCM from the default capture device.
//
// A conversion whose InputFormat is "wavcap" records sound instead of reading
// a file (its input path is not used). The sound comes through the desktop's
// sound server, PipeWire or PulseAudio, by libavdevice's "pulse" input; where
// no server answers, from ALSA's "default" device. Each packet is stamped, in
// microseconds on the library clock, with the moment its first sample was
// recorded: the start of the capture plus the duration of the sound before
// it. Counting the sound rather than reading the clock at each packet keeps
// the stamps free of the jitter of reading (and of the burst of packets that
// waited while the conversion set up), which the audio path would otherwise
// answer with inserted silence or dropped samples.
#pragma once

#include "avlib.h"

#include <QString>

#include <functional>

// The InputFormat name that selects the capture.
inline const QString WaveCaptureFormatName = QStringLiteral("wavcap");

// Makes the format context for one attempt (the caller's settings on it).
using TFormatContextMaker = std::function<AVFormatContext *()>;

// Opens the capture at sampleRate samples per second and channels channels.
// Returns 0 with *context open and *startTime (when given) set to the library
// clock at the start of the recording; -1 when the rate or the channel count
// is not positive; AVERROR(EIO) when no device opens, after logging "wave
// capture error:" and the reasons at error level. newContext, when given,
// makes the contexts tried; failed ones are freed.
int OpenWaveCapture(AVFormatContext **context, int sampleRate, int channels,
                    const TFormatContextMaker &newContext = {}, int64_t *startTime = nullptr);

// The stamps of one capture, as described above.
class TWaveCaptureClock {
public:
  explicit TWaveCaptureClock(int64_t startTime) : FStartTime(startTime) {}
  int64_t StartTime() const { return FStartTime; }
  // Stamps a packet of 16-bit samples of the stream (pts and dts).
  void Stamp(AVPacket *packet, const AVStream *stream);

private:
  int64_t FStartTime;
  int64_t FBytes = 0; // sound before the next packet
};
