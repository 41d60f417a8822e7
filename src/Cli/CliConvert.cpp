/*
 * Runs the convert subcommand. Arguments become a request with an ordered filter list, the named
 * files are checked, then a converter is set up from a profile or for plain stream copy and
 * started. A watch thread turns SIGINT and SIGTERM into a stop or an abort, while this thread
 * blocks in WaitFor. Messages and progress share one mutex and one bar flag, so an error line
 * never lands inside the redrawn bar. The exit code comes from the error text, the stop flag and
 * the signal recorded.
 */
#include "CliConvert.h"

#include "AVConverter.h"
#include "AVException.h"
#include "AVProfile.h"
#include "CliArguments.h"
#include "CliCommands.h"
#include "CliProfiles.h"
#include "Configuration.h"
#include "FontLookup.h"
#include "MediaPath.h"
#include "NativeName.h"
#include "PartialOutput.h"
#include "SigFile.h"
#include "UiServices.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>

#include <semaphore.h>

// CliConvert reads CliStopSignal after the run to choose exit code 130 or 143; the watch thread
// polls both.
std::atomic<int> CliStopSignal{0};
std::atomic<int> CliAbortSignal{0};

namespace {

// Printed when --help or -h comes before any "--"; it lists the options ParseConvertArguments
// accepts and the exit codes CliConvert returns.
const char ConvertHelp[] =
    R"(Usage: velarix-cli convert --profile DESCRIPTION [filters...] [--threads N] INPUT OUTPUT
       velarix-cli convert --copy INPUT OUTPUT

Converts INPUT into OUTPUT with a profile (see "velarix-cli profiles"), as a
task made in the New Conversion wizard would. With --copy instead, the video,
sound and subtitles are copied as they are into the container that OUTPUT's
extension names (no profile, no filters). Filters run in the order given:
  --watermark SIG                 invisible watermark of a signature file
  --logo PNG [--logo-pos X,Y]     a picture laid over the video (default 0,0)
  --text TEXT --font TTF          overlay text; then optionally
      [--text-pos X,Y] [--font-size N] [--font-color RRGGBB]
                                  (defaults 0,0, 64, FFFF00; size 1 to 72)
  --subtitles FILE --font TTF [--codepage NAME] [--font-color RRGGBB]
                                  burned-in subtitles (default colour FFFF00)
  --vflip  --hflip  --negate      flips and the negative
  --rotate DEG                    rotation by 0 to 359 degrees
  --box X,Y,W,H,COLOR             a filled box; COLOR is one of Black, Maroon,
                                  Green, Olive, Navy, Purple, Teal, Gray,
                                  Silver, Red, Lime, Yellow, Blue, Fuchsia,
                                  Aqua, White
--font and --font-color belong to the --text or --subtitles given last.
--threads N sets the encoder threads (0: the libraries choose); without it
the configured thread count applies (by default 0).

INPUT and OUTPUT are local files ("file:NAME" names the file NAME too);
standard input and output ("-"), pipes and network addresses are refused, as
is an OUTPUT that is INPUT under another name (a link, "dir/../INPUT").

Progress goes to standard error: a bar with percent, speed and remaining time
on a terminal, one line per 10 % otherwise. While converting, the data go to
a hidden file ".NAME.velarix-XXXXXXXX.part" beside OUTPUT, which becomes
OUTPUT once complete; a picture sequence ("JPEG Sequence") is written picture
by picture, each one complete. Ctrl+C (or SIGTERM) stops the conversion and
leaves a valid, shorter OUTPUT (a stop before anything was converted leaves
OUTPUT as it was). A second Ctrl+C or SIGTERM aborts at once.

Exit codes: 0 converted, 1 failed (the message says why; OUTPUT is left as it
was), 2 wrong usage, 3 aborted by a second Ctrl+C or SIGTERM (OUTPUT is left
as it was), 130 stopped by Ctrl+C, 143 stopped by SIGTERM.
)";

// ParseBoxColor matches these without regard to case and returns the spelling kept here, so "navy"
// becomes "Navy".
const QStringList BoxColors{"Black",  "Maroon", "Green", "Olive",  "Navy", "Purple",  "Teal", "Gray",
                            "Silver", "Red",    "Lime",  "Yellow", "Blue", "Fuchsia", "Aqua", "White"};

