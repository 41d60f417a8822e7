/*
 * Checks TAVConverter's run protocol through TLoopConverter, whose Transcode only loops over the
 * progress hand-off, so no media is decoded. The tests cover progress and time arithmetic, the
 * Pause/Resume/Stop state table, and the order of progress, stopped, log and complete events. They
 * also cover restarts from the completion handler, failures before Transcode, option routing to
 * codec, format and scaler contexts, byte and bit-rate statistics, and library loading. A run is
 * started with Start, awaited through the promise that OnComplete sets, and then joined with
 * WaitFor. A ConvertThreads().Count() of zero afterwards shows that no worker is left registered.
 */
#include "AVException.h"
#include "LoopConverter.h"
#include "RecordingMessages.h"
#include "TestSupport.h"
#include "avlib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

TEST(AVConverterTest, ProgressAndRemainingTime) {
  struct TCase {
    qint64 StartTime;
    qint64 RecordingTime;
    double Duration;
    double Converted;
    int Progress;
  };
  // The largest qint64 as recording time never cuts the input short.
  const qint64 noLimit = std::numeric_limits<qint64>::max();
  // Progress is the converted share of the span between StartTime and the end, in whole percent,
  // with times in microseconds. A recording time of 10000000 (10 s) caps the 120 s input, so 5 s
  // converted is 50. A start of 20000000 leaves 120 − 20 = 100 s, so 25 s is 25. A zero duration,
  // or a start past the end, gives 0 rather than a division.
  const TCase cases[] = {
      {0, noLimit, 120, 30, 25},        {0, 10000000, 120, 5, 50}, // recording time shorter than the input
      {0, noLimit, 0, 30, 0},                                      // duration unknown
      {0, noLimit, 8, 1, 12},                                      // 12.5: ties go to the even neighbour
      {0, noLimit, 8, 3, 38},                                      // 37.5
      {20000000, noLimit, 120, 25, 25},                            // 100 s left after the start time
      {200000000, noLimit, 120, 5, 0}, // start time past the end: nothing to measure
  };
  // A fresh converter per case, so no setting carries over into the next case.
  for (const TCase &c : cases) {
    TLoopConverter converter;
    converter.GetConvertOptions()->SetStartTime(c.StartTime);
    converter.GetConvertOptions()->SetRecordingTime(c.RecordingTime);
    converter.SetDuration(c.Duration);
    converter.SetConvertedDuration(c.Converted);
    EXPECT_EQ(converter.GetProgress(), c.Progress) << c.StartTime << " " << c.Duration << " " << c.Converted;
  }

  // Before any duration or time is set, the remaining time is the fixed value expected here.
  TLoopConverter converter;
  EXPECT_EQ(converter.GetRemainingTime(), 362439);
  converter.SetDuration(120);
  converter.SetConvertedDuration(30);
  // These are the run's clock times in microseconds, not the option's start time. 61900000 −
  // 1000000 is 60.9 s, which is reported as 60 elapsed.
  converter.SetStartTime(1000000);
  converter.SetLastTime(61900000);
  EXPECT_EQ(converter.GetElapsedTime(), 60);
  // 30 of 120 s converted in 60 s leaves 90 s at that pace: 60 × 90 / 30 = 180.
  EXPECT_EQ(converter.GetRemainingTime(), 180);
}

