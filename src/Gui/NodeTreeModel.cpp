/*
 * Adapts the ITreeView calls of node objects to a Qt item model. Each node handle is the address
 * of a private TItem, which owns its children through unique_ptr and points back to its parent;
 * roots live in FRoots, and every QModelIndex carries the same TItem pointer as its internal
 * pointer. AttachNode, DeleteNode and the column calls emit fine-grained insert, remove and reset
 * signals unless a batch is open, in which case BeginBatch's reset and EndBatch's end of reset
 * stand for all of them. Removing items first makes their objects forget the node when it is still
 * theirs.
 */
#include "NodeTreeModel.h"

#include <QMimeData>

#include "AVNodes.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <algorithm>

TNodeTreeModel::TNodeTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

TNodeTreeModel::~TNodeTreeModel() {
  // Every object still pointing at a node here loses it before the items are freed, so none keeps
  // a handle into freed memory.
  for (auto &root : FRoots)
    Forget(root.get());
}

void TNodeTreeModel::SetView(QAbstractItemView *view) {
  FView = view;
}

void TNodeTreeModel::BeginBatch() {
  // Batches nest: only the outermost BeginBatch starts the reset, so Begin, Begin, End, End resets
  // the views once, at the last End.
  if (FBatch++ == 0)
    beginResetModel();
}

void TNodeTreeModel::EndBatch() {
  if (--FBatch > 0)
    return;
  endResetModel();
  // Column changes made inside the batch were only flagged; the signal goes out once, after the
  // reset, and the flag is cleared.
  if (std::exchange(FColumnsChanged, false))
    emit ColumnsChanged();
}

int TNodeTreeModel::RowOf(const TItem *item) const {
  const auto &siblings = ChildrenOf(item->Parent);
  // Rows of the converting list are few; a long category never repaints.
  const auto found = std::find_if(siblings.begin(), siblings.end(),
                                  [item](const std::unique_ptr<TItem> &i) { return i.get() == item; });
  // -1 means the item is not among its parent's children; callers then produce no index.
  return found == siblings.end() ? -1 : static_cast<int>(found - siblings.begin());
}

void TNodeTreeModel::Forget(TItem *item) {
  // Only clears the object's node when it is this item, so an object whose node has meanwhile
  // become another one keeps it.
  if (item->Object && item->Object->TreeNode() == Node(item))
    item->Object->SetTreeNode(nullptr);
  // Recurses so the objects of the whole subtree lose their nodes.
  for (auto &child : item->Children)
    Forget(child.get());
}

QModelIndex TNodeTreeModel::IndexOf(TViewNode node, int column) const {
  TItem *item = Item(node);
  if (!item)
    return {};
  const int row = RowOf(item);
  return row < 0 ? QModelIndex() : createIndex(row, column, item);
}

TViewNode TNodeTreeModel::NodeOf(const QModelIndex &index) const {
  // Invalid indexes and indexes of other models map to the null node, which stands for the
  // invisible root.
  return index.isValid() && index.model() == this ? Node(static_cast<TItem *>(index.internalPointer()))
                                                  : nullptr;
}

TNodeObject *TNodeTreeModel::ObjectOf(const QModelIndex &index) const {
  TItem *item = Item(NodeOf(index));
  return item ? item->Object : nullptr;
}

// ITreeView

TViewNode TNodeTreeModel::AttachNode(TViewNode parent, TNodeObject *object) {
  TItem *parentItem = Item(parent);
  // A null parent adds a root row; the new row always goes last, so its number is the current
  // sibling count, e.g. 3 when there are three siblings.
  auto &siblings = ChildrenOf(parentItem);
  auto item = std::make_unique<TItem>();
  item->Object = object;
  item->Parent = parentItem;
  TItem *raw = item.get();
  const int row = static_cast<int>(siblings.size());
  // The parent's index is taken before the push; a null parent gives the invalid root index.
  if (!FBatch)
    beginInsertRows(IndexOf(parent), row, row);
  siblings.push_back(std::move(item));
  if (!FBatch)
    endInsertRows();
  return Node(raw);
}

TNodeObject *TNodeTreeModel::ObjectOfNode(TViewNode node) const {
  // A non-null node is read directly as a TItem of this model.
  return node ? Item(node)->Object : nullptr;
}

TViewNode TNodeTreeModel::ParentNode(TViewNode node) const {
  return node ? Node(Item(node)->Parent) : nullptr;
}

TViewNode TNodeTreeModel::FocusedNode() const {
  // Null when there is no view (the QPointer also turns null when the view is destroyed), no
  // selection model, or no valid current index.
  return FView && FView->selectionModel() ? NodeOf(FView->selectionModel()->currentIndex()) : nullptr;
}

void TNodeTreeModel::FocusNode(TViewNode node) {
  if (FView && FView->selectionModel())
    FView->selectionModel()->setCurrentIndex(IndexOf(node), QItemSelectionModel::NoUpdate);
}

bool TNodeTreeModel::IsSelected(TViewNode node) const {
  if (!node || !FView || !FView->selectionModel())
    return false;
  return FView->selectionModel()->isSelected(IndexOf(node));
}

