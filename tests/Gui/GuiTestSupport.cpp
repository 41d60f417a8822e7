/*
 * Implements the widget-test helpers: waits on the event loop, a polling timer that acts on the
 * next modal dialog, a generated grey-ramp clip with its expected luma, pixel statistics read from
 * a TVideoWidget's store, and the two shared rendering checks. LumaClip and ExistingFile keep
 * function-local statics, so the clip is made once per process and the made files share one
 * folder. The checks hand synthetic TVideoFrame pictures to a widget, or a filter chain to a
 * TFramePlayer. They then wait with WaitUntil for the new picture before grabbing and comparing
 * pixels.
 */
#include "GuiTestSupport.h"

#include "CFilters.h"
#include "EventWait.h"
#include "FontLookup.h"
#include "FramePlayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

bool WaitUntil(const std::function<bool()> &condition, int milliseconds) {
  return ProcessEventsUntil(condition, milliseconds);
}

void WhenModal(const std::function<void(QWidget *dialog)> &action) {
  // The dialog to act on is the next one, not one already open.
  QPointer<QWidget> current = QApplication::activeModalWidget();
  // The timer has no parent and removes itself with deleteLater once it stops. The shared clock
  // lets the copied lambda measure 10 s from this call.
  auto *timer = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(timer, &QTimer::timeout, [timer, action, started, current] {
    QWidget *dialog = QApplication::activeModalWidget();
    // Keeps polling every 10 ms while no new modal widget is up and less than 10 s have passed.
    if ((!dialog || dialog == current) && started->elapsed() < 10000)
      return;
    timer->stop();
    timer->deleteLater();
    // After 10 s with no new dialog, the test is failed instead of acting.
    if (dialog && dialog != current)
      action(dialog);
    else
      ADD_FAILURE() << "no modal dialog opened";
  });
  // The timer fires inside the nested loop that exec() runs, so the action reaches the dialog
  // while the caller is still blocked in it.
  timer->start(10);
}

QString LumaClip() {
  // Built once per process on the first call. MakeClip's result is not checked here, so a failed
  // build shows up when the clip is opened.
  static const QString path = [] {
    const QString file = QDir(TestDir(QStringLiteral("clips"))).filePath(QStringLiteral("luma.mkv"));
    // geq gives frame N the grey 16 + 4N, so the 50 frames run from 16 to 212. -g 1 makes every
    // frame a key frame, so a seek lands on the exact picture.
    MakeClip(file, {"-f", "lavfi", "-i",
                    "color=c=black:s=160x90:r=25:d=2,format=gray,geq=lum='16+4*N',format=yuv420p", "-c:v",
                    "mpeg4", "-g", "1", "-q:v", "2"});
    return file;
  }();
  return path;
}

double ExpectedLuma(int frame) {
  // Converts full range to limited range. Frame 20 has 16 + 80 = 96, which decodes as 16 + 96 *
  // 219 / 255, about 98.45.
  return 16 + (16 + 4 * frame) * 219.0 / 255.0;
}

QString FontFile() {
  return MatchFontFamily(QStringLiteral("DejaVu Sans"));
}

QString ExistingFile(const QString &name) {
  // The folder is made on the first call. Each call rewrites its file with one byte, so the file
  // exists but is not media.
  static const QString folder = TestDir(QStringLiteral("files"));
  const QString path = QDir(folder).filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  return path;
}

double MeanLuma(const TVideoWidget &widget) {
  double mean = -1;
  // Only a YV12 picture is averaged; any other format, or no callback, leaves -1. Stride steps
  // whole rows, so padding past Width is skipped.
  widget.Store().Read([&](const TVideoPicture &picture) {
    if (picture.Format != TVideoPicture::TFormat::Yv12)
      return;
    double sum = 0;
    const std::uint8_t *y = picture.Plane(0);
    for (int row = 0; row < picture.Height; ++row)
      for (int column = 0; column < picture.Width; ++column)
        sum += y[row * picture.Stride + column];
    mean = sum / (picture.Width * picture.Height);
  });
  return mean;
}

int DifferingPixels(const QImage &a, const QImage &b) {
  // Pictures of different sizes count as wholly different, reported as the pixel count of a.
  if (a.size() != b.size())
    return a.width() * a.height();
  // Both pictures are converted to RGB32 so pixel() reads comparable values. A pixel counts when
  // any channel differs by more than 24.
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int row = 0; row < x.height(); ++row)
    for (int column = 0; column < x.width(); ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      if (std::abs(qRed(p) - qRed(q)) > 24 || std::abs(qGreen(p) - qGreen(q)) > 24 ||
          std::abs(qBlue(p) - qBlue(q)) > 24)
        ++count;
    }
  return count;
}

