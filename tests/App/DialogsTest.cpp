/*
 * Exercises the completion alert, the options dialog and the about box. The alert and options
 * tests share a TDialogRig, which installs a recording shell, so each program start, folder reveal
 * or priority change lands as a text line in Shell.Calls and never reaches the desktop. Message
 * boxes are answered by the rig's Messages, which keeps their texts. To tell what was saved from
 * what was only shown, the tests compare widget geometry, the shell's call log, the collected
 * errors and a second configuration loaded from storage.
 */
#include "AppTestSupport.h"

#include "AVNodes.h"
#include "DesktopAlert.h"
#include "ShellCommands.h"
#include "TaskDialogs.h"
#include "avlib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The configuration and the recording shell the dialogs and alerts use.
struct TDialogRig {
  // Sends shell commands to this rig's recorder while the rig lives. The body runs after all three
  // members below are built, so Config already holds the recorder by the time the hook is set.
  TDialogRig() { SetSystemShell(&Shell); }
  // Deletes the alerts a test left open before clearing the shell hook, so the hook is not cleared
  // while an alert is still open.
  ~TDialogRig() {
    for (TAVDesktopAlert *alert : TAVDesktopAlert::OpenAlerts())
      delete alert;
    SetSystemShell(nullptr);
  }
  // Records each shell command as one text line, such as "ShowInFileManager <path>", in Calls.
  // Setting Result to false makes the commands report failure.
  TRecordingSystemShell Shell;
  // Answers message boxes without showing them. Answer chooses the reply to a question, and
  // Errors() and Questions return what was asked or reported, in order.
  TAnsweringMessages Messages;
  // The configuration under test. Like each copy reloaded below to check what was stored, it is
  // built with the recording shell.
  Velarix::TAVConfiguration Config{&Shell};
};

// Builds and shows one "Task Completed" alert for target. The caller does not delete it: the
// alert's own Close or the rig's destructor disposes of it. sig is handed on to the player when
// Play is pressed.
TAVDesktopAlert *ShowAlert(TDialogRig &rig, const QString &target, const QString &sig) {
  auto *alert = new TAVDesktopAlert(rig.Config, QStringLiteral("Task Completed"),
                                    QStringLiteral("%1 was generated.").arg(target), target, sig);
  alert->Execute();
  return alert;
}

} // namespace

TEST(CompletionAlert, ControlsPlayShowAndTurnAlertsOff) {
  TDialogRig rig;
  const QString target = ExistingFile(QStringLiteral("result.mkv"));
  const QString sig = ExistingFile(QStringLiteral("result.sig"));
  TAVDesktopAlert *alert = ShowAlert(rig, target, sig);
  // The layout is fixed. Three 60-by-23 buttons sit on one row at y 81, 90 px apart at x 15, 105
  // and 195. The last ends at 255, which leaves 15 px on each side of the 270 px width.
  EXPECT_EQ(alert->size(), QSize(270, 150));
  EXPECT_EQ(alert->PlayButton()->geometry(), QRect(15, 81, 60, 23));
  EXPECT_EQ(alert->FolderButton()->geometry(), QRect(105, 81, 60, 23));
  EXPECT_EQ(alert->CloseButton()->geometry(), QRect(195, 81, 60, 23));
  EXPECT_EQ(alert->NeverShowBox()->geometry().topLeft(), QPoint(15, 117));
  // Only a lower bound is checked for the box's width.
  EXPECT_GE(alert->NeverShowBox()->width(), 120);

  // Play starts the player with the target and then the signature as arguments, and Folder reveals
  // the target. Both calls are logged in click order.
  alert->PlayButton()->click();
  alert->FolderButton()->click();
  EXPECT_EQ(rig.Shell.Calls,
            (QStringList{QStringLiteral("StartProgram %1 %2 %3").arg(PlayerProgram(), target, sig),
                         QStringLiteral("ShowInFileManager ") + target}));

  // Never show again: saved at once; unticked again: alerts come back.
  for (bool never : {true, false}) {
    // Each toggle has to reach both the live configuration and the stored settings. The loop ends
    // unticked, so alerts end up enabled.
    alert->NeverShowBox()->setChecked(never);
    EXPECT_EQ(rig.Config.GetShowAlert(), !never);
    Velarix::TAVConfiguration stored{&rig.Shell};
    stored.Load();
    EXPECT_EQ(stored.GetShowAlert(), !never);
  }

  // A result that has gone is reported, not played.
  rig.Shell.Calls.clear();
  // Once the target is gone, both buttons refuse. Nothing goes to the shell, and each click adds
  // one "does not exist" error, two in all. The signature file still exists, so only the target's
  // absence causes this.
  QFile::remove(target);
  TAVDesktopAlert *second = ShowAlert(rig, target, sig);
  second->PlayButton()->click();
  second->FolderButton()->click();
  EXPECT_TRUE(rig.Shell.Calls.isEmpty());
  EXPECT_EQ(rig.Messages.Errors(), QStringList(2, QStringLiteral("%1 does not exist.").arg(target)));
}

