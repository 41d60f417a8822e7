// The player window on the offscreen platform: command line, detection chain
// and its live rebuilds, save points, action enabling, keys and gestures,
// bad input.
#include "GuiTestSupport.h"

#include "CGenSig.h"
#include "FileNameEdit.h"
#include "FormPlayer.h"
#include "MediaFileFilters.h"
#include "NativeName.h"
#include "PlayerConfiguration.h"
#include "PlayerDialogs.h"
#include "SigSet.h"
#include "SystemShell.h"
#include "WatermarkFilters.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

using VelarixPlayer::TAVConfiguration;

namespace {

// 12 s, 320x180, 25 fps with a key frame each second, and a sine.
QString AvClip() {
  // The static local makes the lambda run once per process, on the first call, so every test
  // shares one generated clip instead of encoding it again.
  static const QString path = [] {
    const QString file = QDir(TestDir(QStringLiteral("clips"))).filePath(QStringLiteral("av.mkv"));
    MakeClip(file, {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=12", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "mpeg4", "-g", "25", "-q:v",
                    "4", "-c:a", "flac"});
    return file;
  }();
  return path;
}

QString AudioOnlyClip() {
  // Built once on first use, like the picture clip; it has no video stream, so the player has no
  // pictures to show for it.
  static const QString path = [] {
    const QString file = QDir(TestDir(QStringLiteral("sound"))).filePath(QStringLiteral("sound.mka"));
    MakeClip(file, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-c:a", "flac"});
    return file;
  }();
  return path;
}

QString Signature() {
  // Generated once; an EXPECT failure inside the initializer is reported only by the test that
  // first asks for the path, and later callers get the path unchecked.
  static const QString path = [] {
    const QString file = QDir(TestDir(QStringLiteral("signatures"))).filePath(QStringLiteral("mark.sig"));
    EXPECT_TRUE(GenerateSigFile(QStringLiteral("Brisvale 2026"), file, 0.15f, 0.5f));
    return file;
  }();
  return path;
}

// A set of three signatures (none of them in the clips).
QString SignatureFolder() {
  static const QString path = [] {
    const QString folder = QDir(TestDir(QStringLiteral("signature-set"))).filePath(QStringLiteral("set"));
    // An empty returned string is taken as success; anything else is printed by the failed
    // expectation.
    EXPECT_EQ(GenerateSigSet(folder, QStringLiteral("Reviewer {n}"), 3, 0.15f, 0.5f), QString());
    return folder;
  }();
  return path;
}

QString StoredConfiguration() {
  // Reads the file on disk each time, so checks see what the window has already written out, not
  // what the configuration object holds in memory.
  return QString::fromUtf8(ReadFileBytes(TAVConfiguration::ConfigFile()));
}

// How the status bar writes a time.
QString TimeTextOf(int milliseconds) {
  // Takes the second space-separated field of the position text. Under the C locale,
  // PositionText(5000, 0) gives "Position: 00:00:05 Duration: 00:00:00", and section 1 of that is
  // "00:00:05".
  return PositionText(milliseconds, 0).section(QLatin1Char(' '), 1, 1);
}

QAction *Action(QWidget &window, const char *name) {
  // Actions are found by object name. A missing one marks the test failed with its name, and
  // nullptr is returned to the caller.
  QAction *action = window.findChild<QAction *>(QString::fromLatin1(name));
  EXPECT_NE(action, nullptr) << name;
  return action;
}

// A player window with its own configuration (loaded from a fresh file) and
// sound to the null device.
struct TPlayer {
  explicit TPlayer(const QStringList &arguments = {}) {
    // Deleting the folder before Load makes each player start from defaults, so values stored by
    // an earlier test cannot leak in.
    QDir(TAVConfiguration::ConfigFolder()).removeRecursively();
    Configuration.Load();
    Make(arguments);
  }
  void Make(const QStringList &arguments) {
    // Sound goes to the null device, so playback does not depend on the machine having audio
    // output.
    TFilterGraphOptions options;
    options.ForceNullAudio = true;
    // Built from the current Configuration. Make can be called again after Window.reset() to act
    // as the next start of the program.
    Window = std::make_unique<TFormPlayer>(Configuration, ParsePlayerCommandLine(arguments), options);
    // Shown so that checks of visibility, key focus and grabbed images work on the offscreen
    // platform.
    Window->show();
  }
  // Playing, with pictures arriving (or, without video, the clock running).
  bool Playing() {
    return WaitUntil([&] {
      // The no-video clause lets a sound-only file count as playing. A position above 0 proves the
      // clock has actually moved.
      return Window->Graph().GetState() == TFilterState::Running &&
             (Window->VideoWindow()->HasPicture() || !Window->Player().GetHasVideo()) &&
             Window->PositionMs() > 0;
    });
  }
  quint64 PictureSerial() const {
    quint64 serial = 0;
    // If the store never calls back, the serial stays 0.
    Window->VideoWindow()->Store().Read([&](const TVideoPicture &picture) { serial = picture.Serial; });
    return serial;
  }
  // New pictures keep coming and the position moves on from where it was.
  bool GoesOnFrom(int positionMs) {
    // The serial is taken before waiting. More than five new pictures are required, so one picture
    // already on its way does not count as playback going on; at 25 fps that is at least 240 ms of
    // play.
    const quint64 serial = PictureSerial();
    return WaitUntil([&] {
      return Window->Graph().GetState() == TFilterState::Running && PictureSerial() > serial + 5 &&
             Window->PositionMs() > positionMs;
    });
  }
  QString SourceChain() const {
    return Window->Player().Source() ? Window->Player().Source()->GetVideoFilters()
                                     : QStringLiteral("<none>");
  }
  // The fakes are declared first, so they are destroyed last, after the window that may still use
  // them while it closes.
  TAnsweringMessages Messages;
  TFakeStandardDialogs Dialogs;
  TAVConfiguration Configuration;
  std::unique_ptr<TFormPlayer> Window;
};

} // namespace

TEST(PlayerCommandLine, TakesAnExistingVideoAndASecondArgumentOnlyWhenThereAreExactlyTwo) {
  const QString video = ExistingFile(QStringLiteral("clip.mp4"));
  const QString missing = QDir(TestDir(QStringLiteral("gone"))).filePath(QStringLiteral("clip.mp4"));
  // A name that is not UTF-8, as the program's arguments give it.
  const QString latin = TestDir(QStringLiteral("latin")) + QLatin1Char('/') + NameFromNative("v\xe9.mp4");
  QFile file;
  // The file must really exist, because the parser takes a first argument only when it names an
  // existing file.
  ASSERT_TRUE(OpenNative(file, latin, QIODevice::WriteOnly));
  file.close();
  const struct {
    QStringList Arguments;
    QString Video, Signature;
  } cases[] = {
      {{}, {}, {}},
      {{video}, video, {}},
      {{missing}, {}, {}},
      {{video, "a.sig"}, video, "a.sig"}, // a signature is checked only when the chain is built
      {{missing, "a.sig"}, {}, "a.sig"},
      {{video, "a.sig", "b"}, video, {}},
      {{latin}, latin, {}},
  };
  // In the case table, exactly two arguments keep the second as the signature even when the video
  // is missing. Three arguments keep the video and drop the signature.
  for (const auto &c : cases) {
    const TPlayerCommandLine line = ParsePlayerCommandLine(c.Arguments);
    EXPECT_EQ(line.CommandLineVideo, c.Video) << c.Arguments.join(' ').toStdString();
    EXPECT_EQ(line.SignatureFile, c.Signature) << c.Arguments.join(' ').toStdString();
  }
  // Removed through the native-name helper, matching how it was created.
  RemoveName(latin);
}

TEST(FormPlayer, PlaysTheCommandLineVideoWithTheDetectionChainOnlyWhenGivenASignature) {
  const QString sig = Signature();
  const struct {
    QStringList Arguments;
    QString Chain;
  } cases[] = {
      {{AvClip()}, {}},
      {{AvClip(), sig}, BuildWatermarkFilters(sig, true, 70)},
      {{AvClip(), SignatureFolder()}, BuildWatermarkFilters(SignatureFolder(), true, 70)},
      {{AvClip(), sig, QStringLiteral("extra")}, {}},
  };
  for (const auto &c : cases) {
    TPlayer player(c.Arguments);
    ASSERT_TRUE(player.Playing()) << c.Arguments.size();
    EXPECT_EQ(player.SourceChain(), c.Chain) << c.Arguments.size();
    EXPECT_EQ(player.Window->windowTitle(), QStringLiteral("av.mkv - Velarix Player"));
    EXPECT_TRUE(player.Window->VideoMenuAttached());
    EXPECT_TRUE(player.Window->StatusText().startsWith(QStringLiteral("Position: ")));
    EXPECT_TRUE(player.Messages.Errors().isEmpty()) << player.Messages.Errors().join('\n').toStdString();
  }
  // A first argument naming no file: the window opens idle.
  TPlayer idle({QStringLiteral("/no/such/clip.mp4")});
  // An idle window has no state to wait for, so a fixed pause gives a wrong start time to show
  // itself.
  QTest::qWait(300);
  EXPECT_FALSE(idle.Window->Graph().Active());
  EXPECT_FALSE(idle.Window->VideoMenuAttached());
  EXPECT_TRUE(idle.Messages.Errors().isEmpty());
}

TEST(FormPlayer, TheWatermarkToggleAndTheThresholdRebuildTheChainWhilePlaybackGoesOn) {
  const QString sig = Signature();
  TPlayer player({AvClip(), sig});
  TFormPlayer &window = *player.Window;
  ASSERT_TRUE(player.Playing());
  // Playing past one second lets the later position checks tell continued playback from a restart
  // at 0.
  ASSERT_TRUE(WaitUntil([&] { return window.PositionMs() > 1000; }));

  int position = window.PositionMs();
  // Switching detection off rebuilds the chain at once. It is stored as 0 because it differs from
  // the default.
  Action(window, "actWatermark")->trigger();
  EXPECT_EQ(player.SourceChain(), QString());
  EXPECT_TRUE(StoredConfiguration().contains(QStringLiteral("<WatermarkVisible>0</WatermarkVisible>")));
  // Goes on from where it was, not from the start.
  EXPECT_GE(window.PositionMs(), position - 500);
  EXPECT_TRUE(player.GoesOnFrom(position));

  position = window.PositionMs();
  Action(window, "actWatermark")->trigger();
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(sig, true, 70));
  // Back at the default, the element is removed from the file rather than written as 1.
  EXPECT_FALSE(StoredConfiguration().contains(QStringLiteral("WatermarkVisible")));
  EXPECT_TRUE(player.GoesOnFrom(position));

