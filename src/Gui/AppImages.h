// The pictures of the main program's views and actions: the explorer's
// nodes, the task list's statuses, the toolbar, and the program's own icon.
// Taken from the desktop's icon theme when it has them, from Qt's style
// otherwise, so that they always exist.
#pragma once

#include <QIcon>

// 0 "Converting", 1 a category.
QIcon ExplorerImage(int index);
// By task status: 0 running, 1 paused, 2 stopped or failed, 3 finished.
QIcon TaskStatusImage(int index);

enum class TActionImage {
  NewConversion,
  Start,
  Pause,
  Stop,
  Homepage,
  Help,
  Player,
  OpenFolder,
  NewCategory,
  Delete,
  Properties
};
QIcon ActionImage(TActionImage image);

// The program's icon (also the completion alert's picture).
QIcon ProgramIcon();
// The player's icon.
QIcon PlayerIcon();
