// The media probe: the basic facts of a file's first video and first audio
// stream, read before the file is accepted as the source of a conversion.
//
// Activating the probe opens the file, reads the stream information, opens
// the decoder of each examined stream just long enough to read its settings,
// and keeps the input open until the probe is deactivated or destroyed.
#pragma once

#include "AVPtr.h"
#include "MediaPath.h"

#include <QObject>
#include <QString>

#include <cstdint>

class TAVProbe : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString FileName READ GetFileName WRITE SetFileName)
  Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
  Q_PROPERTY(bool HasAudio READ GetHasAudio)
  Q_PROPERTY(bool HasVideo READ GetHasVideo)
  Q_PROPERTY(QString AudioCodec READ GetAudioCodec)
  Q_PROPERTY(QString VideoCodec READ GetVideoCodec)
  Q_PROPERTY(quint32 Width READ GetWidth)
  Q_PROPERTY(quint32 Height READ GetHeight)
  Q_PROPERTY(quint32 SampleRate READ GetSampleRate)
  Q_PROPERTY(quint32 Channels READ GetChannels)
  Q_PROPERTY(qint32 AudioBitrate READ GetAudioBitrate)
  Q_PROPERTY(qint32 VideoBitrate READ GetVideoBitrate)
  Q_PROPERTY(double FrameRate READ GetFrameRate)

public:
  explicit TAVProbe(QObject *parent = nullptr);
  // Deactivates.
  ~TAVProbe() override;

  QString GetFileName() const { return FFileName; }
  void SetFileName(const QString &value) { FFileName = value; }

  // True while the file is open.
  bool GetActive() const { return FActive; }
  // Setting the current value does nothing. Setting true on a FileName that
  // names no existing file does nothing either. Otherwise true opens and
  // probes the file (loading the media libraries when needed) and false
  // closes it. A failed probe throws EAVError with one of "Error Opening
  // File!", "Can not find stream information", "Unsupported codec(id=%d) for
  // input stream %d", "Error while opening codec for input stream %d", or the
  // message of a FileName that is no local file (a folder, a FIFO, a network
  // address; see ResolveMediaLocation); the probe then stays inactive.
  void SetActive(bool value);

  // Forced demuxer handed to the opener; nullptr lets the library detect.
  const AVInputFormat *GetInputFormat() const { return FInputFormat; }
  void SetInputFormat(const AVInputFormat *value) { FInputFormat = value; }
  // The open input while active, nullptr otherwise.
  AVFormatContext *GetFormatContext() const { return FFormatContext.get(); }

  // The facts of the last successful activation.
  bool GetHasAudio() const { return FHasAudio; }
  bool GetHasVideo() const { return FHasVideo; }
  // Decoder names ("mp3", "h264").
  QString GetAudioCodec() const { return FAudioCodec; }
  QString GetVideoCodec() const { return FVideoCodec; }
  quint32 GetWidth() const { return FWidth; }
  quint32 GetHeight() const { return FHeight; }
  // Hz.
  quint32 GetSampleRate() const { return FSampleRate; }
  quint32 GetChannels() const { return FChannels; }
  // bit/s: rate x channels x bits per sample for codecs with a fixed sample
  // size (uncompressed audio), otherwise what the decoder reports.
  qint32 GetAudioBitrate() const { return FAudioBitrate; }
  // bit/s as the decoder reports it, 0 when unknown.
  qint32 GetVideoBitrate() const { return FVideoBitrate; }
  // Frames per second of the stream's real frame rate; 0 when unknown.
  double GetFrameRate() const { return FFrameRate; }

private:
  void Open(const TMediaLocation &location);
  void ClearFacts();
  void Examine(int streamIndex);

  QString FFileName;
  bool FActive = false;
  TInputFormatPtr FFormatContext;
  const AVInputFormat *FInputFormat = nullptr;
  bool FHasAudio = false;
  bool FHasVideo = false;
  QString FAudioCodec;
  QString FVideoCodec;
  quint32 FWidth = 0;
  quint32 FHeight = 0;
  quint32 FSampleRate = 0;
  quint32 FChannels = 0;
  qint32 FAudioBitrate = 0;
  qint32 FVideoBitrate = 0;
  double FFrameRate = 0;
};
