/*
 * Shared helpers for the engine tests. Convert runs one TAVConverter to the end with optional
 * option, progress and log hooks, and returns whether the complete event fired and the final error
 * text. The probe helpers run ffprobe with JSON output and pick streams, packets, hashes or the
 * duration out of it. Onsets, FlashAndBeep and ExpectConvertedInStep together check that picture
 * and sound keep their relative timing through a conversion.
 */
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

// All hooks are installed before Start. Completed is set only by the complete event, and ErrorText
// is read after WaitFor.
TRunResult Convert(const QStringList &inputs, const QStringList &outputs,
                   const std::function<void(TAVConvertOptions &)> &setUp,
                   const std::function<void(TAVConverter &)> &onProgress, const TAVLogEvent &onLog) {
  TRunResult result;
  TAVConverter converter;
  converter.SetInputFiles(inputs);
  converter.SetOutputFiles(outputs);
  if (setUp)
    setUp(*converter.GetConvertOptions());
  if (onLog)
    converter.SetOnLog(onLog);
  // The lambdas capture result by reference, which stays valid because WaitFor blocks until the
  // run ends.
  converter.SetOnComplete([&](TAVConverter *) { result.Completed = true; });
  converter.SetOnProgress([&](TAVConverter *sender) {
    result.ConvertedAtLastProgress = sender->GetConvertedDuration();
    if (onProgress)
      onProgress(*sender);
  });
  if (onProgress)
    converter.SetProgressInterval(std::chrono::milliseconds(0));
  EXPECT_TRUE(converter.Start());
  converter.WaitFor();
  result.ErrorText = converter.GetErrorText();
  return result;
}

// A failed ffprobe records a test failure and yields an empty object, so callers then read empty
// or zero values.
QJsonObject Probe(const QString &path, bool countFrames) {
  QStringList args{"-v", "error", "-print_format", "json", "-show_streams", "-show_format", "-show_chapters"};
  if (countFrames)
    args << "-count_frames";
  args << path;
  QString out;
  QString err;
  const int code = RunProgram("ffprobe", args, &out, &err);
  EXPECT_EQ(code, 0) << err.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

QJsonArray ProbeStreams(const QString &path, bool countFrames) {
  return Probe(path, countFrames).value("streams").toArray();
}

QJsonArray StreamsOfType(const QJsonArray &streams, const QString &type) {
  QJsonArray result;
  for (const QJsonValue &stream : streams)
    if (stream.toObject().value("codec_type").toString() == type)
      result.append(stream);
  return result;
}

QJsonArray ProbePackets(const QString &path, const QString &selector, bool withHash) {
  QStringList args{"-v", "error", "-print_format", "json", "-select_streams", selector, "-show_packets"};
  if (withHash)
    args << "-show_data_hash"
         << "MD5";
  args << path;
  QString out;
  QString err;
  EXPECT_EQ(RunProgram("ffprobe", args, &out, &err), 0) << err.toStdString();
  return QJsonDocument::fromJson(out.toUtf8()).object().value("packets").toArray();
}

// A missing duration converts to 0.
double FormatDuration(const QString &path) {
  return Probe(path).value("format").toObject().value("duration").toString().toDouble();
}

QStringList PacketHashes(const QString &path, const QString &selector) {
  QStringList hashes;
  for (const QJsonValue &packet : ProbePackets(path, selector, true))
    hashes << packet.toObject().value("data_hash").toString();
  return hashes;
}

// Only the first match of each pattern counts: the end of the first black stretch marks the
// picture onset, and the end of the first silence marks the sound onset. Either field stays as
// TOnsets initialises it when nothing matches.
TOnsets Onsets(const QString &path) {
  QString err;
  RunProgram("ffmpeg",
             {"-hide_banner", "-nostats", "-i", path, "-vf", "blackdetect=d=0.02:pix_th=0.5", "-af",
              "silencedetect=n=-30dB:d=0.02", "-f", "null", "-"},
             nullptr, &err);
  TOnsets onsets;
  const QRegularExpressionMatch picture = QRegularExpression("black_end:([0-9.]+)").match(err);
  const QRegularExpressionMatch sound = QRegularExpression("silence_end: ([0-9.]+)").match(err);
  if (picture.hasMatch())
    onsets.Picture = picture.captured(1).toDouble();
  if (sound.hasMatch())
    onsets.Sound = sound.captured(1).toDouble();
  return onsets;
}

// The picture turns white and a 440 Hz tone starts at the same moment, t = 1 s, in a 3 s clip.
QStringList FlashAndBeep(int sampleRate) {
  return {"-f",   "lavfi",
          "-i",   "color=c=black:s=160x120:r=25:d=3,drawbox=c=white:t=fill:enable='gte(t,1)'",
          "-f",   "lavfi",
          "-i",   QStringLiteral("aevalsrc='if(gte(t,1),0.5*sin(2*PI*440*t),0)':s=%1:d=3").arg(sampleRate),
          "-c:v", "mpeg4",
          "-q:v", "2"};
}

void ExpectConvertedInStep(const QString &input, const QString &output) {
  const TOnsets in = Onsets(input);
  // Onsets above 0.5 s confirm that detection found the change at 1 s and not the start of the
  // clip.
  ASSERT_GT(in.Picture, 0.5);
  ASSERT_GT(in.Sound, 0.5);
  const TRunResult run = Convert({input}, {output});
  ASSERT_EQ(run.ErrorText, QString());
  const TOnsets out = Onsets(output);
  // 0.04 s is one frame at 25 fps.
  EXPECT_NEAR(out.Sound - out.Picture, in.Sound - in.Picture, 0.04)
      << "picture at " << out.Picture << ", sound at " << out.Sound << " (in the input " << in.Picture << ", "
      << in.Sound << ")";
}
