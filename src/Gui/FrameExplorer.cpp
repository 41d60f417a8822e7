#include "FrameExplorer.h"

#include "AVNodes.h"
#include "AppImages.h"
#include "NodeTreeModel.h"
#include "TaskContext.h"
#include "TaskStore.h"

#include <QHeaderView>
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
  if (!(FMode & mdNoPopup)) {
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
      const QModelIndex index = FTree->indexAt(position);
      if (index.isValid())
        FTree->setCurrentIndex(index);
      TNodeObject *object = FModel->ObjectOf(index);
      if (object && object->GetPopupMenu() == TPopupMenu::Category)
        emit CategoryMenuRequested(static_cast<TConvertedNode *>(object),
                                   FTree->viewport()->mapToGlobal(position));
    });
  }
}

TFrameExplorer::~TFrameExplorer() {
  // The nodes go before their objects; the objects before the context.
  FModel->Clear();
  while (!FObjects.empty())
    FObjects.pop_back();
}

void TFrameExplorer::LoadTree() {
  if (FDefaultCategory)
    return;
  if (!(FMode & mdNoConverting) && !FConverting) {
    auto converting = std::make_unique<TConvertingNode>(FContext);
    FConverting = converting.get();
    FConverting->SetExplorerTree(FModel);
    TNodeObject::AttachNode(*FModel, FConverting, nullptr);
    FObjects.push_back(std::move(converting));
  }
  LoadLevel(-1, nullptr);
  FTree->expandAll();
}

void TFrameExplorer::LoadLevel(int parentId, void *parentNode) {
  // The whole level first, so that no query is nested in another.
  const QList<TCategoryRecord> level = FContext.Store().LoadCategories(parentId);
  for (const TCategoryRecord &record : level) {
    auto category = std::make_unique<TConvertedNode>(FContext, record.ID, record.Name, record.Path);
    TConvertedNode *raw = category.get();
    raw->SetExplorerTree(FModel);
    const TViewNode node = TNodeObject::AttachNode(*FModel, raw, static_cast<TViewNode>(parentNode));
    FObjects.push_back(std::move(category));
    LoadLevel(record.ID, node);
    if (record.ID == TPersistentManager::DefaultCategoryId)
      FDefaultCategory = raw;
  }
}

bool TFrameExplorer::SelectCategory(int id) {
  for (const auto &object : FObjects) {
    auto *category = qobject_cast<TConvertedNode *>(object.get());
    if (category && category->ID() == id && category->TreeNode()) {
      SelectNode(category);
      return true;
    }
  }
  return false;
}

void TFrameExplorer::SelectNode(TNodeObject *object) {
  const QModelIndex index = FModel->IndexOf(object->TreeNode());
  FTree->scrollTo(index);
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
  std::vector<QModelIndex> pending{FModel->IndexOf(category->TreeNode())};
  // Depth first, in tree order.
  while (!pending.empty()) {
    const QModelIndex index = pending.back();
    pending.pop_back();
    if (auto *node = qobject_cast<TConvertedNode *>(FModel->ObjectOf(index)))
      nodes.push_back(node);
    for (int row = FModel->rowCount(index) - 1; row >= 0; --row)
      pending.push_back(FModel->index(row, 0, index));
  }
  return nodes;
}

void TFrameExplorer::DeleteCategoryNode(TConvertedNode *category) {
  const std::vector<TConvertedNode *> doomed = Subtree(category);
  FModel->DeleteNode(category->TreeNode());
  // Children first, so that no node outlives the one above it.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    const auto found = std::find_if(FObjects.begin(), FObjects.end(),
                                    [&](const std::unique_ptr<TNodeObject> &o) { return o.get() == *it; });
    if (found != FObjects.end())
      FObjects.erase(found);
  }
}
