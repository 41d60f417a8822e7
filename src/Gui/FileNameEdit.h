// File name fields of the dialogs: a text field with a browse button, and
// the font field, which also offers the installed fonts in a drop-down list.
#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class QToolButton;

class TFileNameEdit : public QWidget {
  Q_OBJECT
public:
  // filter: the browse dialog's filter ("PNG files (*.png)|*.png").
  explicit TFileNameEdit(const QString &filter, QWidget *parent = nullptr);

  QString FileName() const;
  void SetFileName(const QString &fileName);
  QLineEdit *Edit() const { return FEdit; }
  QToolButton *BrowseButton() const { return FBrowse; }
  // Asks for a file with the browse dialog; a chosen file replaces the name.
  void Browse();

signals:
  void FileNameChanged(const QString &fileName);

protected:
  // For fields with a drop-down list: the line edit is the combo box's.
  TFileNameEdit(const QString &filter, QComboBox *combo, QWidget *parent);

private:
  void Build(QWidget *field);

  QString FFilter;
  QLineEdit *FEdit;
  QToolButton *FBrowse;
};

struct TInstalledFont {
  QString Family;
  QString Style;
  QString File;
};
// The TrueType and OpenType font files fontconfig knows, sorted by family
// and style (read once per process).
const QList<TInstalledFont> &InstalledFonts();

class TFontFileEdit : public TFileNameEdit {
  Q_OBJECT
public:
  explicit TFontFileEdit(QWidget *parent = nullptr);
  QComboBox *Fonts() const { return FFonts; }

private:
  QComboBox *FFonts;
};
