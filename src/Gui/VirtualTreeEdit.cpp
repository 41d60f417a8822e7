/*
 * A read-only line edit with a drop-down button for choosing a category from a TFrameExplorer tree
 * shown in a popup window. The popup is built on the first drop-down and reused after that; it
 * needs a task context, and the button is enabled only once one is set. Selecting a node, Return
 * or Enter accepts the selected category, Escape only closes the popup, and F4 or Down in the edit
 * opens it. Each Accept emits Changed, even when the popup was already hidden.
 */
#include "VirtualTreeEdit.h"

#include "AVNodes.h"
#include "FrameExplorer.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTreeView>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Height of the drop-down in pixels; its width is the edit's.
constexpr int PopupHeight = 120;
} // namespace

TVirtualTreeEdit::TVirtualTreeEdit(QWidget *parent) : QWidget(parent) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FEdit = new QLineEdit(this);
  FEdit->setReadOnly(true);
  FDropButton = new QToolButton(this);
  FDropButton->setArrowType(Qt::DownArrow);
  FDropButton->setEnabled(false);
  FDropButton->setAccessibleName(QStringLiteral("Choose the category"));
  layout->addWidget(FEdit, 1);
  layout->addWidget(FDropButton);
  // Focusing the widget focuses the edit, where the filter catches F4 and Down.
  setFocusProxy(FEdit);
  connect(FDropButton, &QToolButton::clicked, this, &TVirtualTreeEdit::DropDown);
  FEdit->installEventFilter(this);
}

TVirtualTreeEdit::~TVirtualTreeEdit() {
  // The drop-down is a window of its own, not a child.
  delete FPopup;
}

void TVirtualTreeEdit::SetContext(TTaskContext *context) {
  FContext = context;
  FDropButton->setEnabled(context != nullptr);
}

QString TVirtualTreeEdit::Text() const {
  return FEdit->text();
}

void TVirtualTreeEdit::SetCategory(int id, const QString &name, const QString &path) {
  FCategoryId = id;
  FCategoryPath = path;
  FEdit->setText(name);
}

void TVirtualTreeEdit::BuildPopup() {
  // The popup has no parent, which is why the destructor deletes it; Qt::Popup makes it close on a
  // click outside.
  FPopup = new QFrame(nullptr, Qt::Popup);
  FPopup->setFrameShape(QFrame::Box);
  FPopup->setBackgroundRole(QPalette::Button);
  FPopup->setAutoFillBackground(true);
  auto *layout = new QVBoxLayout(FPopup);
  layout->setContentsMargins(1, 1, 1, 1);
  FExplorer = new TFrameExplorer(*FContext, TFrameExplorer::mdNoConverting | TFrameExplorer::mdNoPopup, FPopup);
  layout->addWidget(FExplorer);
  FExplorer->Tree()->installEventFilter(this);
  connect(FExplorer, &TFrameExplorer::NodeSelected, this, [this] { Accept(); });
}

void TVirtualTreeEdit::DropDown() {
  if (!FContext || IsDroppedDown())
    return;
  if (!FPopup)
    BuildPopup();
  FExplorer->LoadTree();
  // While the drop-down is hidden this selection is accepted without taking
  // a value: only the change is notified, on every opening.
  FExplorer->Tree()->selectionModel()->clearCurrentIndex();
  // With no category set (id 0), the category with id 1 is selected.
  FExplorer->SelectCategory(FCategoryId ? FCategoryId : 1);
  // The popup is as wide as the edit and button together and opens just below the widget.
  FPopup->resize(FEdit->width() + FDropButton->width(), PopupHeight);
  FPopup->move(mapToGlobal(QPoint(0, height())));
  FPopup->show();
  FExplorer->Tree()->setFocus();
}

bool TVirtualTreeEdit::IsDroppedDown() const {
  return FPopup && FPopup->isVisible();
}

void TVirtualTreeEdit::Accept() {
  // Visibility is read before CloseUp hides the popup; a selection made while it is hidden sets no
  // value, but Changed is still emitted.
  const bool shown = IsDroppedDown();
  CloseUp();
  if (shown) {
    if (TConvertedNode *category = FExplorer->SelectedCategory())
      SetCategory(category->ID(), category->Name(), category->Path());
  }
  emit Changed();
}

void TVirtualTreeEdit::CloseUp() {
  if (FPopup)
    FPopup->hide();
}

bool TVirtualTreeEdit::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress)
    return QWidget::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent *>(event)->key();
  // Keys other than Return, Enter and Escape pass through, so arrow keys still move through the
  // tree.
  if (FExplorer && watched == FExplorer->Tree()) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Accept();
      return true;
    }
    if (key == Qt::Key_Escape) {
      CloseUp();
      return true;
    }
  } else if (watched == FEdit && (key == Qt::Key_F4 || key == Qt::Key_Down) && FContext) {
    DropDown();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
