// What both programs say about themselves: the build's version and the
// project's addresses.
#pragma once

#include <QString>

// The version text of this build ("0.1").
QString ProgramVersion();
// What the about boxes say of the program's own licence and of the
// libraries it uses with theirs (rich text, the versions of this run).
QString LicenceNotice(const QString &program);
// The same in a label (word-wrapped, links to the desktop), for an about box.
class QLabel;
class QWidget;
QLabel *NewLicenceLabel(const QString &program, QWidget *parent);
// The home page and the bug tracker.
QString HomePageAddress();
QString BugReportAddress();
