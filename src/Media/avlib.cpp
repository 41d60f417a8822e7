#include "avlib.h"

#include "AVException.h"
#include "avsynth.h"

#include <QFile>

#include <array>
#include <cfenv>
#include <dlfcn.h>
#include <mutex>

TAVEntryPoints AV;
QString AVLibraryPath;

namespace {

const char *const ModuleName = "Media/avlib";

using TResolve = bool (*)(void *handle, const char **missing);
using TClear = void (*)();

// Each library: resolves its part of the table from a handle, or clears it.
#define VELARIX_RESOLVE_ENTRY(name)                                                                          \
  AV.name = reinterpret_cast<decltype(AV.name)>(dlsym(handle, #name));                                       \
  if (!AV.name) {                                                                                            \
    *missing = #name;                                                                                        \
    return false;                                                                                            \
  }
#define VELARIX_CLEAR_ENTRY(name) AV.name = nullptr;
#define VELARIX_LIBRARY_FUNCTIONS(lib, LIST)                                                                 \
  bool Resolve_##lib(void *handle, const char **missing) {                                                   \
    LIST(VELARIX_RESOLVE_ENTRY)                                                                              \
    return true;                                                                                             \
  }                                                                                                          \
  void Clear_##lib() {                                                                                       \
    LIST(VELARIX_CLEAR_ENTRY)                                                                                \
  }

VELARIX_LIBRARY_FUNCTIONS(avutil, VELARIX_AVUTIL_ENTRIES)
VELARIX_LIBRARY_FUNCTIONS(swresample, VELARIX_SWRESAMPLE_ENTRIES)
VELARIX_LIBRARY_FUNCTIONS(swscale, VELARIX_SWSCALE_ENTRIES)
VELARIX_LIBRARY_FUNCTIONS(avcodec, VELARIX_AVCODEC_ENTRIES)
VELARIX_LIBRARY_FUNCTIONS(avformat, VELARIX_AVFORMAT_ENTRIES)
VELARIX_LIBRARY_FUNCTIONS(avfilter, VELARIX_AVFILTER_ENTRIES)
VELARIX_LIBRARY_FUNCTIONS(avdevice, VELARIX_AVDEVICE_ENTRIES)

#define VELARIX_SONAME(lib, MAJOR) "lib" #lib ".so." AV_STRINGIFY(MAJOR)

void ClearNothing() {}
bool ResolveNothing(void *, const char **) {
  return true;
}

// When a library is loaded: with the others at start (a missing one is an
// error), tried once at start (optional extras), or when first asked for.
enum class TWhen { Start, Optional, OnDemand };

struct TLibrary {
  const char *Name;     // short name for version texts
  const char *FileName; // soname
  TWhen When;
  TResolve Resolve;
  TClear Clear;
  void *Handle = nullptr;
};

// Load order: every library after the ones it depends on. The optional image
// library goes before the AviSynth library, whose scripts may need it.
enum TLibraryIndex {
  liAvutil,
  liDevIL,
  liSynth,
  liSwresample,
  liSwscale,
  liAvcodec,
  liAvformat,
  liAvfilter,
  liAvdevice,
  liCount
};

std::array<TLibrary, liCount> Libraries = {{
    {"libavutil", VELARIX_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), TWhen::Start, Resolve_avutil,
     Clear_avutil},
    {"DevIL", "libIL.so.1", TWhen::Optional, ResolveNothing, ClearNothing},
    {"AviSynth", "libavisynth.so", TWhen::Optional, ResolveNothing, ClearNothing},
    {"libswresample", VELARIX_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR), TWhen::Start,
     Resolve_swresample, Clear_swresample},
    {"libswscale", VELARIX_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), TWhen::Start, Resolve_swscale,
     Clear_swscale},
    {"libavcodec", VELARIX_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), TWhen::Start, Resolve_avcodec,
     Clear_avcodec},
    {"libavformat", VELARIX_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), TWhen::Start, Resolve_avformat,
     Clear_avformat},
    {"libavfilter", VELARIX_SONAME(avfilter, LIBAVFILTER_VERSION_MAJOR), TWhen::Start, Resolve_avfilter,
     Clear_avfilter},
    // Loaded on demand (LoadAVDeviceLibrary): it brings the sound and window
    // systems' libraries with it, which made up a third of every program's
    // start while only sound capture and formats named by hand use it.
    {"libavdevice", VELARIX_SONAME(avdevice, LIBAVDEVICE_VERSION_MAJOR), TWhen::OnDemand, Resolve_avdevice,
     Clear_avdevice},
}};

