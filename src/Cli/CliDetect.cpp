/*
 * Runs the detect command: it reads a threshold, a JSON switch, the video and the signature
 * sources, then checks the video and each named signature before any decoding starts. RunDetection
 * decodes the first video stream once and passes every picture through a filter chain built from
 * the sources and the threshold. For each picture the chain puts out, TDetection reads the
 * watermark metadata: the correlation score, the text, the found list and the blindly decoded
 * text. It groups pictures by whole second for the per-second lines and counts, for each
 * signature, how many pictures found it and its best score. Finish must be called after
 * RunDetection returns; it prints the last second and the verdict, as text or JSON, and returns
 * the exit code.
 */
#include "AVException.h"
#include "AVPtr.h"
#include "CliArguments.h"
#include "CliCommands.h"
#include "CliReferencePictures.h"
#include "FilterChain.h"
#include "MediaPath.h"
#include "NativeName.h"
#include "SigFile.h"
#include "Watermark.h"
#include "WatermarkFilters.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cmath>
#include <map>
#include <optional>

namespace {

// CliDetect prints this unchanged when help is asked for; the exit codes it lists have to match
// the three constants below and Finish's return value.
const char DetectHelp[] = R"(Usage: velarix-cli detect [--threshold N] [--json] VIDEO SIG...

Looks for the signature of SIG in VIDEO with the player's detection chain
(the detecting watermark followed by the text drawing), without a display.
N is the threshold, 20 to 100 (default 70), that the player's "Display
Signature When Correlation >=" option sets. The correlation C the watermark
reports is a score: a video without this signature's mark reaches a score
of C in a window of pictures with a probability of at most 10^(-C/5)
(20: 1e-4, 50: 1e-10, 70: 1e-14, 100: 1e-20). The detection also tries the
picture mirrored, inside bars it finds and, for signatures up to 16
characters, cropped or zoomed (up to 20% off each side); each hypothesis
tried is a chance of a false alarm, so the bound of the best one is
multiplied by the number H tried before it becomes the score (5 log10(H)
points fewer: 3 for the picture as it is, 4.5 inside bars, 30.5 for a
crop).

Where pictures have at least 480x320 pixels, those that no other picture
refers to (most B pictures) are not decoded while at least 40% of the
pictures remain: the mark is in every picture and the others find it as
fast, for about a third less decoding. A stretch of 2 s with fewer pictures
left ends this for the rest of the video.

Several signatures: each SIG may be a signature file or a folder (every
*.sig file in it, such as a set that "gensig --count" wrote), and several may
be given. The video is decoded once and every signature is tested on the same
pictures, to learn whose copy it is. The bound then covers all of them: with
S signatures tried, each one's score is taken from S times its own bound, so
a score C still means that a video carrying none of their marks reaches C
with any of them with a probability of at most 10^(-C/5) per window. The
price is 5 log10(S) points of each score (15 among 1000, 25 among 100000).
The search for a crop or zoom runs for sets of up to 1000 signatures (less
often beyond 250); a larger set finds the mark as it is, mirrored and inside
bars only.

Prints one line per second of video:
  t=SECONDS correlation=C text=TEXT
(C the best score of that second; TEXT, the text of the signature file found,
empty while no score reaches N; C is "n/a" when the watermark stage publishes
no score), then the verdict: for each signature found, most pictures first,
  detected: TEXT (correlation C, false alarm at most B per window; decoded D)
with ", for all S signatures tried" after "per window" and " in FILE" at the
end when more than one signature was tried, or else
  not detected (best correlation C, false alarm at most B per window)
(again with ", for all S signatures tried"), where C is the signature's best
score, B the bound that score stands for and D, when there is one, the text
read from the picture without knowing the signature's (a diagnostic).
Control characters in texts and file names are shown as \xHH or \u{HHHH}.

--json prints the verdict alone, as one JSON object:
  {"video": ..., "threshold": N, "signatures": S, "detected": true|false,
   "found": [{"file": ..., "text": ..., "correlation": C, "pictures": P,
              "false_alarm_per_window": B, "decoded": D}, ...],
   "best_correlation": C, "false_alarm_per_window": B}
where "found" is ordered as the detected lines, P is the number of decoded
pictures whose window reached N with that signature, the last two describe
the best score seen (null without one), and every bound is for all S
signatures.

Exit codes: 0 detected, 1 not detected, 2 error (missing or unreadable VIDEO
or SIG, a folder without signature files, no video stream, wrong usage).
)";