namespace {

quint64 ShownSerial(const TVideoWidget &widget) {
  quint64 serial = 0;
  // Serial stays 0 unless Read calls back with a picture. CheckFilterChangesPreview waits for this
  // value to rise.
  widget.Store().Read([&](const TVideoPicture &picture) { serial = picture.Serial; });
  return serial;
}

// A 64x32 picture, its top half red and its bottom half blue, as the
// renderer hands it over.
struct TTwoColourPicture {
  TTwoColourPicture(bool yuv, bool bottomUp) {
    constexpr int width = 64, height = 32;
    Frame.Width = width;
    Frame.Height = height;
    Frame.BottomUp = bottomUp;
    if (yuv) {
      // Limited-range BT.601: red 81/90/240, blue 41/240/110; Y, then V, then U.
      Frame.SubType = MEDIASUBTYPE_YV12;
      Frame.Stride = width;
      // YV12 takes 1.5 bytes per pixel: a 64x32 Y plane of 2048 bytes, then V and U planes of
      // 32x16 = 512 bytes each, 3072 bytes in all.
      Data.resize(width * height * 3 / 2);
      std::uint8_t *y = Data.data(), *v = y + width * height, *u = v + width * height / 4;
      for (int row = 0; row < height; ++row)
        std::fill_n(y + row * width, width, row < height / 2 ? 81 : 41);
      for (int row = 0; row < height / 2; ++row) {
        // The chroma planes have half the rows, so their top 8 rows belong to the red half.
        std::fill_n(v + row * width / 2, width / 2, row < height / 4 ? 240 : 110);
        std::fill_n(u + row * width / 2, width / 2, row < height / 4 ? 90 : 240);
      }
    } else {
      Frame.SubType = MEDIASUBTYPE_RGB32;
      // Four bytes per pixel gives 256 bytes per row. Each pixel is stored B, G, R, A, so red is
      // 0,0,255,255 and blue is 255,0,0,255.
      Frame.Stride = width * 4;
      Data.resize(width * height * 4);
      for (int row = 0; row < height; ++row) {
        // Bottom-up rows start with the bottom (blue) half.
        const bool top = bottomUp ? row >= height / 2 : row < height / 2;
        const std::uint8_t bgra[4] = {top ? std::uint8_t(0) : std::uint8_t(255), 0,
                                      top ? std::uint8_t(255) : std::uint8_t(0), 255};
        for (int column = 0; column < width; ++column)
          std::copy_n(bgra, 4, Data.data() + (row * width + column) * 4);
      }
    }
    // Frame points into Data, so it is valid only while this object lives and Data is not resized.
    Frame.Data = Data.data();
    Frame.Length = static_cast<int>(Data.size());
  }
  std::vector<std::uint8_t> Data;
  TVideoFrame Frame;
};

void ExpectColour(const QImage &image, int x, int y, QColor expected) {
  const QColor seen = image.pixelColor(x, y);
  // Each channel is allowed to be off by 16 in either direction.
  EXPECT_NEAR(seen.red(), expected.red(), 16) << "at " << x << "," << y;
  EXPECT_NEAR(seen.green(), expected.green(), 16) << "at " << x << "," << y;
  EXPECT_NEAR(seen.blue(), expected.blue(), 16) << "at " << x << "," << y;
}

} // namespace

void CheckVideoWidgetColours(TVideoWidget::TOutput output) {
  TVideoWidget widget(nullptr, output);
  widget.resize(200, 200);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  struct TCase {
    const char *Name;
    bool Yuv, BottomUp;
  };
  for (const TCase &c :
       {TCase{"YV12", true, false}, TCase{"BGRA", false, false}, TCase{"BGRA bottom up", false, true}}) {
    SCOPED_TRACE(c.Name);
    TTwoColourPicture picture(c.Yuv, c.BottomUp);
    widget.PresentFrame(picture.Frame);
    // The grab waits until the widget reports a picture.
    ASSERT_TRUE(WaitUntil([&] { return widget.HasPicture(); }));
    const QImage image = widget.grab().toImage();
    ASSERT_EQ(image.size(), QSize(200, 200) * image.devicePixelRatio());
    // 2:1 in a square: 200x100 in the middle, black above and below.
    ExpectColour(image, 100, 20, Qt::black);
    // The 200x100 band runs from y 50 to 150, so y 75 lies in its red top half and y 125 in its
    // blue bottom half.
    ExpectColour(image, 100, 75, Qt::red);
    ExpectColour(image, 100, 125, Qt::blue);
    ExpectColour(image, 100, 180, Qt::black);
  }
  // After Clear, the centre, which showed the picture, must be black.
  widget.Clear();
  ExpectColour(widget.grab().toImage(), 100, 100, Qt::black);
}

void CheckFilterChangesPreview(TVideoWidget::TOutput output) {
  TRecordingMessages messages;
  TFramePlayer player(nullptr, output);
  player.resize(player.sizeHint());
  player.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&player));
  ASSERT_TRUE(player.OpenMedia(LumaClip()));
  TVideoWidget &video = *player.VideoWindow();
  // The first decoded picture must arrive before the reference grab; processEvents lets pending
  // paints land.
  ASSERT_TRUE(WaitUntil([&] { return video.HasPicture(); }));
  QApplication::processEvents();
  const QImage before = video.grab().toImage();
  // The serial of the unfiltered picture, so the wait below can tell the filtered picture from it.
  const quint64 shown = ShownSerial(video);

  TOverlayTextFilter text;
  text.SetText(QStringLiteral("Velarix"));
  text.SetFontFile(FontFile());
  text.SetFontSize(40);
  text.SetX(8);
  text.SetY(8);
  text.SetFontColor(clYellow);
  text.SetBgColor(clBlue);
  // The chain text comes from the filter object, and VideoFilters must report it back unchanged.
  player.ChangeVideoFilters(text.GetFilterText());
  ASSERT_TRUE(WaitUntil([&] { return ShownSerial(video) > shown; }));
  QApplication::processEvents();
  const QImage after = video.grab().toImage();
  // Yellow 40-point text on blue at 8,8 must change more than 500 pixels of the grab.
  EXPECT_GT(DifferingPixels(before, after), 500);
  EXPECT_EQ(messages.Errors(), QStringList());
  EXPECT_EQ(player.VideoFilters(), text.GetFilterText());
}
