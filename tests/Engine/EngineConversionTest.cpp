// Whole conversions through TAVConverter, checked with ffprobe.
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Small fixtures made once for the whole suite.
class EngineConversionTest : public ::testing::Test {
protected:
  // The fixture directory shared by every test in the suite.
  static QString Dir;
  static QString AV;       // 5 s, 160x120 at 25 fps H.264 + 44.1 kHz stereo AAC, mp4
  static QString WithSubs; // 2 s, video + audio + text subtitles, mkv

  // Runs once before the suite. Every test reuses av.mp4 and subs.mkv, so no test may change them.
  static void SetUpTestSuite() {
    Dir = TestDir("engine-fixtures");
    AV = Dir + "/av.mp4";
    // A test pattern and a 440 Hz sine, cut to the shorter of the two. A key frame every 25 frames
    // gives one per second at 25 fps.
    MakeClip(AV, {"-f",       "lavfi",     "-i",   "testsrc=size=160x120:rate=25:duration=5",
                  "-f",       "lavfi",     "-i",   "sine=frequency=440:sample_rate=44100:duration=5",
                  "-ac",      "2",         "-c:v", "libx264",
                  "-preset",  "ultrafast", "-g",   "25",
                  "-c:a",     "aac",       "-b:a", "96k",
                  "-shortest"});
    // A single subtitle cue from 0.5 to 1.5 s.
    const QString srt = Dir + "/subs.srt";
    QFile file(srt);
    if (file.open(QIODevice::WriteOnly))
      file.write("1\n00:00:00,500 --> 00:00:01,500\nHello\n\n");
    file.close();
    WithSubs = Dir + "/subs.mkv";
    // All three inputs go into one mkv: mpeg4 video, aac audio and subrip subtitles.
    MakeClip(WithSubs, {"-f",   "lavfi", "-i",   "testsrc=size=160x120:rate=25:duration=2",
                        "-f",   "lavfi", "-i",   "sine=sample_rate=44100:duration=2",
                        "-i",   srt,     "-map", "0",
                        "-map", "1",     "-map", "2",
                        "-c:v", "mpeg4", "-c:a", "aac",
                        "-c:s", "subrip"});
  }

  // Each test writes into a directory named after the running test, so outputs of different tests
  // never collide.
  QString Out(const QString &name) {
    return TestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())) +
           "/" + name;
  }
  TEngineMessages Messages;
};

QString EngineConversionTest::Dir;
QString EngineConversionTest::AV;
QString EngineConversionTest::WithSubs;

// Probe fields come either as JSON strings or as numbers, and both are read as int; a string that
// is not numeric gives 0.
int IntOf(const QJsonValue &value) {
  return value.isString() ? value.toString().toInt() : value.toInt();
}

} // namespace

TEST_F(EngineConversionTest, AudioAndVideoThroughTheFilterChain) {
  const QString out = Out("out.mp4");
  // Video goes through an hflip filter; audio takes the default path.
  const TRunResult run =
      Convert({AV}, {out}, [](TAVConvertOptions &o) { o.GetFilterOptions()->SetVideoFilters("hflip"); });
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_EQ(Messages.Errors(), QStringList());
  const QJsonArray streams = ProbeStreams(out, true);
  const QJsonArray video = StreamsOfType(streams, "video");
  const QJsonArray audio = StreamsOfType(streams, "audio");
  ASSERT_EQ(video.size(), 1);
  ASSERT_EQ(audio.size(), 1);
  EXPECT_EQ(video[0].toObject().value("codec_name").toString(), "h264");
  EXPECT_EQ(IntOf(video[0].toObject().value("width")), 160);
  EXPECT_EQ(IntOf(video[0].toObject().value("height")), 120);
  // 5 s at 25 fps is 125 frames, so the filter chain neither drops nor repeats any picture.
  EXPECT_EQ(IntOf(video[0].toObject().value("nb_read_frames")), 125);
  EXPECT_EQ(audio[0].toObject().value("codec_name").toString(), "aac");
  EXPECT_EQ(IntOf(audio[0].toObject().value("sample_rate")), 44100);
  EXPECT_NEAR(FormatDuration(out), 5.0, 0.15);
  // The run's last state reaches the handler before the end.
  EXPECT_GT(run.ConvertedAtLastProgress, 4.5);
}

