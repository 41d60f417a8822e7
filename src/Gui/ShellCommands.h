// How the main program starts the player, the file manager, the help page
// and the updater: always through SystemShell(), with argument lists (never
// a command line a shell would split).
#pragma once

#include <QString>

// The player beside this program's executable.
QString PlayerProgram();
// Starts the player on the target, with the signature file when it exists.
bool PlayFile(const QString &targetFile, const QString &sigFile);
// The player with no file.
bool StartPlayer();
// The file manager on a folder, or on a file's folder with the file selected.
bool ExploreFolder(const QString &folder);
bool ExploreFile(const QString &fileName);
// The help page; the updater beside the executable when it exists (false,
// and nothing started, otherwise).
bool OpenHelp();
bool StartUpdater();
