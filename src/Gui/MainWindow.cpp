/*
 * Runs the main window. TdmGlobal owns the task store, the completion alerts and the task context
 * for the life of the program, and registers the context with the wizard. TFormMain lays out the
 * explorer, the task list and the information pane, builds named actions and menus, and wires up
 * the frames' signals. Every action body runs through Guarded and then schedules a single deferred
 * UpdateActions pass, which sets enabled states and the progress in the title. Closing asks first
 * when conversions are active, saves the splitter layout and ends the tasks once.
 */
#include "MainWindow.h"

#include "AVConverter.h"
#include "AVException.h"
#include "AVNodes.h"
#include "AppImages.h"
#include "Configuration.h"
#include "ConversionSettings.h"
#include "DesktopAlert.h"
#include "FrameExplorer.h"
#include "FrameInfo.h"
#include "FrameList.h"
#include "KeptAside.h"
#include "NewConversionWizard.h"
#include "NodeTreeModel.h"
#include "ShellCommands.h"
#include "SystemShell.h"
#include "TaskContext.h"
#include "TaskDialogs.h"
#include "TaskStore.h"
#include "UiServices.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {

// The module name attached to the assertion errors raised in this file.
const QString ModuleName = QStringLiteral("Gui/MainWindow");

// Errors of a command reach the user as a message; the program goes on.
void Guarded(const std::function<void()> &command) {
  // EAVError is handled first and shows its own Message(); any other std::exception shows what(),
  // decoded from the local 8-bit encoding.
  try {
    command();
  } catch (const EAVError &e) {
    ShowError(e.Message());
  } catch (const std::exception &e) {
    ShowError(QString::fromLocal8Bit(e.what()));
  }
}

} // namespace

// TdmGlobal

TdmGlobal::TdmGlobal(Velarix::TAVConfiguration &configuration, ISystemShell &shell, const QString &storeFile)
    : FConfiguration(configuration),
      FStore(std::make_unique<TPersistentManager>(storeFile, configuration.GetOutputFolder())),
      FAlerts(std::make_unique<TCompletionAlerts>(configuration)),
      FContext(std::make_unique<TTaskContext>(*FStore, configuration, shell, FAlerts.get())) {
  // The wizard's category picker shows this store's categories.
  SetWizardTaskContext(FContext.get());
}

TdmGlobal::~TdmGlobal() {
  // The body runs before the members are destroyed, so the wizard's pointer is cleared while
  // FContext still exists.
  SetWizardTaskContext(nullptr);
}

// TFormMain

