// The category explorer: "Converting" on top (unless left out), the category
// tree of the store below it. Its tree nodes own their node objects.
#pragma once

#include <QWidget>

#include <memory>
#include <vector>

class QMimeData;
class QTreeView;
class TConvertedNode;
class TConvertingNode;
class TNodeObject;
class TNodeTreeModel;
class TTaskContext;

class TFrameExplorer : public QWidget {
  Q_OBJECT
public:
  enum TMode { mdDefault = 0, mdNoConverting = 1, mdNoPopup = 2 };

  TFrameExplorer(TTaskContext &context, int mode, QWidget *parent = nullptr);
  ~TFrameExplorer() override;

  // Once: "Converting" (unless left out), then the store's categories level
  // by level. Store errors propagate; what was loaded stays.
  void LoadTree();
  bool Loaded() const { return FDefaultCategory != nullptr; }
  // Selects and focuses the first category with that key, making it visible.
  // False when there is none.
  bool SelectCategory(int id);
  void SelectNode(TNodeObject *object);

  TConvertingNode *ConvertingNode() const { return FConverting; }
  TConvertedNode *DefaultCategory() const { return FDefaultCategory; }
  // The focused node's object when it is a category.
  TConvertedNode *SelectedCategory() const;
  TNodeObject *FocusedObject() const;

  // A new category under parent, as its last child; the node owns it.
  TConvertedNode *AttachCategory(std::unique_ptr<TConvertedNode> category, TConvertedNode *parent);
  // Removes a category's node with its subtree and destroys their objects
  // (and the tasks they hold).
  void DeleteCategoryNode(TConvertedNode *category);
  // The first category with that key, or nullptr.
  TConvertedNode *CategoryOfId(int id) const;
  // The categories of a subtree in tree order, the category first.
  std::vector<TConvertedNode *> Subtree(TConvertedNode *category) const;

  QTreeView *Tree() const { return FTree; }
  TNodeTreeModel *Model() const { return FModel; }

signals:
  // The selection moved to a node (never emitted for no node).
  void NodeSelected(TNodeObject *object);
  // Tasks dragged from the task list were dropped on a category (only
  // without mdNoPopup).
  void TasksDropped(TConvertedNode *category);
  // A context menu was asked for on a category (only without mdNoPopup).
  void CategoryMenuRequested(TConvertedNode *category, const QPoint &globalPosition);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // The category a task drag at position (viewport) would drop on.
  TConvertedNode *DropTarget(const QMimeData *data, const QPoint &position) const;
  void LoadLevel(int parentId, void *parentNode);

  TTaskContext &FContext;
  int FMode;
  QTreeView *FTree;
  TNodeTreeModel *FModel;
  TConvertingNode *FConverting = nullptr;
  TConvertedNode *FDefaultCategory = nullptr;
  std::vector<std::unique_ptr<TNodeObject>> FObjects;
};
