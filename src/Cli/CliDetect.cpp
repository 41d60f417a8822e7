#include "AVException.h"
#include "AVPtr.h"
#include "CliArguments.h"
#include "CliCommands.h"
#include "FilterChain.h"
#include "MediaPath.h"
#include "NativeName.h"
#include "SigFile.h"
#include "Watermark.h"
#include "WatermarkFilters.h"

#include <QFileInfo>

#include <cmath>
#include <map>
#include <optional>

namespace {

// Control and format characters (C0, DEL, C1, bidirectional overrides) as
// \xNN or \uNNNN, and the backslash doubled so that the escapes read back
// unambiguously.
QString EscapeControls(const QString &text) {
  QString escaped;
  for (const QChar c : text) {
    const QChar::Category category = c.category();
    if (c == QLatin1Char('\\'))
      escaped += QStringLiteral("\\\\");
    else if (category == QChar::Other_Control || category == QChar::Other_Format)
      escaped += c.unicode() < 0x100 ? QString::asprintf("\\x%02X", c.unicode())
                                     : QString::asprintf("\\u%04X", c.unicode());
    else
      escaped += c;
  }
  return escaped;
}

const char DetectHelp[] = R"(Usage: velarix-cli detect [--threshold N] VIDEO SIG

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
points fewer: 3 for the picture as it is, 4.5 inside bars, 26 for a crop).

Prints one line per second of video:
  t=SECONDS correlation=C text=TEXT
(C the best score of that second; TEXT, the signature file's text, empty while
the score is below N; C is "n/a" when the watermark stage publishes no score),
then a last line
  detected: TEXT (correlation C, false alarm at most B per window; decoded D)
or
  not detected (best correlation C, false alarm at most B per window)
where B is the bound the score stands for and D, when there is one, the text
read from the picture without knowing SIG's (a diagnostic).

Exit codes: 0 detected, 1 not detected, 2 error (missing or unreadable VIDEO
or SIG, no video stream, wrong usage).
)";

constexpr int DetectExitDetected = 0;
constexpr int DetectExitNotDetected = 1;
constexpr int DetectExitError = 2;

class EDetectError : public EAVError {
public:
  using EAVError::EAVError;
};

QString FormatCorrelation(std::optional<double> correlation) {
  return correlation ? QString::number(*correlation, 'f', 1) : QStringLiteral("n/a");
}

// "C, false alarm at most B per window" for the verdict line.
QString FormatScore(std::optional<double> score) {
  QString text = FormatCorrelation(score);
  if (score)
    text += QStringLiteral(", false alarm at most %1 per window")
                .arg(QString::number(WatermarkFalseAlarmBound(*score), 'g', 2));
  return text;
}

// What one second of video showed: the picture with the highest correlation
// stands for it; the text is the detected text of that second.
struct TSecond {
  std::optional<double> Correlation;
  QString Text;
};

class TDetection {
public:
  TDetection(TCliIo &io) : FIo(io) {}

  void Picture(const AVFrame *frame, AVRational timeBase) {
    double seconds = 0;
    const int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE) {
      if (FFirstPts == AV_NOPTS_VALUE)
        FFirstPts = pts;
      seconds = double(pts - FFirstPts) * av_q2d(timeBase);
    } else {
      seconds = FLastSeconds;
    }
    FLastSeconds = seconds;
    const int64_t second = std::max<int64_t>(0, int64_t(std::floor(seconds + 1e-9)));

    std::optional<double> correlation;
    if (const AVDictionaryEntry *entry =
            AV.av_dict_get(frame->metadata, WatermarkCorrelationMetadataKey, nullptr, 0)) {
      bool ok = false;
      const double value = QString::fromUtf8(entry->value).toDouble(&ok);
      if (ok && std::isfinite(value))
        correlation = value;
    }
    const QString text = MetadataText(frame, WatermarkTextMetadataKey);

    if (FCurrent && second != FCurrentSecond)
      FlushSecond();
    if (!FCurrent) {
      FCurrent = TSecond();
      FCurrentSecond = second;
    }
    if (correlation && (!FCurrent->Correlation || *correlation > *FCurrent->Correlation)) {
      FCurrent->Correlation = correlation;
      if (!text.isEmpty())
        FCurrent->Text = text;
    }
    if (FCurrent->Text.isEmpty())
      FCurrent->Text = text;

    if (correlation && (!FBest || *correlation > *FBest))
      FBest = correlation;
    if (!text.isEmpty()) {
      TTextSeen &seen = FTexts[text];
      ++seen.Pictures;
      if (correlation && (!seen.Best || *correlation > *seen.Best)) {
        seen.Best = correlation;
        seen.Decoded = MetadataText(frame, WatermarkDecodedMetadataKey);
      }
    }
  }

  // The last second's line and the verdict; returns the exit code.
  int Finish() {
    FlushSecond();
    const TTextSeen *winner = nullptr;
    QString winnerText;
    for (const auto &[text, seen] : FTexts)
      if (!winner || seen.Pictures > winner->Pictures) {
        winner = &seen;
        winnerText = text;
      }
    if (winner) {
      FIo.Out << "detected: " << winnerText << " (correlation " << FormatScore(winner->Best);
      if (!winner->Decoded.isEmpty())
        FIo.Out << "; decoded " << winner->Decoded;
      FIo.Out << ")\n";
      FIo.Out.flush();
      return DetectExitDetected;
    }
    FIo.Out << "not detected (best correlation " << FormatScore(FBest) << ")\n";
    FIo.Out.flush();
    return DetectExitNotDetected;
  }

