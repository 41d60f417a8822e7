// One run of the main program inside a test: the recording shell, a
// configuration, the store in a test folder, the data module and the main
// window, with the wizard replaced by settings the test hands over.
#pragma once

#include "Configuration.h"
#include "ConversionSettings.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "QtUiDispatcher.h"
#include "SystemShell.h"

#include <memory>

QString SourceClip();
class TAVTask;
class TNodeObject;

class TMainRig {
public:
  // A window over the store in folder (made when missing).
  explicit TMainRig(const QString &folder);
  ~TMainRig();

  // Closes the window (ending its conversions) and opens a new one on the
  // same store, as a restart of the program does.
  void Restart();

  TQtUiDispatcher Dispatcher;
  TRecordingSystemShell Shell;
  TAnsweringMessages Messages;
  Velarix::TAVConfiguration Config{&Shell};
  QString Folder;
  std::unique_ptr<TdmGlobal> Data;
  std::unique_ptr<TFormMain> Window;
  // What the wizard returns next (taken), and the files it was opened with.
  std::unique_ptr<TConversionSettings> NextSettings;
  QStringList WizardFiles;

  // None of these runs the event loop, so a conversion cannot complete while
  // a test looks at its task.
  // Selects the node in the explorer (the list shows its tasks).
  void Select(TNodeObject *node);
  void SelectCategory(int id);
  // The listed tasks, in row order.
  QList<TAVTask *> Rows() const;
  // Selects these rows only, the last one focused.
  void SelectRows(const QList<TAVTask *> &tasks);
  bool Enabled(const char *action);
  void Trigger(const char *action);
  // A new task through "New Conversion".
  TAVTask *Convert(const QString &target, int categoryId = 1, const QString &source = SourceClip());

private:
  void Open();
};

// A 2 s clip (160x90, with sound), made once per test program.
QString SourceClip();
// A 2 min clip that takes seconds to convert, for tasks that must still
// run while a dialog is up.
QString LongClip();
// Settings for a fast conversion of the clip into target.
std::unique_ptr<TConversionSettings> TaskSettings(const QString &target, int categoryId = 1,
                                                  const QString &source = SourceClip());