// Takes six hex digits, optionally after "#" or "0x": "#FF8000" becomes rgb 0xFF8000 and is
// returned as 0x0080FF.
TColor ParseColor(const QString &option, QString text) {
  const QString original = text;
  if (text.startsWith(QLatin1Char('#')))
    text.remove(0, 1);
  else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    text.remove(0, 2);
  // The length test comes first, so a short or long string fails without being parsed.
  bool ok = text.size() == 6;
  const uint rgb = ok ? text.toUInt(&ok, 16) : 0;
  if (!ok)
    throw ECliUsage(QStringLiteral("%1 needs a colour RRGGBB, not \"%2\"").arg(option, original));
  // 0xRRGGBB to the window-system order 0x00BBGGRR.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

QString ParseBoxColor(const QString &option, const QString &text) {
  for (const QString &name : BoxColors)
    if (name.compare(text.trimmed(), Qt::CaseInsensitive) == 0)
      return name;
  throw ECliUsage(QStringLiteral("%1: unknown colour \"%2\" (one of %3)")
                      .arg(option, text, BoxColors.join(QStringLiteral(", "))));
}

// Returns the pointer so the call chains into a setter; a null means the owning option has not
// appeared yet, such as --logo-pos before any --logo.
template <typename T> T *Require(T *filter, const QString &option, const char *owner) {
  if (!filter)
    throw ECliUsage(QStringLiteral("%1 must follow %2").arg(option, QLatin1String(owner)));
  return filter;
}

// Rounds to the nearest second, and zero or negative gives 0:00:00; 3725.6 s becomes 3726, shown
// as "1:02:06".
QString HoursMinutesSeconds(double seconds) {
  const qint64 whole = seconds > 0 ? qint64(seconds + 0.5) : 0;
  return QString::asprintf("%lld:%02lld:%02lld", whole / 3600, (whole / 60) % 60, whole % 60);
}

// The conversion's messages go to standard error as one line each; the
// progress bar is wiped first so that nothing is drawn over.
class TCliMessages : public IUserMessages {
public:
  // Registers itself as the message sink for as long as it lives and unregisters in the
  // destructor, so it must outlive the conversion.
  TCliMessages(TCliIo &io, std::mutex &lock, bool &barShown) : FIo(io), FLock(lock), FBarShown(barShown) {
    SetUserMessages(this);
  }
  ~TCliMessages() override { SetUserMessages(nullptr); }
  void ShowError(const QString &text) override {
    std::lock_guard guard(FLock);
    // The bar is drawn without a trailing line break; ending it first keeps the error on a line of
    // its own, and clearing the shared flag stops Finish from adding a second break.
    if (FBarShown) {
      FIo.Err << '\n';
      FBarShown = false;
    }
    // The library's last line may end with its own line break.
    FIo.Err << "Error: " << text.trimmed() << Qt::endl;
    // The untrimmed text is kept so Showed can match the converter's error text against it.
    FShown << text;
  }
  // Nobody can answer at the command line, so every question is declined and the refusal is
  // printed.
  bool AskYesNo(const QString &text) override {
    std::lock_guard guard(FLock);
    FIo.Err << "Warning: " << text << " (answered No)" << Qt::endl;
    return false;
  }
  // Lets CliConvert skip repeating an error that was already printed through ShowError.
  bool Showed(const QString &prefix) const {
    std::lock_guard guard(FLock);
    for (const QString &text : FShown)
      if (text.startsWith(prefix))
        return true;
    return false;
  }

private:
  TCliIo &FIo;
  std::mutex &FLock;
  bool &FBarShown;
  QStringList FShown;
};

// The handlers wake the running conversion's signal watch through this:
// sem_post is one of the few calls a handler may make.
sem_t &StopSignalWake() {
  // A function-local static is built on the first call; InstallStopSignals makes that call so a
  // handler never runs the initialiser. The semaphore is private to the process and starts at 0.
  static struct TWake {
    sem_t Semaphore;
    TWake() { sem_init(&Semaphore, 0, 0); }
  } wake;
  return wake.Semaphore;
}

void StopSignalHandler(int signal) {
  // sem_post may change errno, and the interrupted code may be relying on its value.
  const int savedErrno = errno;
  int none = 0;
  // The first signal is stored in CliStopSignal by swapping it for 0; any later one finds it set
  // and becomes the abort. SIGINT then SIGTERM gives stop 2 and abort 15.
  if (!CliStopSignal.compare_exchange_strong(none, signal))
    CliAbortSignal.store(signal);
  sem_post(&StopSignalWake());
  errno = savedErrno;
}

// Carries the stop signals to a running conversion from a thread of its own
// that sleeps until a handler wakes it, so that the owning thread can sleep
// until the run ends: a thread that wakes up every few milliseconds hands the
// processor to other programs each time, and on a busy machine the
// conversion pays for it. A stop becomes Stop, repeated until the run takes
// it (Stop does nothing while the input is still opening); an abort calls
// abort, which must not return.
class TStopSignalWatch {
public:
  // FThread is declared last, so it starts only after the converter reference, the abort function
  // and FDone are initialised.
  TStopSignalWatch(TAVConverter &converter, std::function<void()> abort)
      : FConverter(converter), FAbort(std::move(abort)), FThread([this] { Watch(); }) {}
  // FDone is set before the post so the woken Watch leaves its loop; joining here ends the thread
  // before the members it uses are destroyed.
  ~TStopSignalWatch() {
    FDone = true;
    sem_post(&StopSignalWake());
    FThread.join();
  }
  TStopSignalWatch(const TStopSignalWatch &) = delete;
  TStopSignalWatch &operator=(const TStopSignalWatch &) = delete;

private:
  void Watch() {
    constexpr auto stopRetry = std::chrono::milliseconds(50);
    bool stopTaken = false;
    while (!FDone) {
      // FAbort does not return, so nothing after it runs once an abort is seen.
      if (CliAbortSignal.load() != 0)
        FAbort();
      if (!stopTaken && CliStopSignal.load() != 0) {
        FConverter.Stop();
        // The stop counts as taken only once the converter reports cnvStopped; until then it is
        // sent again every 50 ms.
        stopTaken = FConverter.GetState() == cnvStopped;
      }
      // With nothing pending, or the stop already taken, it sleeps with no timeout until a handler
      // or the destructor posts.
      if (stopTaken || CliStopSignal.load() == 0) {
        sem_wait(&StopSignalWake());
      } else {
        // sem_clockwait takes an absolute monotonic deadline. With tv_nsec at 980000000, adding
        // 50000000 gives 1030000000, which carries into one more second and 30000000 ns.
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += std::chrono::nanoseconds(stopRetry).count();
        until.tv_sec += until.tv_nsec / 1000000000;
        until.tv_nsec %= 1000000000;
        sem_clockwait(&StopSignalWake(), CLOCK_MONOTONIC, &until);
      }
    }
  }

  TAVConverter &FConverter;
  std::function<void()> FAbort;
  std::atomic<bool> FDone{false};
  std::thread FThread; // last: starts once the rest is set
};

} // namespace

