/*
 * Drives the X pointer through XTEST with libraries loaded at run time. The constructor loads
 * libX11 and libXtst, opens the default display and checks for the extension. Any failure is
 * stored as the reason in FUnavailable, and while that reason is set, MoveTo, Press and Release
 * return at once. Each action looks up its entry point by name, sends one fake event with no
 * delay, then syncs. The destructor closes the display before unloading libXtst and then libX11.
 */
#include "XTestPointer.h"

#include <dlfcn.h>

namespace {

// The few entry points used, declared as the libraries export them.
using TOpenDisplay = void *(*)(const char *);
using TCloseDisplay = int (*)(void *);
using TSync = int (*)(void *, int);
using TQueryExtension = int (*)(void *, int *, int *, int *, int *);
using TFakeMotion = int (*)(void *, int, int, int, unsigned long);
using TFakeButton = int (*)(void *, unsigned int, int, unsigned long);

// A null handle gives a null function, so a failed dlopen never reaches dlsym.
template <typename T> T Symbol(void *library, const char *name) {
  return library ? reinterpret_cast<T>(dlsym(library, name)) : nullptr;
}

} // namespace

TXTestPointer::TXTestPointer() {
  FX11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  FXtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!FX11 || !FXtst) {
    FUnavailable = QStringLiteral("libX11 or libXtst cannot be loaded (Debian package libxtst6)");
    return;
  }
  const auto open = Symbol<TOpenDisplay>(FX11, "XOpenDisplay");
  // A null name makes XOpenDisplay use the DISPLAY variable.
  FDisplay = open ? open(nullptr) : nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  const auto query = Symbol<TQueryExtension>(FXtst, "XTestQueryExtension");
  // No display, no query function or a false answer all give the same reason.
  if (!FDisplay || !query || !query(FDisplay, &event, &error, &major, &minor))
    FUnavailable = QStringLiteral("the X display has no XTEST extension");
}

TXTestPointer::~TXTestPointer() {
  if (FDisplay)
    if (const auto close = Symbol<TCloseDisplay>(FX11, "XCloseDisplay"))
      close(FDisplay);
  if (FXtst)
    dlclose(FXtst);
  if (FX11)
    dlclose(FX11);
}

void TXTestPointer::Flush() {
  // XSync with discard false waits until the server has handled every queued request, so the fake
  // event is processed before the caller moves on.
  if (const auto sync = Symbol<TSync>(FX11, "XSync"))
    sync(FDisplay, 0);
}

void TXTestPointer::MoveTo(QPoint position) {
  if (!FUnavailable.isEmpty())
    return;
  // Screen -1 means the pointer's current screen. A delay of 0 sends the event at once.
  Symbol<TFakeMotion>(FXtst, "XTestFakeMotionEvent")(FDisplay, -1, position.x(), position.y(), 0);
  Flush();
}

void TXTestPointer::Press() {
  if (!FUnavailable.isEmpty())
    return;
  // Button 1 with is_press 1 presses the left button; Release sends 0 for the same button.
  Symbol<TFakeButton>(FXtst, "XTestFakeButtonEvent")(FDisplay, 1, 1, 0);
  Flush();
}

void TXTestPointer::Release() {
  if (!FUnavailable.isEmpty())
    return;
  Symbol<TFakeButton>(FXtst, "XTestFakeButtonEvent")(FDisplay, 1, 0, 0);
  Flush();
}
