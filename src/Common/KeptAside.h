// A settings or store file the program cannot use is never written over:
// it is kept beside its name for the user to inspect or recover.
#pragma once

#include <QString>

// The first free name of "<file>.bad", "<file>.bad2", "<file>.bad3" ...: an
// earlier kept file is not replaced either.
QString FreeBadName(const QString &fileName);
// Renames the file to FreeBadName; the new name, or empty when the rename
// failed (the file then stays where it is).
QString MoveAside(const QString &fileName);
// Copies the file to FreeBadName, leaving it in place; the copy's name, or
// empty when the copy could not be made whole.
QString CopyAside(const QString &fileName);

// For an INI file of QSettings (the main window's layout): when it is there
// but QSettings cannot parse it, it is moved aside as above, so that saving
// the layout does not replace it silently. The new name, or empty when the
// file is sound, missing or could not be moved.
QString MoveUnparsableSettingsAside(const QString &fileName);
