// What the task model needs of the views that show it: the explorer tree,
// the task list, the task's property view and its log list.
//
// The views keep no copies of the data. Each tree node or row carries a
// reference to a node object, and the view asks that object for its texts
// (GetCellText), images (GetImageIndex) and menu (GetPopupMenu) when it paints.
// The views never own the objects: node objects belong to whoever built the
// explorer, tasks to their node.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TNodeObject;
class TAVTask;

// A tree node or row as a view hands it out. Never defined: each view casts
// its own item pointers to it, and the model only passes it back.
class TViewNodeHandle;
using TViewNode = TViewNodeHandle *;

class ITreeView {
public:
  virtual ~ITreeView() = default;

  // Adds a node carrying object as the last child of parent (top level for
  // nullptr) and returns it.
  virtual TViewNode AttachNode(TViewNode parent, TNodeObject *object) = 0;
  // The object a node carries (nullptr for nullptr).
  virtual TNodeObject *ObjectOfNode(TViewNode node) const = 0;
  // The node's parent, nullptr at the top level.
  virtual TViewNode ParentNode(TViewNode node) const = 0;

  virtual TViewNode FocusedNode() const = 0;
  virtual void FocusNode(TViewNode node) = 0;
  virtual bool IsSelected(TViewNode node) const = 0;
  virtual void SelectNode(TViewNode node, bool selected) = 0;
  // Selected nodes in the order they were selected.
  virtual QList<TViewNode> SelectedNodes() const = 0;

  // Removes a node with its children, and Clear every node. The objects they
  // carried are not destroyed, but the view must set their TreeNode to
  // nullptr (TNodeObject::SetTreeNode): a task without a row is never the
  // selected row.
  virtual void DeleteNode(TViewNode node) = 0;
  virtual void Clear() = 0;

  // Header columns.
  virtual void ClearColumns() = 0;
  virtual void AddColumn(const QString &title, int width) = 0;

  // The node's texts or image changed: paint it again (only that node).
  virtual void RepaintNode(TViewNode node) = 0;
};

// The log list of the task information pane.
class ILogView {
public:
  virtual ~ILogView() = default;
  // Shows the lines of a task's log, or nothing for nullptr.
  virtual void ShowLog(const TAVTask *task, const QStringList &lines) = 0;
  // The task whose log is shown, nullptr when none.
  virtual const TAVTask *ShownTask() const = 0;
};
