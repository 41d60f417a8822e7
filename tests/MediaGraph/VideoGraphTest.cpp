#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr TReferenceTime ClockStart = 5 * 10000000; // so stream time and clock time differ

class VideoGraphTest : public ::testing::Test {
protected:
  void SetUp() override {
    TFilterGraphOptions options;
    options.ForceNullAudio = true;
    options.TimeSource = &Time;
    Graph = std::make_unique<TFilterGraph>(options);
    Graph->SetVideoSink(&Sink);
    Graph->SetEventListener(&Listener);
    Source = std::make_shared<TTestSource>();
    ASSERT_EQ(S_OK, Graph->AddFilter(Source, QStringLiteral("Source")));
  }

  TVideoRenderer *Renderer() const {
    for (const auto &filter : Graph->Filters())
      if (auto *video = dynamic_cast<TVideoRenderer *>(filter.get()))
        return video;
    return nullptr;
  }

  // Moves the clock to the given stream time (the graph runs from ClockStart).
  void AdvanceTo(TReferenceTime streamTime) { Time.Advance(ClockStart + streamTime - Time.Now()); }

  TManualTimeSource Time{ClockStart};
  TRecordingSink Sink;
  TRecordingListener Listener;
  std::shared_ptr<TTestSource> Source;
  std::unique_ptr<TFilterGraph> Graph; // last: goes first
};

// Each picture reaches the sink when the clock reaches run start + its start
// time, not earlier; in order; and the graph reports the end once.
// A YV12 buffer of odd width, which no renderer can take (MakeVideoType
// rounds an odd picture's buffer up).
TMediaType OddYv12Buffer(int width, int height) {
  TMediaType type = MakeVideoType(MEDIASUBTYPE_YV12, width, height);
  type.VideoInfo()->Header.Width = width;
  return type;
}

