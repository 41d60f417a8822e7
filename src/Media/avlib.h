// Loading the FFmpeg libraries at run time.
//
// No Velarix binary links libav*: the libraries are opened with dlopen by the
// soname of the build the headers come from (libavcodec.so.59 ...), optionally
// from the folder AVLibraryPath names, and every function is called through
// the process-wide entry-point table AV. A program can therefore start, and
// report a clear error, on a machine without the libraries.
#pragma once

#include "AVEntryPoints.h"

#include <QString>
#include <QStringList>

struct TAVEntryPoints {
#define VELARIX_DECLARE_ENTRY(name) decltype(&::name) name = nullptr;
  VELARIX_AVUTIL_ENTRIES(VELARIX_DECLARE_ENTRY)
  VELARIX_SWRESAMPLE_ENTRIES(VELARIX_DECLARE_ENTRY)
  VELARIX_SWSCALE_ENTRIES(VELARIX_DECLARE_ENTRY)
  VELARIX_AVCODEC_ENTRIES(VELARIX_DECLARE_ENTRY)
  VELARIX_AVFORMAT_ENTRIES(VELARIX_DECLARE_ENTRY)
  VELARIX_AVFILTER_ENTRIES(VELARIX_DECLARE_ENTRY)
  VELARIX_AVDEVICE_ENTRIES(VELARIX_DECLARE_ENTRY)
#undef VELARIX_DECLARE_ENTRY
};

// Written only by LoadAVLibraries/FreeAVLibraries on the UI thread, read from
// any thread afterwards.
extern TAVEntryPoints AV;

// Put in front of every library file name; empty means the dynamic linker's
// normal search. A folder needs its trailing slash.
extern QString AVLibraryPath;

// Loads every library whose handle is still empty, in dependency order,
// resolves its entry points, then registers once per load cycle. Throws
// EAVError("Can not load <path>") at the first required library that fails;
// the libraries loaded before it stay loaded and a later call completes the
// load. A second call after a complete load does nothing.
void LoadAVLibraries();

// The device library (libavdevice: sound capture, screen and camera inputs,
// window outputs) is not part of that load: it pulls in the sound and window
// systems' own libraries. This loads it after the others and registers its
// devices; throws EAVError("Can not load <path>") when it is missing. Safe to
// call from any thread.
void LoadAVDeviceLibrary();
bool AVDeviceLibraryLoaded();

// An input or output format by name (av_find_input_format, av_guess_format),
// looking among the devices too when libavformat alone does not know it.
// nullptr when nothing has that name.
const AVInputFormat *FindInputFormat(const QString &name);
const AVOutputFormat *FindOutputFormat(const QString &name);

// Releases every loaded library in reverse order and empties the table.
// Idempotent.
void FreeAVLibraries();

// True once every required library is loaded and registered.
bool AVLibrariesLoaded();

// How often the registration step has run since the process started; lets
// tests see that a repeated load registers nothing twice.
int AVRegistrationCount();

// Handle of the optional AviSynth C library, or nullptr when it is absent.
// It is libavisynth.so from the dynamic linker's search (after AVLibraryPath),
// or the file the environment variable VELARIX_AVISYNTH_LIBRARY names. Its
// functions are in AVS (avsynth.h).
void *AVSynthLibrary();
inline constexpr char AVSynthLibraryVariable[] = "VELARIX_AVISYNTH_LIBRARY";
// Why the AviSynth library is not loaded (the loader's words), or empty.
QString AVSynthLibraryError();

// "libavcodec 59.37.100" ... for every loaded library, in load order (the
// device library only once loaded).
QStringList AVLibraryVersions();
// The licence the loaded FFmpeg libraries were built under, in their own
// words ("GPL version 3 or later"); empty before they are loaded.
QString AVLibraryLicence();

// The file names (sonames) of the libraries in load order, the device
// library last.
QStringList AVLibraryFileNames();

// Text of an FFmpeg error code.
QString AVErrorText(int errnum);
// A message with the library's words for errnum after it in brackets:
// "Could not open file:-1094995529! (Invalid data found when processing input)".
QString WithReason(const QString &message, int errnum);

// Masks every floating-point exception and selects round-to-nearest, so that
// a division by zero or an invalid operation in library or engine code yields
// inf/NaN instead of a signal. Runs once at start-up.
void SetFloatingPointControl();
