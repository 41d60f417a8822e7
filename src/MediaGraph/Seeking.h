// Seeking: positions of a stream in 100 ns units.
//
// A source filter that can seek implements IMediaSeeking; the graph finds it
// there and passes the player's requests to it (see TFilterGraph).
#pragma once

#include "MediaType.h"

#include <cstdint>

// Units a position can be counted in; the flat TIME_FORMAT_* constants that follow are aliases of
// these enumerators and compare equal to them.
enum class TTimeFormat { None, MediaTime, Frame, Byte, Sample, Field };
constexpr TTimeFormat TIME_FORMAT_NONE = TTimeFormat::None;
constexpr TTimeFormat TIME_FORMAT_MEDIA_TIME = TTimeFormat::MediaTime;
constexpr TTimeFormat TIME_FORMAT_FRAME = TTimeFormat::Frame;
constexpr TTimeFormat TIME_FORMAT_BYTE = TTimeFormat::Byte;
constexpr TTimeFormat TIME_FORMAT_SAMPLE = TTimeFormat::Sample;
constexpr TTimeFormat TIME_FORMAT_FIELD = TTimeFormat::Field;

// Positioning flags of SetPositions; the low two bits say how.
constexpr std::uint32_t AM_SEEKING_NoPositioning = 0x0;
// The three positioning modes share the low two bits (values 1 to 3), so callers mask a flags word
// with AM_SEEKING_PositioningBitsMask before comparing: AbsolutePositioning | SeekToKeyFrame is
// 0x5, and 0x5 & 0x3 gives 1, absolute.
constexpr std::uint32_t AM_SEEKING_AbsolutePositioning = 0x1;
constexpr std::uint32_t AM_SEEKING_RelativePositioning = 0x2;
constexpr std::uint32_t AM_SEEKING_IncrementalPositioning = 0x3;
constexpr std::uint32_t AM_SEEKING_PositioningBitsMask = 0x3;
// The modifier flags start above the positioning mask, so any of them can be ORed onto any
// positioning mode without changing it.
constexpr std::uint32_t AM_SEEKING_SeekToKeyFrame = 0x4;
constexpr std::uint32_t AM_SEEKING_ReturnTime = 0x8;
constexpr std::uint32_t AM_SEEKING_Segment = 0x10;
constexpr std::uint32_t AM_SEEKING_NoFlush = 0x20;

// Capability bits.
constexpr std::uint32_t AM_SEEKING_CanSeekAbsolute = 0x1;
// Each capability is its own power of two and a capabilities word is their OR; these values
// overlap the positioning flags (both CanSeekAbsolute and AbsolutePositioning are 1), so the two
// sets must never be mixed in one word.
constexpr std::uint32_t AM_SEEKING_CanSeekForwards = 0x2;
constexpr std::uint32_t AM_SEEKING_CanSeekBackwards = 0x4;
constexpr std::uint32_t AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr std::uint32_t AM_SEEKING_CanGetStopPos = 0x10;
constexpr std::uint32_t AM_SEEKING_CanGetDuration = 0x20;
constexpr std::uint32_t AM_SEEKING_CanPlayBackwards = 0x40;
constexpr std::uint32_t AM_SEEKING_CanDoSegments = 0x80;
constexpr std::uint32_t AM_SEEKING_Source = 0x100;

// Optional arguments are pointers that may be nullptr.
class IMediaSeeking {
public:
  virtual ~IMediaSeeking() = default;
  virtual HRESULT GetCapabilities(std::uint32_t *capabilities) = 0;
  virtual HRESULT CheckCapabilities(std::uint32_t *capabilities) = 0;
  virtual HRESULT IsFormatSupported(const TTimeFormat *format) = 0;
  virtual HRESULT QueryPreferredFormat(TTimeFormat *format) = 0;
  virtual HRESULT GetTimeFormat(TTimeFormat *format) = 0;
  virtual HRESULT IsUsingTimeFormat(const TTimeFormat *format) = 0;
  virtual HRESULT SetTimeFormat(const TTimeFormat *format) = 0;
  // Every position here is a TReferenceTime in 100 ns units: 5 s is 50,000,000, and the player
  // divides by 10,000 to get milliseconds.
  virtual HRESULT GetDuration(TReferenceTime *duration) = 0;
  virtual HRESULT GetStopPosition(TReferenceTime *stop) = 0;
  virtual HRESULT GetCurrentPosition(TReferenceTime *current) = 0;
  virtual HRESULT ConvertTimeFormat(TReferenceTime *target, const TTimeFormat *targetFormat,
                                    TReferenceTime source, const TTimeFormat *sourceFormat) = 0;
  // Current and stop each take their own flags word; the player seeks with current plus
  // AM_SEEKING_AbsolutePositioning and passes stop as nullptr with AM_SEEKING_NoPositioning.
  virtual HRESULT SetPositions(TReferenceTime *current, std::uint32_t currentFlags, TReferenceTime *stop,
                               std::uint32_t stopFlags) = 0;
  virtual HRESULT GetPositions(TReferenceTime *current, TReferenceTime *stop) = 0;
  virtual HRESULT GetAvailable(TReferenceTime *earliest, TReferenceTime *latest) = 0;
  // The rate is a plain double, passed by value, while every getter writes through a pointer.
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double *rate) = 0;
  virtual HRESULT GetPreroll(TReferenceTime *preroll) = 0;
};