void InstallStopSignals() {
  // The semaphore must exist before either handler can fire.
  StopSignalWake(); // made before a handler may need it
  std::signal(SIGINT, StopSignalHandler);
  std::signal(SIGTERM, StopSignalHandler);
}

// The pointers are borrowed from Filters and stay valid only while the request does.
QList<const TAVFilter *> TConvertRequest::FilterList() const {
  QList<const TAVFilter *> list;
  for (const auto &filter : Filters)
    list << filter.get();
  return list;
}

// Options are taken in order. Each filter is appended to request.Filters as it appears, which sets
// the chain order, and the most recent logo, text and subtitle filters are remembered so that
// follow-up options apply to them. Cross-option checks run only after the last argument, so their
// order on the command line does not matter.
TConvertRequest ParseConvertArguments(const QStringList &arguments) {
  TConvertRequest request;
  QStringList files;
  TLogoFilter *logo = nullptr;
  TOverlayTextFilter *text = nullptr;
  TSubtitleFilter *subtitles = nullptr;
  TAVFilter *fontOwner = nullptr; // the --text or --subtitles given last
  // A generic lambda, so the raw pointer it returns keeps the concrete filter type after ownership
  // moves into Filters.
  const auto add = [&request](auto filter) {
    auto *raw = filter.get();
    request.Filters.push_back(std::move(filter));
    return raw;
  };
  // Each flip, negation, rotation or box gets its own TVideoStdFilter, so "--vflip --hflip" adds
  // two filters.
  const auto addStandard = [&] { return add(std::make_unique<TVideoStdFilter>()); };

  TCliArguments args(arguments);
  while (!args.AtEnd()) {
    const QString option = args.Next();
    if (!args.IsOption()) {
      files << option;
    } else if (option == QLatin1String("--profile")) {
      request.Profile = args.Value();
    } else if (option == QLatin1String("--copy")) {
      request.Copy = true;
    } else if (option == QLatin1String("--threads")) {
      request.Threads = ParseInt(option, args.Value(), 0, 64);
    } else if (option == QLatin1String("--watermark")) {
      add(std::make_unique<TVideoWatermarkFilter>())->SetSigFile(args.Value());
    } else if (option == QLatin1String("--logo")) {
      logo = add(std::make_unique<TLogoFilter>());
      logo->SetLogoFile(args.Value());
    } else if (option == QLatin1String("--logo-pos")) {
      int x = 0, y = 0;
      ParsePoint(option, args.Value(), x, y);
      Require(logo, option, "--logo")->SetX(x);
      logo->SetY(y);
    } else if (option == QLatin1String("--text")) {
      // The overlay text dialog's defaults.
      text = add(std::make_unique<TOverlayTextFilter>());
      // The defaults are set after the text, and --font-size and --font-color given later override
      // them.
      text->SetText(args.Value());
      text->SetFontSize(64);
      text->SetFontColor(clYellow);
      text->SetBgColor(clBlue);
      fontOwner = text;
    } else if (option == QLatin1String("--text-pos")) {
      int x = 0, y = 0;
      ParsePoint(option, args.Value(), x, y);
      if (x < 0 || y < 0)
        throw ECliUsage(QStringLiteral("--text-pos needs X,Y not below 0"));
      Require(text, option, "--text")->SetX(x);
      text->SetY(y);
    } else if (option == QLatin1String("--font-size")) {
      const int size = ParseInt(option, args.Value(), 1, 72);
      Require(text, option, "--text")->SetFontSize(size);
    } else if (option == QLatin1String("--font")) {
      const QString font = args.Value();
      // fontOwner is the text or subtitle filter given last, so the else branch below always has
      // subtitles set.
      Require(fontOwner, option, "--text or --subtitles");
      if (fontOwner == text)
        text->SetFontFile(font);
      else
        subtitles->SetFontFile(font);
    } else if (option == QLatin1String("--font-color")) {
      const TColor color = ParseColor(option, args.Value());
      Require(fontOwner, option, "--text or --subtitles");
      if (fontOwner == text)
        text->SetFontColor(color);
      else
        subtitles->SetFontColor(color);
    } else if (option == QLatin1String("--subtitles")) {
      subtitles = add(std::make_unique<TSubtitleFilter>());
      subtitles->SetSubtitleFile(args.Value());
      subtitles->SetFontColor(clYellow);
      fontOwner = subtitles;
    } else if (option == QLatin1String("--codepage")) {
      const QString codePage = args.Value().trimmed();
      Require(subtitles, option, "--subtitles")->SetCodePage(codePage);
    } else if (option == QLatin1String("--vflip")) {
      addStandard()->SetVerticalFilp(true);
    } else if (option == QLatin1String("--hflip")) {
      addStandard()->SetHorizontalFilip(true);
    } else if (option == QLatin1String("--negate")) {
      addStandard()->SetNegate(true);
    } else if (option == QLatin1String("--rotate")) {
      const int degree = ParseInt(option, args.Value(), 0, 359);
      TVideoStdFilter *filter = addStandard();
      filter->SetRotate(true);
      filter->SetDegree(degree);
    } else if (option == QLatin1String("--box")) {
      const QString value = args.Value();
      const QStringList parts = value.split(QLatin1Char(','));
      if (parts.size() != 5)
        throw ECliUsage(QStringLiteral("--box needs X,Y,W,H,COLOR, not \"%1\"").arg(value));
      // The box's origin may lie off the picture, but its width and height run from 0 up to
      // 1048576.
      constexpr int limit = 1 << 20;
      TVideoStdFilter *filter = addStandard();
      filter->SetDrawBox(true);
      filter->SetBX(ParseInt(option, parts[0], -limit, limit));
      filter->SetBY(ParseInt(option, parts[1], -limit, limit));
      filter->SetBWidth(ParseInt(option, parts[2], 0, limit));
      filter->SetBHeight(ParseInt(option, parts[3], 0, limit));
      filter->SetBColor(ParseBoxColor(option, parts[4]));
    } else {
      throw ECliUsage(QStringLiteral("unknown option %1").arg(option));
    }
  }
  // These checks follow the loop, so --copy is refused with a profile or a filter wherever it
  // stands.
  if (request.Copy && !request.Profile.isEmpty())
    throw ECliUsage(QStringLiteral("--copy keeps the streams as they are; it takes no --profile"));
  if (request.Copy && !request.Filters.empty())
    throw ECliUsage(QStringLiteral("filters need the picture re-encoded; --copy takes none"));
  if (!request.Copy && request.Profile.isEmpty())
    throw ECliUsage(QStringLiteral("convert needs --profile DESCRIPTION or --copy"));
  // Exactly two positional arguments; after "--", names that begin with "--" count as files.
  if (files.size() != 2)
    throw ECliUsage(QStringLiteral("convert takes INPUT and OUTPUT"));
  request.Input = files[0];
  request.Output = files[1];
  // Fonts are checked only here because --font may come anywhere after its --text or --subtitles.
  for (const auto &filter : request.Filters) {
    if (auto *overlay = qobject_cast<TOverlayTextFilter *>(filter.get())) {
      if (overlay->FontFile().isEmpty())
        throw ECliUsage(QStringLiteral("--text needs --font TTF"));
      if (overlay->Text().trimmed().isEmpty())
        throw ECliUsage(QStringLiteral("--text must not be blank"));
    }
    if (auto *subtitle = qobject_cast<TSubtitleFilter *>(filter.get());
        subtitle && subtitle->FontFile().isEmpty())
      throw ECliUsage(QStringLiteral("--subtitles needs --font TTF"));
  }
  return request;
}

