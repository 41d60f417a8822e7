#include "FrameVideoInfo.h"

#include "AVProbe.h"
#include "AVProfile.h"

#include "avlib.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace {

QLocale UserLocale() {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale;
}

// The panels are laid out before any value is known, and a window that is
// already shown does not grow with its values: so each value keeps room for
// the widest text its row normally shows, and a frame size like 1920x1080
// is never cut short.
QGroupBox *MakeGroup(QWidget *parent, const QString &title, const char *const captions[4],
                     const char *const widest[4], QLabel *values[4]) {
  auto *group = new QGroupBox(title, parent);
  auto *form = new QFormLayout(group);
  QFont bold = group->font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  for (int row = 0; row < 4; ++row) {
    values[row] = new QLabel(group);
    values[row]->setFont(bold);
    values[row]->setMinimumWidth(metrics.horizontalAdvance(QString::fromLatin1(widest[row])) + 2);
    values[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromLatin1(captions[row]), values[row]);
  }
  return group;
}

QString Unknown() {
  return QStringLiteral("unknown");
}

// Bits per second of the whole file: the container's figure, else its size
// over its duration; -1 when neither is known.
int64_t FileBitrateOf(const TAVProbe &probe, const AVFormatContext &fc) {
  if (fc.bit_rate > 0)
    return fc.bit_rate;
  const qint64 bytes = QFileInfo(probe.GetFileName()).size();
  if (fc.duration > 0 && bytes > 0)
    return static_cast<int64_t>(static_cast<double>(bytes) * 8.0 * AV_TIME_BASE /
                                static_cast<double>(fc.duration));
  return -1;
}

// Bits per second of the probed sound: the decoder's or the stream's figure;
// for a variable rate nobody states (FLAC in Matroska) the whole file's when
// the sound is all it holds. -1 when nothing tells.
int64_t AudioBitrateOf(const TAVProbe &probe) {
  if (probe.GetAudioBitrate() > 0)
    return probe.GetAudioBitrate();
  const AVFormatContext *fc = probe.GetFormatContext();
  if (!fc || fc->nb_streams != 1)
    return -1;
  if (fc->streams[0]->codecpar->bit_rate > 0)
    return fc->streams[0]->codecpar->bit_rate;
  return FileBitrateOf(probe, *fc);
}

// Bits per second of the probed file's first video stream: the decoder's
// figure, else the stream's, else the container's (or the file's size over
// its duration) less the sound. Containers like MPEG program streams and
// WebM name no bit rate per stream. -1 when nothing tells.
int64_t VideoBitrateOf(const TAVProbe &probe) {
  if (probe.GetVideoBitrate() > 0)
    return probe.GetVideoBitrate();
  const AVFormatContext *fc = probe.GetFormatContext();
  if (!fc)
    return -1;
  int64_t sound = 0;
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVCodecParameters *stream = fc->streams[i]->codecpar;
    if (stream->codec_type == AVMEDIA_TYPE_VIDEO && stream->bit_rate > 0)
      return stream->bit_rate;
    if (stream->codec_type == AVMEDIA_TYPE_AUDIO)
      sound += std::max<int64_t>(stream->bit_rate, 0);
  }
  const int64_t total = FileBitrateOf(probe, *fc);
  if (total <= 0)
    return -1;
  return std::max<int64_t>(total - sound, 0);
}

} // namespace

TFrameVideoInfo::TFrameVideoInfo(QWidget *parent) : QWidget(parent) {
  static const char *const VideoCaptions[4] = {"Video Encoder", "Frame Size", "Frame Rate", "Bitrate(kbps)"};
  static const char *const AudioCaptions[4] = {"Audio Encoder", "Sample Rate", "Channels", "Bitrate(kbps)"};
  static const char *const VideoWidest[4] = {"mpeg2video", "3840x2160", "119.88", "100000"};
  static const char *const AudioWidest[4] = {"pcm_s16le", "192000", "stereo", "1411.2"};
  FVideoGroup =
      MakeGroup(this, QStringLiteral("Video Information"), VideoCaptions, VideoWidest, FVideoValues);
  FAudioGroup =
      MakeGroup(this, QStringLiteral("Audio Information"), AudioCaptions, AudioWidest, FAudioValues);
  FAudioGroup->setEnabled(false); // shown greyed, as the panel always has
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FVideoGroup, 1);
  layout->addWidget(FAudioGroup, 1);
}

