// Views for the task model without widgets: a tree (or list) that keeps its
// nodes, selection, focus, columns and repaints, and a log list.
#pragma once

#include "AVNodes.h"
#include "TaskContext.h"
#include "TaskView.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Keeps the tree as owned items; a TViewNode handle is just the address of its TItem, so a handle
// stays usable until DeleteNode or Clear destroys that item.
class TTreeViewDouble : public ITreeView {
public:
  struct TItem {
    TNodeObject *Object = nullptr;
    TItem *Parent = nullptr;
    std::vector<std::unique_ptr<TItem>> Children;
  };

  QStringList Columns; // "title width"
  int Repaints = 0;
  // Runs on every repaint, with the object of the node.
  std::function<void(TNodeObject *)> OnRepaint;

  ~TTreeViewDouble() override { Clear(); }

  TViewNode AttachNode(TViewNode parent, TNodeObject *object) override {
    auto item = std::make_unique<TItem>();
    item->Object = object;
    item->Parent = Item(parent);
    TItem *raw = item.get();
    (raw->Parent ? raw->Parent->Children : FRoots).push_back(std::move(item));
    return Node(raw);
  }
  TNodeObject *ObjectOfNode(TViewNode node) const override { return Item(node)->Object; }
  TViewNode ParentNode(TViewNode node) const override { return Node(Item(node)->Parent); }
  TViewNode FocusedNode() const override { return Node(FFocused); }
  void FocusNode(TViewNode node) override { FFocused = Item(node); }
  bool IsSelected(TViewNode node) const override {
    return std::find(FSelection.begin(), FSelection.end(), Item(node)) != FSelection.end();
  }
  void SelectNode(TViewNode node, bool selected) override {
    // Removing first means each item sits in FSelection at most once, so selecting a node twice
    // does not list it twice.
    FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), Item(node)), FSelection.end());
    if (selected)
      FSelection.push_back(Item(node));
  }
  QList<TViewNode> SelectedNodes() const override {
    QList<TViewNode> nodes;
    for (TItem *item : FSelection)
      nodes << Node(item);
    return nodes;
  }
  void DeleteNode(TViewNode node) override {
    TItem *item = Item(node);
    // Forget runs before the erase, so the whole subtree leaves the selection and focus, and its
    // objects drop their nodes, while the items still exist; the erase then frees the subtree.
    Forget(item);
    auto &siblings = item->Parent ? item->Parent->Children : FRoots;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(),
                                [item](const std::unique_ptr<TItem> &i) { return i.get() == item; }));
  }
  void Clear() override {
    // Every root is forgotten before FRoots is emptied, for the same reason as in DeleteNode; the
    // destructor relies on this too.
    for (auto &root : FRoots)
      Forget(root.get());
    FRoots.clear();
  }
  void ClearColumns() override { Columns.clear(); }
  void AddColumn(const QString &title, int width) override {
    Columns << QStringLiteral("%1 %2").arg(title).arg(width);
  }
  void RepaintNode(TViewNode node) override {
    // Each repaint is counted and then handed to OnRepaint, which may call back into the model, as
    // the crash child does when it pauses a task.
    ++Repaints;
    if (OnRepaint)
      OnRepaint(ObjectOfNode(node));
  }

  // The objects of the top-level nodes, in order.
  std::vector<TNodeObject *> Rows() const {
    std::vector<TNodeObject *> rows;
    for (const auto &root : FRoots)
      rows.push_back(root->Object);
    return rows;
  }
  // What a click does: the object's node becomes the only selected one and
  // the focused one.
  void Choose(TNodeObject *object) {
    FSelection.clear();
    SelectNode(object->TreeNode(), true);
    FocusNode(object->TreeNode());
  }

private:
  // Item of a null handle is null and Node of null is a null handle, so ParentNode of a root, and
  // FocusedNode with nothing focused, both return null.
  static TItem *Item(TViewNode node) { return reinterpret_cast<TItem *>(node); }
  static TViewNode Node(TItem *item) { return reinterpret_cast<TViewNode>(item); }
  // The item and its children leave the view: their objects lose the node.
  void Forget(TItem *item) {
    for (auto &child : item->Children)
      Forget(child.get());
    // An object is detached only if it still points at this item, so an object that has since been
    // attached elsewhere keeps that newer node.
    if (item->Object && item->Object->TreeNode() == Node(item))
      item->Object->SetTreeNode(nullptr);
    FSelection.erase(std::remove(FSelection.begin(), FSelection.end(), item), FSelection.end());
    if (FFocused == item)
      FFocused = nullptr;
  }

  std::vector<std::unique_ptr<TItem>> FRoots;
  std::vector<TItem *> FSelection;
  TItem *FFocused = nullptr;
};

class TLogViewDouble : public ILogView {
public:
  const TAVTask *Task = nullptr;
  QStringList Lines;
  int Shows = 0;

  void ShowLog(const TAVTask *task, const QStringList &lines) override {
    // Only the last call is kept; Shows counts all of them.
    Task = task;
    Lines = lines;
    ++Shows;
  }
  const TAVTask *ShownTask() const override { return Task; }
};

class TAlertDouble : public ICompletionAlert {
public:
  QStringList Calls; // "header|message|target|sig"
  void ShowCompletionAlert(const QString &header, const QString &message, const QString &targetFile,
                           const QString &sigFile) override {
    // Each call becomes one entry with its four fields joined by '|', so a test can compare a
    // whole call with one string.
    Calls << QStringList{header, message, targetFile, sigFile}.join(QLatin1Char('|'));
  }
};