// Finish returns the first two; usage errors and any EAVError in CliDetect return the third.
constexpr int DetectExitDetected = 0;
constexpr int DetectExitNotDetected = 1;
constexpr int DetectExitError = 2;

// Detection failures are caught as EAVError in CliDetect, so their messages print as "Error: ..."
// and give exit code 2.
class EDetectError : public EAVError {
public:
  using EAVError::EAVError;
};

// Prints one decimal place, e.g. 73.46 becomes "73.5"; an empty optional means no picture
// published a score and prints "n/a".
QString FormatCorrelation(std::optional<double> correlation) {
  return correlation ? QString::number(*correlation, 'f', 1) : QStringLiteral("n/a");
}

// A text that can not move the cursor, change colours or reverse the line on
// a terminal: control and format characters (C0, DEL, C1, bidirectional
// overrides, zero-width marks) become \xHH or \u{HHHH}.
QString Printable(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const QChar::Category category = c.category();
    // Line and paragraph separators are escaped too, so a text can never start a new output line.
    // A newline is Other_Control and is escaped as well.
    if (category == QChar::Other_Control || category == QChar::Other_Format ||
        category == QChar::Separator_Line || category == QChar::Separator_Paragraph) {
      out += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                 : QStringLiteral("\\u{%1}").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

// What one second of video showed: the picture with the highest correlation
// stands for it; the text is the detected text of that second.
struct TSecond {
  // The highest score of the second; it stays empty while no picture in that second published a
  // parsable score.
  std::optional<double> Correlation;
  QString Text;
};

class TDetection {
public:
  // The position of each file in signatureFiles is the index that the found metadata entries refer
  // to.
  TDetection(TCliIo &io, const QStringList &signatureFiles, bool json)
      : FIo(io), FFiles(signatureFiles), FJson(json) {}

  // Called once for each filtered picture, with the chain's output time base.
  void Picture(const AVFrame *frame, AVRational timeBase) {
    double seconds = 0;
    // Falls back to best_effort_timestamp. Times are measured from the first timestamp seen, so a
    // stream starting at pts 900000 with time base 1/90000 prints t=0 first.
    const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
      if (FFirstPts == AV_NOPTS_VALUE)
        FFirstPts = pts;
      seconds = double(pts - FFirstPts) * av_q2d(timeBase);
    } else {
      // A picture with no timestamp at all keeps the previous picture's time, so it joins that
      // picture's second.
      seconds = FLastSeconds;
    }
    FLastSeconds = seconds;
    // The 1e-9 keeps float error from moving 2.9999999999 into second 2. A time before the first
    // timestamp, which reordering can produce, is clamped to second 0.
    const int64_t second = std::max<int64_t>(0, int64_t(std::floor(seconds + 1e-9)));

    std::optional<double> correlation;
    // A value that can not be parsed, or that is infinite or NaN, counts as no score.
    if (const AVDictionaryEntry *entry =
            AV.av_dict_get(frame->metadata, WatermarkCorrelationMetadataKey, nullptr, 0)) {
      bool ok = false;
      const double value = QString::fromUtf8(entry->value).toDouble(&ok);
      if (ok && std::isfinite(value))
        correlation = value;
    }
    const QString text = MetadataText(frame, WatermarkTextMetadataKey);

    // A picture in any other second, even an earlier one, closes the current second. Out-of-order
    // times can therefore print a second's line again.
    if (FCurrent && second != FCurrentSecond)
      FlushSecond();
    if (!FCurrent) {
      FCurrent = TSecond();
      FCurrentSecond = second;
    }
    // The second's text follows its highest score; a higher score that comes with empty text keeps
    // the text already held.
    if (correlation && (!FCurrent->Correlation || *correlation > *FCurrent->Correlation)) {
      FCurrent->Correlation = correlation;
      if (!text.isEmpty())
        FCurrent->Text = text;
    }
    // While the second has no text yet, it takes this picture's text, even if this picture did not
    // raise the score.
    if (FCurrent->Text.isEmpty())
      FCurrent->Text = text;
    // The best score over the whole video, used for the not-detected line and for the JSON fields.
    if (correlation && (!FBest || *correlation > *FBest))
      FBest = correlation;

    // Every signature found in this picture's window, best first.
    const QStringList found = MetadataText(frame, WatermarkFoundMetadataKey).split(' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < found.size(); ++i) {
      const qsizetype colon = found[i].indexOf(':');
      bool indexOk = false, scoreOk = false;
      const int index = found[i].left(colon).toInt(&indexOk);
      const double score = found[i].mid(colon + 1).toDouble(&scoreOk);
      // Entries that are malformed or whose index is out of range are skipped, not reported.
      if (colon < 0 || !indexOk || !scoreOk || index < 0 || index >= FFiles.size())
        continue;
      TFound &seen = FFound[index];
      ++seen.Pictures;
      if (!seen.Best || score > *seen.Best) {
        seen.Best = score;
        if (i == 0) // the decoding published is the best one's
          seen.Decoded = MetadataText(frame, WatermarkDecodedMetadataKey);
      }
    }
  }

  // The last second's line and the verdict; returns the exit code.
  int Finish(const QString &video, int threshold) {
    // The last second's line is written before the verdict.
    FlushSecond();
    std::vector<std::pair<int, const TFound *>> found;
    for (const auto &[index, seen] : FFound)
      found.emplace_back(index, &seen);
    // Signatures with the most pictures come first, and ties go to the higher best score. The
    // stable sort keeps the map's ascending index order when both are equal.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
      return a.second->Pictures != b.second->Pictures
                 ? a.second->Pictures > b.second->Pictures
                 : a.second->Best.value_or(0) > b.second->Best.value_or(0);
    });
    if (FJson)
      PrintJson(video, threshold, found);
    else if (found.empty())
      FIo.Out << "not detected (best correlation " << FormatScore(FBest) << ")\n";
    else
      for (const auto &[index, seen] : found) {
        FIo.Out << "detected: " << Printable(TextOf(index)) << " (correlation " << FormatScore(seen->Best);
        if (!seen->Decoded.isEmpty())
          FIo.Out << "; decoded " << Printable(seen->Decoded);
        FIo.Out << ")";
        // The file is named only when several signatures were tried.
        if (FFiles.size() > 1)
          FIo.Out << " in " << Printable(FFiles[index]);
        FIo.Out << '\n';
      }
    FIo.Out.flush();
    return found.empty() ? DetectExitNotDetected : DetectExitDetected;
  }

