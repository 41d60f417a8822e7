/*
 * Implements the probe command: it takes exactly one file, opens it with TAVProbe and prints the
 * properties of its first video and audio stream as key: value lines. The file is opened by
 * activating the probe after the media libraries are loaded. A thrown EAVError is kept as the
 * reason instead of propagating, so each failure to open ends in the same "Invalid Video/Audio
 * File" message and ceFailure.
 */
#include "AVException.h"
#include "AVProbe.h"
#include "CliArguments.h"
#include "CliCommands.h"

namespace {

const char ProbeHelp[] = R"(Usage: velarix-cli probe FILE

Reads the first video and the first audio stream of FILE, as the conversion
wizard does before it accepts a source, and prints "key: value" lines:
  has_video, has_audio      true or false
  video_codec, audio_codec  decoder names
  width, height             pixels
  frame_rate                frames per second, two decimals
  video_bitrate             bit/s as the decoder reports it (0 when unknown)
  sample_rate, channels     Hz, count
  audio_bitrate             bit/s (rate x channels x bits for uncompressed audio)

Exit codes: 0 probed, 1 "Invalid Video/Audio File" (the file cannot be
opened or probed, or holds neither video nor audio), 2 wrong usage.
)";

} // namespace

int CliProbe(const QStringList &arguments, TCliIo &io) {
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << ProbeHelp;
    return ceSuccess;
  }
  QStringList files;
  TCliArguments args(arguments);
  while (!args.AtEnd()) {
    const QString argument = args.Next();
    // Help is the only option this command knows, so any option is wrong usage.
    if (args.IsOption())
      throw ECliUsage(QStringLiteral("unknown option %1").arg(argument));
    files << argument;
  }
  if (files.size() != 1)
    throw ECliUsage(QStringLiteral("probe takes exactly one FILE"));

  TAVProbe probe;
  probe.SetFileName(files.first());
  QString reason;
  // LoadMediaLibraries sits inside the try, so a failure to load the libraries is reported like a
  // bad file, with its message as the reason.
  try {
    LoadMediaLibraries();
    probe.SetActive(true);
  } catch (const EAVError &e) {
    reason = e.Message();
  }
  // A file that opens but holds neither a video nor an audio stream is rejected as well.
  if (!probe.GetActive() || (!probe.GetHasVideo() && !probe.GetHasAudio())) {
    io.Err << "Invalid Video/Audio File" << Qt::endl;
    // The thrown message is preferred as the reason; without one, an inactive probe is reported as
    // a missing file. A file that opened but has no stream gets no reason line.
    if (!reason.isEmpty())
      io.Err << "reason: " << reason << Qt::endl;
    else if (!probe.GetActive())
      io.Err << "reason: no such file: " << files.first() << Qt::endl;
    return ceFailure;
  }
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  // Both stream groups are printed whatever has_video and has_audio say. The frame rate keeps two
  // decimals, so 29.97003 prints as 29.97.
  io.Out << "has_video: " << flag(probe.GetHasVideo()) << '\n'
         << "has_audio: " << flag(probe.GetHasAudio()) << '\n'
         << "video_codec: " << probe.GetVideoCodec() << '\n'
         << "width: " << probe.GetWidth() << '\n'
         << "height: " << probe.GetHeight() << '\n'
         << "frame_rate: " << QString::asprintf("%.2f", probe.GetFrameRate()) << '\n'
         << "video_bitrate: " << probe.GetVideoBitrate() << '\n'
         << "audio_codec: " << probe.GetAudioCodec() << '\n'
         << "sample_rate: " << probe.GetSampleRate() << '\n'
         << "channels: " << probe.GetChannels() << '\n'
         << "audio_bitrate: " << probe.GetAudioBitrate() << '\n';
  io.Out.flush();
  return ceSuccess;
}