TEST(CompletionAlert, AlertsStackAtTheBottomRightAndCloseThemselves) {
  TDialogRig rig;
  const QString target = ExistingFile(QStringLiteral("stack.mkv"));
  QList<TAVDesktopAlert *> alerts;
  // All three alerts stay open, so each one needs its own place on screen.
  for (int i = 0; i < 3; ++i)
    alerts << ShowAlert(rig, target, QString());
  const QRect area = alerts[0]->screen()->availableGeometry();
  EXPECT_LE(alerts[0]->geometry().right(), area.right());
  EXPECT_LE(alerts[0]->geometry().bottom(), area.bottom());
  // A left edge past the centre of the available area puts the first alert on the right half. The
  // two checks above keep it inside the bottom and right edges.
  EXPECT_GT(alerts[0]->geometry().left(), area.center().x());
  // Covers all three pairs (0-1, 0-2, 1-2), so no alert covers another.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      EXPECT_FALSE(alerts[i]->geometry().intersects(alerts[j]->geometry())) << i << " and " << j;

  // A closed alert's place is taken by the next one.
  alerts[0]->CloseButton()->click();
  // Closing defers the alert's deletion. Flushing the posted DeferredDelete events lets it leave
  // OpenAlerts() before the count is taken.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TAVDesktopAlert::OpenAlerts().size(), 2);
  TAVDesktopAlert *next = ShowAlert(rig, target, QString());
  // Slot 0 is free again once the first alert has gone, so the new alert takes it instead of
  // opening a fourth place above the others.
  EXPECT_EQ(next->Slot(), 0);
}