private:
  struct TFound {
    int Pictures = 0;
    std::optional<double> Best;
    QString Decoded; // what the best picture's window decoded blindly
  };

  // A missing key gives an empty string.
  static QString MetadataText(const AVFrame *frame, const char *key) {
    const AVDictionaryEntry *entry = AV.av_dict_get(frame->metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
  }

  // The text of a signature found: only these few files are read again.
  QString TextOf(int index) const {
    try {
      return ReadSigFile(FFiles[index]).Text;
    } catch (const EAVError &) {
      return QFileInfo(FFiles[index]).fileName();
    }
  }

  // "C, false alarm at most B per window" for the verdict line.
  QString FormatScore(std::optional<double> score) const {
    QString text = FormatCorrelation(score);
    if (score) {
      text += QStringLiteral(", false alarm at most %1 per window")
                  .arg(QString::number(WatermarkFalseAlarmBound(*score), 'g', 2));
      if (FFiles.size() > 1)
        text += QStringLiteral(", for all %1 signatures tried").arg(FFiles.size());
    }
    return text;
  }

  void PrintJson(const QString &video, int threshold,
                 const std::vector<std::pair<int, const TFound *>> &found) {
    // The score is rounded to one decimal through a string so the JSON matches the text output,
    // e.g. 73.46 becomes 73.5.
    auto scoreValue = [](std::optional<double> score) {
      return score ? QJsonValue(QString::number(*score, 'f', 1).toDouble()) : QJsonValue(QJsonValue::Null);
    };
    auto boundValue = [](std::optional<double> score) {
      return score ? QJsonValue(WatermarkFalseAlarmBound(*score)) : QJsonValue(QJsonValue::Null);
    };
    QJsonArray list;
    for (const auto &[index, seen] : found)
      list.append(QJsonObject{{"file", FFiles[index]},
                              {"text", TextOf(index)},
                              {"correlation", scoreValue(seen->Best)},
                              {"pictures", seen->Pictures},
                              {"false_alarm_per_window", boundValue(seen->Best)},
                              {"decoded", seen->Decoded}});
    const QJsonObject verdict{{"video", video},
                              {"threshold", threshold},
                              {"signatures", int(FFiles.size())},
                              {"detected", !found.empty()},
                              {"found", list},
                              {"best_correlation", scoreValue(FBest)},
                              {"false_alarm_per_window", boundValue(FBest)}};
    // Compact JSON, so the whole verdict fits on one line.
    FIo.Out << QString::fromUtf8(QJsonDocument(verdict).toJson(QJsonDocument::Compact)) << '\n';
  }

  // In JSON mode nothing is printed, but the second is still cleared so grouping works the same
  // way.
  void FlushSecond() {
    if (!FCurrent)
      return;
    if (!FJson)
      FIo.Out << "t=" << FCurrentSecond << " correlation=" << FormatCorrelation(FCurrent->Correlation)
              << " text=" << Printable(FCurrent->Text) << '\n';
    // Flushing after each line shows progress during a long decode.
    FIo.Out.flush();
    FCurrent.reset();
  }

  TCliIo &FIo;
  const QStringList FFiles;
  const bool FJson;
  // AV_NOPTS_VALUE until the first picture with a timestamp arrives.
  int64_t FFirstPts = AV_NOPTS_VALUE;
  double FLastSeconds = 0;
  // The second being collected; it is empty before the first picture and after each flush.
  std::optional<TSecond> FCurrent;
  int64_t FCurrentSecond = 0;
  std::optional<double> FBest;
  // Keyed by signature index; it holds only the signatures that some picture's found list named.
  std::map<int, TFound> FFound;
};