  // The options: 70 -> 85 rebuilds with the new threshold and stores it.
  WhenModal([](QWidget *dialog) {
    dialog->findChild<QSpinBox *>(QStringLiteral("edtCorrelation"))->setValue(85);
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
  });
  position = window.PositionMs();
  Action(window, "actOptions")->trigger();
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(sig, true, 85));
  EXPECT_TRUE(StoredConfiguration().contains(QStringLiteral("<DisplayCorrelation>85</DisplayCorrelation>")));
  EXPECT_TRUE(player.GoesOnFrom(position));
  // While detecting, the status bar shows the score of the picture shown.
  EXPECT_TRUE(WaitUntil([&] { return window.StatusText().contains(QStringLiteral("Correlation: ")); }));

  // Cancel changes nothing; Ok with 70 stores no element for it.
  WhenModal([](QWidget *dialog) {
    dialog->findChild<QSpinBox *>(QStringLiteral("edtCorrelation"))->setValue(40);
    dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
  });
  Action(window, "actOptions")->trigger();
  // Cancel left the stored 85 in place, even though 40 was typed.
  EXPECT_EQ(player.Configuration.GetDisplayCorrelation(), 85);
  WhenModal([](QWidget *dialog) {
    EXPECT_EQ(dialog->findChild<QSpinBox *>(QStringLiteral("edtCorrelation"))->value(), 85);
    dialog->findChild<QSpinBox *>(QStringLiteral("edtCorrelation"))->setValue(70);
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
  });
  Action(window, "actOptions")->trigger();
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(sig, true, 70));
  // 70 equals the default, so Ok stores no element for it.
  EXPECT_FALSE(StoredConfiguration().contains(QStringLiteral("DisplayCorrelation")));
  EXPECT_TRUE(player.Messages.Errors().isEmpty()) << player.Messages.Errors().join('\n').toStdString();
}

