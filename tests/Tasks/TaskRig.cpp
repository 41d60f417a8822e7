/*
 * Builds and takes down a copy of the main window's task model without widgets, and gives tests
 * helpers for settings and for waiting on the event loop. The constructor makes the store, the
 * context and the Converting node in that order, each built from the one before, then walks the
 * store's categories depth first into the explorer. The destructor undoes this in reverse after
 * ending the tasks. Categories owns the category nodes, while the explorer keeps only pointers to
 * them.
 */
#include "TaskRig.h"

#include <QCoreApplication>
#include <QTimer>

TTaskRig::TTaskRig(const QString &storeFile) {
  SetUiDispatcher(&Dispatcher);
  Store = std::make_unique<TPersistentManager>(storeFile, Config.GetOutputFolder());
  Context = std::make_unique<TTaskContext>(*Store, Config, Shell, &Alert);
  Converting = std::make_unique<TConvertingNode>(*Context);
  Converting->SetExplorerTree(&Explorer);
  TNodeObject::AttachNode(Explorer, Converting.get(), nullptr);
  // Starting from parent id -1, each loaded category is attached under its parent's explorer node
  // and its own children are then loaded beneath it.
  LoadLevel(-1, nullptr);
  Show(Converting.get());
}

TTaskRig::~TTaskRig() {
  // Tasks are ended, with up to two minutes to finish, before the views are cleared, so none is
  // still running when its rows go away.
  Converting->EndTasks(std::chrono::minutes(2));
  List.Clear();
  Explorer.Clear();
  Categories.clear();
  Converting.reset();
  Context.reset();
  SetUiDispatcher(nullptr);
}

void TTaskRig::LoadLevel(int parentId, TViewNode parent) {
  for (const TCategoryRecord &record : Store->LoadCategories(parentId)) {
    Categories.push_back(std::make_unique<TConvertedNode>(*Context, record.ID, record.Name, record.Path));
    TConvertedNode *category = Categories.back().get();
    category->SetExplorerTree(&Explorer);
    LoadLevel(record.ID, TNodeObject::AttachNode(Explorer, category, parent));
  }
}

TConvertedNode *TTaskRig::Category(int id) const {
  for (const auto &category : Categories)
    if (category->ID() == id)
      return category.get();
  return nullptr;
}

TConvertedNode *TTaskRig::AddCategory(const QString &name, int parentId) {
  const QString path = Config.GetOutputFolder() + QLatin1Char('/') + name;
  const int id = Store->AddCategory(name, path, parentId);
  Categories.push_back(std::make_unique<TConvertedNode>(*Context, id, name, path));
  TConvertedNode *category = Categories.back().get();
  category->SetExplorerTree(&Explorer);
  // parentId must name a category in Categories, because its tree node is taken without a check.
  TNodeObject::AttachNode(Explorer, category, Category(parentId)->TreeNode());
  return category;
}

void TTaskRig::Show(TNodeObject *node) {
  Explorer.Choose(node);
  node->ShowInList(List);
}

std::vector<TAVTask *> TTaskRig::ListedTasks() const {
  std::vector<TAVTask *> tasks;
  for (TNodeObject *row : List.Rows())
    tasks.push_back(qobject_cast<TAVTask *>(row));
  return tasks;
}

std::unique_ptr<TConversionSettings> MakeSettings(const QString &source, const QString &target,
                                                  int categoryId) {
  auto settings = std::make_unique<TConversionSettings>();
  settings->SetSourceFile(source);
  settings->SetTargetFile(target);
  settings->SetProfile(QStringLiteral("Matroska Video"));
  settings->SetCategoryId(categoryId);
  settings->GetConvertOptions()->GetVideoOptions()->SetEncoderVideoCodecName(QStringLiteral("mpeg4"));
  settings->GetConvertOptions()->GetAudioOptions()->SetEncoderAudioCodecName(QStringLiteral("mp2"));
  return settings;
}

bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is checked before the deadline, so one that already holds returns true even with
  // a zero limit.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // Wakes the loop even when nothing else happens.
    QTimer::singleShot(20, [] {});
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}