TFormMain::TFormMain(TdmGlobal &data, const QString &stateFile, QWidget *parent)
    : QMainWindow(parent), FData(data), FStateFile(stateFile), FWizard(&ExecuteNewConversion),
      FExplorer(new TFrameExplorer(data.Context(), TFrameExplorer::mdDefault)), FList(new TFrameList),
      FInfo(new TFrameInfo), FMainSplitter(new QSplitter(Qt::Horizontal)),
      FRightSplitter(new QSplitter(Qt::Vertical)) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Velarix"));
  setWindowIcon(ProgramIcon());
  // The list sits above the information pane on the right, and the explorer sits to the left of
  // both.
  FRightSplitter->addWidget(FList);
  FRightSplitter->addWidget(FInfo);
  FRightSplitter->setObjectName(QStringLiteral("splRight"));
  FMainSplitter->addWidget(FExplorer);
  FMainSplitter->addWidget(FRightSplitter);
  FMainSplitter->setObjectName(QStringLiteral("splMain"));
  // Stretch on index 1 gives extra space on resize to the right side and to the information pane,
  // while the explorer and the list keep their sizes.
  FMainSplitter->setStretchFactor(1, 1);
  FRightSplitter->setStretchFactor(1, 1);
  // Starting sizes, kept unless restoreState below accepts saved state.
  FMainSplitter->setSizes({209, 800});
  FRightSplitter->setSizes({353, 200});
  setCentralWidget(FMainSplitter);
  resize(1024, 700);

  // BuildActions must come first: BuildMenus fetches each action by name through Action(), which
  // throws for a name not yet created.
  BuildActions();
  BuildMenus();

  // A layout file QSettings cannot read would be replaced at exit: keep it.
  if (!stateFile.isEmpty())
    MoveUnparsableSettingsAside(stateFile);
  // The list is given the same file, even when it is empty, and writes its own state there when
  // SaveLayout calls SaveState.
  FList->SetStateFile(stateFile);
  if (!stateFile.isEmpty()) {
    QSettings settings(stateFile, QSettings::IniFormat);
    // A missing key yields an empty byte array, which restoreState rejects, so the sizes set above
    // remain.
    FMainSplitter->restoreState(settings.value(QStringLiteral("Window/MainSplitter")).toByteArray());
    FRightSplitter->restoreState(settings.value(QStringLiteral("Window/RightSplitter")).toByteArray());
  }

  connect(FExplorer, &TFrameExplorer::NodeSelected, this, &TFormMain::ShowNode);
  connect(FExplorer, &TFrameExplorer::CategoryMenuRequested, this,
          [this](TConvertedNode *, const QPoint &position) { FCategoryMenu->popup(position); });
  // A change of focus refreshes the information pane, and a failure there becomes a message.
  connect(FList, &TFrameList::TaskFocused, this,
          [this](TAVTask *task) { Guarded([&] { FInfo->ShowTask(task); }); });
  // Status and figure changes from the rows all funnel into ScheduleUpdate, which merges them into
  // one pass.
  connect(FList, &TFrameList::StateChanged, this, &TFormMain::ScheduleUpdate);
  connect(FList, &TFrameList::TaskMenuRequested, this,
          [this](const QPoint &position) { FTaskMenu->popup(position); });
  // Dropping a file on the list opens the wizard with that file as its source.
  connect(FList, &TFrameList::FileDropped, this, &TFormMain::NewConversion);
  // Converted tasks dragged from the list onto a category move there.
  connect(FExplorer, &TFrameExplorer::TasksDropped, this, [this](TConvertedNode *category) {
    // The tasks moved are the list's current selection.
    Guarded([&] { MoveTasksTo(FList->SelectedTasks(), category); });
    ScheduleUpdate();
  });

  // Start-up: the explorer, "Converting" shown (its unfinished tasks read),
  // the shutdown check mark.
  Guarded([this] {
    // Inside Guarded so that a failing tree load becomes a message and the window still opens.
    FExplorer->LoadTree();
    // One folder for both: a store made with another output folder follows.
    SetDefaultCategoryFolder(FData.Configuration().GetOutputFolder());
  });
  // Selecting Converting is what puts its unfinished tasks in the list at start-up; without that
  // node nothing is selected.
  if (TConvertingNode *converting = ConvertingNode())
    FExplorer->SelectNode(converting);
  // setChecked emits toggled but not triggered, so this does not write the value back to the
  // configuration.
  Action("actShutdown")->setChecked(FData.Configuration().GetShutdownWhenDone());
  // Called directly rather than scheduled, so the first paint already shows the right enabled
  // states.
  UpdateActions();
}

TFormMain::~TFormMain() {
  // Ends the conversions before any widget goes; it does nothing if closeEvent already did it.
  EndTasks();
  // The rows go before their tasks, the tasks before the pane that may show
  // their log.
  FList->Model()->Clear();
  // Deleting the explorer here, instead of leaving it to Qt's child cleanup, removes it before the
  // list and the information pane, which stay in the splitter.
  delete FExplorer;
}

TConvertingNode *TFormMain::ConvertingNode() const {
  return FExplorer->ConvertingNode();
}

QAction *TFormMain::Action(const char *name) const {
  // findChild searches recursively and returns the first QAction with this object name; an unknown
  // name throws EAssertionFailed rather than returning null.
  QAction *action = findChild<QAction *>(QString::fromLatin1(name));
  if (!action)
    throw EAssertionFailed(QStringLiteral("No action %1").arg(QString::fromLatin1(name)), ModuleName);
  return action;
}

QAction *TFormMain::MakeAction(const char *name, const QString &caption, std::function<void()> execute) {
  // Each action is owned by the window, named for lookups through Action(), and uses its caption
  // as its tooltip.
  auto *action = new QAction(caption, this);
  action->setObjectName(QString::fromLatin1(name));
  action->setToolTip(caption);
  // Triggering runs the command under Guarded, then schedules an update even when the command
  // failed.
  connect(action, &QAction::triggered, this, [this, execute = std::move(execute)] {
    Guarded(execute);
    ScheduleUpdate();
  });
  return action;
}