TEST(FormPlayer, SavePointsAndTheNextStartReadThem) {
  TPlayer player;
  TFormPlayer &window = *player.Window;
  // First start: the folder and an empty element, the defaults in the window.
  EXPECT_TRUE(StoredConfiguration().contains(QStringLiteral("<TAVConfiguration/>")) ||
              StoredConfiguration().contains(QStringLiteral("<TAVConfiguration></TAVConfiguration>")))
      << StoredConfiguration().toStdString();
  // The defaults are full volume (10000 on the bar) and detection on.
  EXPECT_EQ(window.VolumeBar()->value(), 10000);
  EXPECT_TRUE(Action(window, "actWatermark")->isChecked());

  // Changing the bar both stores the value and sets the graph volume, with no separate save step.
  window.VolumeBar()->setValue(5000);
  EXPECT_TRUE(StoredConfiguration().contains(QStringLiteral("<Volume>5000</Volume>")));
  EXPECT_EQ(window.Graph().Volume(), 5000);
  Action(window, "actWatermark")->trigger();

  // The next start (the configuration read again from its file).
  player.Window.reset();
  TAVConfiguration again;
  again.Load();
  EXPECT_EQ(again.GetVolume(), 5000);
  EXPECT_FALSE(again.GetWatermarkVisible());
  // The shared configuration is reloaded from the file, so Make sees exactly what was persisted.
  player.Configuration.Load();
  player.Make({AvClip(), Signature()});
  EXPECT_EQ(player.Window->VolumeBar()->value(), 5000);
  EXPECT_EQ(player.Window->Graph().Volume(), 5000);
  EXPECT_FALSE(Action(*player.Window, "actWatermark")->isChecked());
  ASSERT_TRUE(player.Playing());
  // Detection is stored as off, so a signature on the command line still builds no chain.
  EXPECT_EQ(player.SourceChain(), QString()); // no detection
}

