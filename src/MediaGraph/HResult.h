// Result codes of the media-graph layer.
//
// Graph, filter, pin and allocator operations return an HRESULT-style code
// instead of throwing, so that a streaming thread can pass a failure along
// (end-of-stream, an abort event to the graph) without unwinding through
// another filter. Negative values are failures; 0 and positive values are
// successes, of which S_OK is the plain one. A filter may use its own positive
// codes for private signals between its own pieces (for example "nothing to
// deliver yet").
#pragma once

#include "AVException.h"

#include <QString>

#include <cstdint>

using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

namespace MediaGraphDetail {
constexpr HRESULT MakeError(std::uint32_t code) {
  return static_cast<HRESULT>(0xA0000000u | code);
}
} // namespace MediaGraphDetail

// Successes.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// A source stream's FillBuffer has nothing to deliver yet (its producer is
// still working): the loop releases the buffer, waits a moment and asks again.
constexpr HRESULT S_NOTHING_YET = 99;
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x100;      // an enumeration ran past its last item
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x101; // a state change has not completed yet

// General failures.
constexpr HRESULT E_FAIL = MediaGraphDetail::MakeError(0x0001);
constexpr HRESULT E_UNEXPECTED = MediaGraphDetail::MakeError(0x0002);
constexpr HRESULT E_POINTER = MediaGraphDetail::MakeError(0x0003);
constexpr HRESULT E_INVALIDARG = MediaGraphDetail::MakeError(0x0004);
constexpr HRESULT E_OUTOFMEMORY = MediaGraphDetail::MakeError(0x0005);
constexpr HRESULT E_NOTIMPL = MediaGraphDetail::MakeError(0x0006);
constexpr HRESULT E_NOINTERFACE = MediaGraphDetail::MakeError(0x0007);

// Graph failures.
constexpr HRESULT VFW_E_NOT_CONNECTED = MediaGraphDetail::MakeError(0x0101);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MediaGraphDetail::MakeError(0x0102);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MediaGraphDetail::MakeError(0x0103);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MediaGraphDetail::MakeError(0x0104);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MediaGraphDetail::MakeError(0x0105);
constexpr HRESULT VFW_E_NOT_STOPPED = MediaGraphDetail::MakeError(0x0106);
constexpr HRESULT VFW_E_WRONG_STATE = MediaGraphDetail::MakeError(0x0107);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MediaGraphDetail::MakeError(0x0108);
constexpr HRESULT VFW_E_NOT_COMMITTED = MediaGraphDetail::MakeError(0x0109);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MediaGraphDetail::MakeError(0x010A);
constexpr HRESULT VFW_E_SIZENOTSET = MediaGraphDetail::MakeError(0x010B);
constexpr HRESULT VFW_E_BADALIGN = MediaGraphDetail::MakeError(0x010C);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MediaGraphDetail::MakeError(0x010D);
constexpr HRESULT VFW_E_CANNOT_RENDER = MediaGraphDetail::MakeError(0x010E);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MediaGraphDetail::MakeError(0x010F);
constexpr HRESULT VFW_E_DUPLICATE_NAME = MediaGraphDetail::MakeError(0x0110);
constexpr HRESULT VFW_E_NOT_FOUND = MediaGraphDetail::MakeError(0x0111);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MediaGraphDetail::MakeError(0x0112);
constexpr HRESULT VFW_E_NO_CLOCK = MediaGraphDetail::MakeError(0x0113);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = MediaGraphDetail::MakeError(0x0114);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MediaGraphDetail::MakeError(0x0115);
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = MediaGraphDetail::MakeError(0x0116);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MediaGraphDetail::MakeError(0x0117);

// An operating-system error number (errno) as a failure code, for example when
// a thread cannot be created. The code sits in the low 16 bits.
constexpr HRESULT HResultFromErrno(int error) {
  return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

// A short English text for a code ("Unspecified error", ...); unknown codes
// give "Unknown error".
QString HResultText(HRESULT hr);

// Raised where a graph operation has to fail as an exception (a pin that cannot
// be rendered while the player activates its graph). The message is the
// code's text followed by the code in hexadecimal.
class EMediaGraphError : public EAVError {
public:
  explicit EMediaGraphError(HRESULT hr);
  HRESULT Code() const noexcept { return FCode; }

private:
  HRESULT FCode;
};
