// The software drawing path (the offscreen platform has no OpenGL).
#include "GuiTestSupport.h"
#include "MediaSample.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

TEST(VideoWidget, SoftwareDrawingKeepsColoursOrientationAndShape) {
  TVideoWidget automatic;
  EXPECT_EQ(automatic.Output(), TVideoWidget::TOutput::Software); // no OpenGL offscreen
  CheckVideoWidgetColours(TVideoWidget::TOutput::Software);
}

TEST(VideoWidget, PicturesThatDoNotFitTheirFormatAreIgnored) {
  TVideoWidget widget(nullptr, TVideoWidget::TOutput::Software);
  std::vector<std::uint8_t> data(64 * 32);
  TVideoFrame frame;
  frame.Data = data.data();
  frame.SubType = MEDIASUBTYPE_YV12;
  frame.Width = 64;
  frame.Height = 32;
  frame.Stride = 64;
  frame.Length = static_cast<int>(data.size()); // Y only: the chroma planes are missing
  widget.PresentFrame(frame);
  EXPECT_FALSE(widget.HasPicture());
  frame.SubType = MEDIASUBTYPE_RGB32; // enough bytes, but rows of 64 x 4 bytes in a stride of 64
  frame.Height = 8;
  widget.PresentFrame(frame);
  EXPECT_FALSE(widget.HasPicture());
}

TEST(VideoWidget, TakesTheSamplesBufferAndGivesBackOneItNoLongerShows) {
  // A renderer's sample goes back to its producer once shown: the widget
  // takes its buffer instead of copying it and hands over a buffer of its
  // own. The producer's next picture must never land in what is on screen.
  TVideoWidget widget(nullptr, TVideoWidget::TOutput::Software);
  widget.resize(64, 32);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  constexpr int width = 64, height = 32, size = width * height * 3 / 2;
  TMediaSample sample(size);
  auto fill = [&](std::uint8_t luma) {
    std::memset(sample.GetPointer(), luma, width * height);
    std::memset(sample.GetPointer() + width * height, 128, width * height / 2);
  };
  auto present = [&] {
    TVideoFrame frame;
    frame.Data = sample.GetPointer();
    frame.Sample = &sample;
    frame.Length = size;
    frame.SubType = MEDIASUBTYPE_YV12;
    frame.Width = frame.Stride = width;
    frame.Height = height;
    widget.PresentFrame(frame);
  };
  auto shown = [&] { return qGray(widget.grab().toImage().pixel(32, 16)); };
  fill(235);
  const std::uint8_t *first = sample.GetPointer();
  present();
  ASSERT_TRUE(WaitUntil([&] { return widget.HasPicture(); }));
  EXPECT_NE(sample.GetPointer(), first) << "the picture was copied, not taken";
  EXPECT_EQ(sample.GetSize(), size);
  fill(16); // the producer's next picture, in the buffer it got back
  EXPECT_GT(shown(), 200);
  present();
  fill(235);             // and the one after it, while the dark one is shown
  widget.resize(48, 24); // drawn again from the stored picture
  QApplication::processEvents();
  EXPECT_LT(shown(), 40);
}