TEST(FormPlayer, ActionsFollowTheGraphState) {
  TPlayer player;
  TFormPlayer &window = *player.Window;
  QAction *play = Action(window, "actPlay"), *pause = Action(window, "actPause"),
          *stop = Action(window, "actStop");
  // UpdateState runs before reading the actions, so their enabled flags match the graph's current
  // state whenever it is read.
  const auto enabled = [&] {
    window.UpdateState();
    return std::array<bool, 3>{play->isEnabled(), pause->isEnabled(), stop->isEnabled()};
  };
  using E = std::array<bool, 3>;
  // The array order is play, pause, stop.
  EXPECT_EQ(enabled(), (E{false, false, false})); // idle
  window.OpenAndPlay(AvClip());
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(enabled(), (E{false, true, true}));
  pause->trigger();
  EXPECT_EQ(window.Graph().GetState(), TFilterState::Paused);
  EXPECT_EQ(enabled(), (E{true, false, true}));
  stop->trigger();
  EXPECT_EQ(window.Graph().GetState(), TFilterState::Stopped);
  EXPECT_EQ(enabled(), (E{true, false, false}));
  // Stop rewinds the position to the start.
  EXPECT_EQ(window.PositionMs(), 0);
  play->trigger();
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(enabled(), (E{false, true, true}));
}

