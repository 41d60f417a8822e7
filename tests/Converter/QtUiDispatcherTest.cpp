#include "QtUiDispatcher.h"
#include "AVException.h"
#include "LoopConverter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <thread>

namespace {

class QtUiDispatcherTest : public testing::Test {
protected:
  void SetUp() override { SetUiDispatcher(&Dispatcher); }
  void TearDown() override { SetUiDispatcher(nullptr); }
  // Runs the UI event loop until quit; the timer only keeps a broken run
  // from hanging the test program.
  void RunLoop() {
    QTimer::singleShot(60000, &Loop, &QEventLoop::quit);
    Loop.exec();
  }

  TQtUiDispatcher Dispatcher;
  QEventLoop Loop;
};

TEST_F(QtUiDispatcherTest, InvokeRunsOnTheUiThreadAndRethrows) {
  bool ranInline = false;
  Dispatcher.Invoke([&] { ranInline = true; });
  EXPECT_TRUE(ranInline);

  std::thread::id ranOn;
  QString caught;
  std::thread worker([&] {
    Dispatcher.Invoke([&] { ranOn = std::this_thread::get_id(); });
    try {
      Dispatcher.Invoke([] { throw EAVError("refused"); });
    } catch (const EAVError &e) {
      caught = e.Message();
    }
    // Through the dispatcher too: a functor queued with invokeMethod is
    // released by whichever thread lets go of it last, ordered by Qt's own
    // reference count, which the thread sanitizer cannot see.
    Dispatcher.Invoke([&] { Loop.quit(); });
  });
  RunLoop();
  worker.join();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(caught, "refused");
}

TEST_F(QtUiDispatcherTest, ConverterEventsArriveOnTheUiThread) {
  TLoopConverter converter;
  std::vector<std::thread::id> uiThreads;
  std::thread::id logThread;
  int progress = 0;
  converter.Body = [] { AV.av_log(nullptr, AV_LOG_ERROR, "worker line"); };
  converter.SetOnLog([&](TAVConverter *, int, const QString &) { logThread = std::this_thread::get_id(); });
  converter.SetOnProgress([&](TAVConverter *) {
    uiThreads.push_back(std::this_thread::get_id());
    // Paused here (if the worker is still looping), resumed by the UI event
    // loop.
    if (++progress == 1) {
      converter.Pause();
      QTimer::singleShot(0, [&] { converter.Resume(); });
    }
  });
  converter.SetOnComplete([&](TAVConverter *) {
    uiThreads.push_back(std::this_thread::get_id());
    Loop.quit();
  });
  ASSERT_TRUE(converter.Start());
  RunLoop();
  converter.WaitFor();
  EXPECT_EQ(progress, 2);
  EXPECT_EQ(uiThreads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
  EXPECT_NE(logThread, std::thread::id());
  EXPECT_NE(logThread, std::this_thread::get_id());
}

TEST_F(QtUiDispatcherTest, RestartFromCompletionOnTheUiThread) {
  TLoopConverter converter;
  converter.Iterations = 1;
  int completes = 0;
  converter.SetOnComplete([&](TAVConverter *sender) {
    if (++completes == 1)
      EXPECT_TRUE(sender->Start());
    else
      Loop.quit();
  });
  ASSERT_TRUE(converter.Start());
  RunLoop();
  converter.WaitFor();
  EXPECT_EQ(completes, 2);
}

// A UI thread busy with other work holds up no conversion: the worker runs
// to its wind-down without it, with one progress notification waiting, not
// one per packet. The last state comes before the end.
TEST_F(QtUiDispatcherTest, ProgressDoesNotWaitForTheUiThread) {
  TLoopConverter converter;
  converter.Iterations = 500;
  converter.SetProgressInterval(std::chrono::milliseconds(0));
  QStringList events;
  converter.SetOnProgress([&](TAVConverter *sender) {
    events << QStringLiteral("progress %1").arg(static_cast<const TLoopConverter *>(sender)->LoopsDone);
  });
  converter.SetOnComplete([&](TAVConverter *) {
    events << "complete";
    Loop.quit();
  });
  ASSERT_TRUE(converter.Start());
  // Busy: no events handled here until the worker is done with its loop.
  for (int waited = 0; converter.IsRunning() && waited < 60000; waited += 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(converter.IsRunning()) << "the worker waited for the UI thread";
  EXPECT_EQ(converter.LoopsDone, 500);
  RunLoop();
  converter.WaitFor();
  EXPECT_EQ(events, (QStringList{"progress 500", "progress 500", "complete"}));
}

// Restarting while the last run's OnComplete still waits for the UI thread
// delivers that OnComplete first instead of deadlocking.
TEST_F(QtUiDispatcherTest, RestartWhileTheLastCompletionIsPending) {
  TLoopConverter converter;
  converter.Iterations = 0;
  int completes = 0;
  converter.SetOnComplete([&](TAVConverter *) {
    if (++completes == 2)
      Loop.quit();
  });
  ASSERT_TRUE(converter.Start());
  while (converter.IsRunning())
    std::this_thread::yield();
  ASSERT_TRUE(converter.Start());
  EXPECT_EQ(completes, 1);
  RunLoop();
  converter.WaitFor();
  EXPECT_EQ(completes, 2);
}

// The UI thread destroys a converter whose worker waits for that very thread:
// the destructor must run the pending hand-off instead of deadlocking.
TEST_F(QtUiDispatcherTest, DestroyingWhileTheWorkerWaitsForTheUi) {
  int events = 0;
  {
    TLoopConverter converter;
    converter.Iterations = -1;
    converter.SetOnProgress([&](TAVConverter *) { ++events; });
    converter.SetOnComplete([&](TAVConverter *) { ++events; });
    ASSERT_TRUE(converter.Start());
  }
  EXPECT_EQ(events, 0);
  EXPECT_EQ(ConvertThreads().Count(), 0u);
}

} // namespace