TEST_F(VideoGraphTest, PresentsEachFrameAtItsStreamTimeInOrder) {
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  ASSERT_NE(nullptr, Renderer());
  ASSERT_EQ(S_OK, Graph->Run());
  for (int i = 0; i < 5; ++i) {
    const TReferenceTime due = i * 40 * Ms;
    if (due > 0) {
      // One tick early, with frame i already on its way: it must wait. The
      // renderer looks at the clock at least every 10 ms; a frame shown
      // early shows up within this pause (a slow machine can only hide it).
      AdvanceTo(due - 1);
      ASSERT_TRUE(WaitUntil([&] { return Source->Pin()->Filled() > i; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      EXPECT_EQ(static_cast<std::size_t>(i), Sink.Count()) << "frame " << i << " shown before its time";
    }
    AdvanceTo(due);
    ASSERT_TRUE(Sink.WaitForCount(static_cast<std::size_t>(i) + 1)) << "frame " << i;
  }
  ASSERT_TRUE(Listener.WaitFor(EC_COMPLETE));
  const auto frames = Sink.Frames();
  ASSERT_EQ(5u, frames.size());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i, frames[i].Index);
    EXPECT_EQ(i * 40 * Ms, frames[i].Start);
    if (!frames[i].Poster) {
      EXPECT_EQ(frames[i].Start, frames[i].StreamTime) << "shown exactly when due";
    }
    EXPECT_EQ(16, frames[i].Width);
    EXPECT_EQ(16, frames[i].Stride);
  }
  EXPECT_EQ(1, Listener.CountOf(EC_COMPLETE));
  EXPECT_EQ(0, Listener.CountOf(EC_ERRORABORT));
}

// Paused, nothing new is shown however far the clock moves; running again,
// stream time goes on from where the pause left it.
TEST_F(VideoGraphTest, PauseHoldsAndRunContinuesTheStreamTime) {
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  ASSERT_EQ(S_OK, Graph->Run());
  AdvanceTo(40 * Ms);
  ASSERT_TRUE(Sink.WaitForCount(2));
  ASSERT_EQ(S_OK, Graph->Pause());
  EXPECT_EQ(TFilterState::Paused, Graph->GetState());
  Time.Advance(10000000);
  EXPECT_EQ(40 * Ms, Graph->StreamTime());
  // The next picture may arrive after the pause took effect: then it is shown
  // at once as the paused graph's poster, as a paused renderer does, and not
  // again when due. Nothing else is shown while paused.
  for (const auto &frame : Sink.Frames())
    if (frame.Index >= 2) {
      EXPECT_TRUE(frame.Poster) << "frame " << frame.Index << " shown while paused";
    }
  ASSERT_EQ(S_OK, Graph->Run());
  Time.Advance(40 * Ms);
  EXPECT_EQ(80 * Ms, Graph->StreamTime());
  ASSERT_TRUE(Sink.WaitForCount(3));
  const auto frames = Sink.Frames();
  ASSERT_EQ(3u, frames.size());
  EXPECT_EQ(2, frames[2].Index);
  if (!frames[2].Poster) {
    EXPECT_EQ(80 * Ms, frames[2].StreamTime);
  }
}

// Stopping must end the streaming thread wherever it waits, and free every
// buffer; the graph can then run again.
TEST_F(VideoGraphTest, StopEndsAStreamingThreadThatIsBlocked) {
  enum class TWhere { FullAllocator, WaitingForItsTime, HeldWhilePaused };
  for (TWhere where : {TWhere::FullAllocator, TWhere::WaitingForItsTime, TWhere::HeldWhilePaused}) {
    SCOPED_TRACE(static_cast<int>(where));
    Graph->Clear();
    Source = std::make_shared<TTestSource>();
    ASSERT_EQ(S_OK, Graph->AddFilter(Source, QStringLiteral("Source")));
    std::shared_ptr<THoldingRenderer> holder;
    const std::size_t shownBefore = Sink.Count();
    if (where == TWhere::FullAllocator) {
      // A renderer that keeps its samples: the one buffer is soon gone.
      holder = std::make_shared<THoldingRenderer>();
      ASSERT_EQ(S_OK, Graph->AddFilter(holder, QStringLiteral("Holder")));
      ASSERT_EQ(S_OK, Graph->ConnectDirect(Source->Pin(), holder->InputPin(), nullptr));
      ASSERT_EQ(S_OK, Graph->Run());
      ASSERT_TRUE(WaitUntil([&] { return holder->Held() == 1; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(5)); // let it reach GetDeliveryBuffer
    } else {
      Source->Pin()->FrameDuration = 1000 * 10000000LL; // the second frame is due in 1000 s
      ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
      ASSERT_EQ(S_OK, where == TWhere::HeldWhilePaused ? Graph->Pause() : Graph->Run());
      ASSERT_TRUE(Sink.WaitForCount(shownBefore + 1));
    }
    std::shared_ptr<TMemAllocator> allocator = Source->Pin()->Allocator();
    ASSERT_TRUE(allocator);

    auto stopped = std::async(std::launch::async, [&] { return Graph->Stop(); });
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(10))) << "Stop deadlocked";
    EXPECT_EQ(S_OK, stopped.get());
    EXPECT_FALSE(Source->Pin()->ThreadExists());
    EXPECT_FALSE(allocator->IsCommitted());
    if (holder) {
      EXPECT_EQ(1, allocator->AllocatedCount());
      holder->Release();
    }
    EXPECT_EQ(0, allocator->AllocatedCount()) << "every buffer is freed";

    // And again: a stopped graph runs and stops normally.
    ASSERT_EQ(S_OK, Graph->Run());
    ASSERT_EQ(S_OK, Graph->Stop());
    EXPECT_FALSE(Source->Pin()->ThreadExists());
    if (holder)
      holder->Release();
  }
}

// The video renderer refuses a picture it cannot lay out; Render then
// leaves the pin unconnected and adds no renderer.
TEST_F(VideoGraphTest, RenderFailsWhenNoRendererAcceptsTheType) {
  Source->Pin()->SetOfferedType(OddYv12Buffer(15, 16));
  EXPECT_EQ(VFW_E_CANNOT_RENDER, Graph->Render(Source->Pin()));
  EXPECT_FALSE(Source->Pin()->IsConnected());
  EXPECT_EQ(1u, Graph->Filters().size());

  Source->Pin()->SetOfferedType(MakePcmType(2, 44100));
  auto video = std::make_shared<TVideoRenderer>(&Sink);
  ASSERT_EQ(S_OK, Graph->AddFilter(video, QStringLiteral("Video")));
  EXPECT_TRUE(FAILED(Graph->ConnectDirect(Source->Pin(), video->InputPin(), nullptr)));
  EXPECT_FALSE(video->InputPin()->IsConnected());
}

// A connected source changes the picture size while its thread is alive and
// a sample of the old size is inside the renderer: wrong types are refused
// and change nothing, the accepted one applies from the next sample on.
TEST_F(VideoGraphTest, RenegotiatesANewPictureSizeMidStream) {
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  ASSERT_EQ(S_OK, Graph->Pause());
  ASSERT_TRUE(Sink.WaitForCount(1)); // frame 0 shown while paused, still held

  TTestVideoPin *pin = Source->Pin();
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin->ChangeMediaType(MakePcmType(2, 48000)));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pin->ChangeMediaType(OddYv12Buffer(31, 24)));
  TMediaType connected;
  ASSERT_EQ(S_OK, Renderer()->InputPin()->ConnectionMediaType(connected));
  EXPECT_EQ(16, connected.VideoInfo()->Header.Width);

  ASSERT_EQ(S_OK, pin->ChangeMediaType(MakeVideoType(MEDIASUBTYPE_YV12, 32, 24)));
  ASSERT_EQ(S_OK, Renderer()->InputPin()->ConnectionMediaType(connected));
  EXPECT_EQ(32, connected.VideoInfo()->Header.Width);

  ASSERT_EQ(S_OK, Graph->Run());
  AdvanceTo(160 * Ms);
  ASSERT_TRUE(Sink.WaitForCount(5));
  const auto frames = Sink.Frames();
  EXPECT_EQ(16, frames[0].Width);
  EXPECT_EQ(16, frames[0].Height);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(i), frames[i].Index);
    EXPECT_EQ(32, frames[i].Width);
    EXPECT_EQ(24, frames[i].Height);
    EXPECT_EQ(32, frames[i].Stride);
  }
  EXPECT_EQ(0, Renderer()->DroppedCount());
}