TEST(FormPlayer, KeysAndGesturesOfADesktopPlayer) {
  TPlayer player({AvClip()});
  TFormPlayer &window = *player.Window;
  ASSERT_TRUE(player.Playing());
  // Activation gives the window key focus, so the simulated keys reach it.
  window.activateWindow();

  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_EQ(window.Graph().GetState(), TFilterState::Paused);
  const int paused = window.PositionMs();
  QTest::keyClick(&window, Qt::Key_Right);
  // Right moves forward 5000 ms. The 300 ms tolerance covers landing on a key frame; the clip has
  // one each second.
  EXPECT_NEAR(window.PositionMs(), paused + 5000, 300);
  QTest::keyClick(&window, Qt::Key_Left);
  EXPECT_NEAR(window.PositionMs(), paused, 300);
  // From paused, which is under 5 s, a step of -5000 would go negative and is clamped to 0.
  QTest::keyClick(&window, Qt::Key_Left); // not before the start
  EXPECT_EQ(window.PositionMs(), 0);
  QTest::keyClick(&window, Qt::Key_Space);
  EXPECT_EQ(window.Graph().GetState(), TFilterState::Running);

  // Full screen hides the seek bar. Escape and a second double-click both leave it.
  QTest::keyClick(&window, Qt::Key_F);
  EXPECT_TRUE(window.IsFullScreen());
  EXPECT_TRUE(Action(window, "actFullScreen")->isChecked());
  EXPECT_FALSE(window.SeekBar()->isVisible());
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_FALSE(window.IsFullScreen());
  EXPECT_TRUE(window.SeekBar()->isVisible());
  QTest::mouseDClick(window.VideoWindow(), Qt::LeftButton);
  EXPECT_TRUE(window.IsFullScreen());
  QTest::mouseDClick(window.VideoWindow(), Qt::LeftButton);
  EXPECT_FALSE(window.IsFullScreen());

  // The wheel over the picture: 500 a notch, stored at once, within 0..10000.
  const auto wheel = [&](int delta) {
    // In the angle delta, 120 is one wheel notch. -240 is two notches down: 10000 - 2 × 500 =
    // 9000.
    QWheelEvent event(QPointF(10, 10), window.VideoWindow()->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.VideoWindow(), &event);
  };
  wheel(-240);
  EXPECT_EQ(window.VolumeBar()->value(), 9000);
  EXPECT_EQ(window.Graph().Volume(), 9000);
  EXPECT_TRUE(StoredConfiguration().contains(QStringLiteral("<Volume>9000</Volume>")));
  // Deltas build up until a full notch: 60 alone changes nothing, and 60 + 60 makes one notch,
  // giving 9500.
  wheel(60); // half a notch, and another half
  EXPECT_EQ(window.VolumeBar()->value(), 9000);
  wheel(60);
  EXPECT_EQ(window.VolumeBar()->value(), 9500);
  // Five notches would give 9500 + 2500 = 12000, which is clamped to 10000.
  wheel(120 * 5);
  EXPECT_EQ(window.VolumeBar()->value(), 10000);
}

TEST(FormPlayer, OpenEmptiesTheSignatureAndStartsInTheLastFolder) {
  TPlayer player({AvClip(), Signature()});
  TFormPlayer &window = *player.Window;
  ASSERT_TRUE(player.Playing());
  ASSERT_FALSE(player.SourceChain().isEmpty());
  // The fake dialog returns this path as the user's choice, and records the filters it was
  // offered.
  player.Dialogs.OpenAnswer = AvClip();
  Action(window, "actOpen")->trigger();
  // Opening a plain video through Open clears the signature, so no detection chain is built.
  EXPECT_EQ(window.SignatureFile(), QString());
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(player.SourceChain(), QString());
  ASSERT_EQ(player.Dialogs.Filters.size(), 1);
  EXPECT_EQ(player.Dialogs.Filters[0], MediaFileFilter());
  EXPECT_TRUE(player.Dialogs.Filters[0].startsWith(QStringLiteral("All Media Files")));
  // The folder of the opened file is remembered as the start folder for the next dialog.
  EXPECT_EQ(window.LastFolder(), QFileInfo(AvClip()).absolutePath());

  // "Open Watermarked Video": Ok only while both files exist.
  WhenModal([&](QWidget *dialog) {
    auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("btnOk"));
    auto *sig = dialog->findChild<TFileNameEdit *>(QStringLiteral("edtSig"));
    EXPECT_EQ(dialog->findChild<TFileNameEdit *>(QStringLiteral("edtVideo"))->FileName(), AvClip());
    EXPECT_FALSE(ok->isEnabled());
    // A name that does not exist keeps Ok disabled, even with a valid video.
    sig->SetFileName(Signature() + QStringLiteral(".missing"));
    EXPECT_FALSE(ok->isEnabled());
    sig->SetFileName(Signature());
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
  });
  Action(window, "actOpenMark")->trigger();
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(Signature(), true, 70));
}

