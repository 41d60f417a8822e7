// Helpers for the engine tests: run one conversion to its end, and read the
// result with ffprobe (never with the code under test).
#pragma once

#include "AVConverter.h"
#include "RecordingMessages.h"
#include "UiServices.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

using TEngineMessages = TRecordingMessages;

struct TRunResult {
  QString ErrorText; // the message that ended the run, if any
  bool Completed = false;
  double ConvertedAtLastProgress = 0; // what the last OnProgress saw
};

// Converts inputs into outputs with the options set up by `setUp`, waits for
// the end. onProgress, when given, runs at every packet (no time between
// notifications); onLog receives the run's log lines on the worker thread.
TRunResult Convert(const QStringList &inputs, const QStringList &outputs,
                   const std::function<void(TAVConvertOptions &)> &setUp = {},
                   const std::function<void(TAVConverter &)> &onProgress = {}, const TAVLogEvent &onLog = {});

// ffprobe -show_streams / -show_format as JSON (streams with counted frames).
QJsonObject Probe(const QString &path, bool countFrames = false);
QJsonArray ProbeStreams(const QString &path, bool countFrames = false);
// Streams of one kind ("video", "audio", "subtitle").
QJsonArray StreamsOfType(const QJsonArray &streams, const QString &type);
// ffprobe -show_packets for one stream selector ("v:0"), as JSON objects.
QJsonArray ProbePackets(const QString &path, const QString &selector, bool withHash = false);
double FormatDuration(const QString &path);
// The per-packet hashes of one stream, through ffmpeg's framemd5 muxer in copy mode.
QStringList PacketHashes(const QString &path, const QString &selector);

// When the picture turns from black to white and the sound from silence to a
// tone, in seconds of the file's own time, as ffmpeg's detectors see them.
struct TOnsets {
  double Picture = -1;
  double Sound = -1;
};
TOnsets Onsets(const QString &path);
// ffmpeg arguments for a clip that is black and silent for a second, then
// white with a tone, 3 s in all (the picture in MPEG-4 Part 2).
QStringList FlashAndBeep(int sampleRate);
// Converts a FlashAndBeep clip with the default settings and expects the
// output's sound to keep the input's offset from the pictures, to a picture
// at 25 per second.
void ExpectConvertedInStep(const QString &input, const QString &output);
