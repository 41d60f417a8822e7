// The task list: the tasks of the node chosen in the explorer, one row each,
// with the columns that node sets; "Percent" is drawn as a progress bar.
// Rows do not own their tasks. A file dropped on the list asks for a new
// conversion of it (one file only).
#pragma once

#include <QHash>
#include <QTreeView>
#include <QWidget>

#include <functional>

class TAVTask;
class TNodeObject;
class TNodeTreeModel;

// The list's view: drops of one local file.
class TTaskListView : public QTreeView {
  Q_OBJECT
public:
  explicit TTaskListView(QWidget *parent = nullptr);
  // The file a drag carries when it carries exactly one local file, else empty.
  static QString DroppedFile(const QMimeData *data);

signals:
  void FileDropped(const QString &fileName);

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
};

class TFrameList : public QWidget {
  Q_OBJECT
public:
  explicit TFrameList(QWidget *parent = nullptr);

  TAVTask *FocusedTask() const;
  // The selected tasks in the order they were selected.
  QList<TAVTask *> SelectedTasks() const;
  bool HasSelection() const;
  bool CanOpenConverted() const;
  bool CanOpenSource() const;
  bool CanStop() const;
  // Only converted tasks are selected (they may move to another category).
  bool CanMove() const;
  // The node fills the list (its columns, then its rows).
  void ShowNode(TNodeObject *node);
  void StopSelected();
  // Asks with the delete dialog; then deletes the selected tasks, last
  // selected first (running and paused ones are stopped and discarded).
  void DeleteSelected();

  TTaskListView *View() const { return FView; }
  TNodeTreeModel *Model() const { return FModel; }

  // Column widths and order are remembered per column layout in this file:
  // read here, written by SaveState.
  void SetStateFile(const QString &fileName);
  void SaveState() const;

signals:
  // The focused row changed (nullptr: none).
  void TaskFocused(TAVTask *task);
  // The selection or a row's figures changed: actions may need updating.
  void StateChanged();
  void TaskMenuRequested(const QPoint &globalPosition);
  void FileDropped(const QString &fileName);

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  QString LayoutKey() const;
  void ApplyColumns();
  void SaveColumns();

  TTaskListView *FView;
  TNodeTreeModel *FModel;
  QString FStateFile;
  QHash<QString, QByteArray> FStates;
  bool FRestoring = false;
};