TEST(FormPlayer, BadInputLeavesTheWindowUsable) {
  TPlayer player;
  TFormPlayer &window = *player.Window;
  // Not a media file, and a missing one: the error names the file; idle.
  for (const QString &file :
       {ExistingFile(QStringLiteral("junk.mp4")), QStringLiteral("/no/such/clip.mkv")}) {
    // Each failed open must add exactly one message.
    const qsizetype before = player.Messages.Errors().size();
    window.OpenAndPlay(file);
    ASSERT_EQ(player.Messages.Errors().size(), before + 1);
    // It says why, in the libraries' words where they gave them.
    const QStringList lines = player.Messages.Errors().last().split(QLatin1Char('\n'));
    // The first line is fixed text naming the file. The second line is the reason.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("can not open the file %1!").arg(file));
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_FALSE(window.Graph().Active());
    window.UpdateState();
    EXPECT_FALSE(Action(window, "actPlay")->isEnabled());
  }

  // A missing or malformed signature file: plain playback, said in the status bar.
  const QString malformed = ExistingFile(QStringLiteral("bad.sig"));
  // In both cases the file still plays, only without detection, and the status bar says so.
  for (const QString &sig : {QStringLiteral("/no/such/mark.sig"), malformed}) {
    window.SetSignatureFile(sig);
    window.OpenAndPlay(AvClip());
    ASSERT_TRUE(player.Playing()) << sig.toStdString();
    EXPECT_EQ(player.SourceChain(), QString());
    EXPECT_TRUE(window.StatusText().contains(QStringLiteral("playing without detection")))
        << window.StatusText().toStdString();
  }

  // A threshold out of range written into the configuration by hand: the
  // library refuses the chain, and the file still plays.
  player.Configuration.SetDisplayCorrelation(150);
  window.SetSignatureFile(Signature());
  window.OpenAndPlay(AvClip());
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(player.SourceChain(), QString());
  EXPECT_TRUE(window.StatusText().contains(QStringLiteral("correlation")))
      << window.StatusText().toStdString();
  // Still the two messages from the failed opens; a refused chain adds no message box.
  EXPECT_EQ(player.Messages.Errors().size(), 2);
  player.Configuration.SetDisplayCorrelation(70);

  // Sound only: it plays, with an empty picture.
  window.SetSignatureFile(QString());
  window.OpenAndPlay(AudioOnlyClip());
  ASSERT_TRUE(player.Playing());
  EXPECT_FALSE(window.VideoWindow()->HasPicture());
  EXPECT_EQ(player.Messages.Errors().size(), 2) << player.Messages.Errors().join('\n').toStdString();
  // And it plays to its end, where it stands with the position there; Play
  // begins it again.
  EXPECT_TRUE(WaitUntil([&] { return window.Graph().GetState() == TFilterState::Paused; }));
  window.UpdateState();
  EXPECT_NEAR(window.SeekBar()->value(), 3000, 100);
  Action(window, "actPlay")->trigger();
  // Play from the end begins again near the start.
  EXPECT_LT(window.SeekBar()->value(), 1000);
  EXPECT_EQ(window.Graph().GetState(), TFilterState::Running);
}

TEST(FormPlayer, DroppedFilesOpen) {
  TPlayer player;
  TFormPlayer &window = *player.Window;
  // A drag-enter is sent first and must be accepted. The mime data lives on the stack through both
  // events.
  const auto drop = [&](const QStringList &files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
      urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  };
  // The signature comes before the video here; a video and a signature are recognised in either
  // order.
  drop({Signature(), AvClip()}); // a video with its signature
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(window.FileName(), AvClip());
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(Signature(), true, 70));
  drop({AvClip()}); // a video alone plays without detection
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(player.SourceChain(), QString());
  const int position = window.PositionMs();
  // A signature alone rebuilds the chain on the file already playing, and playback continues from
  // its position.
  drop({Signature()}); // a signature alone: detected in what plays
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(Signature(), true, 70));
  EXPECT_TRUE(player.GoesOnFrom(position));
  drop({SignatureFolder(), AvClip()}); // a folder of signatures: all looked for
  ASSERT_TRUE(player.Playing());
  EXPECT_EQ(player.SourceChain(), BuildWatermarkFilters(SignatureFolder(), true, 70));
  // A folder shows up in the chain text as "sig_file".
  EXPECT_TRUE(player.SourceChain().contains(QStringLiteral("sig_file")));
}

