// What both programs' configuration objects share: where their folders are,
// and how a Config.Xml is written and read back.
#pragma once

#include <QString>

#include <functional>

class QObject;

// "$XDG_CONFIG_HOME/Brisvale/<program>/" ($XDG_CONFIG_HOME defaults to
// ~/.config; a relative value is ignored, as the XDG rules say), with the
// trailing slash.
QString BrisvaleConfigFolder(const QString &program);

// Creates the folder with all missing parents and writes the object to the
// file in the indented form, atomically. Throws EAVError with the file
// system's message on failure.
void SaveConfigurationFile(const QObject &config, const QString &folder, const QString &fileName);

// Reads the file into the object, after writing it with save() when it does
// not exist yet. A file that cannot be read is reported with ShowError, kept
// aside as "<file>.bad" (KeptAside.h) for the user to inspect, and the object goes on with
// reset() values, which are saved as the new file. Never throws.
void LoadConfigurationFile(QObject &config, const QString &fileName, const std::function<void()> &save,
                           const std::function<void()> &reset);
