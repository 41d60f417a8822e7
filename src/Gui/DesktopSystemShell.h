// The GUI programs' shell: documents and addresses go to the desktop's own
// handler, files are shown selected through the file manager's D-Bus
// interface, and power-off goes through logind, which may ask the user.
// TGuiServices installs it as the process-wide shell.
#pragma once

#include "SystemShell.h"

class TDesktopSystemShell : public TPlainSystemShell {
public:
  bool OpenWithShell(const QString &documentOrUrl) override;
  bool ShowInFileManager(const QString &fileName) override;
  bool ShowFolder(const QString &folder) override;
  bool PowerOff() override;
};
