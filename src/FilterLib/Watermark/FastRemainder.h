// The remainder of a 64-bit number by a divisor known beforehand, with
// multiplications instead of a division instruction (Lemire, Kaser and Kurz,
// "Faster remainder by direct computation", 2019): exact for every 64-bit
// numerator and every divisor from 1 up. Drawing a signature's layout takes
// some thousand remainders, and a division costs several times a
// multiplication.
#pragma once

#include <cstdint>

class TFastRemainder {
public:
  TFastRemainder() = default;
  explicit TFastRemainder(uint64_t divisor)
      : FDivisor(divisor), FFactor(~static_cast<unsigned __int128>(0) / divisor + 1) {}

  uint64_t Divisor() const { return FDivisor; }

  // value % Divisor(): the fraction value / divisor in 128 bits of fixed
  // point, whose fractional part times the divisor is the remainder.
  uint64_t Of(uint64_t value) const {
    const unsigned __int128 fraction = FFactor * value;
    const unsigned __int128 low = ((fraction & UINT64_MAX) * FDivisor) >> 64;
    const unsigned __int128 high = (fraction >> 64) * FDivisor;
    return static_cast<uint64_t>((low + high) >> 64);
  }

private:
  uint64_t FDivisor = 1;
  unsigned __int128 FFactor = 0;
};
