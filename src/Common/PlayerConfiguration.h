// The player's per-user settings, kept in a Config.Xml of its own
// (Brisvale/AVConverter), never shared with the main program.
#pragma once

#include <QObject>
#include <QString>

namespace VelarixPlayer {

class TAVConfiguration : public QObject {
  Q_OBJECT
  Q_CLASSINFO("Default.WatermarkVisible", "1")
  Q_CLASSINFO("Default.Volume", "10000")
  Q_CLASSINFO("Default.DisplayCorrelation", "70")
  // Run the detection chain and show the signature.
  Q_PROPERTY(bool WatermarkVisible READ GetWatermarkVisible WRITE SetWatermarkVisible)
  // Linear volume 0..10000; the audio output clamps it.
  Q_PROPERTY(int Volume READ GetVolume WRITE SetVolume)
  // Detection threshold in percent, 20..100.
  Q_PROPERTY(int DisplayCorrelation READ GetDisplayCorrelation WRITE SetDisplayCorrelation)

public:
  explicit TAVConfiguration(QObject *parent = nullptr) : QObject(parent) {}

  bool GetWatermarkVisible() const { return FWatermarkVisible; }
  void SetWatermarkVisible(bool value) { FWatermarkVisible = value; }
  int GetVolume() const { return FVolume; }
  void SetVolume(int value) { FVolume = value; }
  int GetDisplayCorrelation() const { return FDisplayCorrelation; }
  void SetDisplayCorrelation(int value) { FDisplayCorrelation = value; }

  // "$XDG_CONFIG_HOME/Brisvale/AVConverter/" and its "Config.Xml".
  static QString ConfigFolder();
  static QString ConfigFile();

  // As the main program's: defaults written when missing; an unreadable file
  // is reported, kept as Config.Xml.bad and replaced by the defaults.
  void Load();
  // Creates the folder and writes the file atomically; EAVError on failure.
  void Save();
  void Reset();

private:
  bool FWatermarkVisible = true;
  int FVolume = 10000;
  int FDisplayCorrelation = 70;
};

// The player's one instance, created on first use.
TAVConfiguration &Configuration();

} // namespace VelarixPlayer