void TNodeTreeModel::SelectNode(TViewNode node, bool selected) {
  if (!FView || !FView->selectionModel() || !node)
    return;
  // Rows extends the change to every column of the row.
  FView->selectionModel()->select(IndexOf(node),
                                  (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                      QItemSelectionModel::Rows);
}

QList<TViewNode> TNodeTreeModel::SelectedNodes() const {
  QList<TViewNode> nodes;
  if (!FView || !FView->selectionModel())
    return nodes;
  // selectedRows returns one column-0 index per row whose columns are all selected.
  for (const QModelIndex &index : FView->selectionModel()->selectedRows())
    nodes << NodeOf(index);
  return nodes;
}

void TNodeTreeModel::DeleteNode(TViewNode node) {
  TItem *item = Item(node);
  if (!item)
    return;
  const int row = RowOf(item);
  if (row < 0)
    return;
  // The subtree's objects forget their nodes while item is still alive, and item->Parent is read
  // for the parent index before erase frees it.
  Forget(item);
  if (!FBatch)
    beginRemoveRows(IndexOf(Node(item->Parent)), row, row);
  auto &siblings = ChildrenOf(item->Parent);
  // Erasing the unique_ptr destroys the item and its whole subtree; item must not be used after
  // this line.
  siblings.erase(siblings.begin() + row);
  if (!FBatch)
    endRemoveRows();
}

void TNodeTreeModel::Clear() {
  if (!FBatch)
    beginResetModel();
  // Objects forget their nodes before FRoots.clear() frees the items.
  for (auto &root : FRoots)
    Forget(root.get());
  FRoots.clear();
  if (!FBatch)
    endResetModel();
}

void TNodeTreeModel::ClearColumns() {
  // A reset rather than a column removal, since columnCount never drops below one.
  if (!FBatch)
    beginResetModel();
  FColumns.clear();
  FWidths.clear();
  if (!FBatch) {
    endResetModel();
    emit ColumnsChanged();
  } else {
    FColumnsChanged = true;
  }
}

void TNodeTreeModel::AddColumn(const QString &title, int width) {
  if (!FBatch)
    beginInsertColumns({}, FColumns.size(), FColumns.size());
  FColumns << title;
  FWidths << width;
  if (!FBatch) {
    endInsertColumns();
    emit ColumnsChanged();
  } else {
    FColumnsChanged = true;
  }
}

void TNodeTreeModel::RepaintNode(TViewNode node) {
  TItem *item = Item(node);
  // During a batch the final reset repaints everything, so single-row updates, and NodeRepainted,
  // are skipped.
  if (!item || FBatch)
    return;
  const int row = RowOf(item);
  if (row < 0)
    return;
  const QModelIndex parent = IndexOf(Node(item->Parent));
  // Covers the whole row: with three columns from column 0 to 2, with none just column 0.
  emit dataChanged(index(row, 0, parent), index(row, std::max<int>(0, FColumns.size() - 1), parent));
  emit NodeRepainted(item->Object);
}

// QAbstractItemModel

QModelIndex TNodeTreeModel::index(int row, int column, const QModelIndex &parent) const {
  TItem *parentItem = Item(NodeOf(parent));
  const auto &siblings = ChildrenOf(parentItem);
  // The column bound uses columnCount, so a tree without a header still accepts column 0.
  if (row < 0 || row >= static_cast<int>(siblings.size()) || column < 0 || column >= columnCount())
    return {};
  return createIndex(row, column, siblings[static_cast<size_t>(row)].get());
}

QModelIndex TNodeTreeModel::parent(const QModelIndex &child) const {
  TItem *item = Item(NodeOf(child));
  if (!item || !item->Parent)
    return {};
  // A parent's index is always made in column 0, the only column that has children (see rowCount).
  return createIndex(RowOf(item->Parent), 0, item->Parent);
}

int TNodeTreeModel::rowCount(const QModelIndex &parent) const {
  // Only column-0 indexes have children; the other cells of a row report none.
  if (parent.isValid() && parent.column() != 0)
    return 0;
  return static_cast<int>(ChildrenOf(Item(NodeOf(parent))).size());
}

int TNodeTreeModel::columnCount(const QModelIndex &) const {
  // A tree without a header still has its one implicit column.
  return std::max<int>(1, FColumns.size());
}

QVariant TNodeTreeModel::data(const QModelIndex &index, int role) const {
  TNodeObject *object = ObjectOf(index);
  if (!object)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return object->GetCellText(index.column());
  case Qt::DecorationRole:
    // A picture only in the first column and only when an image callback is set; a negative image
    // index, such as -1, gives none.
    if (index.column() == 0 && FImages) {
      const int image = object->GetImageIndex();
      if (image >= 0)
        return FImages(image);
    }
    return {};
  case Qt::ToolTipRole:
    // An empty tip is returned as no value, so the view shows no tool tip for that cell.
    if (FToolTips) {
      const QString tip = FToolTips(object, index.column());
      if (!tip.isEmpty())
        return tip;
    }
    return {};
  default:
    return {};
  }
}

QVariant TNodeTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
    return FColumns.value(section);
  return {};
}

const QString TNodeTreeModel::TaskMimeType = QStringLiteral("application/x-velarix-tasks");

Qt::ItemFlags TNodeTreeModel::flags(const QModelIndex &index) const {
  // The invalid index is the empty area below the rows; drops are accepted there.
  if (!index.isValid())
    return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Dragging needs both a callback and its yes for this row's object.
  if (FDraggable && FDraggable(ObjectOf(index)))
    flags |= Qt::ItemIsDragEnabled;
  return flags;
}

QStringList TNodeTreeModel::mimeTypes() const {
  return {TaskMimeType};
}

QMimeData *TNodeTreeModel::mimeData(const QModelIndexList &indexes) const {
  // The tasks themselves are the list's selection; the data only says what
  // is dragged.
  QStringList rows;
  // One entry per dragged row, from column 0 only, so a row selected across several columns counts
  // once; rows 2 and 5 give "2,5". These are row numbers within each row's parent.
  for (const QModelIndex &index : indexes)
    if (index.column() == 0)
      rows << QString::number(index.row());
  // Returned to the caller, which takes ownership of it under QAbstractItemModel's contract.
  auto *data = new QMimeData;
  data->setData(TaskMimeType, rows.join(QLatin1Char(',')).toLatin1());
  return data;
}
