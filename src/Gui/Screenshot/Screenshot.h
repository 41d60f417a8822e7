// What the screenshot programs share: the media the windows show, made on
// first use in a temporary folder with the ffmpeg program and the project's
// own converter, and the runner that renders a table of windows into PNG
// files:
//
//   PROGRAM [--out DIR] [--suffix TEXT] [NAME...]   (all without NAME)
//   PROGRAM --list
#pragma once

#include "AVProfile.h"
#include "Configuration.h"
#include "FontLookup.h"
#include "SystemShell.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QTextStream>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class TdmGlobal;
class TPersistentManager;
class TTaskContext;

// The media the windows show, made on first use.
class TFixtures {
public:
  TFixtures();
  ~TFixtures();
  QString Clip() {
    return Made(FClip, [this] { return MakeClip(); });
  }
  QString Logo() {
    return Made(FLogo, [this] { return MakeLogo(); });
  }
  QString Signature() {
    return Made(FSignature, [this] { return MakeSignature(); });
  }
  QString MarkedClip() {
    return Made(FMarked, [this] { return MakeMarkedClip(); });
  }
  // 2 s of 1280x720 test picture.
  QString HdClip() {
    return Made(FHdClip, [this] { return MakeHdClip(); });
  }
  QString Subtitles() {
    return Made(FSubtitles, [this] { return MakeSubtitles(); });
  }
  // The built-in profiles, living as long as the fixtures.
  TAVProfileList &Profiles();
  // A minute of footage that takes a while to convert.
  QString LongClip() {
    return Made(FLongClip, [this] { return MakeLongClip(); });
  }
  // A task store and configuration of their own, for the category picker.
  TTaskContext &Tasks();
  // The main program's configuration (never saved here) and a fresh store.
  Velarix::TAVConfiguration &Config();
  TdmGlobal &NewData(const QString &name);
  QString Font() { return MatchFontFamily(QStringLiteral("DejaVu Sans")); }
  QString Path(const QString &name) const { return FDir.filePath(name); }

private:
  QString Made(QString &path, const std::function<QString()> &make) {
    if (path.isEmpty())
      path = make();
    return path;
  }

  QString MakeClip();
  QString MakeLogo();
  QString MakeSignature();
  QString MakeMarkedClip();
  QString MakeSubtitles();
  QString MakeLongClip();
  QString MakeHdClip();

  // A fixed name, so that the paths the windows show are the same each run.
  struct TFolder {
    TFolder() {
      Dir.removeRecursively();
      Dir.mkpath(QStringLiteral("."));
    }
    ~TFolder() { Dir.removeRecursively(); }
    QString filePath(const QString &name) const { return Dir.filePath(name); }
    QDir Dir{QDir::tempPath() + QStringLiteral("/velarix-screenshots")};
  } FDir;
  QString FClip, FLogo, FSignature, FMarked, FSubtitles, FLongClip, FHdClip;
  TAVProfileList FProfiles;
  TRecordingSystemShell FShell;
  Velarix::TAVConfiguration FConfig{&FShell};
  std::vector<std::unique_ptr<TdmGlobal>> FData;
  std::unique_ptr<TPersistentManager> FStore;
  std::unique_ptr<TTaskContext> FTasks; // after the store: destroyed before it
};

// One window: its file name and how to make it, filled as in use.
struct TScreen {
  QString Name;
  std::function<std::unique_ptr<QWidget>(TFixtures &)> Make;
};

// The body of a screenshot program's main: makes the application, renders
// the screens the command line names (all without names) and returns the
// exit code.
int RunScreenshots(int argc, char *argv[], const QList<TScreen> &screens);

// Where the screenshot programs report problems.
QTextStream &ScreenshotErrors();