TEST(AVConverterTest, PauseResumeStopRules) {
  enum TOp { Pause, Resume, Stop };
  struct TCase {
    TAVConvertState From;
    TOp Op;
    TAVConvertState To;
  };
  // Pause acts only on a running run, and Resume only on a paused one. Stop turns running or
  // paused into stopped. Every other pair leaves the state unchanged.
  const TCase cases[] = {
      {cnvIdle, Pause, cnvIdle},        {cnvStopped, Pause, cnvStopped},  {cnvPaused, Pause, cnvPaused},
      {cnvRunning, Pause, cnvPaused},   {cnvRunning, Resume, cnvRunning}, {cnvIdle, Resume, cnvIdle},
      {cnvStopped, Resume, cnvStopped}, {cnvPaused, Resume, cnvRunning},  {cnvIdle, Stop, cnvIdle},
      {cnvRunning, Stop, cnvStopped},   {cnvPaused, Stop, cnvStopped},    {cnvStopped, Stop, cnvStopped},
  };
  // SetState forces each starting state directly, so one converter serves every case.
  TLoopConverter converter;
  for (const TCase &c : cases) {
    converter.SetState(c.From);
    switch (c.Op) {
    case Pause:
      converter.Pause();
      break;
    case Resume:
      converter.Resume();
      break;
    case Stop:
      converter.Stop();
      break;
    }
    EXPECT_EQ(converter.GetState(), c.To) << int(c.From) << " op " << int(c.Op);
  }
}

TEST(AVConverterTest, NormalRunEventOrder) {
  TLoopConverter converter;
  converter.SetInputFiles({"/tmp/in.mkv"});
  TEventLog log;
  log.Hook(converter);
  // WorkerEnded is already true before any run has been started.
  EXPECT_TRUE(converter.WorkerEnded());
  ASSERT_TRUE(converter.Start());
  // Wait for OnComplete first, then join the worker; the event list is read only after both.
  log.Completed.get_future().wait();
  converter.WaitFor();
  EXPECT_TRUE(converter.WorkerEnded());
  // With the one-hour progress interval, three iterations give exactly two progress events: one at
  // the first iteration and one with the last state.
  EXPECT_EQ(log.Get(), (QStringList{"progress", "progress", "complete"}));
  EXPECT_EQ(converter.LoopsDone, 3);
  EXPECT_EQ(converter.GetState(), cnvIdle);
  // By the time WaitFor returns, the worker has left the ConvertThreads registry.
  EXPECT_EQ(ConvertThreads().Count(), 0u);
  // A Linux thread name holds 15 bytes, so "Converting " (11) keeps only the first 4 bytes of
  // "/tmp/in.mkv".
  EXPECT_EQ(converter.WorkerName, TAVConvertThread::ThreadName("/tmp/in.mkv"));
  EXPECT_EQ(converter.WorkerName, "Converting /tmp");

  // The same converter runs again once the previous worker has ended.
  TEventLog second;
  // Hooking a second log replaces the first log's handlers on the same converter.
  second.Hook(converter);
  ASSERT_TRUE(converter.Start());
  second.Completed.get_future().wait();
  converter.WaitFor();
  EXPECT_EQ(second.Get(), (QStringList{"progress", "progress", "complete"}));
}

// A task may start the next run from the completion handler of the last one.
TEST(AVConverterTest, RestartFromCompletionHandler) {
  TLoopConverter converter;
  // Even a single iteration yields two progress events: the first iteration and the last state.
  converter.Iterations = 1;
  std::mutex lock;
  QStringList events;
  std::promise<void> secondDone;
  int completes = 0;
  // Guarded because the handlers may run on a thread other than the test's.
  converter.SetOnProgress([&](TAVConverter *) {
    std::lock_guard guard(lock);
    events << "progress";
  });
  converter.SetOnComplete([&](TAVConverter *sender) {
    std::lock_guard guard(lock);
    events << "complete";
    // Only the first completion restarts the converter; the second releases the test.
    if (++completes == 1) {
      EXPECT_FALSE(sender->IsRunning());
      // Its worker is still inside this hand-off.
      EXPECT_FALSE(sender->WorkerEnded());
      // Start succeeds inside OnComplete while the old worker is still inside its hand-off, so a
      // restart must not wait for that worker to end.
      EXPECT_TRUE(sender->Start());
    } else {
      secondDone.set_value();
    }
  });
  ASSERT_TRUE(converter.Start());
  secondDone.get_future().wait();
  converter.WaitFor();
  // Two full runs, each with its own two progress events and one completion, in order.
  EXPECT_EQ(events, (QStringList{"progress", "progress", "complete", "progress", "progress", "complete"}));
  EXPECT_EQ(ConvertThreads().Count(), 0u);
}

