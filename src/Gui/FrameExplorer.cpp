/*
 * Builds the category explorer: a single-selection tree view over a node model, filled once by
 * LoadTree with an optional "Converting" node and then the store's categories, each level attached
 * under its parent's node. FObjects owns every node object as a unique_ptr while the model's nodes
 * point at them, so the destructor clears the model first and only then frees the objects. Unless
 * mdNoPopup is set, an event filter on the viewport accepts task drags onto categories and reports
 * them with TasksDropped, and a right-click on a category emits CategoryMenuRequested. Deleting a
 * category collects its subtree, removes the model node and then frees the objects deepest first.
 */
#include "FrameExplorer.h"

#include "AVNodes.h"
#include "AppImages.h"
#include "NodeTreeModel.h"
#include "TaskContext.h"
#include "TaskStore.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TFrameExplorer::TFrameExplorer(TTaskContext &context, int mode, QWidget *parent)
    : QWidget(parent), FContext(context), FMode(mode), FTree(new QTreeView(this)),
      FModel(new TNodeTreeModel(this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FTree);
  FTree->setObjectName(QStringLiteral("vstExplorer"));
  FTree->setHeaderHidden(true);
  FTree->setUniformRowHeights(true);
  FTree->setSelectionMode(QAbstractItemView::SingleSelection);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->setModel(FModel);
  FModel->SetView(FTree);
  FModel->SetImages(&ExplorerImage);
  connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            if (TNodeObject *object = FModel->ObjectOf(current))
              emit NodeSelected(object);
          });
  // Drag events arrive at the viewport, not the view, so drops are handled by this widget's
  // eventFilter installed there.
  if (!(FMode & mdNoPopup)) {
    FTree->setAcceptDrops(true);
    FTree->viewport()->setAcceptDrops(true);
    FTree->viewport()->installEventFilter(this);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
      // A right-click on a row first makes it current, so the menu's category is also the selected
      // one; a click on empty space keeps the selection and, having no object, emits nothing.
      const QModelIndex index = FTree->indexAt(position);
      if (index.isValid())
        FTree->setCurrentIndex(index);
      TNodeObject *object = FModel->ObjectOf(index);
      // Only objects whose popup menu is Category are cast to TConvertedNode, which keeps the
      // Converting node out of the category menu.
      if (object && object->GetPopupMenu() == TPopupMenu::Category)
        emit CategoryMenuRequested(static_cast<TConvertedNode *>(object),
                                   FTree->viewport()->mapToGlobal(position));
    });
  }
}

TFrameExplorer::~TFrameExplorer() {
  // The nodes go before their objects; the objects before the context.
  FModel->Clear();
  // LoadLevel pushes a category before its children, so popping from the back frees each child
  // before the category above it.
  while (!FObjects.empty())
    FObjects.pop_back();
}

void TFrameExplorer::LoadTree() {
  // A finished load sets FDefaultCategory, so a later call returns at once; the FConverting check
  // keeps a second Converting node from being attached.
  if (FDefaultCategory)
    return;
  if (!(FMode & mdNoConverting) && !FConverting) {
    auto converting = std::make_unique<TConvertingNode>(FContext);
    FConverting = converting.get();
    FConverting->SetExplorerTree(FModel);
    TNodeObject::AttachNode(*FModel, FConverting, nullptr);
    FObjects.push_back(std::move(converting));
  }
  // The top level is read with parent id -1 and attached under no node; the whole tree is expanded
  // afterwards.
  LoadLevel(-1, nullptr);
  FTree->expandAll();
}

void TFrameExplorer::LoadLevel(int parentId, void *parentNode) {
  // The whole level first, so that no query is nested in another.
  const QList<TCategoryRecord> level = FContext.Store().LoadCategories(parentId);
  // Each record recurses into its own children right after being attached, so a child level always
  // finds its parent's node in place.
  for (const TCategoryRecord &record : level) {
    auto category = std::make_unique<TConvertedNode>(FContext, record.ID, record.Name, record.Path);
    TConvertedNode *raw = category.get();
    raw->SetExplorerTree(FModel);
    // The parent travels through LoadLevel as void* and is cast back to TViewNode here.
    const TViewNode node = TNodeObject::AttachNode(*FModel, raw, static_cast<TViewNode>(parentNode));
    FObjects.push_back(std::move(category));
    LoadLevel(record.ID, node);
    // The default category is recognised only after its subtree has loaded, so Loaded() stays
    // false until that point.
    if (record.ID == TPersistentManager::DefaultCategoryId)
      FDefaultCategory = raw;
  }
}