void TFrameVideoInfo::SetVideoTitle(const QString &title) {
  FVideoGroup->setTitle(title);
}

void TFrameVideoInfo::SetAudioTitle(const QString &title) {
  FAudioGroup->setTitle(title);
}

void TFrameVideoInfo::ShowAudioInfo(const QString &encoder, int sampleRate, double bitrate,
                                    TCustomAudioChannels channels) {
  FAudioValues[0]->setText(encoder);
  FAudioValues[1]->setText(QString::number(sampleRate));
  FAudioValues[2]->setText(AudioChannelsDisplayName(channels));
  FAudioValues[3]->setText(bitrate >= 0 ? UserLocale().toString(bitrate, 'g', 15) : Unknown());
}

void TFrameVideoInfo::ShowVideoInfo(const QString &encoder, int width, int height, double frameRate,
                                    int bitrate) {
  FVideoValues[0]->setText(encoder);
  FVideoValues[1]->setText(width > 0 && height > 0 ? QStringLiteral("%1x%2").arg(width).arg(height)
                                                   : Unknown());
  FVideoValues[2]->setText(frameRate > 0 ? UserLocale().toString(frameRate, 'f', 2) : Unknown());
  FVideoValues[3]->setText(bitrate >= 0 ? QString::number(bitrate) : Unknown());
}

void TFrameVideoInfo::ClearAudioInfo() {
  for (QLabel *label : FAudioValues)
    label->clear();
}

void TFrameVideoInfo::ClearVideoInfo() {
  for (QLabel *label : FVideoValues)
    label->clear();
}

void TFrameVideoInfo::ShowProbe(const TAVProbe &probe) {
  if (probe.GetHasAudio()) {
    const int64_t bitrate = AudioBitrateOf(probe);
    // A stated rate as it is (1411.2 for CD sound); an estimate in whole kbit/s.
    const double kbps = probe.GetAudioBitrate() > 0 ? probe.GetAudioBitrate() / 1000.0
                        : bitrate >= 0              ? static_cast<double>(bitrate / 1000)
                                                    : -1;
    ShowAudioInfo(probe.GetAudioCodec(), static_cast<int>(probe.GetSampleRate()), kbps,
                  probe.GetChannels() > 1 ? TCustomAudioChannels::stereo2 : TCustomAudioChannels::mono1);
  } else {
    ClearAudioInfo();
  }
  if (probe.GetHasVideo()) {
    const int64_t bitrate = VideoBitrateOf(probe);
    ShowVideoInfo(probe.GetVideoCodec(), static_cast<int>(probe.GetWidth()),
                  static_cast<int>(probe.GetHeight()), probe.GetFrameRate(),
                  bitrate < 0 ? -1 : static_cast<int>(bitrate / 1000));
  } else
    ClearVideoInfo();
}

void TFrameVideoInfo::ShowProfile(const TAVProfile *profile, QSize sourceSize, double sourceRate) {
  ClearAudioInfo();
  ClearVideoInfo();
  const auto *audio = qobject_cast<const TAVCustomAudioProfile *>(profile);
  if (!audio)
    return;
  ShowAudioInfo(AudioEncoderDisplayName(audio->GetAudioEncoder()), audio->GetSampleRate(),
                audio->GetAudioBitrate(), audio->GetAudioChannels());
  if (const auto *video = qobject_cast<const TAVCustomVideoProfile *>(profile)) {
    // A profile that keeps the source's size or rate makes the source's.
    const bool keepsSize = video->GetFrameWidth() <= 0 || video->GetFrameHeight() <= 0;
    const double rate = FrameRateValue(video->GetFrameRate());
    ShowVideoInfo(VideoEncoderDisplayName(video->GetVideoEncoder()),
                  keepsSize ? sourceSize.width() : video->GetFrameWidth(),
                  keepsSize ? sourceSize.height() : video->GetFrameHeight(), rate > 0 ? rate : sourceRate,
                  video->GetVideoBitrate());
  }
}

QString TFrameVideoInfo::VideoValue(int row) const {
  return FVideoValues[row]->text();
}

QString TFrameVideoInfo::AudioValue(int row) const {
  return FAudioValues[row]->text();
}
