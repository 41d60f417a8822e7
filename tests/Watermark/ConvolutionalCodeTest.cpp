// The payload's error-correcting code: what it must survive.
#include "ConvolutionalCode.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<int8_t> RandomBits(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<int8_t> bits(n);
  for (auto &b : bits)
    b = static_cast<int8_t>(rng() & 1);
  return bits;
}

} // namespace

TEST(ConvolutionalCode, DecodesThroughScatteredErrorsErasuresAndNoise) {
  struct TCase {
    const char *Name;
    int Bits;
    int FlipEvery;   // every n-th coded bit votes the wrong way (0: none)
    int EraseEvery;  // every n-th coded bit has no vote at all (0: none)
    double Noise;    // Gaussian noise on the +-1 votes
  } cases[] = {
      {"clean, shortest", 8, 0, 0, 0.0},
      {"clean, longest", 1000, 0, 0, 0.0},
      {"one in 12 wrong", 128, 12, 0, 0.0},
      {"one in 3 missing", 128, 0, 3, 0.0},
      {"wrong and missing", 1000, 16, 5, 0.0},
      {"noise at SNR 1.6", 128, 0, 0, 0.8},
  };
  for (const TCase &c : cases) {
    const std::vector<int8_t> bits = RandomBits(c.Bits, 17u + c.Bits);
    const std::vector<int8_t> coded = ConvolutionalCode::Encode(bits);
    ASSERT_EQ(static_cast<int>(coded.size()), ConvolutionalCode::CodedBits(c.Bits)) << c.Name;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, c.Noise > 0 ? c.Noise : 1.0);
    std::vector<double> soft(coded.size());
    for (size_t i = 0; i < coded.size(); ++i) {
      soft[i] = coded[i] ? 1.0 : -1.0;
      if (c.Noise > 0)
        soft[i] += noise(rng);
      if (c.FlipEvery && i % c.FlipEvery == 3)
        soft[i] = -soft[i];
      if (c.EraseEvery && i % c.EraseEvery == 1)
        soft[i] = 0.0;
    }
    EXPECT_EQ(ConvolutionalCode::Decode(soft, c.Bits), bits) << c.Name;
  }
}

TEST(ConvolutionalCode, SureVotesOutweighUnsureOnes) {
  // Hard decisions alone would fail here: a run of coded bits is wrong, but
  // their votes are weak and the right ones around them are strong.
  const std::vector<int8_t> bits = RandomBits(64, 99u);
  const std::vector<int8_t> coded = ConvolutionalCode::Encode(bits);
  std::vector<double> soft(coded.size());
  for (size_t i = 0; i < coded.size(); ++i)
    soft[i] = coded[i] ? 1.0 : -1.0;
  for (size_t i = 40; i < 52; ++i)
    soft[i] = -0.1 * soft[i];
  EXPECT_EQ(ConvolutionalCode::Decode(soft, 64), bits);
}

TEST(ConvolutionalCode, TooFewVotesDecodeToZerosInsteadOfReadingPastTheEnd) {
  EXPECT_EQ(ConvolutionalCode::Decode(std::vector<double>(10, 1.0), 16), std::vector<int8_t>(16, 0));
}