private:
  struct TTextSeen {
    int Pictures = 0;
    std::optional<double> Best;
    QString Decoded; // what the best picture's window decoded blindly
  };

  // A signature is whatever its file's author typed: shown escaped, its
  // control characters cannot move the cursor, clear the screen or retitle
  // the terminal.
  static QString MetadataText(const AVFrame *frame, const char *key) {
    const AVDictionaryEntry *entry = AV.av_dict_get(frame->metadata, key, nullptr, 0);
    return entry ? EscapeControls(QString::fromUtf8(entry->value)) : QString();
  }

  void FlushSecond() {
    if (!FCurrent)
      return;
    FIo.Out << "t=" << FCurrentSecond << " correlation=" << FormatCorrelation(FCurrent->Correlation)
            << " text=" << FCurrent->Text << '\n';
    FIo.Out.flush();
    FCurrent.reset();
  }

  TCliIo &FIo;
  int64_t FFirstPts = AV_NOPTS_VALUE;
  double FLastSeconds = 0;
  std::optional<TSecond> FCurrent;
  int64_t FCurrentSecond = 0;
  std::optional<double> FBest;
  std::map<QString, TTextSeen> FTexts;
};

// Decodes the first video stream and runs every picture through the chain.
void RunDetection(const QString &video, const TMediaLocation &location, const QString &chainText,
                  TDetection &detection) {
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

  TFilterChain chain;
  TPictureParams configured;
  TFramePtr decoded = MakeFrame();
  TFramePtr filtered = MakeFrame();
  const AVRational frameRate = AV.av_guess_frame_rate(input.get(), stream, nullptr);

  const auto drainChain = [&] {
    while (chain.PullFrame(filtered.get()) == 0) {
      detection.Picture(filtered.get(), chain.Output().TimeBase);
      AV.av_frame_unref(filtered.get());
    }
  };
  const auto filterPicture = [&](AVFrame *frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (!chain.Configured() || configured.Width != frame->width || configured.Height != frame->height ||
        configured.Format != format) {
      // A new picture size midway: finish the old chain, build a new one.
      if (chain.Configured()) {
        chain.PushEnd();
        drainChain();
      }
      configured = TPictureParams();
      configured.Width = frame->width;
      configured.Height = frame->height;
      configured.Format = format;
      configured.TimeBase = stream->time_base;
      configured.SampleAspectRatio = frame->sample_aspect_ratio;
      configured.FrameRate = frameRate;
      chain.Configure(configured, chainText);
    }
    if (frame->pts == AV_NOPTS_VALUE)
      frame->pts = frame->best_effort_timestamp;
    chain.PushFrame(frame);
    drainChain();
  };
  const auto receiveFrames = [&] {
    while (true) {
      const int result = AV.avcodec_receive_frame(context.get(), decoded.get());
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
        return;
      if (result < 0)
        return; // a damaged picture is skipped, as a player would
      filterPicture(decoded.get());
      AV.av_frame_unref(decoded.get());
    }
  };

  TPacketPtr packet = MakePacket();
  while (true) {
    const int result = AV.av_read_frame(input.get(), packet.get());
    if (result < 0)
      break;
    if (packet->stream_index == streamIndex && AV.avcodec_send_packet(context.get(), packet.get()) >= 0)
      receiveFrames();
    AV.av_packet_unref(packet.get());
  }
  AV.avcodec_send_packet(context.get(), nullptr);
  receiveFrames();
  if (chain.Configured()) {
    chain.PushEnd();
    drainChain();
  }
}

} // namespace

int CliDetect(const QStringList &arguments, TCliIo &io) {
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << DetectHelp;
    return ceSuccess;
  }
  int threshold = 70;
  QStringList files;
  try {
    TCliArguments args(arguments);
    while (!args.AtEnd()) {
      const QString argument = args.Next();
      if (!args.IsOption())
        files << argument;
      else if (argument == QLatin1String("--threshold"))
        threshold = ParseInt(argument, args.Value(), 20, 100);
      else
        throw ECliUsage(QStringLiteral("unknown option %1").arg(argument));
    }
    if (files.size() != 2)
      throw ECliUsage(QStringLiteral("detect takes VIDEO and SIG"));
  } catch (const ECliUsage &e) {
    io.Err << "velarix-cli detect: " << e.Message() << " (see velarix-cli detect --help)" << Qt::endl;
    return DetectExitError;
  }
  const QString &video = files[0];
  const QString &signature = files[1];
  try {
    const TMediaLocation location = ResolveMediaLocation(video, TMediaAccess::Read);
    if (location.IsLocalFile() && !NameExists(location.LocalFile)) {
      io.Err << "Video file not found: " << video << Qt::endl;
      return DetectExitError;
    }
    ReadSigFile(signature);
    LoadMediaLibraries();
    TDetection detection(io);
    RunDetection(video, location, BuildWatermarkDetection(signature, threshold), detection);
    return detection.Finish();
  } catch (const EAVError &e) {
    io.Out.flush();
    io.Err << "Error: " << e.Message() << Qt::endl;
    return DetectExitError;
  }
}