// Decodes the first video stream and runs every picture through the chain.
void RunDetection(const QString &video, const TMediaLocation &location, const QString &chainText,
                  TDetection &detection) {
  // Each failure to open or set up the decoder throws EDetectError, which CliDetect reports with
  // exit code 2.
  AVFormatContext *opened = nullptr;
  if (OpenMediaInput(&opened, location, nullptr, nullptr) < 0)
    throw EDetectError(QStringLiteral("Can not open the video %1").arg(video));
  TInputFormatPtr input(opened);
  if (AV.avformat_find_stream_info(input.get(), nullptr) < 0)
    throw EDetectError(QStringLiteral("Can not find stream information in %1").arg(video));
  const AVCodec *decoder = nullptr;
  const int streamIndex = AV.av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (streamIndex < 0 || !decoder)
    throw EDetectError(QStringLiteral("No video stream to look at in %1").arg(video));
  AVStream *stream = input->streams[streamIndex];
  TCodecContextPtr context(AV.avcodec_alloc_context3(decoder));
  if (!context || AV.avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
    throw EDetectError(QStringLiteral("Can not set up the video decoder"));
  context->pkt_timebase = stream->time_base;
  context->thread_count = 0; // the library's own choice, as the ffmpeg program decodes
  if (AV.avcodec_open2(context.get(), decoder, nullptr) < 0)
    throw EDetectError(
        QStringLiteral("Can not open the video decoder %1").arg(QString::fromUtf8(decoder->name)));

  // Skip every other stream at the demuxer.
  for (unsigned i = 0; i < input->nb_streams; ++i)
    if (int(i) != streamIndex)
      input->streams[i]->discard = AVDISCARD_ALL;

  // The chain is configured lazily by filterPicture, because it needs the first decoded picture's
  // size and format.
  TFilterChain chain;
  TPictureParams configured;
  TFramePtr decoded = MakeFrame();
  TFramePtr filtered = MakeFrame();
  // This can be unknown (zero); the reference-picture tracker is then given 0.0.
  const AVRational frameRate = AV.av_guess_frame_rate(input.get(), stream, nullptr);

  // Pulls every picture the chain has ready. It runs after each push and after each PushEnd,
  // because the chain may hold pictures back.
  const auto drainChain = [&] {
    while (chain.PullFrame(filtered.get()) == 0) {
      detection.Picture(filtered.get(), chain.Output().TimeBase);
      AV.av_frame_unref(filtered.get());
    }
  };
  const auto filterPicture = [&](AVFrame *frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // The chain is rebuilt whenever the size or pixel format differs from the one it was
    // configured for.
    if (!chain.Configured() || configured.Width != frame->width || configured.Height != frame->height ||
        configured.Format != format) {
      // A new picture size midway: finish the old chain, build a new one.
      if (chain.Configured()) {
        // Ending the old chain and draining it first lets the pictures it still holds reach the
        // detection before it is replaced.
        chain.PushEnd();
        drainChain();
      }
      configured = TPictureParams();
      configured.Width = frame->width;
      configured.Height = frame->height;
      configured.Format = format;
      // The stream's time base, matching the decoded pictures' pts.
      configured.TimeBase = stream->time_base;
      configured.SampleAspectRatio = frame->sample_aspect_ratio;
      configured.FrameRate = frameRate;
      chain.Configure(configured, chainText);
    }
    chain.PushFrame(frame);
    drainChain();
  };
  TReferencePictures references(frameRate.num > 0 && frameRate.den > 0 ? av_q2d(frameRate) : 0.0);
  // Keeps the last known time, so a picture without a timestamp is timed as the one before it.
  double seconds = 0; // of the last picture with a time
  const auto receiveFrames = [&] {
    while (true) {
      const int result = AV.avcodec_receive_frame(context.get(), decoded.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
        return;
      if (result < 0)
        return; // a damaged picture is skipped, as a player would
      if (decoded->pts == AV_NOPTS_VALUE)
        decoded->pts = decoded->best_effort_timestamp;
      if (decoded->pts != AV_NOPTS_VALUE)
        seconds = double(decoded->pts) * av_q2d(stream->time_base);
      // The setting applies to the decoding of later packets. While the tracker returns true,
      // pictures that no other picture refers to are discarded; a later false turns this off
      // again.
      context->skip_frame =
          references.Picture(decoded->width, decoded->height, seconds) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
      filterPicture(decoded.get());
      AV.av_frame_unref(decoded.get());
    }
  };

  TPacketPtr packet = MakePacket();
  while (true) {
    const int result = AV.av_read_frame(input.get(), packet.get());
    if (result < 0)
      break;
    // Packets from other streams and packets the decoder rejects are dropped. Any negative read
    // result, an error or the end of input, ends the reading.
    if (packet->stream_index == streamIndex && AV.avcodec_send_packet(context.get(), packet.get()) >= 0)
      receiveFrames();
    AV.av_packet_unref(packet.get());
  }
  // A null packet starts draining, and the receive call that follows collects the pictures still
  // inside the decoder.
  AV.avcodec_send_packet(context.get(), nullptr);
  receiveFrames();
  // The final PushEnd and drain deliver the chain's last pictures before Finish is called.
  if (chain.Configured()) {
    chain.PushEnd();
    drainChain();
  }
}

} // namespace

int CliDetect(const QStringList &arguments, TCliIo &io) {
  // Help is checked before any parsing, so it also works next to otherwise invalid arguments.
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << DetectHelp;
    return ceSuccess;
  }
  // The default threshold; ParseInt enforces the range 20 to 100.
  int threshold = 70;
  bool json = false;
  QStringList files;
  try {
    TCliArguments args(arguments);
    while (!args.AtEnd()) {
      const QString argument = args.Next();
      // Non-option arguments are kept in order: the first is the video and the rest are signature
      // sources.
      if (!args.IsOption())
        files << argument;
      else if (argument == QLatin1String("--threshold"))
        threshold = ParseInt(argument, args.Value(), 20, 100);
      else if (argument == QLatin1String("--json"))
        json = true;
      else
        throw ECliUsage(QStringLiteral("unknown option %1").arg(argument));
    }
    if (files.size() < 2)
      throw ECliUsage(QStringLiteral("detect takes VIDEO and at least one SIG"));
  } catch (const ECliUsage &e) {
    io.Err << "velarix-cli detect: " << e.Message() << " (see velarix-cli detect --help)" << Qt::endl;
    return DetectExitError;
  }
  const QString &video = files[0];
  const QStringList sources = files.mid(1);
  try {
    const TMediaLocation location = ResolveMediaLocation(video, TMediaAccess::Read);
    // Only a local file is checked here; other locations fail later when they are opened.
    if (location.IsLocalFile() && !NameExists(location.LocalFile)) {
      io.Err << "Video file not found: " << Printable(video) << Qt::endl;
      return DetectExitError;
    }
    // Named files are checked at once (the folders' files when the chain
    // reads them), so that a wrong name fails before any decoding.
    for (const QString &source : sources) {
      // ReadSigFile is called only for its exception, and its result is discarded.
      if (!QFileInfo(source).isDir())
        ReadSigFile(source);
      else if (!IsSignatureSource(source))
        throw EDetectError(QStringLiteral("No signature file (*.sig) in the folder %1").arg(source));
    }
    // This is the list TDetection indexes with the found entries and reports from.
    const QStringList signatureFiles = SignatureFiles(sources);
    // The media libraries are loaded only after the arguments and the named signatures have passed
    // their checks.
    LoadMediaLibraries();
    TDetection detection(io, signatureFiles, json);
    RunDetection(video, location, BuildWatermarkDetection(sources, threshold), detection);
    return detection.Finish(video, threshold);
  } catch (const EAVError &e) {
    // Per-second lines already written appear before the error message.
    io.Out.flush();
    io.Err << "Error: " << Printable(e.Message()) << Qt::endl;
    return DetectExitError;
  }
}