// Without a configuration file nothing is loaded and 0 lets the libraries choose.
int ConfiguredThreadCount() {
  if (!QFileInfo::exists(Velarix::TAVConfiguration::ConfigFile()))
    return 0;
  Velarix::Configuration().Load();
  return Velarix::Configuration().GetPerformanceOptions()->GetThreadCount();
}

void PrepareConverter(TAVConverter &converter, TAVProfile &profile, int threadCount,
                      const QString &videoFilters) {
  TAVConvertOptions &options = *converter.GetConvertOptions();
  // The options are set before the profile is applied, and the filter chain afterwards, so the
  // chain from the command line is the last value these calls set.
  options.SetRecordingTime(INT64_MAX);
  options.SetInputFormat(QString());
  // A negative count is passed on as 0.
  options.SetThreadCount(std::max(0, threadCount));
  profile.ApplyTo(converter);
  options.GetFilterOptions()->SetVideoFilters(videoFilters);
}

// No profile is applied; the output format is left empty, so, per the help, OUTPUT's extension
// names the container.
void PrepareStreamCopy(TAVConverter &converter) {
  TAVConvertOptions &options = *converter.GetConvertOptions();
  options.SetRecordingTime(INT64_MAX);
  options.SetInputFormat(QString());
  options.SetOutputFormat(QString());
  options.GetVideoOptions()->SetVideoStreamCopy(true);
  options.GetAudioOptions()->SetAudioStreamCopy(true);
  options.GetSubtitleOptions()->SetSubtitleStreamCopy(true);
}

