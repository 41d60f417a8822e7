// Media types: what flows over a pin connection.
//
// A type is a major type (video, audio, byte stream), a subtype (the picture or
// sample layout), a format type naming the structure of the format block, and
// the format block itself. Only the layouts the player uses exist: planar
// YV12 and 32-bit RGB pictures described by a video-info block, and PCM sound
// described by a wave-format block.
#pragma once

#include "HResult.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// 100-nanosecond units, the time base of every stream and clock in the graph.
using TReferenceTime = std::int64_t;
constexpr TReferenceTime MAX_TIME = 0x3FFFFFFFFFFFFFFFLL;

// The identifiers a media type is made of.
enum class TMediaGuid : std::uint8_t {
  Null,
  MajorVideo,
  MajorAudio,
  MajorStream,
  SubYV12,
  SubRGB32,
  SubPCM,
  FormatVideoInfo,
  FormatWaveFormatEx,
};
constexpr TMediaGuid GUID_NULL = TMediaGuid::Null;
constexpr TMediaGuid MEDIATYPE_Video = TMediaGuid::MajorVideo;
constexpr TMediaGuid MEDIATYPE_Audio = TMediaGuid::MajorAudio;
constexpr TMediaGuid MEDIATYPE_Stream = TMediaGuid::MajorStream;
constexpr TMediaGuid MEDIASUBTYPE_YV12 = TMediaGuid::SubYV12;
constexpr TMediaGuid MEDIASUBTYPE_RGB32 = TMediaGuid::SubRGB32;
constexpr TMediaGuid MEDIASUBTYPE_PCM = TMediaGuid::SubPCM;
constexpr TMediaGuid FORMAT_VideoInfo = TMediaGuid::FormatVideoInfo;
constexpr TMediaGuid FORMAT_WaveFormatEx = TMediaGuid::FormatWaveFormatEx;

// Picture compression codes of a bitmap header.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t FOURCC_YV12 = 0x32315659; // 'Y','V','1','2'

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

struct TRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
};

// The picture description inside a video-info block. A positive height means
// bottom-up rows for RGB; planar YUV is always top-down.
struct TBitmapInfoHeader {
  std::uint32_t Size = sizeof(TBitmapInfoHeader);
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::uint32_t Compression = 0;
  std::uint32_t SizeImage = 0;
  std::int32_t XPelsPerMeter = 0;
  std::int32_t YPelsPerMeter = 0;
  std::uint32_t ClrUsed = 0;
  std::uint32_t ClrImportant = 0;
};

// Format block of FORMAT_VideoInfo. The trailing room keeps the block as large
// as a full video-info record with a palette, which some peers expect.
struct TVideoInfoHeader {
  TRect Source; // the part of the picture to use; empty = all of it
  TRect Target; // where it goes in the buffer; empty = the whole buffer
  std::uint32_t BitRate = 0;
  std::uint32_t BitErrorRate = 0;
  TReferenceTime AvgTimePerFrame = 0;
  TBitmapInfoHeader Header;
  std::uint8_t Palette[1024 + 12] = {};
};

// Format block of FORMAT_WaveFormatEx.
struct TWaveFormatEx {
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t SamplesPerSec = 0;
  std::uint32_t AvgBytesPerSec = 0;
  std::uint16_t BlockAlign = 0;
  std::uint16_t BitsPerSample = 0;
  std::uint16_t ExtraSize = 0;
  bool operator==(const TWaveFormatEx &) const = default;
};

// Bytes of one picture as the header describes it: rows padded to 4 bytes for
// RGB, width x |height| x 12 / 8 for YV12.
std::uint32_t GetBitmapSize(const TBitmapInfoHeader &header);

// Bytes per row of the first plane: padded to 4 bytes for RGB, the width for
// YV12. 0 for a header it does not know.
std::int32_t GetBitmapStride(const TBitmapInfoHeader &header);

// One media type with its own copy of the format block.
class TMediaType {
public:
  TMediaGuid MajorType = GUID_NULL;
  TMediaGuid SubType = GUID_NULL;
  bool FixedSizeSamples = false;
  bool TemporalCompression = false;
  std::uint32_t SampleSize = 0;
  TMediaGuid FormatType = GUID_NULL;

  // The raw format block; empty when the type has none.
  const std::vector<std::uint8_t> &Format() const { return FFormat; }
  std::size_t FormatLength() const { return FFormat.size(); }
  bool HasFormat() const { return !FFormat.empty(); }
  // Replaces the block by length zero bytes; false when it cannot be allocated.
  bool AllocFormatBuffer(std::size_t length);
  void ResetFormatBuffer() { FFormat.clear(); }

  // The block as a video-info or wave-format record, or nullptr when the
  // format type differs or the block is too short for the record.
  TVideoInfoHeader *VideoInfo();
  const TVideoInfoHeader *VideoInfo() const;
  TWaveFormatEx *WaveFormat();
  const TWaveFormatEx *WaveFormat() const;

  // Sets format type and block from a record.
  void SetVideoInfo(const TVideoInfoHeader &info);
  void SetWaveFormat(const TWaveFormatEx &format);

  bool operator==(const TMediaType &other) const;

private:
  std::vector<std::uint8_t> FFormat;
};

// A complete uncompressed picture type: YV12 (12 bits, 3 planes) or RGB32
// (32 bits, BI_RGB), source and target rectangles covering the picture,
// fixed-size samples of the image size. YV12 chroma is sampled per 2x2
// block, so a YV12 buffer always has an even width and height: an odd
// picture gets a buffer one larger (RoundUpToEven), and the source rectangle
// keeps the picture's own size.
inline std::int32_t RoundUpToEven(std::int32_t value) {
  return value + (value & 1);
}
TMediaType MakeVideoType(TMediaGuid subType, std::int32_t width, std::int32_t height);

// A complete PCM type with a wave-format block.
TMediaType MakePcmType(int channels, int sampleRate, int bitsPerSample = 16);
