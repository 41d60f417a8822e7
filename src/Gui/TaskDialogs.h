// The main program's small dialogs: deleting tasks, a category's name and
// folder, the options, and the about box.
#pragma once

#include "ProgramInfo.h"
#include "RuleDialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class TFrameExplorer;
class TTaskContext;
namespace Velarix {
class TAVConfiguration;
}

// A folder field with a browse button.
class TFolderEdit : public QWidget {
  Q_OBJECT
public:
  explicit TFolderEdit(QWidget *parent = nullptr);
  QString Folder() const;
  void SetFolder(const QString &folder);
  QLineEdit *Edit() const { return FEdit; }
  // The folder the browse dialog opens in while the field is empty.
  void SetInitialFolder(const QString &folder) { FInitial = folder; }

signals:
  void FolderChanged();

private:
  QLineEdit *FEdit;
  QToolButton *FBrowse;
  QString FInitial;
};

// "Confirm to delete": which files go with the tasks.
class TFormDelete : public QDialog {
  Q_OBJECT
public:
  explicit TFormDelete(QWidget *parent = nullptr);
  QCheckBox *DeleteSource() const { return FSource; }
  QCheckBox *DeleteTarget() const { return FTarget; }

private:
  QCheckBox *FSource;
  QCheckBox *FTarget;
};

// True on "Yes", with the two boxes' states.
bool ShowDeleteDialog(QWidget *parent, bool &deleteSource, bool &deleteTarget);

// "New Category" / "Category Properties": OK only while the name and the
// folder, trimmed, are not empty.
class TFormCategory : public TRuleDialog {
  Q_OBJECT
public:
  TFormCategory(const QString &caption, QWidget *parent = nullptr);
  QLineEdit *NameEdit() const { return FName; }
  TFolderEdit *PathEdit() const { return FPath; }
  QString Name() const;
  QString Path() const;

protected:
  bool OkRule() const override;

private:
  QLineEdit *FName;
  TFolderEdit *FPath;
};

// Empty with "New Category" when isNew, prefilled with "Category
// Properties" otherwise; true on confirmation with name and path trimmed.
bool ShowCategoryDialog(QWidget *parent, QString &name, QString &path, bool isNew);

// "Move to Category": the category tree (without "Converting"); OK while a
// category is chosen.
class TFormChooseCategory : public QDialog {
  Q_OBJECT
public:
  TFormChooseCategory(TTaskContext &context, QWidget *parent = nullptr);
  TFrameExplorer *Explorer() const { return FExplorer; }
  // The chosen category's key, 0 without one.
  int CategoryId() const;

private:
  TFrameExplorer *FExplorer;
};

// True when a category was chosen, with its key.
bool ShowCategoryPicker(QWidget *parent, TTaskContext &context, int &categoryId);

// "Options": output folder; thread priority and thread count.
class TFormOptions : public QDialog {
  Q_OBJECT
public:
  TFormOptions(Velarix::TAVConfiguration &configuration, QWidget *parent = nullptr);
  // Puts the dialog's values into the configuration and saves it.
  void Store();

  QTreeWidget *Pages() const { return FTree; }
  QStackedWidget *Stack() const { return FStack; }
  TFolderEdit *OutputFolder() const { return FOutputFolder; }
  QSlider *Priority() const { return FPriority; }
  QComboBox *ThreadCount() const { return FThreadCount; }

private:
  Velarix::TAVConfiguration &FConfiguration;
  QTreeWidget *FTree;
  QStackedWidget *FStack;
  TFolderEdit *FOutputFolder;
  QSlider *FPriority;
  QComboBox *FThreadCount;
};

// True when confirmed (the configuration is then saved; a failing save is
// shown and counts as not confirmed).
bool ShowOptionsDialog(Velarix::TAVConfiguration &configuration, QWidget *parent = nullptr);

// "About...": the version and the home page.
class TFormAbout : public QDialog {
  Q_OBJECT
public:
  explicit TFormAbout(QWidget *parent = nullptr);
};