namespace {

// What a file given for a filter must be: there, a regular file.
QString CheckFilterFile(const QString &what, const QString &path) {
  // Returns a message naming the file, or an empty string when it is a regular file; NonFileKind
  // is non-empty for anything else, such as a folder.
  if (!NameExists(path))
    return QStringLiteral("%1 not found: %2").arg(what, path);
  if (const QString kind = NonFileKind(path); !kind.isEmpty())
    return QStringLiteral("%1 %2 is %3, not a file").arg(what, path, kind);
  return QString();
}

// A file that exists but yields no font family is refused.
QString CheckFontFile(const QString &path) {
  QString problem = CheckFilterFile(QStringLiteral("Font file"), path);
  // The text filter would otherwise draw with some other font.
  if (problem.isEmpty() && FontFamily(path).isEmpty())
    problem = QStringLiteral("Font file is not a font: %1").arg(path);
  return problem;
}

// One clear line for each file a conversion cannot start without; empty
// when all are there.
QString CheckFiles(const TConvertRequest &request) {
  // Resolving throws for names the help says are refused, such as "-", pipes and network
  // addresses; its message is returned as the problem.
  TMediaLocation inputLocation;
  TMediaLocation outputLocation;
  try {
    inputLocation = ResolveMediaLocation(request.Input, TMediaAccess::Read);
    outputLocation = ResolveMediaLocation(request.Output, TMediaAccess::Write);
  } catch (const EAVError &e) {
    return e.Message();
  }
  // Existence and readability are checked only for local input.
  if (inputLocation.IsLocalFile() && !NameExists(inputLocation.LocalFile))
    return QStringLiteral("Input file not found: %1").arg(request.Input);
  if (inputLocation.IsLocalFile() && !IsReadableName(inputLocation.LocalFile))
    return QStringLiteral("Input file is not readable: %1").arg(request.Input);
  // Writing over the file being read would destroy it halfway through,
  // whatever name leads to it.
  if (IsSameFile(inputLocation.LocalFile, outputLocation.LocalFile))
    return QStringLiteral("Output file is the input file: %1").arg(request.Output);
  // A non-local output skips the folder and write checks below, so only filter files are left
  // unchecked.
  if (!outputLocation.IsLocalFile())
    return QString();
  const QFileInfo output(outputLocation.LocalFile);
  const QString folder = FolderOfPath(outputLocation.LocalFile);
  // The converter makes the folder ready too; doing it here lets a folder
  // that can never be written, or a name too long for it, be reported
  // before anything starts.
  try {
    // PrepareOutputFolder may create the folder, so this check has an effect on disk even when the
    // conversion later fails.
    PrepareOutputFolder(outputLocation.LocalFile);
  } catch (const EAVError &e) {
    return e.Message();
  }
  if (!IsWritableName(folder))
    return QStringLiteral("Output folder is not writable: %1").arg(folder);
  if (NameExists(outputLocation.LocalFile) && !IsWritableName(outputLocation.LocalFile))
    return QStringLiteral("Output file is not writable: %1").arg(request.Output);

  // Filter files are checked in chain order, and only the first problem is returned.
  for (const auto &filter : request.Filters) {
    QString problem;
    if (auto *watermark = qobject_cast<const TVideoWatermarkFilter *>(filter.get())) {
      try {
        // Reading the whole signature file means a malformed one is refused here, not partway
        // through the conversion.
        ReadSigFile(watermark->SigFile());
      } catch (const EAVError &e) {
        problem = e.Message();
      }
    } else if (auto *logo = qobject_cast<const TLogoFilter *>(filter.get())) {
      problem = CheckFilterFile(QStringLiteral("Logo file"), logo->LogoFile());
    } else if (auto *text = qobject_cast<const TOverlayTextFilter *>(filter.get())) {
      problem = CheckFontFile(text->FontFile());
    } else if (auto *subtitle = qobject_cast<const TSubtitleFilter *>(filter.get())) {
      problem = CheckFilterFile(QStringLiteral("Subtitle file"), subtitle->SubtitleFile());
      if (problem.isEmpty())
        problem = CheckFontFile(subtitle->FontFile());
    }
    if (!problem.isEmpty())
      return problem;
  }
  return QString();
}

// Progress on standard error, from the converter's hand-off.
class TProgressReport {
public:
  // The lock and the bar flag are the same ones TCliMessages uses, so the two never write over
  // each other.
  TProgressReport(TCliIo &io, std::mutex &lock, bool &barShown)
      : FIo(io), FLock(lock), FBarShown(barShown), FStart(std::chrono::steady_clock::now()) {}

