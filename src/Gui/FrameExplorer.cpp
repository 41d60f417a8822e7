#include "FrameExplorer.h"

#include "AVNodes.h"
#include "TaskContext.h"
#include "TaskStore.h"

#include <QHeaderView>
#include <QStyle>

#include <algorithm>

namespace {

// A tree item that asks its node object for text and image when painted.
class TObjectItem : public QTreeWidgetItem {
public:
  explicit TObjectItem(TNodeObject *object) : FObject(object) {}
  TNodeObject *Object() const { return FObject; }

  QVariant data(int column, int role) const override {
    if (role == Qt::DisplayRole)
      return FObject->GetCellText(column);
    if (role == Qt::DecorationRole && column == 0) {
      const QTreeWidget *tree = treeWidget();
      switch (tree ? FObject->GetImageIndex() : -1) {
      case 0:
        return tree->style()->standardIcon(QStyle::SP_BrowserReload);
      case 1:
        return tree->style()->standardIcon(QStyle::SP_DirIcon);
      default:
        return {};
      }
    }
    return QTreeWidgetItem::data(column, role);
  }

private:
  TNodeObject *FObject;
};

TObjectItem *ItemOf(TViewNode node) {
  return reinterpret_cast<TObjectItem *>(node);
}

TViewNode NodeOf(QTreeWidgetItem *item) {
  return reinterpret_cast<TViewNode>(static_cast<TObjectItem *>(item));
}

} // namespace

TFrameExplorer::TFrameExplorer(TTaskContext &context, int mode, QWidget *parent)
    : QTreeWidget(parent), FContext(context), FMode(mode) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  if (!(FMode & NoContextMenu)) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TFrameExplorer::ShowContextMenu);
  }
}

TFrameExplorer::~TFrameExplorer() {
  Clear();
}

void TFrameExplorer::LoadTree() {
  if (FDefaultCategory)
    return;
  if (!(FMode & NoConvertingNode)) {
    auto node = std::make_unique<TConvertingNode>(FContext);
    FConvertingNode = node.get();
    FObjects.push_back(std::move(node));
    TNodeObject::AttachNode(*this, FConvertingNode, nullptr);
    FConvertingNode->SetExplorerTree(this);
  }
  LoadLevel(-1, nullptr);
}

void TFrameExplorer::LoadLevel(int parentId, QTreeWidgetItem *parentItem) {
  const QList<TCategoryRecord> categories = FContext.Store().LoadCategories(parentId);
  for (const TCategoryRecord &category : categories) {
    auto node = std::make_unique<TConvertedNode>(FContext, category.ID, category.Name, category.Path);
    TConvertedNode *raw = node.get();
    FObjects.push_back(std::move(node));
    const TViewNode treeNode = TNodeObject::AttachNode(*this, raw, parentItem ? NodeOf(parentItem) : nullptr);
    raw->SetExplorerTree(this);
    LoadLevel(category.ID, ItemOf(treeNode));
    if (category.ID == 1)
      FDefaultCategory = raw;
  }
}

void TFrameExplorer::SelectCategory(int id) {
  for (QTreeWidgetItemIterator it(this); *it; ++it) {
    auto *category = qobject_cast<TConvertedNode *>(static_cast<TObjectItem *>(*it)->Object());
    if (category && category->ID() == id) {
      scrollToItem(*it);
      setCurrentItem(*it);
      (*it)->setSelected(true);
      return;
    }
  }
}

TConvertedNode *TFrameExplorer::FocusedCategory() const {
  return qobject_cast<TConvertedNode *>(ObjectOfNode(FocusedNode()));
}

TViewNode TFrameExplorer::AttachNode(TViewNode parent, TNodeObject *object) {
  auto *item = new TObjectItem(object);
  if (parent) {
    ItemOf(parent)->addChild(item);
    // A new child shows at once: a parent opens when it gets its first one.
    ItemOf(parent)->setExpanded(true);
  } else {
    addTopLevelItem(item);
  }
  return NodeOf(item);
}

TNodeObject *TFrameExplorer::ObjectOfNode(TViewNode node) const {
  return node ? ItemOf(node)->Object() : nullptr;
}

TViewNode TFrameExplorer::ParentNode(TViewNode node) const {
  QTreeWidgetItem *parent = node ? ItemOf(node)->parent() : nullptr;
  return parent ? NodeOf(parent) : nullptr;
}

TViewNode TFrameExplorer::FocusedNode() const {
  QTreeWidgetItem *item = currentItem();
  return item ? NodeOf(item) : nullptr;
}

void TFrameExplorer::FocusNode(TViewNode node) {
  setCurrentItem(node ? ItemOf(node) : nullptr);
}

bool TFrameExplorer::IsSelected(TViewNode node) const {
  return node && ItemOf(node)->isSelected();
}

void TFrameExplorer::SelectNode(TViewNode node, bool selected) {
  if (node)
    ItemOf(node)->setSelected(selected);
}

QList<TViewNode> TFrameExplorer::SelectedNodes() const {
  QList<TViewNode> nodes;
  for (QTreeWidgetItem *item : selectedItems())
    nodes << NodeOf(item);
  return nodes;
}

void TFrameExplorer::ForgetItem(QTreeWidgetItem *item, std::vector<std::unique_ptr<TNodeObject>> &freed) {
  for (int i = 0; i < item->childCount(); ++i)
    ForgetItem(item->child(i), freed);
  TNodeObject *object = static_cast<TObjectItem *>(item)->Object();
  object->SetTreeNode(nullptr);
  if (object == FConvertingNode)
    FConvertingNode = nullptr;
  if (object == FDefaultCategory)
    FDefaultCategory = nullptr;
  // Freeing a node frees the object the frame built for it.
  const auto owned =
      std::find_if(FObjects.begin(), FObjects.end(),
                   [object](const std::unique_ptr<TNodeObject> &o) { return o.get() == object; });
  if (owned != FObjects.end()) {
    freed.push_back(std::move(*owned));
    FObjects.erase(owned);
  }
}

void TFrameExplorer::DeleteNode(TViewNode node) {
  if (!node)
    return;
  // The objects go after their items: the view may still ask them for texts
  // while it removes the rows.
  std::vector<std::unique_ptr<TNodeObject>> freed;
  QTreeWidgetItem *item = ItemOf(node);
  ForgetItem(item, freed);
  delete item;
}

void TFrameExplorer::Clear() {
  while (topLevelItemCount() > 0)
    DeleteNode(NodeOf(topLevelItem(topLevelItemCount() - 1)));
}

void TFrameExplorer::ClearColumns() {}

void TFrameExplorer::AddColumn(const QString &, int) {}

void TFrameExplorer::RepaintNode(TViewNode node) {
  if (node)
    viewport()->update(visualItemRect(ItemOf(node)));
}

void TFrameExplorer::ShowContextMenu(const QPoint &pos) {
  TNodeObject *object = ObjectOfNode(FocusedNode());
  const TPopupMenu menu = object ? object->GetPopupMenu() : TPopupMenu::None;
  if (menu != TPopupMenu::None)
    emit PopupMenuRequested(menu, viewport()->mapToGlobal(pos));
}