void TFormMain::BuildActions() {
  // File
  MakeAction("actNewConversion", QStringLiteral("New Conversion"), [this] {
    // An empty string passes no source file to the wizard.
    NewConversion({});
  })->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  MakeAction("actStartTask", QStringLiteral("Start Task"), [this] { StartTask(); });
  MakeAction("actPauseTask", QStringLiteral("Pause Task"), [this] {
    // Pause acts only on the focused task, while Stop acts on the whole selection.
    if (TAVTask *task = FList->FocusedTask())
      task->Pause();
  });
  MakeAction("actStopTask", QStringLiteral("Stop Task"), [this] { FList->StopSelected(); });
  // Ctrl+Q whatever key scheme the platform has (some have no quit key).
  QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
  // The platform's Quit bindings, plus Ctrl+Q when it is not among them; a platform with no Quit
  // binding gets only Ctrl+Q.
  if (!quitKeys.contains(QKeySequence(QStringLiteral("Ctrl+Q"))))
    quitKeys << QKeySequence(QStringLiteral("Ctrl+Q"));
  MakeAction("actExit", QStringLiteral("Exit"), [this] { close(); })->setShortcuts(quitKeys);
  // Tools, Options, Help
  MakeAction("actPlayer", QStringLiteral("Velarix Player"), [] { StartPlayer(); });
  QAction *shutdown = MakeAction("actShutdown", QStringLiteral("Shutdown PC When Done"), [this] {
    // Qt has already toggled the check state when triggered fires, so the new state is what gets
    // stored.
    FData.Configuration().SetShutdownWhenDone(Action("actShutdown")->isChecked());
  });
  shutdown->setCheckable(true);
  MakeAction("actOptions", QStringLiteral("Options"), [this] {
    // Only when the dialog returns true is the default category brought into line with a possibly
    // changed output folder.
    if (ShowOptionsDialog(FData.Configuration(), this))
      SetDefaultCategoryFolder(FData.Configuration().GetOutputFolder());
  });
  MakeAction("actHelp", QStringLiteral("Help"), [this] {
    OpenHelp(this);
  })->setShortcut(QKeySequence::HelpContents);
  MakeAction("actHome", QStringLiteral("Homepage"), [] { OpenAddress(HomePageAddress()); });
  MakeAction("actBugreport", QStringLiteral("Bug Report"), [] { OpenAddress(BugReportAddress()); });
  MakeAction("actLiveUpdate", QStringLiteral("Live Update"), [] { StartUpdater(); });
  // A modal about box on the stack, destroyed when exec returns.
  MakeAction("actAbout", QStringLiteral("About..."), [this] { TFormAbout(this).exec(); });
  // Category
  MakeAction("actOpenFolder", QStringLiteral("Open Folder"),
             [this] { ExploreFolder(SelectedCategory().Path()); });
  // The category commands go through SelectedCategory, which throws when nothing is selected;
  // UpdateActions disables them in that case.
  MakeAction("actNewCategory", QStringLiteral("New Category"), [this] { NewCategory(); });
  MakeAction("actDelCategory", QStringLiteral("Delete"), [this] { DeleteCategory(); });
  MakeAction("actCategoryProp", QStringLiteral("Properties"), [this] { CategoryProperties(); });
  // Task
  MakeAction("actDelTask", QStringLiteral("Delete Task(s)"), [this] { FList->DeleteSelected(); });
  MakeAction("actMoveTask", QStringLiteral("Move to Category..."), [this] { MoveSelectedTasks(); });
  // These run only while enabled, and UpdateActions ties that to the list's CanOpenSource and
  // CanOpenConverted.
  MakeAction("actOpenSource", QStringLiteral("Open Source File"),
             [this] { OpenDocument(FList->FocusedTask()->Settings().GetSourceFile()); });
  MakeAction("actOpenConverted", QStringLiteral("Open Converted File"), [this] {
    const TConversionSettings &settings = FList->FocusedTask()->Settings();
    // The player gets the target file together with the sig file from the same settings.
    PlayFile(settings.GetTargetFile(), settings.GetSigFile());
  });
  MakeAction("actExploreFile", QStringLiteral("Explore The File"),
             [this] { ExploreFile(FList->FocusedTask()->Settings().GetTargetFile()); });

  // Icons for the actions that have one. Each name goes through Action(), so a name not created
  // above throws, and one Delete image serves both delete actions.
  const std::pair<const char *, TActionImage> images[] = {{"actNewConversion", TActionImage::NewConversion},
                                                          {"actStartTask", TActionImage::Start},
                                                          {"actPauseTask", TActionImage::Pause},
                                                          {"actStopTask", TActionImage::Stop},
                                                          {"actPlayer", TActionImage::Player},
                                                          {"actHelp", TActionImage::Help},
                                                          {"actHome", TActionImage::Homepage},
                                                          {"actOpenFolder", TActionImage::OpenFolder},
                                                          {"actNewCategory", TActionImage::NewCategory},
                                                          {"actDelCategory", TActionImage::Delete},
                                                          {"actCategoryProp", TActionImage::Properties},
                                                          {"actDelTask", TActionImage::Delete}};
  for (const auto &[name, image] : images)
    Action(name)->setIcon(ActionImage(image));
}

