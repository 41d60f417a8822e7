/*
 * Checks that TTimestampCorrection returns, for each frame, either its presentation time or its
 * decode time, preferring the series that has gone wrong less often. In the "going back" case, pts
 * 1 after 3 counts one failure against presentation times, so the decode times 2 and 3 win from
 * then on. Reset clears that tally.
 */
#include "AVTimestamps.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Pairs are fed in order and Expected[i] is the result after the ith pair, so both lists need the
// same length.
struct TCase {
  const char *Name;
  std::vector<std::pair<int64_t, int64_t>> Input; // reordered, decoded
  std::vector<int64_t> Expected;
};

TEST(TimestampCorrection, ChoosesTheMoreReliableSeries) {
  const int64_t N = NoTimestamp;
  const TCase cases[] = {
      {"presentation times preferred", {{10, 0}, {11, 1}, {12, 1}, {13, 2}}, {10, 11, 12, 13}},
      {"presentation times going back lose", {{0, 0}, {3, 1}, {1, 2}, {2, 3}}, {0, 3, 2, 3}},
      {"decode times only", {{N, 10}, {N, 20}}, {10, 20}},
      {"presentation times only", {{5, N}, {4, N}}, {5, 4}},
      {"neither", {{N, N}}, {N}},
      // Presentation times stuck at zero: once they failed more often than the
      // decode times, the decode times win.
      {"broken presentation times", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {0, 1, 2, 3}},
  };
  for (const TCase &c : cases) {
    // A fresh corrector per case keeps the failure counts of one case from steering the next.
    TTimestampCorrection correction;
    for (size_t i = 0; i < c.Input.size(); ++i)
      EXPECT_EQ(correction.Correct(c.Input[i].first, c.Input[i].second), c.Expected[i]) << c.Name << " #" << i;
  }
}

TEST(TimestampCorrection, ResetForgetsHistory) {
  TTimestampCorrection correction;
  correction.Correct(0, 0);
  correction.Correct(0, 1);
  EXPECT_EQ(correction.Correct(0, 2), 2);
  // Before this, the stuck zeros had already handed the choice to decode times; afterwards
  // presentation time 7 wins again over decode time 0.
  correction.Reset();
  EXPECT_EQ(correction.Correct(7, 0), 7);
}

} // namespace
