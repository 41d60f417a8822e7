// The player's dialogs: "Open Watermarked Video", the options and the about
// box.
#pragma once

#include "ProgramInfo.h"
#include "RuleDialog.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QSpinBox;
class QTreeWidget;
class TFileNameEdit;

namespace VelarixPlayer {
class TAVConfiguration;
}

// The signature field's filter.
extern const QString SigFileFilter;

// A video and the signature file it was watermarked with; Ok only while both
// name existing files. The signature may also be a folder of signature files,
// all looked for at once to learn whose copy the video is: typed as the
// folder's path, or a file of it chosen with "Every signature in its folder".
class TFormOpenMarked : public TRuleDialog {
  Q_OBJECT
public:
  explicit TFormOpenMarked(QWidget *parent = nullptr);

  QString VideoFile() const;
  // The signature file, or the folder of signatures to look for.
  QString SigFile() const;
  void SetVideoFile(const QString &fileName);
  void SetSigFile(const QString &fileName);
  TFileNameEdit *VideoEdit() const { return FVideo; }
  TFileNameEdit *SigEdit() const { return FSig; }
  QCheckBox *WholeFolderBox() const { return FWholeFolder; }

protected:
  bool OkRule() const override;

private:
  TFileNameEdit *FVideo;
  TFileNameEdit *FSig;
  QCheckBox *FWholeFolder;
};

namespace VelarixPlayer {

// The options: a settings tree with its one page, "Watermark", holding the
// detection threshold.
class TFormOptions : public QDialog {
  Q_OBJECT
public:
  explicit TFormOptions(QWidget *parent = nullptr);

  int DisplayCorrelation() const;
  void SetDisplayCorrelation(int value);
  QSpinBox *CorrelationEdit() const { return FCorrelation; }
  QTreeWidget *Tree() const { return FTree; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  QTreeWidget *FTree;
  QSpinBox *FCorrelation;
};

// Runs the options dialog on the configuration. Ok stores the threshold and
// saves the configuration (a failed save is reported) and gives true;
// Cancel or closing changes nothing and gives false.
bool ShowPlayerOptions(TAVConfiguration &configuration, QWidget *parent = nullptr);

// The about box: the program's name and version, and the home page as a link.
// (The main program has its own, in the Gui library.)
class TFormAbout : public QDialog {
  Q_OBJECT
public:
  explicit TFormAbout(QWidget *parent = nullptr);
  QLabel *Link() const { return FLink; }

protected:
  void showEvent(QShowEvent *event) override;

private:
  QLabel *FLink;
};

} // namespace VelarixPlayer