void TFormMain::BuildMenus() {
  // One action can sit in several menus and the toolbar at once, so enabling it once updates every
  // place it appears.
  QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
  file->addAction(Action("actNewConversion"));
  file->addSeparator();
  for (const char *name : {"actStartTask", "actPauseTask", "actStopTask"})
    file->addAction(Action(name));
  file->addSeparator();
  file->addAction(Action("actExit"));
  menuBar()->addMenu(QStringLiteral("&Tools"))->addAction(Action("actPlayer"));
  QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
  options->addAction(Action("actShutdown"));
  options->addSeparator();
  options->addAction(Action("actOptions"));
  QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
  for (const char *name : {"actHelp", "actHome", "actBugreport", "actLiveUpdate"})
    help->addAction(Action(name));
  help->addSeparator();
  help->addAction(Action("actAbout"));

  QToolBar *toolbar = addToolBar(QStringLiteral("Main"));
  toolbar->setObjectName(QStringLiteral("tbMain"));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->setMovable(false);
  for (const char *name : {"actNewConversion", "actStartTask", "actPauseTask", "actStopTask"})
    toolbar->addAction(Action(name));
  toolbar->addSeparator();
  toolbar->addAction(Action("actHome"));

  // Context menus owned by the window and popped up at the positions sent by the explorer and list
  // signals.
  FCategoryMenu = new QMenu(this);
  FCategoryMenu->addAction(Action("actOpenFolder"));
  FCategoryMenu->addSeparator();
  FCategoryMenu->addAction(Action("actNewCategory"));
  FCategoryMenu->addAction(Action("actDelCategory"));
  FCategoryMenu->addSeparator();
  FCategoryMenu->addAction(Action("actCategoryProp"));
  FTaskMenu = new QMenu(this);
  FTaskMenu->addAction(Action("actDelTask"));
  FTaskMenu->addAction(Action("actMoveTask"));
  FTaskMenu->addSeparator();
  for (const char *name : {"actOpenSource", "actOpenConverted", "actExploreFile"})
    FTaskMenu->addAction(Action(name));
}

void TFormMain::ScheduleUpdate() {
  // Once per turn of the event loop, however many rows reported.
  if (FUpdatePending)
    return;
  // Ten rows reporting in one turn set the flag once and start a single timer.
  FUpdatePending = true;
  // A zero-delay single shot runs after the pending events; the `this` context drops it if the
  // window is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before the update runs, so a change made during UpdateActions schedules
    // another pass.
    FUpdatePending = false;
    UpdateActions();
  });
}

void TFormMain::UpdateActions() {
  TAVTask *focused = FList->FocusedTask();
  // With no focused task the status defaults to stFinished, which enables neither Start nor Pause.
  const TAVTaskStatus status = focused ? focused->GetStatus() : stFinished;
  // Start covers resuming a paused task and restarting one after an error; StartTask picks Resume
  // or Start.
  Action("actStartTask")->setEnabled(focused && (status == stPaused || status == stError));
  Action("actPauseTask")->setEnabled(focused && status == stRunning);
  Action("actStopTask")->setEnabled(FList->CanStop());
  const TConvertedNode *category = FExplorer->SelectedCategory();
  const bool hasCategory = category != nullptr;
  Action("actOpenFolder")->setEnabled(hasCategory);
  Action("actNewCategory")->setEnabled(hasCategory);
  Action("actCategoryProp")->setEnabled(hasCategory);
  // The default category cannot be deleted, and DeleteCategory checks this again.
  Action("actDelCategory")
      ->setEnabled(hasCategory && category->ID() != TPersistentManager::DefaultCategoryId);
  Action("actDelTask")->setEnabled(FList->HasSelection());
  Action("actMoveTask")->setEnabled(FList->CanMove());
  Action("actOpenSource")->setEnabled(FList->CanOpenSource());
  // Open and Explore share one condition because both use the target file.
  const bool converted = FList->CanOpenConverted();
  Action("actOpenConverted")->setEnabled(converted);
  Action("actExploreFile")->setEnabled(converted);
  // The title is refreshed on every action update, so progress reported through StateChanged
  // reaches it as well.
  UpdateTitle();
}