  void Update(const TAVConverter &converter, bool final = false) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - FStart).count();
    const double converted = converter.GetConvertedDuration();
    const bool known = converter.GetDuration() > 0;
    // A final call forces 100 % whatever the converter reports.
    const int percent = final ? 100 : std::clamp(converter.GetProgress(), 0, 100);
    // Speed is seconds of output per second of wall time: 30 s converted in 12 s shows 2.50x.
    const double speed = elapsed > 0 ? converted / elapsed : 0;
    QString remaining = QStringLiteral("--:--:--");
    // Remaining time scales elapsed time by the share left: 25 % done after 40 s gives 40 × 75 /
    // 25 = 120 s, shown as "0:02:00".
    if (final)
      remaining = HoursMinutesSeconds(0);
    else if (known && percent > 0)
      remaining = HoursMinutesSeconds(elapsed * (100 - percent) / percent);

    std::lock_guard guard(FLock);
    if (FIo.ErrIsTerminal) {
      // Redraws at most every 100 ms except the final one; FLastDraw starts at the clock's epoch,
      // so the first call always draws.
      if (!final && now - FLastDraw < std::chrono::milliseconds(100))
        return;
      FLastDraw = now;
      constexpr int width = 30;
      // 45 % fills 45 × 30 / 100 = 13 cells and leaves 17 dashes; with no known duration the bar
      // stays empty and seconds converted replace the percent.
      const int filled = known || final ? percent * width / 100 : 0;
      QString line = QStringLiteral("\r[%1%2] ")
                         .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')));
      if (known || final)
        line += QStringLiteral("%1%").arg(percent, 3);
      else
        line += QStringLiteral("%1 s").arg(converted, 0, 'f', 1);
      // The line starts with "\r", and the trailing spaces cover what is left of a longer previous
      // line.
      line += QStringLiteral("  speed %1x  remaining %2  ").arg(speed, 0, 'f', 2).arg(remaining);
      FIo.Err << line;
      if (final) {
        FIo.Err << '\n';
        FBarShown = false;
      } else {
        FBarShown = true;
      }
      FIo.Err.flush();
      return;
    }
    // One line per 10 % step, each printed once. Step 0 is never printed because FLastStep starts
    // at 0, and with no known duration only the final line appears; 37 % gives step 3, printed as
    // "progress: 30%".
    const int step = percent / 10;
    if (step <= FLastStep || (!known && !final))
      return;
    FLastStep = step;
    FIo.Err << QStringLiteral("progress: %1%  speed %2x  remaining %3")
                   .arg(step * 10)
                   .arg(speed, 0, 'f', 2)
                   .arg(remaining)
            << Qt::endl;
  }

  // Ends a drawn bar with a line break (after a stop or a failure).
  void Finish() {
    // Called after a stop or failure so that the following message starts on a fresh line.
    std::lock_guard guard(FLock);
    if (FBarShown) {
      FIo.Err << '\n';
      FIo.Err.flush();
      FBarShown = false;
    }
  }

