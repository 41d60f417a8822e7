// Real pointer input on the test's X display: the XTEST extension makes the
// server itself move the pointer and press its buttons, so the program gets
// the same events a person's mouse gives (pointer grabs, popups, timing),
// unlike QTest's events, which are delivered inside Qt. libXtst and libX11
// are loaded at run time.
#pragma once

#include <QPoint>
#include <QString>

class TXTestPointer {
public:
  // Opens the display named by DISPLAY.
  TXTestPointer();
  ~TXTestPointer();
  TXTestPointer(const TXTestPointer &) = delete;
  TXTestPointer &operator=(const TXTestPointer &) = delete;

  // Empty when the pointer can be driven, else why not.
  const QString &Unavailable() const { return FUnavailable; }

  // Screen coordinates.
  void MoveTo(QPoint position);
  void Press();
  void Release();

private:
  void Flush();

  QString FUnavailable;
  void *FX11 = nullptr;
  void *FXtst = nullptr;
  void *FDisplay = nullptr;
};