TEST(AVConverterTest, StoppedRunEventOrder) {
  TLoopConverter converter;
  // A negative count loops until stopped, so only the Stop below can end this run.
  converter.Iterations = -1;
  TEventLog log;
  // Stop is called from the handler of the first iteration's hand-off.
  log.Hook(converter, [&](int count) {
    if (count == 1)
      converter.Stop();
  });
  ASSERT_TRUE(converter.Start());
  log.Completed.get_future().wait();
  converter.WaitFor();
  // The stop is seen at the packet that raised the notification.
  EXPECT_EQ(log.Get(), (QStringList{"progress", "stopped", "progress", "complete"}));
  // That hand-off returns false, so not a single iteration is counted.
  EXPECT_EQ(converter.LoopsDone, 0);
  EXPECT_EQ(converter.GetState(), cnvIdle);
}

TEST(AVConverterTest, PausedRunWaitsForResumeOrStop) {
  // A pause is ended both ways: by Resume and by Stop.
  for (const bool resume : {true, false}) {
    TLoopConverter converter;
    converter.Iterations = 4;
    TEventLog log;
    std::promise<void> paused;
    log.Hook(converter, [&](int count) {
      if (count == 1) {
        converter.Pause();
        paused.set_value();
      }
    });
    ASSERT_TRUE(converter.Start());
    // Waits until the handler has actually paused the run.
    paused.get_future().wait();
    EXPECT_EQ(converter.GetState(), cnvPaused);
    // The worker is held inside the first hand-off, so LoopsDone cannot have moved yet.
    EXPECT_EQ(converter.LoopsDone, 0) << "the loop must not go on while paused";
    // Start refuses while a paused run is still active.
    EXPECT_FALSE(converter.Start()) << "a second run while one is active";
    EXPECT_FALSE(converter.WaitFor(std::chrono::milliseconds(20)))
        << "a bounded wait ends with the run going on";
    if (resume)
      converter.Resume();
    else
      converter.Stop();
    log.Completed.get_future().wait();
    converter.WaitFor();
    if (resume)
      EXPECT_EQ(log.Get(), (QStringList{"progress", "progress", "complete"}));
    else
      EXPECT_EQ(log.Get(), (QStringList{"progress", "stopped", "progress", "complete"}));
    // Resumed, all four iterations finish; stopped, the first hand-off fails and none is counted.
    EXPECT_EQ(converter.LoopsDone, resume ? 4 : 0);
  }
}

TEST(AVConverterTest, FailureBeforeTranscodeEndsSilently) {
  struct TCase {
    QStringList StreamMaps;
    QString InputFormat, OutputFormat;
    QString Error; // empty: the run reaches Transcode
  };
  // "0=x" fails on its stream part, and "1" fails with an empty stream part. Two unknown formats
  // fail together, but an unknown demuxer with a known muxer still reaches Transcode, as do two
  // valid maps.
  const TCase cases[] = {
      {{"0=1", "0=x"}, "", "", "'x' is not a valid integer value"},
      {{"1"}, "", "", "'' is not a valid integer value"},
      {{}, "nosuchdemuxer", "nosuchmuxer", "Unknown input nosuchdemuxer or Output format nosuchmuxer"},
      {{}, "nosuchdemuxer", "matroska", ""},
      {{"0=0", "0=1"}, "", "", ""},
  };
  for (const TCase &c : cases) {
    TRecordingMessages messages;
    TLoopConverter converter;
    converter.GetConvertOptions()->SetStreamMaps(c.StreamMaps);
    converter.GetConvertOptions()->SetInputFormat(c.InputFormat);
    converter.GetConvertOptions()->SetOutputFormat(c.OutputFormat);
    TEventLog log;
    log.Hook(converter);
    // Start returns true even for a run that will fail before Transcode.
    ASSERT_TRUE(converter.Start());
    converter.WaitFor();
    EXPECT_EQ(ConvertThreads().Count(), 0u);
    EXPECT_EQ(converter.GetErrorText(), c.Error);
    // Transcode runs exactly in the cases where no error was recorded.
    EXPECT_EQ(converter.TranscodeCalled, c.Error.isEmpty());
    // A failure before Transcode produces no OnComplete at all.
    EXPECT_EQ(log.Count("complete"), c.Error.isEmpty() ? 1 : 0);
    EXPECT_TRUE(messages.Errors().isEmpty()) << "no error box before the packet loop";
    EXPECT_EQ(converter.GetState(), cnvIdle);
  }
  // "1=3" parses to file 1, stream 3. With no sync given, its sync stream is the same stream 3.
  TLoopConverter converter;
  converter.GetConvertOptions()->SetStreamMaps({"0=0", "1=3"});
  converter.Start();
  converter.WaitFor();
  ASSERT_EQ(converter.StreamMapTable().size(), 2u);
  EXPECT_EQ(converter.StreamMapTable()[1].FileIndex, 1);
  EXPECT_EQ(converter.StreamMapTable()[1].StreamIndex, 3);
  EXPECT_EQ(converter.StreamMapTable()[1].SyncStreamIndex, 3);
}

