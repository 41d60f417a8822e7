// Inputs whose timing is not what their headers say: a variable picture rate
// and audio that drifts against its timestamps.
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

// Pictures at 25 fps with a one-second hole: the container's average (50
// frames in 3 s) is not the rate the stream runs at, and the run says so.
TEST(EngineTimingTest, AFrameRateThatDiffersFromTheContainersIsLogged) {
  const QString dir = TestDir("engine-vfr");
  const QString input = dir + "/vfr.mp4";
  ASSERT_TRUE(
      MakeClip(input, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-vf",
                       "setpts=N/25/TB+gte(N\\,25)/TB", "-fps_mode", "passthrough", "-c:v", "mpeg4"}));
  std::mutex lock;
  QStringList warnings;
  TRecordingMessages messages;
  const TRunResult run =
      Convert({input}, {dir + "/out.mkv"}, {}, {}, [&](TAVConverter *, int level, const QString &text) {
        std::lock_guard guard(lock);
        if (level == 16)
          warnings << text;
      });
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_TRUE(warnings.contains(
      "Seems stream 0 codec frame rate differs from container frame rate: 16.67 (50/3) -> 25.00 (25/1)"))
      << warnings.join('\n').toStdString();
}
