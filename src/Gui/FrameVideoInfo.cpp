#include "FrameVideoInfo.h"

#include "AVProbe.h"
#include "AVProfile.h"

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

QGroupBox *MakeGroup(QWidget *parent, const QString &title, const char *const captions[4],
                     QLabel *values[4]) {
  auto *group = new QGroupBox(title, parent);
  auto *form = new QFormLayout(group);
  QFont bold = group->font();
  bold.setBold(true);
  for (int row = 0; row < 4; ++row) {
    values[row] = new QLabel(group);
    values[row]->setFont(bold);
    values[row]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromLatin1(captions[row]), values[row]);
  }
  return group;
}

} // namespace

TFrameVideoInfo::TFrameVideoInfo(QWidget *parent) : QWidget(parent) {
  static const char *const VideoCaptions[4] = {"Video Encoder", "Frame Size", "Frame Rate", "Bitrate(kbps)"};
  static const char *const AudioCaptions[4] = {"Audio Encoder", "Sample Rate", "Channels", "Bitrate(kbps)"};
  FVideoGroup = MakeGroup(this, QStringLiteral("Video Information"), VideoCaptions, FVideoValues);
  FAudioGroup = MakeGroup(this, QStringLiteral("Audio Information"), AudioCaptions, FAudioValues);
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
  FAudioValues[3]->setText(UserLocale().toString(bitrate, 'g', 15));
}

void TFrameVideoInfo::ShowVideoInfo(const QString &encoder, int width, int height, double frameRate,
                                    int bitrate) {
  FVideoValues[0]->setText(encoder);
  FVideoValues[1]->setText(QStringLiteral("%1x%2").arg(width).arg(height));
  FVideoValues[2]->setText(UserLocale().toString(frameRate, 'f', 2));
  FVideoValues[3]->setText(QString::number(bitrate));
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
  if (probe.GetHasAudio())
    ShowAudioInfo(probe.GetAudioCodec(), static_cast<int>(probe.GetSampleRate()),
                  probe.GetAudioBitrate() / 1000.0,
                  probe.GetChannels() > 1 ? TCustomAudioChannels::stereo2 : TCustomAudioChannels::mono1);
  else
    ClearAudioInfo();
  if (probe.GetHasVideo())
    ShowVideoInfo(probe.GetVideoCodec(), static_cast<int>(probe.GetWidth()),
                  static_cast<int>(probe.GetHeight()), probe.GetFrameRate(), probe.GetVideoBitrate() / 1000);
  else
    ClearVideoInfo();
}

void TFrameVideoInfo::ShowProfile(const TAVProfile *profile) {
  ClearAudioInfo();
  ClearVideoInfo();
  const auto *audio = qobject_cast<const TAVCustomAudioProfile *>(profile);
  if (!audio)
    return;
  ShowAudioInfo(AudioEncoderDisplayName(audio->GetAudioEncoder()), audio->GetSampleRate(),
                audio->GetAudioBitrate(), audio->GetAudioChannels());
  if (const auto *video = qobject_cast<const TAVCustomVideoProfile *>(profile))
    ShowVideoInfo(VideoEncoderDisplayName(video->GetVideoEncoder()), video->GetFrameWidth(),
                  video->GetFrameHeight(), FrameRateValue(video->GetFrameRate()), video->GetVideoBitrate());
}

QString TFrameVideoInfo::VideoValue(int row) const {
  return FVideoValues[row]->text();
}

QString TFrameVideoInfo::AudioValue(int row) const {
  return FAudioValues[row]->text();
}