TEST_F(EngineConversionTest, Mp3OutputGetsOneAudioStreamOnly) {
  const QString out = Out("out.mp3");
  const TRunResult run = Convert({AV}, {out});
  EXPECT_EQ(run.ErrorText, QString());
  const QJsonArray streams = ProbeStreams(out);
  // An mp3 output takes the audio only; the input's video is left out.
  ASSERT_EQ(streams.size(), 1);
  EXPECT_EQ(streams[0].toObject().value("codec_name").toString(), "mp3");
}

TEST_F(EngineConversionTest, NoSubtitleStreamWithoutSubtitleInput) {
  const QString out = Out("out.mkv");
  // A subtitle codec is chosen although the input has no subtitle stream.
  const TRunResult run =
      Convert({AV}, {out}, [](TAVConvertOptions &o) { o.GetSubtitleOptions()->SetSubtitleCodecName("ass"); });
  EXPECT_EQ(run.ErrorText, QString());
  const QJsonArray streams = ProbeStreams(out);
  EXPECT_EQ(StreamsOfType(streams, "video").size(), 1);
  EXPECT_EQ(StreamsOfType(streams, "audio").size(), 1);
  // No subtitle stream is created from nothing.
  EXPECT_EQ(StreamsOfType(streams, "subtitle").size(), 0);
}

TEST_F(EngineConversionTest, SubtitlesAreReencodedAndMapsMustMatchTheStreamCount) {
  const QString out = Out("out.mkv");
  TRunResult run = Convert({WithSubs}, {out});
  EXPECT_EQ(run.ErrorText, QString());
  const QJsonArray subtitles = StreamsOfType(ProbeStreams(out), "subtitle");
  ASSERT_EQ(subtitles.size(), 1);
  // The subrip input comes out as ass.
  EXPECT_EQ(subtitles[0].toObject().value("codec_name").toString(), "ass");
  const QJsonArray packets = ProbePackets(out, "s:0");
  // One cue gives exactly one subtitle packet.
  ASSERT_EQ(packets.size(), 1);
  // The input offset (the audio encoder delay, 23 ms) moves the subtitle;
  // the picture sync starts the video at 0.
  const double videoStart = ProbePackets(out, "v:0")[0].toObject().value("pts_time").toString().toDouble();
  EXPECT_NEAR(packets[0].toObject().value("pts_time").toString().toDouble() - videoStart, 0.5, 0.03);
  // The cue lasts 1.5 − 0.5 = 1.0 s.
  EXPECT_NEAR(packets[0].toObject().value("duration_time").toString().toDouble(), 1.0, 0.01);

  // Two maps for an input that yields three output streams.
  run = Convert({WithSubs}, {Out("mapped.mkv")}, [](TAVConvertOptions &o) {
    o.SetStreamMaps({"0=0", "0=1"});
  });
  // The run still completes; the error is recorded and also shown.
  EXPECT_TRUE(run.Completed);
  EXPECT_EQ(run.ErrorText, "Number of stream maps must match number of output streams");
  ASSERT_FALSE(Messages.Errors().isEmpty());
  // The box text starts with the error text followed by a colon.
  EXPECT_TRUE(
      Messages.Errors().last().startsWith("Number of stream maps must match number of output streams:"));
}

