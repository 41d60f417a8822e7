// VelarixPlayer as a program on an X display (Xvfb, xcb platform): started
// on a clip converted with velarix-cli convert --watermark and its .sig, the
// detected signature is drawn into the picture within 2 s; with another
// signature file nothing is drawn. The screen is read back through the X
// server, as a person would see it.
#include "GuiTestSupport.h"

#include "CGenSig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <gtest/gtest.h>

extern QString XDisplayUnavailable;

namespace {

// Where the picture's top-left corner (the signature's place) is on the
// screen: the window stands at 0,0 below its menu bar.
const QRect TextArea(0, 0, 360, 160);

QImage GrabScreen() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The screen's text area 2 s after the player's window showed the video; `maps`
// gets the shared objects the player had loaded by then.
QImage TextAreaAfterTwoSeconds(const QStringList &arguments, const QString &name,
                               QByteArray *maps = nullptr) {
  const QImage empty = GrabScreen().copy(TextArea);
  QProcess player;
  player.setProgram(QStringLiteral(VELARIX_PLAYER));
  // -geometry (Qt's xcb option) puts the window where the area is.
  player.setArguments(QStringList{QStringLiteral("-geometry"), QStringLiteral("664x607+0+0")} + arguments);
  player.setProcessChannelMode(QProcess::ForwardedChannels);
  player.start();
  EXPECT_TRUE(player.waitForStarted());
  EXPECT_TRUE(WaitUntil([&] { return DifferingPixels(GrabScreen().copy(TextArea), empty) > 1000; }, 30000))
      << "the window did not appear";
  // The window maps before the file opens: wait for the picture too (the
  // clip is colourful, the empty window mostly grey and black), unless it
  // is there already.
  const auto colourful = [](const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2)
        count += image.pixelColor(x, y).hsvSaturation() > 120;
    return count;
  };
  const int atFirst = colourful(GrabScreen().copy(TextArea));
  WaitUntil([&] { return colourful(GrabScreen().copy(TextArea)) > atFirst + 150; }, 10000);
  QElapsedTimer shown;
  shown.start();
  WaitUntil([&] { return shown.elapsed() >= 2000; }, 3000);
  const QImage area = GrabScreen().copy(TextArea);
  area.save(QDir(TestDir(QStringLiteral("grabs"))).filePath(name + QStringLiteral(".png")));
  if (QFile file(QStringLiteral("/proc/%1/maps").arg(player.processId()));
      maps && file.open(QIODevice::ReadOnly))
    *maps = file.readAll();
  player.terminate(); // our own child, by its pid
  if (!player.waitForFinished(10000)) {
    player.kill();
    player.waitForFinished(10000);
  }
  return area;
}

// Pixels that are yellow in the picture and were not in the reference.
int TurnedYellow(const QImage &picture, const QImage &reference) {
  const auto yellow = [](QColor c) { return c.red() > 150 && c.green() > 150 && c.blue() < 100; };
  int count = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      count += yellow(picture.pixelColor(x, y)) && !yellow(reference.pixelColor(x, y));
  return count;
}

} // namespace

TEST(PlayerXDisplay, DrawsTheDetectedSignatureOnlyForItsOwnSignatureFile) {
  if (!XDisplayUnavailable.isEmpty())
    GTEST_SKIP() << XDisplayUnavailable.toStdString();
  const QString dir = TestDir(QStringLiteral("xplayer"));
  const QString still = QDir(dir).filePath(QStringLiteral("still.png"));
  const QString clip = QDir(dir).filePath(QStringLiteral("clip.mp4"));
  const QString marked = QDir(dir).filePath(QStringLiteral("marked.mkv"));
  const QString mark = QDir(dir).filePath(QStringLiteral("mark.sig"));
  const QString other = QDir(dir).filePath(QStringLiteral("other.sig"));
  // One picture throughout (with a little moving noise), so that runs at
  // slightly different moments show the same picture.
  ASSERT_EQ(RunProgram(QStringLiteral("ffmpeg"),
                       {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=s=640x400:r=25:d=1,crop=640:360:0:40", "-frames:v", "1", still}),
            0);
  ASSERT_EQ(RunProgram(QStringLiteral("ffmpeg"), {"-hide_banner",
                                                  "-loglevel",
                                                  "error",
                                                  "-y",
                                                  "-loop",
                                                  "1",
                                                  "-i",
                                                  still,
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=frequency=440:sample_rate=48000:duration=8",
                                                  "-t",
                                                  "8",
                                                  "-r",
                                                  "25",
                                                  "-vf",
                                                  "noise=alls=4:allf=t,format=yuv420p",
                                                  "-c:v",
                                                  "libx264",
                                                  "-preset",
                                                  "veryfast",
                                                  "-c:a",
                                                  "aac",
                                                  clip}),
            0);
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("Brisvale 2026"), mark, 0.15f, 0.5f));
  ASSERT_TRUE(GenerateSigFile(QStringLiteral("Brisvale 2026"), other, 0.15f, 0.5f));
  QString err;
  ASSERT_EQ(RunProgram(QStringLiteral(VELARIX_CLI),
                       {"convert", "--profile", "Matroska Video", "--watermark", mark, clip, marked}, nullptr,
                       &err),
            0)
      << err.toStdString();

  QByteArray maps;
  const QImage plain = TextAreaAfterTwoSeconds({marked}, QStringLiteral("plain"), &maps);
  // Xvfb has no graphics card behind it: the player draws in software and
  // never loads a GL driver (Mesa's rasterizer with LLVM) just to find that out.
  if (QDir(QStringLiteral("/dev/dri")).isEmpty(QDir::System | QDir::Files)) {
    EXPECT_FALSE(maps.contains("_dri.so")) << "a GL driver is loaded";
    EXPECT_FALSE(maps.contains("libLLVM")) << "LLVM is loaded";
  }
  const QImage detected = TextAreaAfterTwoSeconds({marked, mark}, QStringLiteral("detected"));
  const QImage foreign = TextAreaAfterTwoSeconds({marked, other}, QStringLiteral("other-signature"));
  // The folder holding both: the one found is drawn.
  const QImage fromFolder = TextAreaAfterTwoSeconds({marked, dir}, QStringLiteral("folder"));
  // "Brisvale 2026" at size 20: some hundreds of yellow pixels.
  const int drawn = DifferingPixels(detected, plain);
  EXPECT_GT(drawn, 200);
  EXPECT_LT(DifferingPixels(foreign, plain), drawn / 10);
  EXPECT_GT(DifferingPixels(fromFolder, plain), drawn / 2);
  // And what was drawn is the signature's yellow.
  EXPECT_GT(TurnedYellow(detected, plain), 100);
}
