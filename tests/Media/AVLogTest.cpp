/*
 * Tests how AVLogCallback routes FFmpeg log messages. SetUp loads the libraries and installs the
 * callback, and TearDown restores FFmpeg's default. A message reaches a target only when it is
 * logged on a thread registered in ConvertThreads. That target's GetLogLevel sets the most verbose
 * level it accepts. The message is formatted printf-style and cut to AVLogMaxBytes.
 */
#include "AVLog.h"
#include "avlib.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct TRecordingTarget : IAVLogTarget {
  std::vector<std::pair<int, QString>> Messages;
  // 24 is AV_LOG_WARNING: error (16) and warning (24) pass, while info (32) and verbose (40) are
  // dropped.
  int8_t GetLogLevel() const override { return 24; }
  void LogMessage(int level, const QString &text) override { Messages.emplace_back(level, text); }
};

class AVLogTest : public testing::Test {
protected:
  void SetUp() override {
    LoadAVLibraries();
    AV.av_log_set_callback(AVLogCallback);
  }
  void TearDown() override { AV.av_log_set_callback(AV.av_log_default_callback); }

  // Runs the body on a thread registered as a conversion thread.
  template <typename F> void OnConversionThread(TRecordingTarget &target, F body) {
    // Registration is keyed by CurrentThreadId, so it must happen inside the worker. Joining
    // before returning keeps the target alive for every callback.
    std::thread worker([&] {
      ConvertThreads().Add(CurrentThreadId(), &target);
      body();
      ConvertThreads().Remove(CurrentThreadId());
    });
    worker.join();
  }
};

TEST_F(AVLogTest, LevelThresholdOnConversionThread) {
  TRecordingTarget target;
  OnConversionThread(target, [] {
    AV.av_log(nullptr, AV_LOG_INFO, "info %d", 1);
    AV.av_log(nullptr, AV_LOG_ERROR, "error %d in %s", 42, "stream");
    AV.av_log(nullptr, AV_LOG_WARNING, "warning");
    AV.av_log(nullptr, AV_LOG_VERBOSE, "verbose");
  });
  ASSERT_EQ(target.Messages.size(), 2u);
  EXPECT_EQ(target.Messages[0].first, AV_LOG_ERROR);
  EXPECT_EQ(target.Messages[0].second, QStringLiteral("error 42 in stream"));
  EXPECT_EQ(target.Messages[1].second, QStringLiteral("warning"));
  // The worker removed its own entry, so no registration leaks into later tests.
  EXPECT_EQ(ConvertThreads().Count(), 0u);
}

TEST_F(AVLogTest, OtherThreadsAreDropped) {
  TRecordingTarget target;
  // An id offset far from the current one stands for a registered thread that never logs here.
  ConvertThreads().Add(CurrentThreadId() + 100000, &target); // some other thread
  AV.av_log(nullptr, AV_LOG_ERROR, "from the UI thread");
  // Even a panic is dropped when the logging thread is not registered.
  std::thread([] { AV.av_log(nullptr, AV_LOG_PANIC, "from a stranger"); }).join();
  ConvertThreads().Remove(CurrentThreadId() + 100000);
  EXPECT_TRUE(target.Messages.empty());
}

TEST_F(AVLogTest, LongMessageIsCut) {
  TRecordingTarget target;
  const std::string longText(3000, 'x');
  OnConversionThread(target, [&] { AV.av_log(nullptr, AV_LOG_ERROR, "%s", longText.c_str()); });
  ASSERT_EQ(target.Messages.size(), 1u);
  // 3000 characters arrive as exactly AVLogMaxBytes.
  EXPECT_EQ(target.Messages[0].second, QString(AVLogMaxBytes, 'x'));
}

} // namespace
