// What the programs say about themselves: the build's version and the
// project's addresses, in the about boxes and on the command line.
#pragma once

#include <QString>

// The version text of this build ("0.1").
QString ProgramVersion();
// The home page and the bug tracker.
QString HomePageAddress();
QString BugReportAddress();

// "--help" or "--version" as a program's only argument, answered before the
// program opens a window, so that both work without a display: prints usage,
// or "name version", to standard output and returns 0. Returns -1 for any
// other command line, which the program then handles as usual.
int AnswerInfoOption(int argc, char *argv[], const char *name, const char *usage);
