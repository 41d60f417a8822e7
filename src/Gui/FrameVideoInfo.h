// The media information panel: the basic facts of a video and an audio
// stream, for the source file (from the probe) or the destination (from the
// chosen profile).
#pragma once

#include "AVProfileTypes.h"

#include <QSize>
#include <QWidget>

class QGroupBox;
class QLabel;
class TAVProbe;
class TAVProfile;

class TFrameVideoInfo : public QWidget {
  Q_OBJECT
public:
  explicit TFrameVideoInfo(QWidget *parent = nullptr);

  // Group titles; "Video Information" and "Audio Information" until set.
  void SetVideoTitle(const QString &title);
  void SetAudioTitle(const QString &title);

  // Bit rate in kbit/s, written in general format with the locale's decimal
  // separator (1411.2); the channel label reads "mono" or "stereo".
  void ShowAudioInfo(const QString &encoder, int sampleRate, double bitrate, TCustomAudioChannels channels);
  // Frame size "%dx%d", frame rate with two decimals, bit rate in kbit/s;
  // a size or rate of 0 and a negative bit rate read "unknown".
  void ShowVideoInfo(const QString &encoder, int width, int height, double frameRate, int bitrate);
  void ClearAudioInfo();
  void ClearVideoInfo();

  // The source's first streams as the probe found them (a stream kind it did
  // not find is cleared): decoder names, bit rates from bit/s to kbit/s (a
  // video bit rate the decoder does not know comes from the stream or the
  // container), one channel "mono", more "stereo". The probe must be active.
  void ShowProbe(const TAVProbe &probe);
  // What a custom audio or video profile makes; other profiles (and none)
  // clear both groups. A profile that keeps the source's frame size or rate
  // shows the source's (sourceSize, sourceRate), "unknown" without one.
  void ShowProfile(const TAVProfile *profile, QSize sourceSize = {}, double sourceRate = 0);

  // The value labels, for tests and screenshots: video encoder, frame size,
  // frame rate, bit rate; audio encoder, sample rate, channels, bit rate.
  QString VideoValue(int row) const;
  QString AudioValue(int row) const;

private:
  QGroupBox *FVideoGroup, *FAudioGroup;
  QLabel *FVideoValues[4], *FAudioValues[4];
};