TEST_F(EngineConversionTest, CodecOptionsReachTheEncoders) {
  const QString out = Out("out.mp4");
  TRunResult run = Convert({AV}, {out}, [](TAVConvertOptions &o) {
    o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
    // "g=12" sets the key frame interval and "ab" the audio bit rate.
    o.SetCodecOptions({"g=12", "ab=128000"});
  });
  EXPECT_EQ(run.ErrorText, QString());
  int keys = 0;
  const QJsonArray packets = ProbePackets(out, "v:0");
  // Key frame packets are those whose flags begin with 'K'.
  for (const QJsonValue &packet : packets)
    keys += packet.toObject().value("flags").toString().startsWith('K');
  EXPECT_EQ(packets.size(), 125);
  EXPECT_EQ(keys, 11); // 0, 12, ... 120
  const QJsonArray audio = StreamsOfType(ProbeStreams(out), "audio");
  ASSERT_EQ(audio.size(), 1);
  // The achieved audio bit rate may drift about 10 % from the request.
  EXPECT_NEAR(IntOf(audio[0].toObject().value("bit_rate")), 128000, 12000);

  // "vb" is no option of its own: it is the video bit rate "b".
  auto videoBytes = [&](const QString &name, const QString &rate) {
    const QString path = Out(name);
    Convert({AV}, {path}, [&](TAVConvertOptions &o) {
      o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
      o.GetAudioOptions()->SetAudioDisable(true);
      o.SetCodecOptions({"vb=" + rate});
    });
    return QFileInfo(path).size();
  };
  const qint64 low = videoBytes("low.mp4", "40000");
  // The high-rate file must be at least 30 % larger than the low-rate one.
  const qint64 high = videoBytes("high.mp4", "1500000");
  // At 40 kbit/s the encoder runs into its coarsest quantiser; still far
  // smaller than at 1.5 Mbit/s, where the finest one limits the size.
  EXPECT_GT(high, low * 13 / 10);
}

TEST_F(EngineConversionTest, FrameLimitsAndRecordingTime) {
  // A limit of 100 of the 125 frames, and a limit of a single frame.
  for (int limit : {100, 1}) {
    const QString out = Out(QStringLiteral("limit%1.mkv").arg(limit));
    const TRunResult run = Convert({AV}, {out}, [&](TAVConvertOptions &o) {
      o.GetVideoOptions()->SetMaxFrames(limit);
      o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
    });
    EXPECT_EQ(run.ErrorText, QString());
    const QJsonArray video = StreamsOfType(ProbeStreams(out, true), "video");
    ASSERT_EQ(video.size(), 1);
    // The counted frames equal the limit exactly.
    EXPECT_EQ(IntOf(video[0].toObject().value("nb_read_frames")), limit);
  }
  const QString longClip = Dir + "/long.mkv";
  // A 13 s clip at 10 fps, long enough to be cut by the recording time.
  ASSERT_TRUE(MakeClip(longClip, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=13", "-f",
                                  "lavfi", "-i", "sine=duration=13", "-c:v", "mpeg4", "-c:a", "aac"}));
  const QString out = Out("ten.mkv");
  // 10000000 µs keeps 10 s of the 13 s clip.
  const TRunResult run =
      Convert({longClip}, {out}, [](TAVConvertOptions &o) { o.SetRecordingTime(10000000); });
  EXPECT_EQ(run.ErrorText, QString());
  EXPECT_NEAR(FormatDuration(out), 10.0, 0.3);
}

