#include "EngineTestSupport.h"

#include "TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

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

double FormatDuration(const QString &path) {
  return Probe(path).value("format").toObject().value("duration").toString().toDouble();
}

QStringList PacketHashes(const QString &path, const QString &selector) {
  QStringList hashes;
  for (const QJsonValue &packet : ProbePackets(path, selector, true))
    hashes << packet.toObject().value("data_hash").toString();
  return hashes;
}
