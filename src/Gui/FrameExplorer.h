// The category explorer: the category tree of the task store, with the
// "Converting" node on top in the main window. Every tree node carries one
// node object (src/Tasks) and shows what that object says (its cell text and
// image); the frame builds the objects when it loads and owns them.
#pragma once

#include "AVNodes.h"
#include "TaskView.h"

#include <QTreeWidget>

#include <memory>
#include <vector>

class TConvertedNode;
class TConvertingNode;
class TTaskContext;

class TFrameExplorer : public QTreeWidget, public ITreeView {
  Q_OBJECT
public:
  // Mode bits: the main window uses 0, the category picker both.
  enum TModeFlag { NoConvertingNode = 1, NoContextMenu = 2 };

  TFrameExplorer(TTaskContext &context, int mode, QWidget *parent = nullptr);
  ~TFrameExplorer() override;

  int Mode() const { return FMode; }
  TConvertingNode *ConvertingNode() const { return FConvertingNode; }
  // The category with key 1; set once the tree is loaded.
  TConvertedNode *DefaultCategory() const { return FDefaultCategory; }

  // Loads the tree once: the "Converting" node (unless the mode leaves it
  // out), then the categories level by level.
  void LoadTree();
  // Shows, selects and focuses the first node in tree order whose category
  // has this key; nothing when none has.
  void SelectCategory(int id);
  // The category of the focused node, nullptr for "Converting" or none.
  TConvertedNode *FocusedCategory() const;

  // ITreeView
  TViewNode AttachNode(TViewNode parent, TNodeObject *object) override;
  TNodeObject *ObjectOfNode(TViewNode node) const override;
  TViewNode ParentNode(TViewNode node) const override;
  TViewNode FocusedNode() const override;
  void FocusNode(TViewNode node) override;
  bool IsSelected(TViewNode node) const override;
  void SelectNode(TViewNode node, bool selected) override;
  QList<TViewNode> SelectedNodes() const override;
  void DeleteNode(TViewNode node) override;
  void Clear() override;
  void ClearColumns() override;
  void AddColumn(const QString &title, int width) override;
  void RepaintNode(TViewNode node) override;

signals:
  // The menu the focused node offers, at a global position (never in a mode
  // without context menu).
  void PopupMenuRequested(TPopupMenu menu, const QPoint &globalPos);

private:
  // Reads one level completely before any level below it, so that one store
  // query is never nested in another.
  void LoadLevel(int parentId, QTreeWidgetItem *parentItem);
  void ForgetItem(QTreeWidgetItem *item, std::vector<std::unique_ptr<TNodeObject>> &freed);
  void ShowContextMenu(const QPoint &pos);

  TTaskContext &FContext;
  int FMode;
  TConvertingNode *FConvertingNode = nullptr;
  TConvertedNode *FDefaultCategory = nullptr;
  std::vector<std::unique_ptr<TNodeObject>> FObjects; // the objects the frame built
};
