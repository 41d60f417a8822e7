// The main program's window and the data module behind it.
//
// TdmGlobal holds what lives as long as the program: the task store, the
// completion alerts and the task context. TFormMain is the window: menu,
// toolbar, the explorer on the left, the task list above the information
// pane on the right, and every command of the menus and context menus.
// Actions are enabled from the state of the list and explorer, re-evaluated
// once after each change (a selection, a task's status or figures).
#pragma once

#include "TaskbarProgress.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class ISystemShell;
class QAction;
class QMenu;
class QSplitter;
class TAVTask;
class TCompletionAlerts;
class TConvertedNode;
class TConvertingNode;
class TFrameExplorer;
class TFrameInfo;
class TFrameList;
class TNodeObject;
class TPersistentManager;
class TTaskContext;
namespace Velarix {
class TAVConfiguration;
}

class TdmGlobal {
public:
  // Opens (or creates) the store; EAVError naming the file when it cannot.
  TdmGlobal(Velarix::TAVConfiguration &configuration, ISystemShell &shell, const QString &storeFile);
  ~TdmGlobal();

  Velarix::TAVConfiguration &Configuration() const { return FConfiguration; }
  TPersistentManager &Store() const { return *FStore; }
  TTaskContext &Context() const { return *FContext; }

private:
  Velarix::TAVConfiguration &FConfiguration;
  std::unique_ptr<TPersistentManager> FStore;
  std::unique_ptr<TCompletionAlerts> FAlerts;
  std::unique_ptr<TTaskContext> FContext;
};

class TFormMain : public QMainWindow {
  Q_OBJECT
public:
  // How long ending the program waits for the stopped conversions.
  static constexpr int EndWaitMilliseconds = 10000;

  // Loads the explorer, shows "Converting" (reading the unfinished tasks)
  // and sets the shutdown check mark. Layout state is kept in stateFile.
  TFormMain(TdmGlobal &data, const QString &stateFile, QWidget *parent = nullptr);
  ~TFormMain() override;

  // The wizard, then a new task in "Converting" when it returned settings.
  void NewConversion(const QString &sourceFile);
  // Replaces the wizard (tests and screenshots).
  using TWizard = std::function<std::unique_ptr<class TConversionSettings>(const QString &, QWidget *)>;
  void SetWizard(TWizard wizard) { FWizard = std::move(wizard); }

  // Stops the running conversions (their records stay unfinished, what they
  // wrote is discarded) and waits for them with a bound. Done once, when the
  // window closes.
  void EndTasks();
  // Running and paused conversions.
  int ActiveConversions() const;
  // With conversions running, asks whether to stop them and quit.
  bool ConfirmQuit();

  // Re-evaluates every action's enabled state now.
  void UpdateActions();

  TFrameExplorer *Explorer() const { return FExplorer; }
  TFrameList *List() const { return FList; }
  TFrameInfo *Info() const { return FInfo; }
  TConvertingNode *ConvertingNode() const;
  QAction *Action(const char *name) const;
  QMenu *CategoryMenu() const { return FCategoryMenu; }
  QMenu *TaskMenu() const { return FTaskMenu; }

  // The category commands on the selected category.
  void NewCategory();
  void DeleteCategory();
  void CategoryProperties();
  // Files the converted ones of tasks under category (menu and drag).
  void MoveTasksTo(const QList<TAVTask *> &tasks, TConvertedNode *category);
  // "Move to Category...": asks for the category, then moves the selection.
  void MoveSelectedTasks();
  // The question before a category goes, naming what goes with it.
  QString DeleteCategoryQuestion(const std::vector<TConvertedNode *> &subtree) const;
  // The configured output folder changed: the default category follows.
  void SetDefaultCategoryFolder(const QString &folder);

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  QAction *MakeAction(const char *name, const QString &caption, std::function<void()> execute);
  void BuildActions();
  void BuildMenus();
  void ScheduleUpdate();
  void ShowNode(TNodeObject *object);
  void StartTask();
  void UpdateTitle();
  void SaveLayout();
  TConvertedNode &SelectedCategory() const;

  TdmGlobal &FData;
  QString FStateFile;
  TWizard FWizard;
  TFrameExplorer *FExplorer;
  TFrameList *FList;
  TFrameInfo *FInfo;
  QSplitter *FMainSplitter;
  QSplitter *FRightSplitter;
  QMenu *FCategoryMenu = nullptr;
  QMenu *FTaskMenu = nullptr;
  TTaskbarProgress FTaskbar;
  bool FUpdatePending = false;
  bool FEnded = false;
};
