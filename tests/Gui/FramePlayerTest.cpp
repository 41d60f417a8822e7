// The preview frame on the offscreen platform.
#include "GuiTestSupport.h"

#include "FramePlayer.h"

#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The picture the preview stands on, by its luma: the frame number.
int ShownFrame(const TFramePlayer &player) {
  const double luma = MeanLuma(*player.VideoWindow());
  return luma < 0
             ? -1
             : static_cast<int>(std::lround((luma - ExpectedLuma(0)) / (ExpectedLuma(1) - ExpectedLuma(0))));
}

struct TPreview {
  TPreview() : Player(nullptr, TVideoWidget::TOutput::Software) {
    Player.resize(Player.sizeHint());
    Player.show();
  }
  // Waits for the picture of the frame.
  bool Shows(int frame) {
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

  bar.setValue(1200); // as a drag would
  EXPECT_TRUE(preview.Shows(30));
  player.RewindMedia();
  EXPECT_EQ(bar.value(), 0);
  EXPECT_TRUE(preview.Shows(0));
  // A changed chain reopens the file from its start.
  bar.setValue(800);
  ASSERT_TRUE(preview.Shows(20));
  player.ChangeVideoFilters(QStringLiteral("negate"));
  EXPECT_EQ(bar.value(), 0);
  EXPECT_TRUE(
      WaitUntil([&] { return std::abs(MeanLuma(*player.VideoWindow()) - (255 - ExpectedLuma(0))) < 3; }));

  player.CloseMedia();
  EXPECT_FALSE(player.IsOpen());
  EXPECT_FALSE(player.VideoWindow()->HasPicture());
  EXPECT_FALSE(bar.isEnabled());
  EXPECT_EQ(preview.Messages.Errors(), QStringList());
}

TEST(FramePlayer, AFileThatCannotBeOpenedIsReportedAndLeavesThePreviewEmpty) {
  TPreview preview;
  const QString missing = QDir::home().filePath(QStringLiteral("missing.mkv"));
  ASSERT_TRUE(preview.Player.OpenMedia(LumaClip()));
  ASSERT_TRUE(preview.Shows(0));
  EXPECT_FALSE(preview.Player.OpenMedia(missing));
  EXPECT_EQ(preview.Messages.Errors(), QStringList{QStringLiteral("can not open the file %1!").arg(missing)});
  EXPECT_FALSE(preview.Player.IsOpen());
  EXPECT_TRUE(preview.Player.Graph().Filters().empty());
  EXPECT_FALSE(preview.Player.VideoWindow()->HasPicture());
}

TEST(FramePlayer, ARefusedChainShowsTheFilterLibrarysMessageAndKeepsTheLastGoodOne) {
  TPreview preview;
  TFramePlayer &player = preview.Player;
  ASSERT_TRUE(player.OpenMedia(LumaClip()));
  player.ChangeVideoFilters(QStringLiteral("negate"));
  const QString refused = QStringLiteral("negate,nosuchfilter=1");
  player.ChangeVideoFilters(refused);
  const QStringList errors = preview.Messages.Errors();
  ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char(10)).toStdString();
  EXPECT_TRUE(errors[0].contains(QLatin1String("nosuchfilter"))) << errors[0].toStdString();
  EXPECT_FALSE(errors[0].startsWith(QLatin1String("can not open")));
  EXPECT_TRUE(player.IsOpen());
  EXPECT_EQ(player.VideoFilters(), QStringLiteral("negate"));
}
