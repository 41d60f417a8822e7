// The software drawing path (the offscreen platform has no OpenGL).
#include "GuiTestSupport.h"
#include "MediaSample.h"
#include "VideoWidgetScaler.h"

#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(VideoWidget, ScaledPicturesKeepTheirColoursDownToAnOddLastRow) {
  // A YV12 picture whose luma rises from left to right under one colour,
  // scaled to even and odd sizes: each output pixel has the colour of the
  // source column it comes from, the last row and the last columns too.
  constexpr int kWidth = 320, kHeight = 240;
  TVideoPicture picture;
  picture.Format = TVideoPicture::TFormat::Yv12;
  picture.Width = kWidth;
  picture.Height = kHeight;
  picture.Stride = kWidth;
  picture.Data.assign(kWidth * kHeight + 2 * (kWidth / 2) * (kHeight / 2), 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      picture.Data[y * kWidth + x] = static_cast<std::uint8_t>(16 + x * 219 / (kWidth - 1));
  std::uint8_t *v = picture.Data.data() + kWidth * kHeight, *u = v + (kWidth / 2) * (kHeight / 2);
  std::memset(v, 170, (kWidth / 2) * (kHeight / 2));
  std::memset(u, 100, (kWidth / 2) * (kHeight / 2));

  TPictureScaler scaler;
  QImage reference;
  ASSERT_TRUE(scaler.Scale(picture, picture.Size(), reference)); // converted at its own size
  // 658 and 202 columns: not whole 16-pixel blocks, where the vector
  // converter needs room in the rows.
  for (const QSize size : {QSize(160, 120), QSize(161, 121), QSize(202, 75), QSize(658, 481), QSize(2, 3)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    QImage image;
    ASSERT_TRUE(scaler.Scale(picture, size, image));
    ASSERT_EQ(image.size(), size);
    for (const int y : {0, size.height() / 2, size.height() - 1})
      for (const int x : {0, size.width() / 3, size.width() / 2, size.width() - 2, size.width() - 1}) {
        const int from = std::clamp(static_cast<int>((x + 0.5) * kWidth / size.width()), 0, kWidth - 1);
        const QColor want = reference.pixelColor(from, kHeight / 2), got = image.pixelColor(x, y);
        const int tolerance = 4 + 2 * (kWidth / size.width()); // a column's step in the ramp
        EXPECT_NEAR(got.red(), want.red(), tolerance) << x << "," << y;
        EXPECT_NEAR(got.green(), want.green(), tolerance) << x << "," << y;
        EXPECT_NEAR(got.blue(), want.blue(), tolerance) << x << "," << y;
      }
  }
}

namespace {

struct TPaintRegions : QObject {
  QRegion Last;
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      Last = static_cast<QPaintEvent *>(event)->region();
    return false;
  }
};

} // namespace

TEST(VideoWidget, NewPicturesRepaintTheirOwnRectangleAndAPictureOfAnotherShapeTheWholeView) {
  // A square picture in a wide view: black bars left and right. The next
  // picture of that shape repaints only its own rectangle; one of another
  // shape must still reach every pixel it covers, and bars that come back
  // must be black again. Checked on what the screen holds, not a fresh grab.
  TVideoWidget widget(nullptr, TVideoWidget::TOutput::Software);
  widget.resize(160, 60);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  QWidget *view = widget.findChild<QWidget *>();
  ASSERT_NE(view, nullptr);
  TPaintRegions repainted;
  view->installEventFilter(&repainted);
  quint64 painted = 0;
  QObject::connect(&widget, &TVideoWidget::PicturePainted, [&](quint64 serial) { painted = serial; });
  quint64 presented = 0;
  auto present = [&](int width, int height, std::uint8_t luma) {
    std::vector<std::uint8_t> data(width * height * 3 / 2, 128);
    std::memset(data.data(), luma, width * height);
    TVideoFrame frame;
    frame.Data = data.data();
    frame.Length = static_cast<int>(data.size());
    frame.SubType = MEDIASUBTYPE_YV12;
    frame.Width = frame.Stride = width;
    frame.Height = height;
    widget.PresentFrame(frame);
    ++presented;
    ASSERT_TRUE(WaitUntil([&] { return painted >= presented; }));
    QApplication::processEvents(); // a repaint the paint itself asked for
  };
  auto onScreen = [&](int x, int y) {
    return qGray(widget.screen()->grabWindow(widget.winId()).toImage().pixel(x, y));
  };

  present(64, 64, 235);
  EXPECT_GT(onScreen(80, 30), 200);
  EXPECT_LT(onScreen(10, 30), 20);
  present(64, 64, 16);
  EXPECT_EQ(repainted.Last.boundingRect(), QRect(50, 0, 60, 60));
  EXPECT_LT(onScreen(80, 30), 40);
  present(160, 60, 235); // fills the view
  EXPECT_GT(onScreen(10, 30), 200);
  EXPECT_GT(onScreen(150, 30), 200);
  present(64, 64, 16);
  EXPECT_LT(onScreen(80, 30), 40);
  EXPECT_LT(onScreen(10, 30), 20) << "the bar kept the wide picture";
}
