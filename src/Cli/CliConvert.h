// velarix-cli convert: the wizard's job without its windows. The filter
// options become filter objects in the order given, the options are prepared
// and the profile applied as the wizard's Next does, and TAVConverter runs.
#pragma once

#include "CFilters.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TAVConverter;
class TAVProfile;

struct TConvertRequest {
  QString Profile;   // a profile Description; empty with Copy
  bool Copy = false; // remux: every stream copied, no profile, no filters
  QString Input;
  QString Output;
  int Threads = -1; // -1: the configured thread count; 0: the libraries choose
  // In the order the options were given; every option of the standard
  // transforms is one filter of its own, so its place in the chain is where
  // it was given.
  std::vector<std::unique_ptr<TAVFilter>> Filters;

  QList<const TAVFilter *> FilterList() const;
};

// Reads the convert arguments. Throws ECliUsage for an unknown option, a
// missing or malformed value, a modifier (--logo-pos, --font ...) without the
// filter it belongs to, missing INPUT/OUTPUT, neither --profile nor --copy,
// or --copy with a profile or a filter.
TConvertRequest ParseConvertArguments(const QStringList &arguments);

// The thread count the wizard gives a new task: the configured one (from the
// user's configuration file, when there is one); 0, the default, lets the
// libraries choose.
int ConfiguredThreadCount();

// The wizard's Next and Finish on a converter: input format cleared, thread
// count set, the profile applied, then the joined filter text stored.
void PrepareConverter(TAVConverter &converter, TAVProfile &profile, int threadCount,
                      const QString &videoFilters);

// A remux: video, audio and subtitles copied as they are, the container
// chosen by the output's file name.
void PrepareStreamCopy(TAVConverter &converter);