TEST_F(EngineConversionTest, FrameRateSync) {
  const QString fast = Dir + "/sixty.mkv";
  // 2 s at 60 fps is 120 frames.
  ASSERT_TRUE(
      MakeClip(fast, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=60:duration=2", "-c:v", "mpeg4"}));
  struct TCase {
    QString Input;
    int Num;
    int Method;
    int Frames;
  };
  // 25 to 50 fps with method -1 gives 125 × 2 − 2 = 248. 120 frames at 60 fps to 30 fps with
  // method 2 gives 2 + 118 / 2 = 61. Method 0 keeps all 125.
  const TCase cases[] = {
      // Every picture twice, once the sync position has caught up after the
      // first two.
      {AV, 50, -1, 248},
      // Every second picture dropped, after the first two.
      {fast, 30, 2, 61},
      // Every picture once, at its own time.
      {AV, 50, 0, 125},
  };
  for (const TCase &c : cases) {
    // Named by Method + 1 (sync0, sync3, sync1), which is distinct for every case.
    const QString out = Out(QStringLiteral("sync%1.mkv").arg(c.Method + 1));
    const TRunResult run = Convert({c.Input}, {out}, [&](TAVConvertOptions &o) {
      o.GetVideoOptions()->GetFrameRate()->SetNum(c.Num);
      o.GetVideoOptions()->GetFrameRate()->SetDen(1);
      o.GetVideoOptions()->SetVideoSyncMethod(c.Method);
      o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
      o.GetAudioOptions()->SetAudioDisable(true);
    });
    EXPECT_EQ(run.ErrorText, QString());
    const QJsonArray video = StreamsOfType(ProbeStreams(out, true), "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(IntOf(video[0].toObject().value("nb_read_frames")), c.Frames) << "method " << c.Method;
  }
}

TEST_F(EngineConversionTest, PictureSizeFromOptionsAndChain) {
  const QString big = Dir + "/hd.mp4";
  // A 1280x720 clip of 0.4 s, for the downscale case.
  ASSERT_TRUE(MakeClip(big, {"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=0.4", "-c:v",
                             "libx264", "-preset", "ultrafast"}));
  struct TCase {
    QString Input;
    int Width;
    int Height;
    QString Filters;
    int OutWidth;
    int OutHeight;
    bool Deinterlace = false;
  };
  // An explicit size scales 1280x720 to 640x360. A size of 0x0 keeps the chain's output, where
  // rotate=90 turns 160x120 into 120x160. The third case combines deinterlacing, hflip and an
  // 80x60 scale.
  const TCase cases[] = {
      {big, 640, 360, "", 640, 360},
      {AV, 0, 0, "rotate=90", 120, 160},
      // The deinterlacer runs on the decoded fields, before the scale.
      {AV, 80, 60, "hflip", 80, 60, true},
  };
  for (const TCase &c : cases) {
    // Named by output width, which differs in every case.
    const QString out = Out(QStringLiteral("size%1.mp4").arg(c.OutWidth));
    const TRunResult run = Convert({c.Input}, {out}, [&](TAVConvertOptions &o) {
      o.GetVideoOptions()->SetDeinterlace(c.Deinterlace);
      o.GetVideoOptions()->SetFrameWidth(c.Width);
      o.GetVideoOptions()->SetFrameHeight(c.Height);
      o.GetFilterOptions()->SetVideoFilters(c.Filters);
    });
    EXPECT_EQ(run.ErrorText, QString());
    const QJsonArray video = StreamsOfType(ProbeStreams(out), "video");
    ASSERT_EQ(video.size(), 1);
    EXPECT_EQ(IntOf(video[0].toObject().value("width")), c.OutWidth);
    EXPECT_EQ(IntOf(video[0].toObject().value("height")), c.OutHeight);
  }
}

TEST_F(EngineConversionTest, StreamCopyKeepsThePackets) {
  const QString out = Out("copy.mkv");
  const TRunResult run = Convert({AV}, {out}, [](TAVConvertOptions &o) {
    o.GetVideoOptions()->SetVideoStreamCopy(true);
    o.GetAudioOptions()->SetAudioStreamCopy(true);
  });
  EXPECT_EQ(run.ErrorText, QString());
  const QStringList in = PacketHashes(AV, "v:0");
  // The fixture has 125 video packets.
  EXPECT_EQ(in.size(), 125);
  // Copied packets hash the same as the input's, in the same order.
  EXPECT_EQ(PacketHashes(out, "v:0"), in);
  EXPECT_EQ(PacketHashes(out, "a:0"), PacketHashes(AV, "a:0"));
}

TEST_F(EngineConversionTest, TwoPassesWriteAndReadTheLogFile) {
  // The test directory, ending in a separator, so names can be appended directly.
  const QString dir = Out("");
  const QString previous = QDir::currentPath();
  // The two-pass log is written into the current directory, so the test moves there and restores
  // the old directory afterwards.
  ASSERT_TRUE(QDir::setCurrent(dir));
  for (int pass : {1, 2}) {
    const TRunResult run =
        Convert({AV}, {dir + QStringLiteral("pass%1.mkv").arg(pass)}, [&](TAVConvertOptions &o) {
          o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
          o.GetVideoOptions()->SetPass(pass);
          o.GetAudioOptions()->SetAudioDisable(true);
          // The same fixed bit rate is used for both passes.
          o.SetCodecOptions({"b=200000"});
        });
    EXPECT_EQ(run.ErrorText, QString()) << "pass " << pass;
    // After each pass, ffmpeg2pass-0.log exists and holds more than 1000 bytes.
    EXPECT_GT(QFileInfo(dir + "ffmpeg2pass-0.log").size(), 1000) << "pass " << pass;
  }
  QDir::setCurrent(previous);
  const QJsonArray video = StreamsOfType(ProbeStreams(dir + "pass2.mkv", true), "video");
  ASSERT_EQ(video.size(), 1);
  // The second pass, which reads the log, still writes all 125 frames.
  EXPECT_EQ(IntOf(video[0].toObject().value("nb_read_frames")), 125);
}

TEST_F(EngineConversionTest, ChaptersAreCopiedAndClipped) {
  const QString meta = Dir + "/chapters.txt";
  {
    QFile file(meta);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three chapters at 0–1, 1–2.5 and 2.5–5 s, in a millisecond time base.
    file.write(";FFMETADATA1\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2500\ntitle=Two\n"
               "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2500\nEND=5000\ntitle=Three\n");
  }
  const QString input = Dir + "/chapters.mkv";
  // Copies av.mp4 and takes its chapters from the metadata file.
  ASSERT_TRUE(MakeClip(input, {"-i", AV, "-i", meta, "-map", "0", "-map_chapters", "1", "-c", "copy"}));
  const QString out = Out("out.mkv");
  // Recording 2 s drops the third chapter, which starts at 2.5 s, and cuts the second one to end
  // at 2.0 s.
  const TRunResult run = Convert({input}, {out}, [](TAVConvertOptions &o) { o.SetRecordingTime(2000000); });
  EXPECT_EQ(run.ErrorText, QString());
  const QJsonArray chapters = Probe(out).value("chapters").toArray();
  ASSERT_EQ(chapters.size(), 2);
  EXPECT_EQ(chapters[0].toObject().value("tags").toObject().value("title").toString(), "One");
  EXPECT_NEAR(chapters[1].toObject().value("start_time").toString().toDouble(), 1.0, 0.001);
  EXPECT_NEAR(chapters[1].toObject().value("end_time").toString().toDouble(), 2.0, 0.001);
}

TEST_F(EngineConversionTest, AudioResamplingAndSync) {
  // 44.1 kHz to 48 kHz.
  const QString out = Out("out48.wav");
  TRunResult run =
      Convert({AV}, {out}, [](TAVConvertOptions &o) { o.GetAudioOptions()->SetAudioSampleRate(48000); });
  EXPECT_EQ(run.ErrorText, QString());
  QJsonArray audio = StreamsOfType(ProbeStreams(out), "audio");
  ASSERT_EQ(audio.size(), 1);
  EXPECT_EQ(IntOf(audio[0].toObject().value("sample_rate")), 48000);
  // Resampling keeps the 5 s duration within 30 ms.
  EXPECT_NEAR(FormatDuration(out), 5.0, 0.03);

  // Audio that starts 0.5 s after the picture.
  const QString late = Dir + "/late.mkv";
  // 3 s of video, and 2 s of audio shifted to start at 0.5 s.
  ASSERT_TRUE(MakeClip(late, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=3", "-itsoffset",
                              "0.5", "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=2", "-c:v",
                              "mpeg4", "-c:a", "pcm_s16le"}));
  // The two audio sync methods give different durations for the same input.
  for (int method : {0, 1}) {
    const QString wav = Out(QStringLiteral("sync%1.wav").arg(method));
    run = Convert({late}, {wav},
                  [&](TAVConvertOptions &o) { o.GetAudioOptions()->SetAudioSyncMethod(method); });
    EXPECT_EQ(run.ErrorText, QString());
    audio = StreamsOfType(ProbeStreams(wav), "audio");
    ASSERT_EQ(audio.size(), 1);
    // Method 1 puts about 22050 samples of silence in front.
    EXPECT_NEAR(FormatDuration(wav), method == 1 ? 2.5 : 2.0, 0.01) << "method " << method;
  }
}

TEST_F(EngineConversionTest, ConcurrentRunsGiveTheSameFilesAsSequentialOnes) {
  struct TJob {
    QString Name;
    std::function<void(TAVConvertOptions &)> SetUp;
  };
  // Four jobs: a video filter, a different encoder, an audio-only mp3 and a stream copy.
  const std::vector<TJob> jobs = {
      {"h264.mp4", [](TAVConvertOptions &o) { o.GetFilterOptions()->SetVideoFilters("negate"); }},
      {"mpeg4.mkv", [](TAVConvertOptions &o) { o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4"); }},
      {"audio.mp3", [](TAVConvertOptions &o) { o.GetAudioOptions()->SetAudioSampleRate(48000); }},
      {"copy.mkv",
       [](TAVConvertOptions &o) {
         o.GetVideoOptions()->SetVideoStreamCopy(true);
         o.GetAudioOptions()->SetAudioStreamCopy(true);
       }},
  };
  const QString dir = Out("");
  // The sequential runs come first and serve as the reference.
  for (const TJob &job : jobs)
    EXPECT_EQ(Convert({AV}, {dir + "seq-" + job.Name}, job.SetUp).ErrorText, QString());

  std::vector<std::unique_ptr<TAVConverter>> converters;
  for (const TJob &job : jobs) {
    auto converter = std::make_unique<TAVConverter>();
    converter->SetInputFiles({AV});
    converter->SetOutputFiles({dir + "par-" + job.Name});
    job.SetUp(*converter->GetConvertOptions());
    converters.push_back(std::move(converter));
  }
  // All four runs start before any is waited on, so they overlap.
  for (auto &converter : converters)
    ASSERT_TRUE(converter->Start());
  for (auto &converter : converters) {
    converter->WaitFor();
    EXPECT_EQ(converter->GetErrorText(), QString());
  }
  for (const TJob &job : jobs)
    for (const QString &selector : {QStringLiteral("v:0"), QStringLiteral("a:0")}) {
      // The same job must give identical packet hashes whether it ran alone or alongside the
      // others.
      const QStringList sequential = PacketHashes(dir + "seq-" + job.Name, selector);
      EXPECT_EQ(PacketHashes(dir + "par-" + job.Name, selector), sequential)
          << job.Name.toStdString() << " " << selector.toStdString();
      // The mp3 has no video stream, so only its audio list must be non-empty.
      if (!job.Name.endsWith(".mp3") || selector == "a:0") {
        EXPECT_FALSE(sequential.isEmpty()) << job.Name.toStdString() << " " << selector.toStdString();
      }
    }
}

TEST_F(EngineConversionTest, TimestampJumpsOverFiftySecondsAreTakenOut) {
  const QString first = Dir + "/part1.ts";
  // 1 s of MPEG-2 at 25 fps is 25 packets.
  ASSERT_TRUE(
      MakeClip(first, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v", "mpeg2video"}));
  // The second part's timestamps are offset by jump + 1 s, so it starts jump s after the 1 s first
  // part ends.
  for (int jump : {60, 40}) {
    const QString second = Dir + QStringLiteral("/part2-%1.ts").arg(jump);
    ASSERT_TRUE(MakeClip(second, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-c:v",
                                  "mpeg2video", "-output_ts_offset", QString::number(jump + 1)}));
    const QString joined = Dir + QStringLiteral("/jump%1.ts").arg(jump);
    QFile out(joined);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Joining the bytes of the two transport streams gives one input with the jump inside it.
    for (const QString &part : {first, second}) {
      QFile in(part);
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      out.write(in.readAll());
    }
    out.close();
    const QString copy = Out(QStringLiteral("jump%1.mkv").arg(jump));
    const TRunResult run = Convert(
        {joined}, {copy}, [](TAVConvertOptions &o) { o.GetVideoOptions()->SetVideoStreamCopy(true); });
    EXPECT_EQ(run.ErrorText, QString());
    const QJsonArray packets = ProbePackets(copy, "v:0");
    // 2 × 25 packets from the two parts.
    ASSERT_EQ(packets.size(), 50);
    // 2 s of pictures end near 2.0 when the gap is removed, and near 42.0 when a 40 s gap is kept.
    const double last = packets[49].toObject().value("pts_time").toString().toDouble();
    // A 60 s jump is taken out of the offset, a 40 s one is kept.
    EXPECT_NEAR(last, jump == 60 ? 2.0 : 42.0, 0.2) << "jump " << jump;
  }
}

TEST_F(EngineConversionTest, StartTimeSeeksAndShiftsTheOutputToZero) {
  const QString out = Out("from2.mkv");
  const TRunResult run = Convert({AV}, {out}, [](TAVConvertOptions &o) {
    // A start time of 2000000 µs is 2 s.
    o.SetStartTime(2000000);
    o.GetVideoOptions()->SetEncoderVideoCodecName("mpeg4");
  });
  EXPECT_EQ(run.ErrorText, QString());
  const QJsonArray packets = ProbePackets(out, "v:0");
  ASSERT_FALSE(packets.isEmpty());
  // The clip has a key frame every second, so the seek lands on 2 s exactly;
  // the input offset moves it to 0.
  EXPECT_NEAR(packets[0].toObject().value("pts_time").toString().toDouble(), 0.0, 0.05);
  // 5 s minus the 2 s skipped leaves about 3 s.
  EXPECT_NEAR(FormatDuration(out), 3.0, 0.2);
}

TEST_F(EngineConversionTest, BitstreamFilterChains) {
  struct TCase {
    QStringList Names;
    QStringList Errors;
  };
  // An unknown name anywhere in the list leaves the stream with no chain; a valid chain rewrites
  // the packets.
  const TCase cases[] = {
      {{"nosuchbsf", "null"}, {"Invalid BitstreamFilter nosuchbsf"}}, // no chain at all
      {{"null", "nosuchbsf", "null"}, {"Invalid BitstreamFilter nosuchbsf"}},
      {{"h264_mp4toannexb"}, {}},
  };
  const QStringList in = PacketHashes(AV, "v:0");
  int index = 0;
  for (const TCase &c : cases) {
    TEngineMessages messages;
    // A running index gives each case its own output file.
    const QString out = Out(QStringLiteral("bsf%1.mkv").arg(index++));
    const TRunResult run = Convert({AV}, {out}, [&](TAVConvertOptions &o) {
      o.GetVideoOptions()->SetVideoStreamCopy(true);
      o.GetAudioOptions()->SetAudioDisable(true);
      o.GetMuxerOptions()->SetVideoBitstreamFilters(c.Names);
    });
    // A bad filter name produces a message but no run error.
    EXPECT_EQ(run.ErrorText, QString());
    EXPECT_EQ(messages.Errors(), c.Errors);
    const QStringList hashes = PacketHashes(out, "v:0");
    // The packet count stays the same in every case.
    EXPECT_EQ(hashes.size(), in.size());
    // Annex B start codes replace the length prefixes; the null filter
    // leaves the data alone.
    EXPECT_EQ(hashes == in, !c.Errors.isEmpty()) << c.Names.join(',').toStdString();
  }
}