TEST(OptionsDialog, LoadsTheConfigurationAndSavesOnlyOnOk) {
  TDialogRig rig;
  // Values other than the defaults, so the dialog's loaded state can be told apart from a freshly
  // built one.
  rig.Config.GetPerformanceOptions()->SetThreadCount(4);
  rig.Config.GetPerformanceOptions()->SetThreadPrority(1);
  rig.Config.SetOutputFolder(QStringLiteral("/srv/videos"));
  {
    // Built directly, without being shown, so what it loaded can be inspected. It is destroyed at
    // the closing brace, before the modal runs below.
    TFormOptions dialog(rig.Config);
    EXPECT_EQ(dialog.Pages()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.Pages()->currentItem()->text(0), QStringLiteral("General"));
    // 33 entries: "Automatic" at index 0, then 32 counts. Index n therefore stands for n threads:
    // the stored 4 selects index 4, and choosing index 0 stores 0.
    EXPECT_EQ(dialog.ThreadCount()->count(), 33);
    EXPECT_EQ(dialog.ThreadCount()->itemText(0), QStringLiteral("Automatic(use all CPU(s))"));
    EXPECT_EQ(dialog.ThreadCount()->currentIndex(), 4);
    EXPECT_EQ(dialog.Priority()->value(), 1);
    EXPECT_EQ(dialog.OutputFolder()->Folder(), QStringLiteral("/srv/videos"));
    // Choosing the second item in the page tree switches the stacked widget to its page 1.
    dialog.Pages()->setCurrentItem(dialog.Pages()->topLevelItem(1));
    EXPECT_EQ(dialog.Stack()->currentIndex(), 1);
  }

  // The handler acts on the dialog that ShowOptionsDialog opens next. The cancelled edit must
  // leave the thread count at 4 and make no shell call.
  WhenModal([](QWidget *dialog) {
    auto *form = qobject_cast<TFormOptions *>(dialog);
    form->ThreadCount()->setCurrentIndex(0);
    form->reject();
  });
  // A cancel returns false.
  EXPECT_FALSE(ShowOptionsDialog(rig.Config));
  EXPECT_EQ(rig.Config.GetPerformanceOptions()->GetThreadCount(), 4);
  EXPECT_TRUE(rig.Shell.Calls.isEmpty());

  // Every field is changed before OK: threads to automatic, priority to 0 and a new output folder.
  WhenModal([](QWidget *dialog) {
    auto *form = qobject_cast<TFormOptions *>(dialog);
    form->ThreadCount()->setCurrentIndex(0);
    form->Priority()->setValue(0);
    form->OutputFolder()->SetFolder(QStringLiteral("/srv/out"));
    form->accept();
  });
  EXPECT_TRUE(ShowOptionsDialog(rig.Config));
  // Saved, with the idle priority applied at once.
  EXPECT_EQ(rig.Shell.Calls, QStringList{QStringLiteral("SetProcessPriority 0")});
  // A configuration loaded fresh from storage shows that all three values were written, not just
  // held in memory.
  Velarix::TAVConfiguration stored{&rig.Shell};
  stored.Load();
  EXPECT_EQ(stored.GetPerformanceOptions()->GetThreadCount(), 0);
  EXPECT_EQ(stored.GetPerformanceOptions()->GetThreadPrority(), 0);
  EXPECT_EQ(stored.GetOutputFolder(), QStringLiteral("/srv/out"));
}

TEST(AboutBox, ShowsTheBuildsVersion) {
  TFormAbout about;
  // Looked up by object name, so the label keeps the name "lblVersion".
  auto *version = about.findChild<QLabel *>(QStringLiteral("lblVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text().trimmed(), QStringLiteral("Velarix ") + ProgramVersion());
  // Guards against an empty version string from ProgramVersion().
  EXPECT_FALSE(ProgramVersion().isEmpty());
}

TEST(AboutBox, NamesTheLibrariesUsedWithTheirLicencesAndTheProgramsOwn) {
  // Loaded first, so that AVLibraryVersions() and AVLibraryLicence() report this run's libraries
  // when the about box reads them.
  LoadAVLibraries();
  TFormAbout about;
  auto *licences = about.findChild<QLabel *>(QStringLiteral("lblLicences"));
  ASSERT_NE(licences, nullptr);
  const QString text = licences->text();
  // The versions of the libraries this run loaded.
  for (const QString &part : QStringList{
           QStringLiteral("Velarix"), QStringLiteral("GNU General Public License 3 or later"),
           QStringLiteral("FFmpeg"), AVLibraryVersions().first(),
           QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
           QStringLiteral("GNU Lesser General Public License"), AVLibraryLicence(), QStringLiteral("SQLite")})
    EXPECT_TRUE(text.contains(part)) << part.toStdString();
  // Without this check, an empty licence string would pass the loop above, because any text
  // contains the empty string.
  EXPECT_FALSE(AVLibraryLicence().isEmpty()) << "the loaded FFmpeg's own licence words";
  // The box must be at least as tall as its size hint, so the long licence text is not clipped.
  EXPECT_GE(about.height(), about.sizeHint().height());
}
