/*
 * Turns the graph's result codes into short English messages and builds the exception that carries
 * one. HResultText matches the named success and failure constants exactly, then recognises the
 * operating-system range made by HResultFromErrno, and gives "Unknown error" for anything else.
 * EMediaGraphError uses that text plus the code in hexadecimal as its message and keeps the raw
 * code.
 */
#include "HResult.h"

// Only named constants are listed, so a filter's private positive code such as S_NOTHING_YET (99)
// falls through to "Unknown error".
QString HResultText(HRESULT hr) {
  switch (hr) {
  case S_OK:
    return QStringLiteral("No error");
  case S_FALSE:
    return QStringLiteral("False");
  case VFW_S_NO_MORE_ITEMS:
    return QStringLiteral("No more items");
  case VFW_S_STATE_INTERMEDIATE:
    return QStringLiteral("The state change has not completed");
  case E_FAIL:
    return QStringLiteral("Unspecified error");
  case E_UNEXPECTED:
    return QStringLiteral("Catastrophic failure");
  case E_POINTER:
    return QStringLiteral("Invalid pointer");
  case E_INVALIDARG:
    return QStringLiteral("The parameter is incorrect");
  case E_OUTOFMEMORY:
    return QStringLiteral("Out of memory");
  case E_NOTIMPL:
    return QStringLiteral("Not implemented");
  case E_NOINTERFACE:
    return QStringLiteral("No such interface supported");
  case VFW_E_NOT_CONNECTED:
    return QStringLiteral("The pin is not connected");
  case VFW_E_ALREADY_CONNECTED:
    return QStringLiteral("The pin is already connected");
  case VFW_E_TYPE_NOT_ACCEPTED:
    return QStringLiteral("The media type is not accepted");
  case VFW_E_NO_ACCEPTABLE_TYPES:
    return QStringLiteral("No common media type between these pins");
  case VFW_E_INVALID_DIRECTION:
    return QStringLiteral("The pins have the same direction");
  case VFW_E_NOT_STOPPED:
    return QStringLiteral("The graph must be stopped for this operation");
  case VFW_E_WRONG_STATE:
    return QStringLiteral("The operation is not valid in the current state");
  case VFW_E_NO_ALLOCATOR:
    return QStringLiteral("No sample buffer allocator is available");
  case VFW_E_NOT_COMMITTED:
    return QStringLiteral("The allocator is not committed");
  case VFW_E_ALREADY_COMMITTED:
    return QStringLiteral("The allocator is already committed");
  case VFW_E_SIZENOTSET:
    return QStringLiteral("The buffer size is not set");
  case VFW_E_BADALIGN:
    return QStringLiteral("The buffer alignment is invalid");
  case VFW_E_BUFFER_OVERFLOW:
    return QStringLiteral("The buffer is too small");
  case VFW_E_CANNOT_RENDER:
    return QStringLiteral("No renderer accepts this pin's media type");
  case VFW_E_NOT_IN_GRAPH:
    return QStringLiteral("The filter is not in the graph");
  case VFW_E_DUPLICATE_NAME:
    return QStringLiteral("A filter of this name is already in the graph");
  case VFW_E_NOT_FOUND:
    return QStringLiteral("The object was not found");
  case VFW_E_SAMPLE_REJECTED_EOS:
    return QStringLiteral("The sample arrived after the end of the stream");
  case VFW_E_NO_CLOCK:
    return QStringLiteral("No reference clock");
  case VFW_E_START_TIME_AFTER_END:
    return QStringLiteral("The start time is after the end");
  case VFW_E_SAMPLE_TIME_NOT_SET:
    return QStringLiteral("The sample has no time stamps");
  case VFW_E_NO_AUDIO_HARDWARE:
    return QStringLiteral("No audio output device");
  case VFW_E_RUNTIME_ERROR:
    return QStringLiteral("A run-time error occurred");
  default:
    break;
  }
  // Codes from HResultFromErrno carry 0x8007 in the top 16 bits, and the errno is printed in
  // decimal. For example, HResultFromErrno(12) is 0x8007000C, which gives "System error 12". Graph
  // failures from MakeError have 0xA000 in the top bits, so they never reach this branch.
  if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u)
    return QStringLiteral("System error %1").arg(static_cast<std::uint32_t>(hr) & 0xFFFFu);
  return QStringLiteral("Unknown error");
}

// The cast to unsigned prints a failure's bit pattern rather than a negative number, padded to 8
// lowercase hex digits. For example, E_FAIL gives "Unspecified error ($a0000001)".
EMediaGraphError::EMediaGraphError(HRESULT hr)
    : EAVError(QStringLiteral("%1 ($%2)")
                   .arg(HResultText(hr))
                   .arg(static_cast<std::uint32_t>(hr), 8, 16, QLatin1Char('0'))),
      FCode(hr) {}
