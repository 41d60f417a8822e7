// The state of one conversion run: the input, input-stream and output-stream
// tables, the run-wide audio and picture parameters, and the engine steps that
// work on them. TAVConverter owns one TAVRunState from OpenInputFiles until
// CloseFiles; every library object in here is held by an owning wrapper, so
// that whatever path a run leaves by (normal end, stop, error) releases it.
//
// Everything here runs on the conversion thread only. Each run has its own
// codec, filter and muxer contexts; the libraries are reentrant per context, so
// several runs proceed side by side without a process-wide lock.
#pragma once

#include "AVConverter.h"
#include "AVPtr.h"
#include "AVTimestamps.h"
#include "FilterChain.h"
#include "MediaPath.h"
#include "PartialOutput.h"
#include "StreamProtocol.h"
#include "wavcap.h"

#include <QString>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

// False when the muxer says it cannot store packets of that codec as they
// are (a stream copy).
bool CanHoldCopy(const AVOutputFormat *format, const AVCodecParameters *codec);

struct TAVInputFile {
  AVFormatContext *Context = nullptr; // owned by TAVConverter::FInputContexts
  int64_t TsOffset = 0;               // microseconds, added to every packet
  int FirstStream = 0;                // index in the input-stream table
  int StreamCount = 0;
  bool Eof = false;
  bool NoPacket = false;                         // the last read answered "try again"
  std::optional<TFileIdentity> Identity;         // the local file opened, for the same-file check
  std::optional<TWaveCaptureClock> CaptureClock; // a sound capture: stamps its packets
  const IByteStream *ByteStream = nullptr;       // the in-process stream read, for the same check
};

// What an output file needs besides its format context.
struct TAVOutputFile {
  // A single file: written under a temporary name until it is complete.
  std::unique_ptr<TPartialOutput> Partial;
  // A picture sequence: its pictures go again when the run fails.
  std::unique_ptr<TPictureSequenceOutput> Sequence;
  // Why the output got no stream at all, when the input is the reason.
  QString NoStreamReason;
};

struct TAVInputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream *Stream = nullptr;
  TCodecContextPtr Decoder; // parameters, threads and options set on opening
  const AVCodec *Codec = nullptr;
  bool Discard = true; // until an output stream claims it
  bool DecodingNeeded = false;
  bool DecoderOpened = false;
  int64_t NextPts = NoTimestamp; // microseconds
  int64_t Pts = 0;               // microseconds
  // Taken off this stream's timestamps (microseconds): the jumps that were
  // too large to be a gap in the recording (see PacketLoop).
  int64_t GapOffset = 0;
  TTimestampCorrection Correction;
  bool IsStart = true;
  double Quality = 0;
  TFramePtr Frame;    // the decoded frame of this pass
  TFramePtr Filtered; // the last picture out of the chain
  // The picture path: one chain per input stream that feeds an encoded video
  // output, configured for the size and format below.
  std::unique_ptr<TFilterChain> Chain;
  int ChainWidth = 0;
  int ChainHeight = 0;
  AVPixelFormat ChainFormat = AV_PIX_FMT_NONE;
  int ChainOutput = -1; // the output stream the chain was built for
};

struct TAVOutputStream {
  int FileIndex = 0;
  int Index = 0; // stream index in its file
  AVStream *Stream = nullptr;
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  int Source = -1; // input-stream table index
  int Sync = -1;
  bool Copy = false;
  bool EncodingNeeded = false;
  TCodecContextPtr Encoder;       // encoding streams only
  const AVCodec *Codec = nullptr; // the encoder chosen when the stream was made
  bool EncoderOpened = false;
  int64_t FrameNumber = 0;          // frames handed to the encoder / packets copied
  int64_t PacketsWritten = 0;       // packets handed to the muxer
  int64_t SyncOpts = 0;             // encoder time-base units (video) or samples (audio)
  int64_t LastMuxDts = NoTimestamp; // stream time base
  double OutTime = 0;               // seconds written so far
  // DVB subtitles: when the clearing packet of the page on screen is due
  // (stream time base); written once the next page shows when it really ends.
  int64_t PendingClear = NoTimestamp;
  // Pictures.
  bool VideoResample = false;
  int ResampleWidth = 0;
  int ResampleHeight = 0;
  AVPixelFormat ResampleFormat = AV_PIX_FMT_NONE;
  // Samples.
  TAudioFifoPtr Fifo; // in the encoder's sample format
  bool AudioResample = false;
  TSwrPtr Resampler; // rate, layout and format, for resampling or format conversion
  int ResampleSampleFmt = -1;
  int ResampleChannels = -1;
  int ResampleRate = -1;
  int FormatPair = -6; // output format + 5 x input format the converter was made for
  bool ResamplerIsConverter = false;
  int ResamplersBuilt = 0;
  // Two-pass statistics.
  FILE *LogFile = nullptr;
  TAVMemoryPtr<char> StatsIn;
  // Bitstream filters in line order: names resolved when the stream is made,
  // contexts made once the codec parameters are known.
  std::vector<const AVBitStreamFilter *> BsfFilters;
  std::vector<TBsfPtr> Bsfs;

  TAVOutputStream() = default;
  TAVOutputStream(const TAVOutputStream &) = delete;
  TAVOutputStream &operator=(const TAVOutputStream &) = delete;
  ~TAVOutputStream() {
    if (LogFile)
      std::fclose(LogFile);
  }
};

struct TAVRunState {
  explicit TAVRunState(TAVConverter &owner) : Owner(owner) {}

  TAVConverter &Owner;
  TAVConvertOptions &Options() const { return *Owner.FConvertOptions; }

