/*
 * Builds the task list pane: a flat, multi-selection tree view over a node model that a node
 * object fills through ShowInList, with a delegate drawing the Percent column as a progress bar
 * and tooltips giving exact byte sizes. The view subclass takes one local file dropped from
 * outside and reports it, while the model lets converted tasks be dragged out. Selection changes,
 * node repaints and row removals all raise StateChanged, so the Can… queries can be asked again
 * for the current selection. Header layouts are remembered per column set under a key hashed from
 * the column titles and kept in an INI file.
 */
#include "FrameList.h"

#include "AVConverter.h"
#include "AVException.h"
#include "AVNodes.h"
#include "AppImages.h"
#include "ConversionSettings.h"
#include "NodeTreeModel.h"
#include "TaskDialogs.h"
#include "UiServices.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString PercentTitle = QStringLiteral("Percent");

// Draws the "Percent" column as a progress bar with its text on it.
class TProgressDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QString text = index.data().toString();
    // Only cells under a column titled Percent whose text ends in % become a bar; any other cell
    // keeps the default painting.
    if (index.model()->headerData(index.column(), Qt::Horizontal).toString() != PercentTitle ||
        !text.endsWith(QLatin1Char('%'))) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // The row's selection colour behind the bar.
    QStyleOptionViewItem background = option;
    // initStyleOption supplies the row's state and colours; clearing the text stops the background
    // pass from writing the value under the bar.
    initStyleOption(&background, index);
    background.text.clear();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    QStyleOptionProgressBar bar;
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    // "42%" loses its last character and gives progress 42; text that is not a number reads as 0,
    // and values outside 0..100 are clamped.
    bar.progress = std::clamp(text.chopped(1).toInt(), 0, 100);
    bar.text = text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
  }
};

// The exact number of bytes behind the size columns' kilobytes.
QString SizeToolTip(TNodeObject *object, int column) {
  auto *task = qobject_cast<TAVTask *>(object);
  // Only columns 1 and 3 of task rows get a tooltip.
  if (!task || (column != 1 && column != 3))
    return {};
  qint64 bytes = 0;
  try {
    const TConversionSettings &settings = task->Settings();
    // Column 1 shows the source's size; column 3 shows the finished file's size on disk once
    // converted, else what the converter has written so far.
    if (column == 1)
      bytes = settings.GetSourceFileSize();
    else if (task->GetIsConverted())
      bytes = QFileInfo(settings.GetTargetFile()).size();
    else
      bytes = task->Converter().GetOutputSize();
  } catch (const EAVError &) {
    // A settings or converter error just leaves the cell without a tooltip.
    return {};
  }
  // Group separators follow the current locale, so 1234567 reads "1,234,567 bytes" in English.
  return QStringLiteral("%1 bytes").arg(QLocale().toString(bytes));
}

} // namespace

// TTaskListView

TTaskListView::TTaskListView(QWidget *parent) : QTreeView(parent) {
  setAcceptDrops(true);
  setDropIndicatorShown(false);
}

QString TTaskListView::DroppedFile(const QMimeData *data) {
  if (!data || !data->hasUrls())
    return {};
  const QList<QUrl> urls = data->urls();
  // Exactly one URL, and it must be a local file; several files or a remote URL are refused.
  if (urls.size() != 1 || !urls.first().isLocalFile())
    return {};
  return urls.first().toLocalFile();
}

void TTaskListView::dragEnterEvent(QDragEnterEvent *event) {
  // The same answer on entering as while moving: the data is read at once.
  dragMoveEvent(event);
}

