// What both programs say about themselves: the build's version and the
// project's addresses.
#pragma once

#include <QString>

// The version text of this build ("0.1").
QString ProgramVersion();
// The home page and the bug tracker.
QString HomePageAddress();
QString BugReportAddress();