private:
  TCliIo &FIo;
  std::mutex &FLock;
  bool &FBarShown;
  std::chrono::steady_clock::time_point FStart;
  std::chrono::steady_clock::time_point FLastDraw{};
  int FLastStep = 0;
};

} // namespace

// Help first, then parsing (ECliUsage leaves this function), file checks, profile lookup, start,
// waiting with the signal watch, and an exit code taken from the error text, the stop flag and the
// completion flag, in that order.
int CliConvert(const QStringList &arguments, TCliIo &io) {
  if (TCliArguments::WantsHelp(arguments)) {
    io.Out << ConvertHelp;
    return ceSuccess;
  }
  TConvertRequest request = ParseConvertArguments(arguments);
  // Every file problem is reported before any profile is loaded.
  if (const QString problem = CheckFiles(request); !problem.isEmpty()) {
    io.Err << ShownName(problem) << Qt::endl;
    return ceFailure;
  }

  TAVProfileList profiles;
  TAVProfile *profile = nullptr;
  if (!request.Copy) {
    // Profiles are loaded only when one is needed; with --copy, profile stays null.
    LoadProfileList(profiles);
    profile = FindProfile(profiles, request.Profile);
  }
  if (!request.Copy && !profile) {
    const QStringList closest = ClosestDescriptions(profiles, request.Profile);
    io.Err << QStringLiteral("Unknown profile \"%1\"; closest descriptions: \"%2\"")
                  .arg(request.Profile, closest.join(QStringLiteral("\", \"")))
           << Qt::endl;
    return ceFailure;
  }

  // A thread count below 0 means --threads was not given, so the configured count applies.
  const int threads = request.Threads >= 0 ? request.Threads : ConfiguredThreadCount();
  std::mutex outputLock;
  bool barShown = false;
  // Both objects are built before the converter, which is therefore destroyed first; the message
  // sink stays registered for the converter's whole lifetime.
  TCliMessages messages(io, outputLock, barShown);
  TProgressReport progress(io, outputLock, barShown);

  TAVConverter converter;
  converter.SetInputFiles({request.Input});
  converter.SetOutputFiles({request.Output});
  if (request.Copy)
    PrepareStreamCopy(converter);
  else
    PrepareConverter(converter, *profile, threads, GetVideoFilters(request.FilterList()));

  std::atomic<bool> stopped{false};
  std::atomic<bool> completed{false};
  // The callbacks capture locals by reference; stopped and completed are atomics and are read here
  // only after WaitFor.
  converter.SetOnProgress([&progress](TAVConverter *sender) { progress.Update(*sender); });
  converter.SetOnStopped([&stopped](TAVConverter *) { stopped = true; });
  converter.SetOnComplete([&completed](TAVConverter *) { completed = true; });

  // The watch is not built when the start fails, so no thread is left waiting on the semaphore.
  if (!converter.Start()) {
    io.Err << "Error: the converter did not start" << Qt::endl;
    return ceFailure;
  }
  {
    // The watch exists only around WaitFor; leaving the scope stops its thread before the results
    // are read. The abort path deletes temporary output and calls std::_Exit, which skips
    // destructors, so the running conversion is never unwound.
    TStopSignalWatch watch(converter, [&] {
      // The run is left where it is: its temporary output goes, the process ends.
      TPartialOutput::RemoveAll();
      progress.Finish();
      std::lock_guard guard(outputLock);
      io.Err << "Aborted; " << request.Output << " was not written" << Qt::endl;
      io.Err.flush();
      std::_Exit(ceAborted);
    });
    converter.WaitFor();
  }

  // An error is checked before the stop flag, so a run that both stopped and failed reports the
  // failure with exit 1.
  const QString error = converter.GetErrorText();
  if (!error.isEmpty()) {
    progress.Finish();
    // Showed compares the start of each message already shown with the error text, so the same
    // error is not printed twice.
    if (!messages.Showed(error))
      io.Err << "Error: " << error << ':' << converter.GetLastLog() << Qt::endl;
    io.Err << "Conversion failed: " << request.Input << Qt::endl;
    return ceFailure;
  }
  if (stopped) {
    progress.Finish();
    // Only SIGTERM gives 143; any other recorded signal, or none, gives 130.
    const int signal = CliStopSignal.load();
    // The two messages depend on whether any output was produced before the stop.
    if (converter.GetNothingConverted())
      io.Err << QStringLiteral("Stopped before anything was converted; %1 was left as it was")
                    .arg(request.Output)
             << Qt::endl;
    else
      io.Err << QStringLiteral("Stopped after %1 s of output; %2 holds the part converted so far")
                    .arg(converter.GetConvertedDuration(), 0, 'f', 1)
                    .arg(request.Output)
             << Qt::endl;
    return signal == SIGTERM ? ceStoppedBySigTerm : ceStoppedBySigInt;
  }
  // The final update prints 100 % and ends the bar with a line break.
  progress.Update(converter, true);
  io.Err << "Converted " << request.Input << " -> " << request.Output << Qt::endl;
  // A run with no error and no stop that never reported completion still counts as a failure.
  return completed ? ceSuccess : ceFailure;
}