void TTaskListView::dragMoveEvent(QDragMoveEvent *event) {
  if (DroppedFile(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  // The drop is offered as a link, not a move or copy.
  event->setDropAction(Qt::LinkAction);
  event->accept();
}

void TTaskListView::dropEvent(QDropEvent *event) {
  const QString file = DroppedFile(event->mimeData());
  if (file.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::LinkAction);
  event->accept();
  emit FileDropped(file);
}

// TFrameList

TFrameList::TFrameList(QWidget *parent)
    : QWidget(parent), FView(new TTaskListView(this)), FModel(new TNodeTreeModel(this)) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FView);
  FView->setObjectName(QStringLiteral("vstTaskList"));
  FView->setRootIsDecorated(false);
  FView->setUniformRowHeights(true);
  FView->setAllColumnsShowFocus(true);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setItemDelegate(new TProgressDelegate(FView));
  FView->setModel(FModel);
  FView->header()->setSectionsMovable(true);
  FView->header()->setStretchLastSection(true);
  FView->setContextMenuPolicy(Qt::CustomContextMenu);
  FModel->SetView(FView);
  FModel->SetImages(&TaskStatusImage);
  FModel->SetToolTips(&SizeToolTip);
  // Converted tasks can be dragged onto a category of the explorer.
  FModel->SetDraggable([](TNodeObject *object) {
    auto *task = qobject_cast<TAVTask *>(object);
    return task && task->GetIsConverted();
  });
  // The view's own drop handling takes files only (TTaskListView).
  FView->setDragEnabled(true);

  // The request position is in viewport coordinates and is mapped to global ones for the menu.
  connect(FView, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
    emit TaskMenuRequested(FView->viewport()->mapToGlobal(position));
  });
  connect(FView, &TTaskListView::FileDropped, this, &TFrameList::FileDropped);
  connect(FView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) {
            // A current index without a task, or none at all, emits nullptr.
            emit TaskFocused(qobject_cast<TAVTask *>(FModel->ObjectOf(current)));
          });
  connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFrameList::StateChanged);
  connect(FModel, &TNodeTreeModel::NodeRepainted, this, &TFrameList::StateChanged);
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TFrameList::StateChanged);
  // A new column set makes ApplyColumns size the header and restore the layout saved for it.
  connect(FModel, &TNodeTreeModel::ColumnsChanged, this, &TFrameList::ApplyColumns);
  connect(FView->header(), &QHeaderView::sectionResized, this, &TFrameList::SaveColumns);
  connect(FView->header(), &QHeaderView::sectionMoved, this, &TFrameList::SaveColumns);
}

TAVTask *TFrameList::FocusedTask() const {
  return qobject_cast<TAVTask *>(TNodeObject::FocusedObject(*FModel));
}

QList<TAVTask *> TFrameList::SelectedTasks() const {
  QList<TAVTask *> tasks;
  for (TViewNode node : FModel->SelectedNodes())
    if (auto *task = qobject_cast<TAVTask *>(FModel->ObjectOfNode(node)))
      tasks << task;
  return tasks;
}

bool TFrameList::HasSelection() const {
  return FView->selectionModel()->hasSelection();
}

bool TFrameList::CanOpenConverted() const {
  TAVTask *task = FocusedTask();
  // Opening needs exactly one selected row, and the focused task stands for that row.
  return FView->selectionModel()->selectedRows().size() == 1 && task && task->HasConvertedFile();
}

bool TFrameList::CanOpenSource() const {
  TAVTask *task = FocusedTask();
  return FView->selectionModel()->selectedRows().size() == 1 && task && task->HasSourceFile();
}

bool TFrameList::CanMove() const {
  const QList<TAVTask *> tasks = SelectedTasks();
  // The isEmpty check is needed because all_of is true for an empty list.
  return !tasks.isEmpty() &&
         std::all_of(tasks.begin(), tasks.end(), [](TAVTask *task) { return task->GetIsConverted(); });
}

bool TFrameList::CanStop() const {
  const QList<TAVTask *> tasks = SelectedTasks();
  // Stop is offered when at least one selected task is running or paused.
  return std::any_of(tasks.begin(), tasks.end(), [](TAVTask *task) {
    return task->GetStatus() == stRunning || task->GetStatus() == stPaused;
  });
}