TEST(FormOpenMarked, TakesAFolderOfSignatures) {
  TFormOpenMarked dialog;
  auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("btnOk"));
  dialog.SetVideoFile(AvClip());
  const QString oneOfThem = SignatureFolder() + QStringLiteral("/2.sig");
  dialog.SetSigFile(oneOfThem);
  // A single file is chosen, so the whole-folder box starts unchecked.
  EXPECT_FALSE(dialog.WholeFolderBox()->isChecked());
  EXPECT_EQ(dialog.SigFile(), oneOfThem);
  // Checking the box swaps the chosen file for its folder.
  dialog.WholeFolderBox()->setChecked(true); // every signature beside the chosen one
  EXPECT_EQ(dialog.SigFile(), SignatureFolder());
  EXPECT_TRUE(ok->isEnabled());
  // Giving a folder checks the box by itself.
  dialog.SetSigFile(SignatureFolder()); // a folder typed or given
  EXPECT_TRUE(dialog.WholeFolderBox()->isChecked());
  EXPECT_EQ(dialog.SigFile(), SignatureFolder());
  EXPECT_TRUE(ok->isEnabled());
  // A folder with no signature files disables Ok.
  dialog.SetSigFile(TestDir(QStringLiteral("no-signatures-here"))); // a folder without any
  EXPECT_FALSE(ok->isEnabled());
}

TEST(FormPlayer, HomePageAndAboutBox) {
  TRecordingSystemShell shell;
  // The recording shell catches open requests, so no real browser starts.
  SetSystemShell(&shell);
  TPlayer player;
  Action(*player.Window, "actHomePage")->trigger();
  WhenModal([](QWidget *dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About..."));
    auto *link = dialog->findChild<QLabel *>(QStringLiteral("lblHomePage"));
    // Activating the link in the About dialog is the second way to open the home page.
    emit link->linkActivated(HomePageAddress());
    dialog->findChild<QPushButton *>(QStringLiteral("btnOk"))->click();
  });
  Action(*player.Window, "actAbout")->trigger();
  // Unset before the local shell is destroyed, so the player holds no pointer to a dead object.
  SetSystemShell(nullptr);
  // Two identical calls: one from the menu action, one from the About link.
  EXPECT_EQ(shell.Calls, QStringList(2, QStringLiteral("OpenWithShell ") + HomePageAddress()));
}

TEST(FormPlayer, TheAboutBoxNamesTheLibrariesAndTheirLicencesAndTheWindowHasItsIcon) {
  TPlayer player;
  EXPECT_FALSE(player.Window->windowIcon().isNull());
  VelarixPlayer::TFormAbout about(player.Window.get());
  auto *licences = about.findChild<QLabel *>(QStringLiteral("lblLicences"));
  ASSERT_NE(licences, nullptr);
  const QString text = licences->text();
  for (const char *part :
       {"Velarix Player", "FFmpeg", "Qt ", "GNU Lesser General Public License", "GNU General Public License 3 or later"})
    EXPECT_TRUE(text.contains(QLatin1String(part))) << part;
  EXPECT_FALSE(text.contains(QLatin1String("SQLite"))) << "the player keeps no database";
  // The dialog is at least as tall as its content needs, so no text is cut off.
  EXPECT_GE(about.height(), about.sizeHint().height());
}

