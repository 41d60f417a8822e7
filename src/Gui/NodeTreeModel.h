// The Qt item model behind the explorer tree, the task list and the task's
// property view. It keeps only the shape of the tree (which node object sits
// where) and asks the objects for their texts and images when a view paints:
// nothing is copied, so a progress report costs one row's repaint.
//
// Selection and focus belong to the view: the model reads and sets them
// through the view's selection model (SetView).
#pragma once

#include "TaskView.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemView;
class TNodeObject;

class TNodeTreeModel : public QAbstractItemModel, public ITreeView {
  Q_OBJECT
public:
  explicit TNodeTreeModel(QObject *parent = nullptr);
  ~TNodeTreeModel() override;

  // The view whose selection and focus the model reports and sets.
  void SetView(QAbstractItemView *view);
  // The picture for an object's image index (none for -1).
  void SetImages(std::function<QIcon(int)> images) { FImages = std::move(images); }
  // A tool tip for a cell, when the view wants more than its text.
  void SetToolTips(std::function<QString(TNodeObject *, int)> toolTips) { FToolTips = std::move(toolTips); }

  // Rows whose object passes draggable may be dragged; the drag carries
  // TaskMimeType (the explorer takes it: tasks moved to a category).
  void SetDraggable(std::function<bool(TNodeObject *)> draggable) { FDraggable = std::move(draggable); }
  static const QString TaskMimeType;

  // While a batch runs, rows come and go without a signal per row; the views
  // are reset once at its end. Makes filling a long list cheap.
  void BeginBatch();
  void EndBatch();

  QModelIndex IndexOf(TViewNode node, int column = 0) const;
  TViewNode NodeOf(const QModelIndex &index) const;
  TNodeObject *ObjectOf(const QModelIndex &index) const;
  QStringList ColumnTitles() const { return FColumns; }
  // The widths the object asked for when it set the columns.
  int ColumnWidth(int column) const { return FWidths.value(column); }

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

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

signals:
  // A node's texts changed (after its row was repainted).
  void NodeRepainted(TNodeObject *object);
  // The columns were set again (the shown node changed its layout).
  void ColumnsChanged();

private:
  struct TItem {
    TNodeObject *Object = nullptr;
    TItem *Parent = nullptr;
    std::vector<std::unique_ptr<TItem>> Children;
  };
  static TItem *Item(TViewNode node) { return reinterpret_cast<TItem *>(node); }
  static TViewNode Node(TItem *item) { return reinterpret_cast<TViewNode>(item); }
  std::vector<std::unique_ptr<TItem>> &ChildrenOf(TItem *item) { return item ? item->Children : FRoots; }
  const std::vector<std::unique_ptr<TItem>> &ChildrenOf(TItem *item) const {
    return item ? item->Children : FRoots;
  }
  int RowOf(const TItem *item) const;
  // The objects lose their node (they are no longer shown here).
  static void Forget(TItem *item);

  std::vector<std::unique_ptr<TItem>> FRoots;
  QStringList FColumns;
  QList<int> FWidths;
  QPointer<QAbstractItemView> FView;
  std::function<QIcon(int)> FImages;
  std::function<QString(TNodeObject *, int)> FToolTips;
  std::function<bool(TNodeObject *)> FDraggable;
  int FBatch = 0;
  bool FColumnsChanged = false;
};
