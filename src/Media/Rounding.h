// Rounding as the stored figures and the texts shown to users expect it.
#pragma once

#include <cmath>

// Round to nearest, ties to even, independent of the FPU rounding mode.
inline double RoundHalfEven(double x) {
  double result = std::floor(x);
  const double fraction = x - result;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(result, 2.0) != 0.0))
    result += 1.0;
  return result;
}
