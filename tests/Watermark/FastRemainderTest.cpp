// The division-free remainder that draws every signature's layout: any error
// would move carriers and lose the marks already made, so it must equal % for
// every numerator, the extremes included.
#include "FastRemainder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

TEST(FastRemainder, EqualsTheDivisionForEveryKindOfNumeratorAndDivisor) {
  std::mt19937_64 random(20261217);
  std::vector<uint64_t> divisors{1,
                                 2,
                                 3,
                                 7,
                                 10,
                                 191,
                                 768,
                                 2304,
                                 5184,
                                 65535,
                                 65536,
                                 0xFFFFFFFFull,
                                 0x100000001ull,
                                 1ull << 63,
                                 (1ull << 63) + 1,
                                 UINT64_MAX - 1,
                                 UINT64_MAX};
  for (int i = 0; i < 200; ++i)
    divisors.push_back(random() >> (random() % 64) | 1);
  for (const uint64_t d : divisors) {
    const TFastRemainder remainder(d);
    EXPECT_EQ(remainder.Divisor(), d);
    std::vector<uint64_t> values{0,
                                 1,
                                 d - 1,
                                 d,
                                 d + 1,
                                 2 * d - 1,
                                 UINT64_MAX,
                                 UINT64_MAX - 1,
                                 1ull << 63,
                                 UINT64_MAX - UINT64_MAX % d,
                                 UINT64_MAX - UINT64_MAX % d - 1};
    for (int i = 0; i < 2000; ++i)
      values.push_back(random());
    for (const uint64_t v : values)
      ASSERT_EQ(remainder.Of(v), v % d) << v << " % " << d;
  }
}

TEST(FastRemainder, EqualsTheDivisionForEveryDivisorOfALayout) {
  // Every divisor a layout's shuffle uses (up to 3 x 48 x 36 carriers), on
  // numerators spread over the whole 64-bit range.
  std::mt19937_64 random(7);
  for (uint64_t d = 1; d <= 5184; ++d) {
    const TFastRemainder remainder(d);
    for (int i = 0; i < 64; ++i) {
      const uint64_t v = random();
      ASSERT_EQ(remainder.Of(v), v % d) << v << " % " << d;
    }
  }
}
