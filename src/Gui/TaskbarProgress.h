// The overall progress on the program's task-bar or dock entry, where the
// desktop shows one (the LauncherEntry signal that KDE Plasma, the Dash to
// Dock and Plank read). Without a session bus nothing happens.
#pragma once

class TTaskbarProgress {
public:
  // progress 0..1; hidden when nothing runs. Sent only when it changed.
  void Show(bool visible, double progress);

private:
  bool FVisible = false;
  int FPermille = -1;
};