// At the end of the file the last picture stays and the position says where
// it is; a seek beyond the end of a file cut short of its stated duration
// says so instead of starting again at 0:00.
TEST(FormPlayer, TheEndOfTheFileAndASeekBeyondTheDataOfACutFile) {
  TPlayer player;
  TFormPlayer &window = *player.Window;
  const QString whole = QDir(TestDir(QStringLiteral("ends"))).filePath(QStringLiteral("short.mkv"));
  ASSERT_TRUE(
      MakeClip(whole, {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=1.2", "-c:v", "mpeg4", "-g", "5"}));
  window.OpenAndPlay(whole);
  ASSERT_TRUE(player.Playing());
  // A longer limit of 20000 ms, because this wait lasts the clip's full 1.2 s of playback.
  ASSERT_TRUE(WaitUntil([&] { return window.Graph().GetState() != TFilterState::Running; }, 20000));
  window.UpdateState();
  // The seek bar is in milliseconds: the last picture of a 1.2 s clip sits near 1200.
  EXPECT_NEAR(window.SeekBar()->value(), 1200, 80);
  EXPECT_TRUE(window.StatusText().startsWith(QStringLiteral("Position: ") + TimeTextOf(1200)))
      << window.StatusText().toStdString();
  EXPECT_TRUE(window.VideoWindow()->HasPicture());

  // The second half of a 4-s file's bytes gone; its header still says 4 s.
  const QString cut = QDir(TestDir(QStringLiteral("ends"))).filePath(QStringLiteral("cut.mkv"));
  const QString full = QDir(TestDir(QStringLiteral("ends"))).filePath(QStringLiteral("full.mkv"));
  ASSERT_TRUE(
      MakeClip(full, {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=4", "-c:v", "mpeg4", "-g", "5"}));
  QByteArray bytes = ReadFileBytes(full);
  // Keeps only the first half of the bytes. The header, at the front, still states the full 4 s.
  bytes.truncate(bytes.size() / 2);
  QFile out(cut);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  window.OpenAndPlay(cut);
  ASSERT_TRUE(player.Playing());
  // The duration comes from the header, not from the data that is left.
  ASSERT_GE(window.DurationMs(), 3900);
  // 3500 ms lies past the data that remains in the cut file.
  window.SeekTo(3500);
  ASSERT_TRUE(
      WaitUntil([&] { return window.StatusText().contains(QStringLiteral("it may be cut short")); }, 20000))
      << window.StatusText().toStdString();
  window.UpdateState();
  const int end = window.SeekBar()->value();
  // The reported end lies inside the remaining data, so it is neither 0 nor near the stated 4 s.
  EXPECT_GT(end, 500);
  EXPECT_LT(end, 3000);
  EXPECT_TRUE(window.StatusText().contains(QStringLiteral("The file ends at ") + TimeTextOf(end)))
      << window.StatusText().toStdString();
}

TEST(FormPlayer, PositionTextIsAClockOfTheLocale) {
  // The locale's long time format, 24-hour, without AM/PM or a time zone.
  const struct {
    QLocale Locale;
    QString Text;
  } cases[] = {
      {QLocale::c(), QStringLiteral("Position: 00:00:05 Duration: 01:02:03")},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       QStringLiteral("Position: 0:00:05 Duration: 1:02:03")},
      {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("Position: 00:00:05 Duration: 01:02:03")},
  };
  for (const auto &c : cases) {
    // PositionText reads the default locale, which is restored afterwards so later tests are
    // unaffected.
    QLocale::setDefault(c.Locale);
    // 3723000 ms is 3600 + 120 + 3 seconds, that is 1 h 2 min 3 s, shown as 01:02:03 or 1:02:03
    // depending on the locale.
    EXPECT_EQ(PositionText(5000, 3723000), c.Text) << c.Locale.name().toStdString();
  }
  QLocale::setDefault(QLocale::system());
}

TEST(FormPlayer, PicturesKeepTheirDisplayShapeInsideBlackBars) {
  // 160x120 pictures of pixels twice as wide as high: shown 8:3, not 4:3.
  const QString clip = QDir(TestDir(QStringLiteral("wide"))).filePath(QStringLiteral("wide.mkv"));
  ASSERT_TRUE(
      MakeClip(clip, {"-f", "lavfi", "-i", "color=c=white:s=160x120:r=25:d=3,setsar=2", "-c:v", "ffv1"}));
  TPlayer player({clip});
  TFormPlayer &window = *player.Window;
  // This leaves a picture area whose shape is less wide than 8:3, so the picture fills the width
  // and gets bars above and below.
  window.resize(664, 607);
  ASSERT_TRUE(player.Playing());
  QRect shown;
  ASSERT_TRUE(WaitUntil([&] {
    window.UpdateState();
    // Each attempt grabs the widget again, until the picture has been painted at its final shape.
    const QImage image = window.VideoWindow()->grab().toImage();
    shown = QRect();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) > 128)
          shown |= QRect(x, y, 1, 1);
    return !shown.isEmpty() && std::abs(shown.width() / double(shown.height()) - 8.0 / 3.0) < 0.05;
  })) << shown.width()
      << "x" << shown.height();
  // Bars above and below in the wide window's picture area.
  EXPECT_EQ(shown.width(), window.VideoWindow()->width());
  EXPECT_LT(shown.height(), window.VideoWindow()->height());
}