// Reverse of the dependencies, so that no library is released before one
// that still uses it.
constexpr std::array<TLibraryIndex, liCount> ReleaseOrder = {
    liAvdevice, liAvfilter, liAvformat, liAvcodec, liSwscale, liSwresample, liSynth, liDevIL, liAvutil};

// The optional libraries are tried once per load cycle only.
bool OptionalTried = false;
bool Registered = false;
int RegistrationCount = 0;

QString LibraryPath(const TLibrary &lib) {
  return AVLibraryPath + QString::fromLatin1(lib.FileName);
}

// Releasing a handle empties the table but keeps the code mapped
// (RTLD_NODELETE): the libraries' dependencies register exit handlers and
// keep process-wide objects that would dangle if their code went away.
constexpr int OpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

void LoadLibrary(TLibrary &lib) {
  const QString path = LibraryPath(lib);
  void *handle = dlopen(path.toUtf8().constData(), OpenFlags);
  if (!handle)
    throw EAVError(QStringLiteral("Can not load %1").arg(path));
  const char *missing = nullptr;
  if (!lib.Resolve(handle, &missing)) {
    // Headers and library disagree: a partial table would crash later, so the
    // library counts as not loaded.
    lib.Clear();
    dlclose(handle);
    throw EAVError(QStringLiteral("Can not load %1: %2 is missing").arg(path, QString::fromLatin1(missing)));
  }
  lib.Handle = handle;
}

void Register() {
  AV.av_log_set_flags(AV_LOG_SKIP_REPEATED);
  // Codecs, formats and filters register themselves in the modern libraries;
  // only the devices need a call, made when their library is loaded.
  Registered = true;
  ++RegistrationCount;
}

// Why the AviSynth library is not loaded; empty while it is.
QString SynthError;

QString SynthPath() {
  const QByteArray chosen = qgetenv(AVSynthLibraryVariable);
  return chosen.isEmpty() ? LibraryPath(Libraries[liSynth]) : QString::fromLocal8Bit(chosen);
}

void LoadSynthLibrary() {
  TLibrary &lib = Libraries[liSynth];
  const QString path = SynthPath();
  lib.Handle = dlopen(QFile::encodeName(path).constData(), OpenFlags);
  if (!lib.Handle) {
    const char *reason = dlerror();
    SynthError = reason ? QString::fromLocal8Bit(reason) : QStringLiteral("%1 cannot be loaded").arg(path);
    return;
  }
  const char *missing = nullptr;
  if (!ResolveAVSynth(lib.Handle, &missing)) {
    dlclose(lib.Handle);
    lib.Handle = nullptr;
    SynthError =
        QStringLiteral("%1 has no %2: not an AviSynth C interface library").arg(path, QLatin1String(missing));
    return;
  }
  SynthError.clear();
}

} // namespace

void LoadAVLibraries() {
  if (!OptionalTried) {
    OptionalTried = true;
    TLibrary &devil = Libraries[liDevIL];
    if (!devil.Handle)
      devil.Handle = dlopen(LibraryPath(devil).toUtf8().constData(), OpenFlags);
    if (!Libraries[liSynth].Handle)
      LoadSynthLibrary();
  }
  for (TLibrary &lib : Libraries)
    if (lib.When == TWhen::Start && !lib.Handle)
      LoadLibrary(lib);
  if (!Registered)
    Register();
}

namespace {
// Conversions on several threads may ask for the device library at once.
std::mutex DeviceLock;
} // namespace

void LoadAVDeviceLibrary() {
  LoadAVLibraries();
  std::lock_guard guard(DeviceLock);
  TLibrary &lib = Libraries[liAvdevice];
  if (lib.Handle)
    return;
  LoadLibrary(lib);
  AV.avdevice_register_all();
}