void TFrameList::ShowNode(TNodeObject *node) {
  FModel->BeginBatch();
  try {
    // A node's ShowInList runs inside a batch; on an exception the batch is still closed and the
    // exception rethrown, skipping the signals below.
    node->ShowInList(*FModel);
  } catch (...) {
    // What was filled so far stays.
    FModel->EndBatch();
    throw;
  }
  FModel->EndBatch();
  // After a refill the focus and action state are announced as after a user selection.
  emit TaskFocused(FocusedTask());
  emit StateChanged();
}

void TFrameList::StopSelected() {
  const QList<TAVTask *> tasks = SelectedTasks();
  // Walked from last to first; tasks neither running nor paused are left alone.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    if ((*it)->GetStatus() == stRunning || (*it)->GetStatus() == stPaused)
      (*it)->Stop();
}

void TFrameList::DeleteSelected() {
  bool deleteSource = false;
  bool deleteTarget = true;
  // The dialog starts with the target marked for deletion and the source not; cancelling leaves
  // every task untouched.
  if (!ShowDeleteDialog(this, deleteSource, deleteTarget))
    return;
  // A running or paused task is stopped and deleted in the same step; its
  // run is discarded, so nothing it wrote takes the target name.
  const QList<TAVTask *> tasks = SelectedTasks();
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
    (*it)->Delete(deleteSource, deleteTarget);
}

void TFrameList::keyPressEvent(QKeyEvent *event) {
  // Delete with any selection runs DeleteSelected and shows an EAVError instead of letting it
  // escape; other keys go on to QWidget.
  if (event->key() == Qt::Key_Delete && HasSelection()) {
    try {
      DeleteSelected();
    } catch (const EAVError &e) {
      ShowError(e.Message());
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

QString TFrameList::LayoutKey() const {
  // One remembered state per column layout (converting or converted).
  const QByteArray titles = FModel->ColumnTitles().join(QLatin1Char('|')).toUtf8();
  // The titles are joined with "|", hashed with MD5, and the first 12 hex digits follow
  // "TaskList/", so two lists with the same titles share one stored layout.
  return QStringLiteral("TaskList/") +
         QString::fromLatin1(QCryptographicHash::hash(titles, QCryptographicHash::Md5).toHex().left(12));
}

void TFrameList::SetStateFile(const QString &fileName) {
  FStateFile = fileName;
  QSettings settings(fileName, QSettings::IniFormat);
  // Only TaskList/ keys are read into FStates; they stay in memory until SaveState.
  for (const QString &key : settings.allKeys())
    if (key.startsWith(QStringLiteral("TaskList/")))
      FStates.insert(key, settings.value(key).toByteArray());
}

void TFrameList::SaveState() const {
  // Without a state file nothing is written, and layouts live only for this run.
  if (FStateFile.isEmpty())
    return;
  QSettings settings(FStateFile, QSettings::IniFormat);
  for (auto it = FStates.begin(); it != FStates.end(); ++it)
    settings.setValue(it.key(), it.value());
}

void TFrameList::ApplyColumns() {
  // Each resize below emits sectionResized, and FRestoring keeps SaveColumns from storing these
  // passing states.
  FRestoring = true;
  QHeaderView *header = FView->header();
  // At least as wide as the title, in whatever font and scale.
  const QFontMetrics metrics(header->font());
  for (int column = 0; column < FModel->columnCount(); ++column)
    header->resizeSection(column,
                          std::max(FModel->ColumnWidth(column),
                                   metrics.horizontalAdvance(FModel->ColumnTitles().value(column)) + 16));
  const QByteArray state = FStates.value(LayoutKey());
  if (!state.isEmpty())
    header->restoreState(state);
  FRestoring = false;
}

void TFrameList::SaveColumns() {
  // Nothing is stored while the model has no columns.
  if (FRestoring || FModel->ColumnTitles().isEmpty())
    return;
  // Kept in memory only; SaveState writes it to the file.
  FStates.insert(LayoutKey(), FView->header()->saveState());
}
