// What the about boxes say of the program's own licence and of the libraries
// it uses with theirs.
#pragma once

#include <QString>

class QLabel;
class QWidget;

// Rich text, with the versions of the libraries this run loaded.
QString LicenceNotice(const QString &program, bool usesSqlite);
// The same in a label (word-wrapped, links to the desktop), for an about box.
QLabel *NewLicenceLabel(const QString &program, bool usesSqlite, QWidget *parent);