bool AVDeviceLibraryLoaded() {
  std::lock_guard guard(DeviceLock);
  return Libraries[liAvdevice].Handle != nullptr;
}

namespace {

// A name libavformat does not know may be a device's: looked up again once
// the device library is in. A machine without it just has no such format.
template <typename TLookup> auto FindWithDevices(const TLookup &lookup) {
  if (auto found = lookup())
    return found;
  try {
    LoadAVDeviceLibrary();
  } catch (const EAVError &) {
    return decltype(lookup())(nullptr);
  }
  return lookup();
}

} // namespace

const AVInputFormat *FindInputFormat(const QString &name) {
  const QByteArray utf8 = name.toUtf8();
  return FindWithDevices([&] { return AV.av_find_input_format(utf8.constData()); });
}

const AVOutputFormat *FindOutputFormat(const QString &name) {
  const QByteArray utf8 = name.toUtf8();
  return FindWithDevices([&] { return AV.av_guess_format(utf8.constData(), nullptr, nullptr); });
}

void FreeAVLibraries() {
  for (TLibraryIndex i : ReleaseOrder) {
    TLibrary &lib = Libraries[i];
    if (!lib.Handle)
      continue;
    lib.Clear();
    if (i == liSynth)
      ClearAVSynth();
    void *handle = lib.Handle;
    lib.Handle = nullptr;
    if (dlclose(handle) != 0)
      throw EAssertionFailed(QStringLiteral("Can not release %1").arg(LibraryPath(lib)), ModuleName);
  }
  OptionalTried = false;
  Registered = false;
}

bool AVLibrariesLoaded() {
  return Registered;
}

int AVRegistrationCount() {
  return RegistrationCount;
}

void *AVSynthLibrary() {
  return Libraries[liSynth].Handle;
}

QString AVSynthLibraryError() {
  if (Libraries[liSynth].Handle)
    return QString();
  return OptionalTried ? SynthError : QStringLiteral("the media libraries are not loaded");
}

QString AVLibraryLicence() {
  return AVLibrariesLoaded() && AV.avcodec_license ? QString::fromLatin1(AV.avcodec_license()) : QString();
}

QStringList AVLibraryVersions() {
  QStringList result;
  auto add = [&](const char *name, auto versionFunction) {
    if (!versionFunction)
      return;
    const unsigned v = versionFunction();
    result << QStringLiteral("%1 %2.%3.%4")
                  .arg(QLatin1String(name))
                  .arg(v >> 16)
                  .arg((v >> 8) & 0xFF)
                  .arg(v & 0xFF);
  };
  add("libavutil", AV.avutil_version);
  add("libswresample", AV.swresample_version);
  add("libswscale", AV.swscale_version);
  add("libavcodec", AV.avcodec_version);
  add("libavformat", AV.avformat_version);
  add("libavfilter", AV.avfilter_version);
  add("libavdevice", AV.avdevice_version);
  return result;
}

QStringList AVLibraryFileNames() {
  QStringList result;
  for (const TLibrary &lib : Libraries)
    if (lib.When != TWhen::Optional)
      result << QString::fromLatin1(lib.FileName);
  return result;
}

QString AVErrorText(int errnum) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  if (AV.av_strerror)
    AV.av_strerror(errnum, buffer, sizeof buffer);
  return QString::fromUtf8(buffer);
}

QString WithReason(const QString &message, int errnum) {
  const QString words = AVErrorText(errnum);
  if (words.isEmpty())
    return message;
  return message + (message.endsWith(QLatin1Char(' ')) ? QStringLiteral("(") : QStringLiteral(" (")) + words +
         QLatin1Char(')');
}

void SetFloatingPointControl() {
  // x86-64 does its floating point in SSE with the control bits in MXCSR;
  // glibc's fenv sets both MXCSR and the x87 word. All exceptions masked and
  // round-to-nearest is the equivalent of the classic 0x133F control word
  // (the x87 precision field does not exist for SSE arithmetic).
  std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT);
#endif
  std::fesetround(FE_TONEAREST);
}