void TFormMain::UpdateTitle() {
  // The overall progress of the running conversions, in the title and on
  // the task bar.
  int running = 0;
  int percent = 0;
  if (TConvertingNode *converting = ConvertingNode())
    for (const auto &task : converting->Tasks())
      if (task->GetStatus() == stRunning && task->HasConverter()) {
        ++running;
        percent += task->Converter().GetProgress();
      }
  // Two running tasks at 30% and 51% sum to 81, giving 81/2 = 40 in the title with integer
  // division and 81/200 = 0.405 on the task bar.
  setWindowTitle(running ? QStringLiteral("Velarix - %1% of %2 running").arg(percent / running).arg(running)
                         : QStringLiteral("Velarix"));
  // With nothing running, the task bar progress is hidden and the title is the plain name.
  FTaskbar.Show(running > 0, running ? percent / (100.0 * running) : 0.0);
}

void TFormMain::ShowNode(TNodeObject *object) {
  Guarded([&] { FList->ShowNode(object); });
  ScheduleUpdate();
}

void TFormMain::NewConversion(const QString &sourceFile) {
  Guarded([&] {
    // FWizard is ExecuteNewConversion unless SetWizard replaced it. A null result adds nothing,
    // and neither does a missing Converting node, in which case the settings are freed.
    std::unique_ptr<TConversionSettings> settings = FWizard(sourceFile, this);
    if (settings && ConvertingNode())
      ConvertingNode()->AddTask(std::move(settings));
  });
  ScheduleUpdate();
}

void TFormMain::StartTask() {
  TAVTask *task = FList->FocusedTask();
  if (!task)
    return;
  // A paused task resumes; any other status starts the task again.
  if (task->GetStatus() == stPaused)
    task->Resume();
  else
    task->Start();
}

TConvertedNode &TFormMain::SelectedCategory() const {
  TConvertedNode *category = FExplorer->SelectedCategory();
  if (!category)
    throw EAssertionFailed(QStringLiteral("A category command without a selected category"), ModuleName);
  return *category;
}

void TFormMain::NewCategory() {
  TConvertedNode &parent = SelectedCategory();
  QString name;
  QString path;
  // true opens the dialog for a new category; it fills in name and path on acceptance.
  if (!ShowCategoryDialog(this, name, path, true))
    return;
  // Stored first: a store that refuses leaves no node without a key.
  const int id = FData.Store().AddCategory(name, path, parent.ID());
  // The node takes the id the store returned and is handed to the explorer under the selected
  // category.
  FExplorer->AttachCategory(std::make_unique<TConvertedNode>(FData.Context(), id, name, path), &parent);
}

void TFormMain::DeleteCategory() {
  TConvertedNode &category = SelectedCategory();
  // The default category stays even if the command reaches here.
  if (category.ID() == TPersistentManager::DefaultCategoryId)
    return;
  // DeleteCategoryQuestion treats the first entry as the category itself and the rest as the
  // categories below it.
  const std::vector<TConvertedNode *> subtree = FExplorer->Subtree(&category);
  if (!AskYesNo(DeleteCategoryQuestion(subtree)))
    return;
  // Every store record in the subtree is deleted before any node leaves the tree.
  for (TConvertedNode *node : subtree)
    FData.Store().DeleteCategory(node->ID());
  // The parent's tasks take the list before the subtree's tasks go.
  TNodeObject *parent = category.ParentObject();
  // A top-level category has no parent object; selection then goes to Converting, or to the
  // default category when there is no Converting node.
  if (!parent)
    parent = ConvertingNode() ? static_cast<TNodeObject *>(ConvertingNode()) : FExplorer->DefaultCategory();
  if (parent)
    FExplorer->SelectNode(parent);
  // The node is removed last, after the selection has moved off it.
  FExplorer->DeleteCategoryNode(&category);
}

QString TFormMain::DeleteCategoryQuestion(const std::vector<TConvertedNode *> &subtree) const {
  // Say what goes with it: the records of its converted tasks and those of
  // every category below it. The files themselves stay.
  int tasks = 0;
  QStringList below;
  for (TConvertedNode *node : subtree) {
    tasks += FData.Store().CountConvertedTasks(node->ID());
    if (node != subtree.front())
      below << QStringLiteral("\"%1\"").arg(node->Name());
  }
  QString text = QStringLiteral("Do you want to delete the category \"%1\"?").arg(subtree.front()->Name());
  if (!below.isEmpty())
    text += QStringLiteral("\n\nIts sub-categories go with it: %1.").arg(below.join(QStringLiteral(", ")));
  if (tasks > 0)
    text += QStringLiteral("\n\n%1 converted task(s) leave the list with it; their files stay on disk.")
                .arg(tasks);
  return text;
}

