// The category picker: a read-only edit with a drop-down button whose
// drop-down holds the category tree (an explorer frame without "Converting"
// and without context menu). The edit shows the category name and carries
// its key and folder.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QToolButton;
class TFrameExplorer;
class TTaskContext;

class TVirtualTreeEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int CategoryId READ CategoryId)
  Q_PROPERTY(QString CategoryPath READ CategoryPath)
public:
  explicit TVirtualTreeEdit(QWidget *parent = nullptr);
  ~TVirtualTreeEdit() override;

  // The context whose store holds the categories; without one the drop-down
  // stays shut. It must outlive the edit.
  void SetContext(TTaskContext *context);

  int CategoryId() const { return FCategoryId; }
  QString CategoryPath() const { return FCategoryPath; }
  QString Text() const;
  // Sets the shown category without a change notification.
  void SetCategory(int id, const QString &name, const QString &path);

  // Opens the drop-down on the edit's category (the default one, key 1,
  // while it has none). Opening alone already notifies a change once.
  void DropDown();
  // Takes the tree's focused category when the drop-down is shown, closes
  // it and notifies the change.
  void Accept();
  // Closes the drop-down without change.
  void CloseUp();
  bool IsDroppedDown() const;

  QLineEdit *Edit() const { return FEdit; }
  QToolButton *DropButton() const { return FDropButton; }
  // The drop-down's tree; nullptr until the first opening.
  TFrameExplorer *Explorer() const { return FExplorer; }

signals:
  void Changed();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildPopup();

  TTaskContext *FContext = nullptr;
  QLineEdit *FEdit;
  QToolButton *FDropButton;
  QPointer<QFrame> FPopup; // the drop-down window, a top-level popup
  TFrameExplorer *FExplorer = nullptr;
  int FCategoryId = 0;
  QString FCategoryPath;
};