TEST(AVConverterTest, LogLinesFromTheWorker) {
  TRecordingMessages messages;
  TLoopConverter converter;
  // One iteration is enough; only the log lines written before the loop matter here.
  converter.Iterations = 1;
  std::thread::id logThread;
  converter.Body = [&] {
    // Info (32) lies below the default level 24 (AV_LOG_WARNING), so only the error (16) and
    // warning (24) lines reach OnLog.
    AV.av_log(nullptr, AV_LOG_INFO, "not for the log");
    AV.av_log(nullptr, AV_LOG_ERROR, "broken frame %d", 7);
    AV.av_log(nullptr, AV_LOG_WARNING, "late packet");
  };
  TEventLog log;
  log.Hook(converter);
  // Replaces TEventLog's log handler with one that also records the calling thread.
  converter.SetOnLog([&](TAVConverter *, int level, const QString &text) {
    logThread = std::this_thread::get_id();
    log.Add(QStringLiteral("log %1 %2").arg(level).arg(text));
  });
  // Logged on the test thread before Start; the expected list shows it never reaches this
  // converter.
  AV.av_log(nullptr, AV_LOG_ERROR, "from the test thread");
  converter.Start();
  log.Completed.get_future().wait();
  converter.WaitFor();
  EXPECT_EQ(log.Get(),
            (QStringList{"log 16 broken frame 7", "log 24 late packet", "progress", "progress", "complete"}));
  // Log lines are delivered on a thread other than the test's.
  EXPECT_NE(logThread, std::this_thread::get_id());
  // GetLastLog keeps the text of the last line that passed the level filter.
  EXPECT_EQ(converter.GetLastLog(), "late packet");
}

TEST(AVConverterTest, ErrorInTranscodeIsShownThenCompletes) {
  TRecordingMessages messages;
  TLoopConverter converter;
  converter.Body = [] {
    AV.av_log(nullptr, AV_LOG_ERROR, "muxer said no");
    throw EAVError("Could not write header for output file #0");
  };
  TEventLog log;
  log.Hook(converter);
  converter.Start();
  log.Completed.get_future().wait();
  converter.WaitFor();
  // The error box joins the exception text and the last log line with ':'.
  EXPECT_EQ(messages.Errors(), QStringList{"Could not write header for output file #0:muxer said no"});
  // The loop never ran, yet the last-state progress and OnComplete still arrive after the log
  // line.
  EXPECT_EQ(log.Get(), (QStringList{"log 16 muxer said no", "progress", "complete"}));
  // The stored error text is the exception text alone, without the log line.
  EXPECT_EQ(converter.GetErrorText(), "Could not write header for output file #0");
}

