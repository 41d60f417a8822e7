// The preview frame on the offscreen platform.
#include "GuiTestSupport.h"

#include "FramePlayer.h"

#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The picture the preview stands on, by its luma: the frame number.
int ShownFrame(const TFramePlayer &player) {
  // MeanLuma gives -1 when the widget holds no YV12 picture, and that passes through as -1.
  // Otherwise the linear map of ExpectedLuma is inverted and rounded. Example: frame 20 decodes
  // near 98.45, ExpectedLuma(0) is about 29.74 and each frame adds about 3.44, so (98.45 - 29.74)
  // / 3.44 rounds to 20.
  const double luma = MeanLuma(*player.VideoWindow());
  return luma < 0
             ? -1
             : static_cast<int>(std::lround((luma - ExpectedLuma(0)) / (ExpectedLuma(1) - ExpectedLuma(0))));
}

// Messages is declared before Player, so it is constructed first and destroyed after the player.
// The player is sized to its hint and shown before any test opens media.
struct TPreview {
  TPreview() : Player(nullptr, TVideoWidget::TOutput::Software) {
    Player.resize(Player.sizeHint());
    Player.show();
  }
  // Waits for the picture of the frame.
  bool Shows(int frame) {
    // Polls through WaitUntil's default of 15 s. A picture that never arrives, or one of another
    // frame, ends as false.
    return WaitUntil([&] { return ShownFrame(Player) == frame; });
  }
  TAnsweringMessages Messages;
  TFramePlayer Player;
};

} // namespace

TEST(FramePlayer, OpensPausedAtTheStartAndTheSeekBarShowsThePictureOfItsPosition) {
  TPreview preview;
  TFramePlayer &player = preview.Player;
  ASSERT_TRUE(player.OpenMedia(LumaClip()));
  EXPECT_TRUE(player.IsOpen());
  EXPECT_EQ(player.Graph().GetState(), TFilterState::Paused);
  ASSERT_TRUE(preview.Shows(0));
  QSlider &bar = *player.SeekBar();
  EXPECT_TRUE(bar.isEnabled());
  EXPECT_EQ(bar.maximum(), 2000); // milliseconds

  // setValue emits the same value change a drag does. At 25 fps, 1200 ms is frame 30, and the 800
  // ms used below is frame 20.
  bar.setValue(1200); // as a drag would
  EXPECT_TRUE(preview.Shows(30));
  player.RewindMedia();
  EXPECT_EQ(bar.value(), 0);
  EXPECT_TRUE(preview.Shows(0));
  // A changed chain shows the picture of the position held through it.
  bar.setValue(800);
  ASSERT_TRUE(preview.Shows(20));
  player.ChangeVideoFilters(QStringLiteral("negate"));
  // The chain change must not move the bar off the position it held.
  EXPECT_EQ(bar.value(), 800);
  EXPECT_TRUE(
      WaitUntil([&] { return std::abs(MeanLuma(*player.VideoWindow()) - (255 - ExpectedLuma(20))) < 3; }));
  player.ChangeVideoFilters(QString());
  EXPECT_TRUE(preview.Shows(20));

  player.CloseMedia();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_FALSE(player.VideoWindow()->HasPicture());
  EXPECT_FALSE(bar.isEnabled());
  EXPECT_EQ(preview.Messages.Errors(), QStringList());
}

TEST(FramePlayer, ThePlayButtonRunsAndPausesThePreview) {
  TPreview preview;
  TFramePlayer &player = preview.Player;
  QToolButton &play = *player.PlayButton();
  // With nothing open, the play button is disabled.
  EXPECT_FALSE(play.isEnabled());
  ASSERT_TRUE(player.OpenMedia(LumaClip()));
  ASSERT_TRUE(preview.Shows(0));
  ASSERT_TRUE(play.isEnabled());
  play.click();
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_TRUE(play.isChecked());
  // It runs: the pictures and the bar move on.
  EXPECT_TRUE(WaitUntil([&] { return ShownFrame(player) >= 10 && player.SeekBar()->value() > 0; }));
  play.click();
  EXPECT_FALSE(player.IsPlaying());
  EXPECT_EQ(player.Graph().GetState(), TFilterState::Paused);
  const int stopped = ShownFrame(player);
  // At 25 fps a running preview would advance about 7 frames in 300 ms, so an unchanged frame
  // shows that the pause held.
  QTest::qWait(300);
  EXPECT_EQ(ShownFrame(player), stopped);
  // A chain change while it plays lets it play on.
  play.click();
  player.ChangeVideoFilters(QStringLiteral("negate"));
  EXPECT_TRUE(player.IsPlaying());
  play.click();
  EXPECT_EQ(preview.Messages.Errors(), QStringList());
}

TEST(FramePlayer, AFileThatCannotBeOpenedIsReportedAndLeavesThePreviewEmpty) {
  TPreview preview;
  const QString missing = QDir::home().filePath(QStringLiteral("missing.mkv"));
  // A good clip is opened first, so the failed open must also clear what was showing.
  ASSERT_TRUE(preview.Player.OpenMedia(LumaClip()));
  ASSERT_TRUE(preview.Shows(0));
  EXPECT_FALSE(preview.Player.OpenMedia(missing));
  // The message says why, in the libraries' words where they gave them.
  ASSERT_EQ(preview.Messages.Errors().size(), 1);
  const QStringList lines = preview.Messages.Errors()[0].split(QLatin1Char('\n'));
  // Two lines joined by a newline: the fixed sentence with the path, then the reason, which must
  // not be empty.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], QStringLiteral("can not open the file %1!").arg(missing));
  EXPECT_FALSE(lines[1].isEmpty());
  EXPECT_FALSE(preview.Player.IsOpen());
  EXPECT_TRUE(preview.Player.Graph().Filters().empty());
  EXPECT_FALSE(preview.Player.VideoWindow()->HasPicture());

  // ExistingFile writes a single byte, so the file exists but holds no media. The expected text is
  // the one CanNotOpenText builds with the library's reason.
  const QString junk = ExistingFile(QStringLiteral("junk.mkv"));
  EXPECT_FALSE(preview.Player.OpenMedia(junk));
  EXPECT_EQ(preview.Messages.Errors().last(),
            CanNotOpenText(junk, QStringLiteral("Invalid data found when processing input")));
}

TEST(FramePlayer, ARefusedChainShowsTheFilterLibrarysMessageAndKeepsTheLastGoodOne) {
  TPreview preview;
  TFramePlayer &player = preview.Player;
  ASSERT_TRUE(player.OpenMedia(LumaClip()));
  // A good chain is set first, so there is something for the refused one to fall back to.
  player.ChangeVideoFilters(QStringLiteral("negate"));
  const QString refused = QStringLiteral("negate,nosuchfilter=1");
  player.ChangeVideoFilters(refused);
  const QStringList errors = preview.Messages.Errors();
  // Exactly one error is expected. On failure every recorded message is printed, joined by
  // newlines (character 10).
  ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char(10)).toStdString();
  EXPECT_TRUE(errors[0].contains(QLatin1String("nosuchfilter"))) << errors[0].toStdString();
  // The message comes from the filter library, not from the file-open text.
  EXPECT_FALSE(errors[0].startsWith(QLatin1String("can not open")));
  EXPECT_TRUE(player.IsOpen());
  // The refused chain is dropped, negate stays in place, and the media stays open.
  EXPECT_EQ(player.VideoFilters(), QStringLiteral("negate"));
}
