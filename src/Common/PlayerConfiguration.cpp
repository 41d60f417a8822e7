/*
 * Settings of the player, kept as Config.Xml in the AVConverter folder. Load and Save hand this
 * object and its own Save and Reset to the shared helpers in ConfigurationFile.
 */
#include "PlayerConfiguration.h"

#include "ConfigurationFile.h"

namespace VelarixPlayer {

QString TAVConfiguration::ConfigFolder() {
  return BrisvaleConfigFolder(QStringLiteral("AVConverter"));
}
QString TAVConfiguration::ConfigFile() {
  return ConfigFolder() + QStringLiteral("Config.Xml");
}

void TAVConfiguration::Reset() {
  FWatermarkVisible = true;
  FVolume = 10000;
  FDisplayCorrelation = 70;
}

void TAVConfiguration::Load() {
  LoadConfigurationFile(
      *this, ConfigFile(), [this] { Save(); }, [this] { Reset(); });
}

void TAVConfiguration::Save() {
  SaveConfigurationFile(*this, ConfigFolder(), ConfigFile());
}

TAVConfiguration &Configuration() {
  // Constructed on the first call, then shared by every caller.
  static TAVConfiguration instance;
  return instance;
}

} // namespace VelarixPlayer