TEST(AVConverterTest, ProgressHandlerErrorIsShownAndRunGoesOn) {
  TRecordingMessages messages;
  TLoopConverter converter;
  TEventLog log;
  // The first handler call throws EAVError and the second throws std::runtime_error.
  log.Hook(converter, [](int count) {
    if (count == 1)
      throw EAVError("repaint failed");
    if (count == 2)
      throw std::runtime_error("nobody to tell");
  });
  converter.Start();
  log.Completed.get_future().wait();
  converter.WaitFor();
  // Only the EAVError reaches the error box; the other exception is dropped without a message.
  EXPECT_EQ(messages.Errors(), QStringList{"repaint failed"});
  EXPECT_EQ(log.Get(), (QStringList{"progress", "progress", "complete"}));
  // Neither exception stops the loop: all three iterations run and no error text is kept.
  EXPECT_EQ(converter.LoopsDone, 3);
  EXPECT_EQ(converter.GetErrorText(), QString());
}

TEST(AVConverterTest, ThreadNameFitsLinuxLimit) {
  // The 11-byte prefix leaves room for at most 4 bytes of the name within Linux's 15-byte limit.
  EXPECT_EQ(TAVConvertThread::ThreadName(""), "Converting ");
  EXPECT_EQ(TAVConvertThread::ThreadName("a.mp4"), "Converting a.mp");
  // "é" is two bytes: cut before it rather than through it.
  EXPECT_EQ(TAVConvertThread::ThreadName(QString::fromUtf8("abcé")), "Converting abc");
  // "ab" plus the two bytes of é is exactly 4, so the whole name fits.
  EXPECT_EQ(TAVConvertThread::ThreadName(QString::fromUtf8("abé")), QByteArray("Converting ab\xc3\xa9"));
}

