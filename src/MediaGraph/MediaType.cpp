/*
 * Derives picture sizes and first-plane strides from a bitmap header, gives typed views of a media
 * type's raw format block, and builds complete YV12, RGB32 and PCM types. The builders fill a
 * record and derive the sample size from it. They then copy the record into the type's own block
 * through SetVideoInfo or SetWaveFormat, which also set the format type, so VideoInfo and
 * WaveFormat later find a block of the right type and length.
 */
#include "MediaType.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

std::uint32_t GetBitmapSize(const TBitmapInfoHeader &header) {
  const std::uint32_t width = static_cast<std::uint32_t>(std::abs(header.Width));
  const std::uint32_t height = static_cast<std::uint32_t>(std::abs(header.Height));
  // YV12 at 640 x 480 gives 640 * 480 * 12 / 8 = 460800 bytes: the full luma plane plus two
  // quarter-size chroma planes.
  if (header.Compression == FOURCC_YV12)
    return width * height * 12 / 8;
  // Rows are padded to a multiple of 4 bytes: a 24-bit width of 101 gives 303 + 3 = 306, masked
  // down to 304, then times the height.
  const std::uint32_t stride = ((width * header.BitCount / 8) + 3) & ~3u;
  return stride * height;
}

std::int32_t GetBitmapStride(const TBitmapInfoHeader &header) {
  const std::int32_t width = std::abs(header.Width);
  if (header.Compression == FOURCC_YV12)
    return width;
  if (header.Compression == BI_RGB)
    return ((header.BitCount / 8) * width + 3) & ~3;
  return 0;
}

// On allocation failure the block is emptied, so the type is left without a format rather than
// with the old or a partial one.
bool TMediaType::AllocFormatBuffer(std::size_t length) {
  try {
    FFormat.assign(length, 0);
  } catch (const std::bad_alloc &) {
    FFormat.clear();
    return false;
  }
  return true;
}

TVideoInfoHeader *TMediaType::VideoInfo() {
  // Goes through the const overload so the type and length checks live in one place.
  return const_cast<TVideoInfoHeader *>(std::as_const(*this).VideoInfo());
}

const TVideoInfoHeader *TMediaType::VideoInfo() const {
  if (FormatType != FORMAT_VideoInfo || FFormat.size() < sizeof(TVideoInfoHeader))
    return nullptr;
  return reinterpret_cast<const TVideoInfoHeader *>(FFormat.data());
}

TWaveFormatEx *TMediaType::WaveFormat() {
  return const_cast<TWaveFormatEx *>(std::as_const(*this).WaveFormat());
}

const TWaveFormatEx *TMediaType::WaveFormat() const {
  if (FormatType != FORMAT_WaveFormatEx || FFormat.size() < sizeof(TWaveFormatEx))
    return nullptr;
  return reinterpret_cast<const TWaveFormatEx *>(FFormat.data());
}

void TMediaType::SetVideoInfo(const TVideoInfoHeader &info) {
  FormatType = FORMAT_VideoInfo;
  FFormat.resize(sizeof(TVideoInfoHeader));
  std::memcpy(FFormat.data(), &info, sizeof info);
}

void TMediaType::SetWaveFormat(const TWaveFormatEx &format) {
  FormatType = FORMAT_WaveFormatEx;
  FFormat.resize(sizeof(TWaveFormatEx));
  std::memcpy(FFormat.data(), &format, sizeof format);
}

// FixedSizeSamples, TemporalCompression and SampleSize are not compared, so two types that differ
// only in those are equal.
bool TMediaType::operator==(const TMediaType &other) const {
  return MajorType == other.MajorType && SubType == other.SubType && FormatType == other.FormatType &&
         FFormat == other.FFormat;
}

TMediaType MakeVideoType(TMediaGuid subType, std::int32_t width, std::int32_t height) {
  TMediaType mt;
  mt.MajorType = MEDIATYPE_Video;
  mt.SubType = subType;
  mt.FixedSizeSamples = true;
  mt.TemporalCompression = false;
  TVideoInfoHeader info;
  info.Source = {0, 0, width, height};
  info.Target = info.Source;
  info.Header.Width = width;
  info.Header.Height = height;
  // An odd picture such as 641 x 481 gets a 642 x 482 buffer while Source keeps 641 x 481, so the
  // image size is 642 * 482 * 12 / 8 = 464166 bytes.
  if (subType == MEDIASUBTYPE_YV12) {
    info.Header.Width = RoundUpToEven(width);
    info.Header.Height = RoundUpToEven(height);
    info.Header.Planes = 3;
    info.Header.BitCount = 12;
    info.Header.Compression = FOURCC_YV12;
  } else {
    info.Header.Planes = 1;
    info.Header.BitCount = 32;
    info.Header.Compression = BI_RGB;
  }
  info.Header.SizeImage = GetBitmapSize(info.Header);
  mt.SampleSize = info.Header.SizeImage;
  mt.SetVideoInfo(info);
  return mt;
}

TMediaType MakePcmType(int channels, int sampleRate, int bitsPerSample) {
  TMediaType mt;
  mt.MajorType = MEDIATYPE_Audio;
  mt.SubType = MEDIASUBTYPE_PCM;
  mt.FixedSizeSamples = true;
  mt.TemporalCompression = false;
  TWaveFormatEx wf;
  wf.FormatTag = WAVE_FORMAT_PCM;
  wf.Channels = static_cast<std::uint16_t>(channels);
  wf.SamplesPerSec = static_cast<std::uint32_t>(sampleRate);
  wf.BitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
  // Stereo 16-bit at 48000 Hz gives a block of 2 * 16 / 8 = 4 bytes and 48000 * 4 = 192000 bytes
  // per second; one sample is one block.
  wf.BlockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
  wf.AvgBytesPerSec = wf.SamplesPerSec * wf.BlockAlign;
  mt.SampleSize = wf.BlockAlign;
  mt.SetWaveFormat(wf);
  return mt;
}