TConvertedNode *TFrameExplorer::CategoryOfId(int id) const {
  for (const auto &object : FObjects) {
    auto *category = qobject_cast<TConvertedNode *>(object.get());
    // Objects without a tree node are passed over; the Converting node fails the cast.
    if (category && category->ID() == id && category->TreeNode())
      return category;
  }
  return nullptr;
}

bool TFrameExplorer::SelectCategory(int id) {
  TConvertedNode *category = CategoryOfId(id);
  if (category)
    SelectNode(category);
  return category != nullptr;
}

TConvertedNode *TFrameExplorer::DropTarget(const QMimeData *data, const QPoint &position) const {
  // Only drags carrying the model's task MIME type can have a target; over empty space or the
  // Converting node the cast yields nullptr.
  if (!data || !data->hasFormat(TNodeTreeModel::TaskMimeType))
    return nullptr;
  return qobject_cast<TConvertedNode *>(FModel->ObjectOf(FTree->indexAt(position)));
}

bool TFrameExplorer::eventFilter(QObject *watched, QEvent *event) {
  if (watched != FTree->viewport())
    return QWidget::eventFilter(watched, event);
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto *drag = static_cast<QDragMoveEvent *>(event);
    if (DropTarget(drag->mimeData(), drag->position().toPoint())) {
      drag->setDropAction(Qt::MoveAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    // Enter and move events are consumed either way, so the tree view's own drag handling never
    // sees them.
    return true;
  }
  case QEvent::Drop: {
    auto *drop = static_cast<QDropEvent *>(event);
    TConvertedNode *category = DropTarget(drop->mimeData(), drop->position().toPoint());
    if (!category) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::MoveAction);
    drop->accept();
    // The filter only names the category; moving the tasks is left to whoever handles
    // TasksDropped.
    emit TasksDropped(category);
    return true;
  }
  default:
    return QWidget::eventFilter(watched, event);
  }
}

void TFrameExplorer::SelectNode(TNodeObject *object) {
  const QModelIndex index = FModel->IndexOf(object->TreeNode());
  FTree->scrollTo(index);
  // ClearAndSelect leaves this the only selected row; when the current row changes, currentChanged
  // fires and NodeSelected follows.
  FTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

TNodeObject *TFrameExplorer::FocusedObject() const {
  return TNodeObject::FocusedObject(*FModel);
}

TConvertedNode *TFrameExplorer::SelectedCategory() const {
  return qobject_cast<TConvertedNode *>(FocusedObject());
}

TConvertedNode *TFrameExplorer::AttachCategory(std::unique_ptr<TConvertedNode> category,
                                               TConvertedNode *parent) {
  TConvertedNode *raw = category.get();
  raw->SetExplorerTree(FModel);
  TNodeObject::AttachNode(*FModel, raw, parent ? parent->TreeNode() : nullptr);
  FObjects.push_back(std::move(category));
  if (parent)
    FTree->expand(FModel->IndexOf(parent->TreeNode()));
  return raw;
}

std::vector<TConvertedNode *> TFrameExplorer::Subtree(TConvertedNode *category) const {
  std::vector<TConvertedNode *> nodes;
  // The stack starts with the category itself, so it comes first in the result.
  std::vector<QModelIndex> pending{FModel->IndexOf(category->TreeNode())};
  // Depth first, in tree order.
  while (!pending.empty()) {
    const QModelIndex index = pending.back();
    pending.pop_back();
    if (auto *node = qobject_cast<TConvertedNode *>(FModel->ObjectOf(index)))
      nodes.push_back(node);
    // Children are pushed last to first, so the first child pops next and the walk stays in tree
    // order.
    for (int row = FModel->rowCount(index) - 1; row >= 0; --row)
      pending.push_back(FModel->index(row, 0, index));
  }
  return nodes;
}

void TFrameExplorer::DeleteCategoryNode(TConvertedNode *category) {
  // The subtree is collected before the model node goes, while its indexes still lead to the
  // children.
  const std::vector<TConvertedNode *> doomed = Subtree(category);
  FModel->DeleteNode(category->TreeNode());
  // Children first, so that no node outlives the one above it.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    const auto found = std::find_if(FObjects.begin(), FObjects.end(),
                                    [&](const std::unique_ptr<TNodeObject> &o) { return o.get() == *it; });
    // Objects that FObjects does not hold are skipped.
    if (found != FObjects.end())
      FObjects.erase(found);
  }
}