void TFormMain::MoveTasksTo(const QList<TAVTask *> &tasks, TConvertedNode *category) {
  // A null category, from a drop outside any category or an unmatched id, moves nothing.
  if (!category)
    return;
  for (TAVTask *task : tasks)
    task->MoveTo(*category);
}

void TFormMain::MoveSelectedTasks() {
  // Filled by the picker; on cancel nothing moves.
  int categoryId = 0;
  if (!ShowCategoryPicker(this, FData.Context(), categoryId))
    return;
  // A null result from CategoryOfId makes MoveTasksTo do nothing.
  MoveTasksTo(FList->SelectedTasks(), FExplorer->CategoryOfId(categoryId));
}

void TFormMain::CategoryProperties() {
  TConvertedNode &category = SelectedCategory();
  QString name = category.Name();
  QString path = category.Path();
  // false opens the dialog to edit an existing category, prefilled with its name and path.
  if (!ShowCategoryDialog(this, name, path, false))
    return;
  category.SetName(name);
  category.SetPath(path);
  // Creates the folder and any missing parents; an existing folder is fine, and the result is not
  // checked.
  QDir().mkpath(path);
  FData.Store().UpdateCategory(category.ID(), name, path);
  // Repaints the tree row so that the new name shows.
  FExplorer->Model()->RepaintNode(category.TreeNode());
  // The default category's folder is the configured output folder.
  if (category.ID() == TPersistentManager::DefaultCategoryId &&
      FData.Configuration().GetOutputFolder() != path) {
    // Saved at once so the new output folder is kept.
    FData.Configuration().SetOutputFolder(path);
    FData.Configuration().Save();
  }
}

void TFormMain::SetDefaultCategoryFolder(const QString &folder) {
  TConvertedNode *category = FExplorer->DefaultCategory();
  // The string comparison means an unchanged folder writes nothing to the store.
  if (!category || category->Path() == folder)
    return;
  // The store is updated before the node, with the same name and the new folder.
  FData.Store().UpdateCategory(category->ID(), category->Name(), folder);
  category->SetPath(folder);
}

void TFormMain::EndTasks() {
  // closeEvent and the destructor both call this; only the first call ends the tasks.
  if (FEnded)
    return;
  FEnded = true;
  if (TConvertingNode *converting = ConvertingNode())
    converting->EndTasks(std::chrono::milliseconds(EndWaitMilliseconds));
}

void TFormMain::SaveLayout() {
  if (FStateFile.isEmpty())
    return;
  // The list writes its state first; the splitters then go into the same INI file under Window/.
  FList->SaveState();
  QSettings settings(FStateFile, QSettings::IniFormat);
  settings.setValue(QStringLiteral("Window/MainSplitter"), FMainSplitter->saveState());
  settings.setValue(QStringLiteral("Window/RightSplitter"), FRightSplitter->saveState());
}

int TFormMain::ActiveConversions() const {
  TConvertingNode *converting = ConvertingNode();
  if (!converting)
    return 0;
  return static_cast<int>(
      std::count_if(converting->Tasks().begin(), converting->Tasks().end(), [](const auto &task) {
        // Paused tasks count as active because quitting ends them too.
        return task->GetStatus() == stRunning || task->GetStatus() == stPaused;
      }));
}

bool TFormMain::ConfirmQuit() {
  // Once EndTasks has run, nothing counts as active, so a second close does not ask again.
  const int active = FEnded ? 0 : ActiveConversions();
  if (active == 0)
    return true;
  // 1 gives "1 conversion is running..."; 3 gives "3 conversions are running...".
  return AskYesNo(active == 1
                      ? QStringLiteral("1 conversion is running. Stop it and quit?")
                      : QStringLiteral("%1 conversions are running. Stop them and quit?").arg(active));
}

void TFormMain::closeEvent(QCloseEvent *event) {
  // Quitting discards the running conversions: ask first.
  if (!ConfirmQuit()) {
    // Ignoring the event keeps the window open.
    event->ignore();
    return;
  }
  // The layout is saved before the tasks end, and the base handler then accepts the close.
  SaveLayout();
  EndTasks();
  QMainWindow::closeEvent(event);
}
