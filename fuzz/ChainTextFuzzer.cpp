// The filter-chain parser on any text, and every chain writer on any value:
// parsing never crashes, and a value a writer puts into a chain comes back
// from the parser exactly as written.
#include "ChainRoundTrip.h"
#include "FilterChainText.h"
#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  try {
    ParseFilterChain(text);
  } catch (const EAVError &) {
    // Refusing a chain is fine; crashing or hanging is not.
  }
  const QString error = ChainRoundTripError(text);
  FuzzCheck(error.isEmpty(), "a written value does not parse back", error);
  return 0;
}