// Seeking a running graph: the picture waiting for its time is dropped, the
// first picture of the new position is shown while the graph is paused
// around the seek, and stream time restarts at 0 from there.
TEST_F(VideoGraphTest, SeekRestartsTheStreamAtTheNewPosition) {
  Graph->Clear();
  auto source = std::make_shared<TSeekableTestSource>();
  Source = source;
  ASSERT_EQ(S_OK, Graph->AddFilter(source, QStringLiteral("Seekable")));
  ASSERT_EQ(S_OK, Graph->Render(source->Pin()));
  ASSERT_EQ(S_OK, Graph->Run());
  AdvanceTo(40 * Ms);
  ASSERT_TRUE(Sink.WaitForCount(2));
  ASSERT_TRUE(WaitUntil([&] { return source->Pin()->Filled() == 3; })); // frame 2 waits for 80 ms

  TReferenceTime position = 120 * Ms;
  ASSERT_EQ(S_OK, Graph->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning));
  EXPECT_EQ(TFilterState::Running, Graph->GetState());
  ASSERT_TRUE(Sink.WaitForCount(3));
  Time.Advance(40 * Ms);
  ASSERT_TRUE(Sink.WaitForCount(4));
  TReferenceTime current = 0;
  EXPECT_EQ(S_OK, Graph->GetCurrentPosition(&current));
  EXPECT_EQ(160 * Ms, current);

  const auto frames = Sink.Frames();
  ASSERT_EQ(4u, frames.size());
  EXPECT_EQ(0, frames[0].Index);
  EXPECT_EQ(1, frames[1].Index);
  EXPECT_EQ(3, frames[2].Index) << "the frame due before the seek was dropped";
  EXPECT_EQ(0, frames[2].Start);
  EXPECT_EQ(4, frames[3].Index);
  EXPECT_EQ(40 * Ms, frames[3].Start);
  EXPECT_EQ(40 * Ms, frames[3].StreamTime);
}

