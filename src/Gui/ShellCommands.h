// How the programs start the player, the file manager, the help page, web
// pages and the updater: always through SystemShell(), with argument lists
// (never a command line a shell would split). Each says so in a message box
// when it cannot do what was asked; the result says whether it could.
#pragma once

#include <QString>

class QWidget;

// The player in `folder` (the folder every program is built and installed
// into); PlayerProgram() looks beside this program's executable.
QString PlayerProgramIn(const QString &folder);
QString PlayerProgram();
// Starts the player on the target, with the signature file when it exists.
bool PlayFile(const QString &targetFile, const QString &sigFile);
// The player with no file.
bool StartPlayer();
// The file manager on a folder, or on a file's folder with the file selected.
bool ExploreFolder(const QString &folder);
bool ExploreFile(const QString &fileName);
// A web page, or a document with the program the desktop has for it.
bool OpenAddress(const QString &address);
bool OpenDocument(const QString &fileName);
// The help page with the desktop's program for it; without one, in the
// program's own help window (a child of `parent`). OpenHelp opens the
// program's help page (TAVConfiguration::HelpFile).
bool OpenHelpPage(const QString &page, QWidget *parent = nullptr);
bool OpenHelp(QWidget *parent = nullptr);
// The updater beside the executable when it exists (false, and nothing
// started, otherwise).
bool StartUpdater();