TEST(AVConverterTest, SetOptionAddressesTheRightContexts) {
  TRecordingMessages messages;
  TLoopConverter converter;
  // The default context for each media type; the options set below are checked on these contexts.
  AVCodecContext *video = converter.DefaultCodecContext(AVMEDIA_TYPE_VIDEO);
  AVCodecContext *audio = converter.DefaultCodecContext(AVMEDIA_TYPE_AUDIO);
  AVCodecContext *subtitle = converter.DefaultCodecContext(AVMEDIA_TYPE_SUBTITLE);
  struct TCase {
    const char *Name, *Value;
    int Result;
  };
  // Each option reaches only the contexts whose class accepts it: "ab" and "b" split the bit rate
  // by media type, and the "v" prefix limits qmin to video. An unknown name fails without a
  // message, while a bad value fails with one.
  const TCase cases[] = {
      {"ab", "96000", 0},           // audio bit rate only
      {"b", "900000", 0},           // video bit rate only
      {"g", "30", 0},               // video option
      {"ar", "22050", 0},           // audio option
      {"vqmin", "4", 0},            // prefixed: video only
      {"probesize", "65536", 0},    // format option
      {"sws_flags", "bilinear", 0}, // scaler option
      {"nosuchoption", "1", -1},    // silently refused
      {"g", "many", -1},            // reported
  };
  for (const TCase &c : cases)
    EXPECT_EQ(converter.SetOption(c.Name, c.Value), c.Result) << c.Name;
  EXPECT_EQ(audio->bit_rate, 96000);
  EXPECT_EQ(video->bit_rate, 900000);
  EXPECT_EQ(video->gop_size, 30);
  EXPECT_EQ(audio->sample_rate, 22050);
  EXPECT_EQ(video->qmin, 4);
  // The video-only "vqmin" leaves the audio context alone.
  EXPECT_NE(audio->qmin, 4);
  // The video bit rate "b" does not reach the subtitle context.
  EXPECT_NE(subtitle->bit_rate, 900000);
  EXPECT_EQ(converter.DefaultFormatContext()->probesize, 65536);
  int64_t swsFlags = 0;
  // The scaler flags are read back through av_opt, as the scaler context has no plain field for
  // them.
  AV.av_opt_get_int(converter.DefaultScalerContext(), "sws_flags", 0, &swsFlags);
  EXPECT_EQ(swsFlags, SWS_BILINEAR);
  // Only accepted names are recorded, in order; "vqmin" is kept without its prefix, and refused
  // names are left out.
  EXPECT_EQ(converter.GetOptionNames(),
            (QStringList{"ab", "b", "g", "ar", "qmin", "probesize", "sws_flags"}));
  EXPECT_EQ(messages.Errors(), QStringList{"Invalid value for Option!"});

  // Copying into a run's encoder contexts: each gets its own media type's values.
  TCodecContextPtr videoEncoder(AV.avcodec_alloc_context3(nullptr));
  TCodecContextPtr audioEncoder(AV.avcodec_alloc_context3(nullptr));
  converter.CopyContextOptions(videoEncoder.get(), video,
                               AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  converter.CopyContextOptions(audioEncoder.get(), audio,
                               AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(videoEncoder->bit_rate, 900000);
  EXPECT_EQ(videoEncoder->gop_size, 30);
  EXPECT_EQ(videoEncoder->qmin, 4);
  EXPECT_EQ(audioEncoder->bit_rate, 96000);
  EXPECT_EQ(audioEncoder->sample_rate, 22050);
  EXPECT_NE(audioEncoder->gop_size, 30) << "a video option must not reach the audio encoder";
}

// The bit rates go first, CodecOptions after them and may override them.
TEST(AVConverterTest, RunAppliesBitratesThenCodecOptions) {
  TLoopConverter converter;
  // With no iterations, only the option setup done before Transcode matters.
  converter.Iterations = 0;
  converter.GetConvertOptions()->GetAudioOptions()->SetBitrate(128000);
  converter.GetConvertOptions()->GetVideoOptions()->SetBitrate(1500000);
  // "vb" is stored as "b" and overrides the 1500000 set above.
  converter.GetConvertOptions()->SetCodecOptions({"g=12", "vb=2000000"});
  converter.Start();
  converter.WaitFor();
  EXPECT_EQ(converter.DefaultCodecContext(AVMEDIA_TYPE_AUDIO)->bit_rate, 128000);
  EXPECT_EQ(converter.DefaultCodecContext(AVMEDIA_TYPE_VIDEO)->bit_rate, 2000000);
  EXPECT_EQ(converter.DefaultCodecContext(AVMEDIA_TYPE_VIDEO)->gop_size, 12);
  // The bit rates "ab" and "b" come first, then the codec options in their given order, with "vb"
  // recorded as "b".
  EXPECT_EQ(converter.GetOptionNames(), (QStringList{"ab", "b", "g", "b"}));
}

// Destroying a converter in the middle of a run stops it and waits for the
// worker, instead of leaving it running on freed memory.
TEST(AVConverterTest, DestroyingStopsAndJoinsTheRun) {
  // Destroyed mid-run, both while running and while paused inside a hand-off.
  for (const bool pause : {false, true}) {
    TEventLog log;
    std::promise<void> looping;
    {
      TLoopConverter converter;
      // Loops until stopped, so only the destructor's Shutdown can end the run.
      converter.Iterations = -1;
      log.Hook(converter, [&](int count) {
        if (count == 1) {
          if (pause)
            converter.Pause();
          looping.set_value();
        }
      });
      converter.Start();
      // Leaving the scope destroys the converter while its worker is still in the loop.
      looping.get_future().wait();
    }
    EXPECT_EQ(ConvertThreads().Count(), 0u);
    // No OnComplete fires once destruction has begun.
    EXPECT_EQ(log.Count("complete"), 0) << "no events once destruction has begun";
  }
}

TEST(AVConverterTest, StatisticsFromTheFirstInputAndOutput) {
  const QString dir = TestDir("statistics");
  const QByteArray inputPath = (dir + "/in.bin").toUtf8();
  const QByteArray outputPath = (dir + "/out.mkv").toUtf8();
  {
    // A 3000-byte input file for the size readings below.
    FILE *file = std::fopen(inputPath.constData(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(std::string(3000, 'x').data(), 1, 3000, file);
    std::fclose(file);
  }
  TLoopConverter converter;
  TInputFormatPtr input(AV.avformat_alloc_context());
  ASSERT_GE(AV.avio_open(&input->pb, inputPath.constData(), AVIO_FLAG_READ), 0);
  // Only the I/O contexts are opened; no streams are needed for the sizes checked below.
  converter.FInputContexts.push_back(std::move(input));
  AVFormatContext *raw = nullptr;
  ASSERT_GE(AV.avformat_alloc_output_context2(&raw, nullptr, nullptr, outputPath.constData()), 0);
  TOutputFormatPtr output(raw);
  ASSERT_GE(AV.avio_open(&output->pb, outputPath.constData(), AVIO_FLAG_WRITE), 0);
  const std::string payload(5000, 'y');
  // 5000 bytes are written and flushed so that the output size can be read.
  AV.avio_write(output->pb, reinterpret_cast<const unsigned char *>(payload.data()), 5000);
  AV.avio_flush(output->pb);
  converter.FOutputContexts.push_back(std::move(output));

  // The first regular update only starts the clock.
  converter.UpdateStatistics(false);
  // The clock is started, but no size is taken yet.
  EXPECT_GT(converter.GetLastTime(), 0);
  EXPECT_EQ(converter.GetOutputSize(), 0);

  // OutputTime is what SmallestOutputTime returns as the output position in seconds.
  converter.OutputTime = 2.0;
  converter.UpdateStatistics(true);
  EXPECT_EQ(converter.GetOutputSize(), 5000);
  EXPECT_EQ(converter.GetInputSize(), 3000);
  EXPECT_EQ(converter.GetInputFileSize(0), 3000);
  // An index past the last input gives 0.
  EXPECT_EQ(converter.GetInputFileSize(1), 0);
  // 5000 bytes × 8 over 2 s is 20000 bit/s, which is 20 kbit/s.
  EXPECT_DOUBLE_EQ(converter.GetBitrate(), 5000 * 8 / 2.0 / 1000);
  converter.OutputTime = 0.001; // too early to measure: 10 ms are assumed
  converter.UpdateStatistics(true);
  // 5000 × 8 / 0.01 / 1000 = 4000 kbit/s.
  EXPECT_DOUBLE_EQ(converter.GetBitrate(), 5000 * 8 / 0.01 / 1000);
}

TEST(AVConverterTest, MissingLibrariesFailTheConstructor) {
  // Unloads the shared libraries, so the next constructor has to load them again.
  FreeAVLibraries();
  AVLibraryPath = QStringLiteral("/nonexistent/");
  try {
    TAVConverter converter;
    ADD_FAILURE() << "constructed without libraries";
  } catch (const EAVError &e) {
    // The error names the first library file under the configured path.
    EXPECT_EQ(e.Message(), "Can not load /nonexistent/" + AVLibraryFileNames().first());
  }
  // Clearing the path lets the next constructor load the libraries, leaving them loaded for later
  // tests.
  AVLibraryPath.clear();
  TAVConverter converter;
  EXPECT_TRUE(AVLibrariesLoaded());
}

TEST(AVConverterTest, ManyConvertersShareTheLibraries) {
  std::vector<std::unique_ptr<TAVConverter>> converters;
  for (int i = 0; i < 4; ++i)
    converters.push_back(std::make_unique<TAVConverter>());
  EXPECT_TRUE(AVLibrariesLoaded());
  // The default log level is 24, which is AV_LOG_WARNING.
  EXPECT_EQ(converters[3]->GetLogLevel(), 24);
  EXPECT_EQ(converters[3]->GetState(), cnvIdle);
  converters.clear();
}

} // namespace