// Brings its own source into the graph on activation and renders it, the way
// the player component does.
class TTestComponent : public IFilterComponent {
public:
  std::shared_ptr<TBCBaseFilter> GetFilter() override { return Source; }
  QString GetName() override { return QStringLiteral("Player"); }
  void NotifyFilter(TFilterOperation operation, TFilterGraph *graph) override {
    Operations.push_back(operation);
    if (operation == TFilterOperation::AddedFilter) {
      EXPECT_EQ(S_OK, graph->Render(Source->Pin()));
    }
    if (operation == TFilterOperation::RemovedFilter)
      Source.reset();
  }
  std::shared_ptr<TTestSource> Source = std::make_shared<TTestSource>();
  std::vector<TFilterOperation> Operations;
};

TEST_F(VideoGraphTest, ActivationAddsComponentFiltersAndClearKeepsThem) {
  Graph->Clear();
  EXPECT_TRUE(Graph->Filters().empty());
  TTestComponent component;
  Graph->InsertFilterComponent(&component);
  Graph->SetActive(true);
  EXPECT_TRUE(Graph->Active());
  ASSERT_EQ(2u, Graph->Filters().size());
  EXPECT_EQ(QStringLiteral("Player"), component.Source->Name());
  ASSERT_TRUE(component.Source->Pin()->IsConnected());
  ASSERT_EQ(S_OK, Graph->Run());
  ASSERT_TRUE(Sink.WaitForCount(1));

  Graph->Clear(); // the renderer goes, the component's filter stays
  EXPECT_EQ(TFilterState::Stopped, Graph->GetState());
  ASSERT_EQ(1u, Graph->Filters().size());
  EXPECT_EQ(component.Source, Graph->Filters().front());
  EXPECT_FALSE(component.Source->Pin()->IsConnected());

  std::weak_ptr<TTestSource> released = component.Source;
  Graph->SetActive(false);
  EXPECT_TRUE(Graph->Filters().empty());
  EXPECT_TRUE(released.expired());
  const std::vector<TFilterOperation> expected{TFilterOperation::AddingFilter, TFilterOperation::AddedFilter,
                                               TFilterOperation::RemovingFilter,
                                               TFilterOperation::RemovedFilter};
  EXPECT_EQ(expected, component.Operations);
  Graph->RemoveFilterComponent(&component);
}

// A failing fill ends the stream and tells the graph why.
TEST_F(VideoGraphTest, FillFailureRaisesErrorAbortWithItsCode) {
  Source->Pin()->FailAt = 2;
  ASSERT_EQ(S_OK, Graph->Render(Source->Pin()));
  ASSERT_EQ(S_OK, Graph->Run());
  AdvanceTo(40 * Ms);
  ASSERT_TRUE(Listener.WaitFor(EC_ERRORABORT));
  const auto events = Listener.Events();
  bool found = false;
  for (const auto &event : events)
    if (event.Code == EC_ERRORABORT) {
      EXPECT_EQ(E_FAIL, static_cast<HRESULT>(event.Param1));
      found = true;
    }
  EXPECT_TRUE(found);
  EXPECT_EQ(2u, Sink.Count());
}

} // namespace