  // Run-wide values written by input opening, read by the output side.
  int AudioChannels = 0;
  int AudioSampleRate = 0;
  AVSampleFormat AudioSampleFmt = AV_SAMPLE_FMT_NONE;
  AVChannelLayout AudioChannelLayout{};
  int FrameWidth = 0;
  int FrameHeight = 0;
  int64_t StartTimeToSkip = 0;
  AVRational RequestedFrameRate{0, 1}; // the rate the task asked for; 0/1: the input's
  int RequestedPixelFormat = -1;       // the task's pixel format before the inputs replace it
  const AVCodec *ForcedVideoDecoder = nullptr;
  const AVCodec *ForcedAudioDecoder = nullptr;
  const AVCodec *ForcedSubtitleDecoder = nullptr;

  std::vector<TAVInputFile> InputFiles;
  std::vector<std::unique_ptr<TAVInputStream>> InputStreams;
  std::vector<std::unique_ptr<TAVOutputStream>> OutputStreams;
  std::vector<TAVOutputFile> OutputFiles;        // by output index
  std::vector<AVFormatContext *> HeadersWritten; // outputs that need a trailer
  // The subtitle encoder's output buffer, made on first use.
  TAVMemoryPtr<uint8_t> SubtitleBuffer;
  TPacketPtr Packet;    // scratch packet of the loop
  TPacketPtr OutPacket; // scratch packet of the encoders
  TFramePtr AudioFrame; // scratch frame of the audio path

  ~TAVRunState() { AV.av_channel_layout_uninit(&AudioChannelLayout); }

  // Input opening.
  void OpenInputFile(int index);
  // Output creation.
  void OpenOutputFile(int index);
  TAVOutputStream &NewOutputStream(AVFormatContext *oc, int fileIndex, AVMediaType type);
  void NewVideoStream(AVFormatContext *oc, int fileIndex);
  void NewAudioStream(AVFormatContext *oc, int fileIndex);
  void NewSubtitleStream(AVFormatContext *oc, int fileIndex);
  // An image2 output written as a numbered sequence from the given name
  // (the absolute path of a local file).
  void NumberPictureSequence(AVFormatContext *oc, const QString &path);
  // Refuses an output that is one of the inputs under whatever name.
  void CheckNotAnInput(const TMediaLocation &output, const QString &path) const;
  // Opens where the output's data go: its temporary file, or its stream.
  void OpenOutputIo(AVFormatContext *oc, int index, const TMediaLocation &location);
  std::vector<const AVBitStreamFilter *> BuildBitstreamFilters(const QStringList &names);
  // Transcoding.
  void Transcode();
  void BuildInputTables();
  void MapStreams();
  void SetUpOutputStream(TAVOutputStream &ost);
  void OpenCodecs();
  void CopyChapters(int inputIndex, int outputIndex);
  // True when the loop ended because the inputs had nothing more to give;
  // false after a stop or a frame or time limit.
  bool PacketLoop();
  bool ProcessPacket(TAVInputStream &ist, AVPacket *packet);
  void DoStreamCopy(TAVOutputStream &ost, TAVInputStream &ist, const AVPacket *packet);
  void FlushOutput(TAVInputStream &ist);
  void WriteFrame(TAVOutputStream &ost, AVPacket *packet);
  // Counts one packet handed to the muxer.
  void CountPacket(TAVOutputStream &ost);
  void ReceivePackets(TAVOutputStream &ost, bool video);
  void FinishBitstreamFilters();
  // The first audio or video output stream that has no packet written, or
  // none when every one has.
  const TAVOutputStream *FirstUnwrittenStream() const;
  // Refuses a finished run that wrote nothing for one of its audio or video
  // streams: the input held nothing that could be converted.
  void CheckEveryStreamWritten() const;
  // Takes a jump of a decoded audio or video stream's timestamps beyond the
  // tolerated gap as a discontinuity: the stream continues where it was.
  void CloseTimestampGap(TAVInputStream &ist, AVPacket *packet);
  // Writes the trailers, closes the outputs' I/O and puts every output under
  // its final name.
  void FinishOutputs();
  void CloseCodecs();
  double SmallestOutputTime() const;
  int MaxFramesOf(AVMediaType type) const;
  // Audio.
  // DV carries a picture's sound inside the picture's frame: its sound has
  // no timestamps of its own and is counted in samples per picture.
  bool WritesDv(const TAVOutputStream &ost) const;
  void DoAudioOut(TAVOutputStream &ost, TAVInputStream &ist, AVFrame *frame);
  void ApplyVolume(AVFrame *frame, int volume);
  void EncodeAudioFifo(TAVOutputStream &ost, bool last);
  // Pictures.
  void ConfigureFilters(TAVInputStream &ist, TAVOutputStream &ost);
  void FeedPicture(TAVInputStream &ist);
  // Hands every picture the chain has ready to the outputs this input feeds.
  void DrainChain(TAVInputStream &ist);
  void DoVideoOut(TAVOutputStream &ost, TAVInputStream &ist, AVFrame *picture);
  // Subtitles.
  void DoSubtitleOut(TAVOutputStream &ost, TAVInputStream &ist, AVSubtitle *subtitle, int64_t pts);
  // Encodes one subtitle into one packet at `pts` (stream time base).
  void WriteSubtitle(TAVOutputStream &ost, AVSubtitle *subtitle, int64_t pts, int64_t duration);
  // Writes the DVB clearing packet still due, at `notAfter` if that is earlier
  // (at the end of the stream: when due).
  void FlushSubtitles(TAVOutputStream &ost, int64_t notAfter = INT64_MAX);
};
