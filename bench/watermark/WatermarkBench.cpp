// Watermark benchmark: is the mark invisible, does it survive the conversions
// of the built-in profiles and the usual attacks after them, does it stay
// silent where it is absent, and what does it cost? Two sets of clips: three
// synthetic ones from the ffmpeg program (lavfi sources with motion, flat
// areas and noise) and real footage of different kinds, listed in
// footage.tsv and fetched by scripts/fetch-footage.sh into .cache/footage
// (left out, with a note, when not fetched). Conversions run through
// velarix-cli exactly as a user's would (profile, watermark filter,
// converter); attacks are ffmpeg re-encodes; detection reads raw yuv420p.
// A case is met when the detection score reaches the default threshold (70)
// within 2 s, or 5 s for pictures smaller than 320x240.
//
//   bench_watermark [output folder]     (screenshots are written there)
//   WM_BENCH_QUICK=1   no unmarked conversions, no screenshots, no cost run
//   WM_BENCH_UNMARKED_ONLY=1      only the false-alarm figures of unmarked
//                      conversions (each searched with every signature)
//   WM_BENCH_ONLY=RE   only the profiles and clips whose name matches the
//                      regular expression RE (case-insensitive)
//   WM_BENCH_SET=synthetic|real   only one set of clips
//   WM_BENCH_INVISIBILITY_ONLY=1  stop after the invisibility figures
//   WM_BENCH_COST_ONLY=1          only the speed and cost figures
//   WM_BENCH_PLAYER=1             detection as the player does it (every second
//                                 picture from 1080p)
//   WM_BENCH_EDITS=1   only the edits of a leaked copy (crops, zoom, bars,
//                      stretch, mirror; each at CRF 23 and 28), with a
//                      summary line per edit; WM_BENCH_CLIPS=RE keeps
//                      only the clips whose name matches RE, WM_BENCH_EDIT=RE
//                      only the edits
//   WM_BENCH_GAMMA=G   mark with this middle-band strength instead of the
//                      default (what a stronger setting buys and costs)
//   VELARIX_FOOTAGE_DIR=DIR       where the real footage is (.cache/footage)
#include "AVProfile.h"
#include "BenchSupport.h"
#include "BuiltInProfiles.h"
#include "SigFile.h"
#include "Watermark.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int kFps = 25;

struct TClip {
  int Width = 0, Height = 0;
  std::vector<std::vector<uint8_t>> Frames; // whole yuv420p frames
  size_t LumaSize() const { return static_cast<size_t>(Width) * Height; }
};

size_t FrameBytes(int w, int h) {
  return static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
}

// Runs ffmpeg with `input` on stdin and returns what it writes to stdout.
QByteArray RunFfmpeg(const QStringList &args, const QByteArray &input = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start("ffmpeg", QStringList{"-v", "error", "-nostdin"} + args);
  if (!p.waitForStarted()) {
    fprintf(stderr, "cannot start ffmpeg\n");
    exit(2);
  }
  QByteArray out;
  qint64 written = 0;
  const qint64 chunk = 1 << 20;
  if (input.isEmpty())
    p.closeWriteChannel();
  while (p.state() != QProcess::NotRunning) {
    if (written < input.size()) {
      written += p.write(input.constData() + written, std::min(chunk, input.size() - written));
      if (written >= input.size()) {
        p.waitForBytesWritten(-1);
        p.closeWriteChannel();
      }
    }
    p.waitForReadyRead(20);
    out += p.readAllStandardOutput();
    if (p.bytesToWrite() > 4 * chunk)
      p.waitForBytesWritten(50);
  }
  out += p.readAllStandardOutput();
  if (p.exitCode() != 0) {
    fprintf(stderr, "ffmpeg failed: %s\n%s\n", qPrintable(args.join(' ')),
            p.readAllStandardError().constData());
    exit(2);
  }
  return out;
}

TClip Split(const QByteArray &raw, int w, int h) {
  TClip clip{w, h, {}};
  const size_t size = FrameBytes(w, h);
  for (size_t off = 0; off + size <= static_cast<size_t>(raw.size()); off += size)
    clip.Frames.emplace_back(raw.constData() + off, raw.constData() + off + size);
  return clip;
}

TClip Generate(const QString &graph, int w, int h, int frames) {
  return Split(RunFfmpeg({"-f", "lavfi", "-i", graph, "-frames:v", QString::number(frames), "-vf",
                          QString("scale=%1:%2,format=yuv420p").arg(w).arg(h), "-f", "rawvideo", "-"}),
               w, h);
}

struct TQuality {
  double Psnr = 0, Ssim = 0;
};

// Luma PSNR and SSIM (8x8 windows, stride 4) of b against a.
TQuality Compare(const TClip &a, const TClip &b) {
  double se = 0, ssimSum = 0;
  size_t n = 0, windows = 0;
  const int w = a.Width, h = a.Height;
  const double c1 = 6.5025, c2 = 58.5225;
  for (size_t f = 0; f < a.Frames.size(); ++f) {
    const uint8_t *x = a.Frames[f].data(), *y = b.Frames[f].data();
    for (size_t i = 0; i < a.LumaSize(); ++i) {
      const double d = x[i] - y[i];
      se += d * d;
    }
    n += a.LumaSize();
    for (int by = 0; by + 8 <= h; by += 4)
      for (int bx = 0; bx + 8 <= w; bx += 4) {
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int yy = by; yy < by + 8; ++yy)
          for (int xx = bx; xx < bx + 8; ++xx) {
            const double p = x[yy * w + xx], q = y[yy * w + xx];
            sx += p, sy += q, sxx += p * p, syy += q * q, sxy += p * q;
          }
        const double mx = sx / 64, my = sy / 64;
        const double vx = sxx / 64 - mx * mx, vy = syy / 64 - my * my, cxy = sxy / 64 - mx * my;
        ssimSum += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
        ++windows;
      }
  }
  const double mse = se / n;
  return {mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0, ssimSum / windows};
}

TSignature Signature(const QString &text, int32_t random) {
  TSignature s;
  s.Text = text;
  s.BitCount = 8 * static_cast<int>(text.size());
  s.RandomNumber = random;
  return s;
}

const TSignature kSig = Signature("Velarix/BRV-2026", 1104473127);       // 16 characters
const TSignature kOtherText = Signature("Velarix/BRV-2027", 1104473127); // other text, same key

constexpr int kThreshold = 70; // the default threshold

struct TDetection {
  int FirstFrame = -1; // first frame whose score reaches the default threshold
  int FirstText = -1;  // first frame whose blind decoding gives the exact text
  double FinalScore = 0;
  double MaxScore = -1;
  double MaxNines = 0;
  int Windows = 0;
  std::vector<double> Scores; // per frame
  double Fps = kFps;
  TWatermarkPlacement Placement; // where the last window's best hypothesis put the mark
  int Hypotheses = 1;
  double At(double seconds) const {
    if (Scores.empty())
      return 0;
    const size_t i = std::clamp<size_t>(static_cast<size_t>(seconds * Fps), 1, Scores.size()) - 1;
    return Scores[i];
  }
};

TDetection Detect(const TClip &clip, const TSignature &sig, double fps) {
  // WM_BENCH_PLAYER=1: as the player detects, reading one picture in
  // WatermarkPictureStep (the pictures between show what it found).
  const int step =
      qEnvironmentVariableIsSet("WM_BENCH_PLAYER") ? WatermarkPictureStep(clip.Width, clip.Height, fps) : 1;
  TWatermarkDetector detector(sig, kThreshold, WatermarkWindowFrames(fps), step);
  TDetection d;
  d.Fps = fps;
  TWatermarkResult r;
  for (size_t i = 0; i < clip.Frames.size(); ++i) {
    if (i % step == 0)
      r = detector.Detect(clip.Frames[i].data(), clip.Width, clip.Width, clip.Height, false,
                          static_cast<int64_t>(i / step));
    if (d.FirstFrame < 0 && r.Detected)
      d.FirstFrame = static_cast<int>(i);
    if (d.FirstText < 0 && r.Text == sig.Text)
      d.FirstText = static_cast<int>(i);
    d.FinalScore = r.Score;
    d.Placement = r.Placement;
    d.Hypotheses = r.Hypotheses;
    d.Scores.push_back(r.Score);
    d.MaxScore = std::max(d.MaxScore, r.Score);
    d.MaxNines = std::max(d.MaxNines, r.Nines);
    ++d.Windows;
  }
  return d;
}

// Where the detection put the marked picture at the end, as edges in
// percent of the examined one (a diagnostic of the edits table).
QString PlacementText(const TDetection &d) {
  const TWatermarkPlacement &p = d.Placement;
  return QString::asprintf("  [at %.1f %.1f %.1f %.1f%s, H %d]", 100 * p.Left, 100 * p.Right, 100 * p.Top,
                           100 * p.Bottom, p.Mirrored ? " mirrored" : "", d.Hypotheses);
}

struct TFalseAlarm {
  double Max = -1;
  int Windows = 0, Reached = 0; // windows, and windows at the default threshold
  void Add(const TDetection &d) {
    Max = std::max(Max, d.MaxScore);
    Windows += d.Windows;
    for (double s : d.Scores)
      Reached += s >= kThreshold ? 1 : 0;
  }
  void Add(const TFalseAlarm &other) {
    Max = std::max(Max, other.Max);
    Windows += other.Windows;
    Reached += other.Reached;
  }
};

void Screenshots(const QString &folder, const TSignature &sig) {
  QDir().mkpath(folder);
  const int w = 640, h = 360;
  struct TScene {
    const char *Name;
    std::function<int(int, int)> Luma;
  } scenes[] = {
      {"flat_grey", [](int, int) { return 128; }},
      {"face_gradient",
       [w, h](int x, int y) {
         // An oval face with smooth shading on a soft background.
         const double dx = (x - w / 2.0) / (w * 0.22), dy = (y - h / 2.0) / (h * 0.42);
         const double r = dx * dx + dy * dy;
         const double background = 70 + 60.0 * y / h;
         if (r > 1)
           return static_cast<int>(background);
         return static_cast<int>(120 + 80 * std::sqrt(1 - r) * (0.8 + 0.2 * dx));
       }},
  };
  for (const auto &scene : scenes) {
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        plane[y * w + x] = static_cast<uint8_t>(scene.Luma(x, y));
    std::vector<uint8_t> marked = plane;
    TWatermarkEmbedder embedder(sig);
    embedder.Embed(marked.data(), w, w, h, false, 0);
    QImage before(w, h, QImage::Format_Grayscale8), after(w, h, QImage::Format_Grayscale8),
        diff(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        before.scanLine(y)[x] = plane[y * w + x];
        after.scanLine(y)[x] = marked[y * w + x];
        diff.scanLine(y)[x] =
            static_cast<uint8_t>(std::clamp(128 + 20 * (marked[y * w + x] - plane[y * w + x]), 0, 255));
      }
    before.save(QString("%1/%2_original.png").arg(folder, scene.Name));
    after.save(QString("%1/%2_marked.png").arg(folder, scene.Name));
    diff.save(QString("%1/%2_difference_x20.png").arg(folder, scene.Name));
  }
  printf("screenshots in %s\n", qPrintable(folder));
}

// CPU time of the calling thread, so that the figures hold on a busy machine.
class TCpuTimer {
public:
  TCpuTimer() { restart(); }
  void restart() { FStart = Now(); }
  double nsecsElapsed() const { return Now() - FStart; }

private:
  static double Now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
  }
  double FStart = 0;
};

void Speed() {
  const int w = 1920, h = 1080;
  const TClip clip = Generate("testsrc2=s=1920x1080:r=25,noise=alls=10:allf=t", w, h, 8);
  std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
  TWatermarkEmbedder embedder(kSig);
  TWatermarkDetector detector(kSig, 70);
  const int rounds = 300;
  TCpuTimer t;
  // Reference: copying the luma plane, the least any per-frame stage costs.
  t.restart();
  uint64_t sink = 0;
  for (int i = 0; i < rounds; ++i) {
    std::copy_n(clip.Frames[i % clip.Frames.size()].data(), plane.size(), plane.data());
    sink += plane[i];
  }
  const double copyNs = t.nsecsElapsed() / double(rounds);
  t.restart();
  for (int i = 0; i < rounds; ++i) {
    std::copy_n(clip.Frames[i % clip.Frames.size()].data(), plane.size(), plane.data());
    embedder.Embed(plane.data(), w, w, h, false, i);
  }
  const double embedNs = t.nsecsElapsed() / double(rounds) - copyNs;
  // Detection on marked pictures, so that the blind decoding is timed too.
  TClip marked = clip;
  for (size_t i = 0; i < marked.Frames.size(); ++i)
    embedder.Embed(marked.Frames[i].data(), w, w, h, false, static_cast<int64_t>(i));
  t.restart();
  for (int i = 0; i < rounds; ++i)
    sink += detector.Detect(marked.Frames[i % marked.Frames.size()].data(), w, w, h, false, i).Frames;
  const double detectNs = t.nsecsElapsed() / double(rounds);
  // Where the search runs: unmarked pictures (it never stops looking), and a
  // copy cropped by 10% on each side (it finds the crop and reads the
  // pictures at the placement found as well).
  auto timeDetection = [&](const TClip &source, int left, int top, int width, int height) {
    TWatermarkDetector searching(kSig, 70);
    TCpuTimer timer;
    for (int i = 0; i < rounds; ++i) {
      const uint8_t *frame = source.Frames[i % source.Frames.size()].data();
      sink +=
          searching.Detect(frame + static_cast<size_t>(top) * w + left, w, width, height, false, i).Frames;
    }
    return timer.nsecsElapsed() / double(rounds);
  };
  const double unmarkedNs = timeDetection(clip, 0, 0, w, h);
  const double croppedNs = timeDetection(marked, w / 10, h / 10, w - w / 5, h - h / 5);
  printf("\nspeed at 1920x1080, CPU time of one thread (%d frames each; sink %llu)\n", rounds,
         static_cast<unsigned long long>(sink));
  printf("  reference plane copy   %8.3f ms/frame\n", copyNs / 1e6);
  printf("  embed                  %8.3f ms/frame = %7.1f frames/s (%.1fx the copy; goal 200/s)\n",
         embedNs / 1e6, 1e9 / embedNs, embedNs / copyNs);
  printf("  detect                 %8.3f ms/frame = %7.1f frames/s (%.1fx the copy; goal 120/s)\n",
         detectNs / 1e6, 1e9 / detectNs, detectNs / copyNs);
  printf("  detect, unmarked       %8.3f ms/frame = %7.1f frames/s (%.1fx the copy; goal 120/s)\n",
         unmarkedNs / 1e6, 1e9 / unmarkedNs, unmarkedNs / copyNs);
  printf("  detect, cropped 10%%    %8.3f ms/frame = %7.1f frames/s (%.1fx the copy; goal 120/s)\n",
         croppedNs / 1e6, 1e9 / croppedNs, croppedNs / copyNs);

  // What embedding adds to a conversion: 2 s of a plain test pattern through
  // x264 (preset medium, one thread), fed raw so that only the encoder is
  // timed. Clean content encodes fastest, so this is the largest share.
  const int encodeFrames = 50;
  const TClip plain = Generate("testsrc2=s=1920x1080:r=25", w, h, encodeFrames);
  QByteArray raw;
  for (const auto &frame : plain.Frames)
    raw.append(reinterpret_cast<const char *>(frame.data()), static_cast<qsizetype>(frame.size()));
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  RunFfmpeg({"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-r", "25", "-i", "-", "-c:v",
             "libx264", "-preset", "medium", "-threads", "1", "-f", "null", "-"},
            raw);
  const double encodeNs = (CpuSeconds(RUSAGE_CHILDREN) - before) * 1e9 / encodeFrames;
  printf(
      "  x264 medium, one thread %7.1f ms/frame; embedding is %.1f%% of a conversion's time (goal <= 5%%)\n",
      encodeNs / 1e6, 100.0 * embedNs / (encodeNs + embedNs));
}

struct TStream {
  int Width = 0, Height = 0;
  double Fps = 0;
};

// Size and frame rate of a file's video stream, as ffprobe reads them.
TStream Probe(const QString &file) {
  QProcess p;
  p.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height,avg_frame_rate", "-of", "csv=p=0", file});
  p.waitForFinished(-1);
  const QStringList f = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(',');
  TStream s;
  if (f.size() >= 3) {
    s.Width = f[0].toInt(), s.Height = f[1].toInt();
    const QStringList r = f[2].split('/');
    s.Fps = r.size() == 2 && r[1].toDouble() > 0 ? r[0].toDouble() / r[1].toDouble() : r[0].toDouble();
  }
  return s;
}

// Decodes every picture of a file (no frame dropped or repeated).
TClip DecodeFile(const QString &file, int w, int h) {
  return Split(
      RunFfmpeg({"-i", file, "-fps_mode", "passthrough", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"}), w,
      h);
}

// A copy on disk decoded and read with `sig`: whether the mark was found
// within `deadline` seconds of the copy's own rate.
struct TCopyCheck {
  TStream Stream;
  double Fps = kFps;
  TClip Clip;
  TDetection Detection;
  int Limit = 0; // pictures within the deadline
  bool InTime = false;
};

TCopyCheck CheckCopy(const QString &file, const TSignature &sig, double deadline) {
  TCopyCheck c;
  c.Stream = Probe(file);
  c.Fps = c.Stream.Fps > 0 ? c.Stream.Fps : kFps;
  c.Clip = DecodeFile(file, c.Stream.Width, c.Stream.Height);
  c.Detection = Detect(c.Clip, sig, c.Fps);
  c.Limit = static_cast<int>(std::lround(deadline * c.Fps));
  c.InTime = c.Detection.FirstFrame >= 0 && c.Detection.FirstFrame + 1 <= c.Limit;
  return c;
}

bool RunCli(const QStringList &args, QString *error) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(VELARIX_CLI, args);
  p.waitForFinished(-1);
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
    return true;
  *error = QString::fromLocal8Bit(p.readAll()).trimmed().split('\n').last();
  return false;
}

struct TVideoProfile {
  QString Description;
  int Width = 0, Height = 0; // 0: the input's size
  int Bitrate = 0;           // kbit/s
  QString Extension;
};

std::vector<TVideoProfile> VideoProfiles() {
  TAVProfileList list;
  CreateBuiltInProfiles(list);
  std::vector<TVideoProfile> out;
  for (int i = 0; i < list.Count(); ++i)
    if (const auto *video = qobject_cast<TAVCustomVideoProfile *>(list.Items(i)))
      out.push_back({video->GetDescription(), video->GetFrameWidth(), video->GetFrameHeight(),
                     video->GetVideoBitrate(), video->GetExtension()});
  return out;
}

// What the clips are made from: a lavfi graph (synthetic) or an excerpt of
// a real clip, starting at Start seconds and repeated when it is shorter
// than the excerpt.
struct TSource {
  QString Name, Kind;
  QString Graph;
  QString File;
  double Start = 0;
  bool Real() const { return !File.isEmpty(); }
  // ffmpeg input arguments for the pictures of the excerpt.
  QStringList Input() const {
    if (!Real())
      return {"-f", "lavfi", "-i", Graph};
    return {"-stream_loop", "-1", "-ss", QString::number(Start), "-i", File};
  }
  // Real pictures are cut to even sizes (no scaling), as 4:2:0 encoders need.
  QString Filter() const {
    return Real() ? "crop=trunc(iw/2)*2:trunc(ih/2)*2,format=yuv420p" : "format=yuv420p";
  }
};

// The real footage listed in footage.tsv that has been fetched.
std::vector<TSource> RealFootage() {
  const QString folder = qEnvironmentVariableIsSet("VELARIX_FOOTAGE_DIR")
                             ? qEnvironmentVariable("VELARIX_FOOTAGE_DIR")
                             : QStringLiteral(VELARIX_SOURCE_DIR "/.cache/footage");
  QFile manifest(QStringLiteral(VELARIX_SOURCE_DIR "/bench/watermark/footage.tsv"));
  std::vector<TSource> out;
  if (!manifest.open(QIODevice::ReadOnly))
    return out;
  int missing = 0;
  QTextStream in(&manifest);
  while (!in.atEnd()) {
    const QStringList f = in.readLine().split('\t');
    if (f.size() < 8 || f[0].startsWith('#'))
      continue;
    const QString file = folder + "/" + f[0] + "." + QFileInfo(f[3]).suffix();
    if (!QFileInfo::exists(file)) {
      ++missing;
      continue;
    }
    out.push_back({f[0], f[1], {}, file, f[5].toDouble()});
  }
  if (missing)
    printf("%d real clip(s) not in %s: run scripts/fetch-footage.sh\n", missing, qPrintable(folder));
  return out;
}

QByteArray Raw(const TClip &clip) {
  QByteArray raw;
  for (const auto &frame : clip.Frames)
    raw.append(reinterpret_cast<const char *>(frame.data()), static_cast<qsizetype>(frame.size()));
  return raw;
}

struct TEncoded {
  double Cpu = 1e9; // seconds, the least of the tries
  qint64 Bytes = 0;
};

// x264 (preset medium, CRF 23, one thread) on raw pictures, as a conversion
// would run it: CPU time and output size.
void EncodeX264(const QByteArray &raw, int w, int h, const QString &out, TEncoded &result) {
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  RunFfmpeg({"-f",      "rawvideo", "-pix_fmt", "yuv420p", "-s",       QString("%1x%2").arg(w).arg(h),
             "-r",      "25",       "-i",       "-",       "-c:v",     "libx264",
             "-preset", "medium",   "-crf",     "23",      "-threads", "1",
             "-y",      out},
            raw);
  result.Cpu = std::min(result.Cpu, CpuSeconds(RUSAGE_CHILDREN) - before);
  result.Bytes = QFileInfo(out).size();
}

// What the mark costs the encoder at 1080p: x264's CPU time and bit rate at
// equal CRF for marked against unmarked pictures (each timed twice, in
// alternating order, the lesser time counted).
void EncoderCost(const std::vector<TSource> &sources, const TSignature &sig, const QString &folder) {
  const int w = 1920, h = 1080, frames = 50;
  printf("\nwhat the mark costs x264 (preset medium, CRF 23, one thread) at 1920x1080, %d pictures:\n",
         frames);
  double cpuProduct = 1, sizeProduct = 1;
  int n = 0;
  for (const TSource &source : sources) {
    const TClip plain =
        Split(RunFfmpeg(source.Input() + QStringList{"-frames:v", QString::number(frames), "-vf",
                                                     QString("scale=%1:%2,format=yuv420p").arg(w).arg(h),
                                                     "-f", "rawvideo", "-"}),
              w, h);
    TClip marked = plain;
    TWatermarkEmbedder embedder(sig);
    for (size_t i = 0; i < marked.Frames.size(); ++i)
      embedder.Embed(marked.Frames[i].data(), w, w, h, false, static_cast<int64_t>(i));
    const QByteArray rawPlain = Raw(plain), rawMarked = Raw(marked);
    TEncoded unmarkedCost, markedCost;
    for (int round = 0; round < 2; ++round) {
      EncodeX264(round ? rawMarked : rawPlain, w, h, folder + "/x264.mkv", round ? markedCost : unmarkedCost);
      EncodeX264(round ? rawPlain : rawMarked, w, h, folder + "/x264.mkv", round ? unmarkedCost : markedCost);
    }
    const double cpu = markedCost.Cpu / unmarkedCost.Cpu;
    const double size = double(markedCost.Bytes) / unmarkedCost.Bytes;
    cpuProduct *= cpu, sizeProduct *= size, ++n;
    printf("  %-22s CPU %6.2f s marked / %6.2f s unmarked = %.3f; bit rate %7.0f / %7.0f kbit/s = %.3f\n",
           qPrintable(source.Name), markedCost.Cpu, unmarkedCost.Cpu, cpu, markedCost.Bytes * 8.0 / 2000.0,
           unmarkedCost.Bytes * 8.0 / 2000.0, size);
  }
  if (n)
    printf("  geometric mean: x264 CPU %.3f times, bit rate %.3f times that of the unmarked pictures\n",
           std::pow(cpuProduct, 1.0 / n), std::pow(sizeProduct, 1.0 / n));
}

// The watermark's whole cost in a conversion: velarix-cli converting a 2-s
// 1080p clip with "PS3 1080 HD Video" (H.264 at 35 Mbit/s, one thread), with
// and without the watermark filter; CPU time of the whole process.
void ConversionCost(const TSource &source, const QString &sigFile, const QString &folder) {
  const QString master = folder + "/master1080.mkv";
  RunFfmpeg(source.Input() + QStringList{"-t", "2", "-an", "-vf", "scale=1920:1080,format=yuv420p", "-c:v",
                                         "ffv1", "-y", master});
  double with = 1e9, without = 1e9;
  QString error;
  for (int round = 0; round < 4; ++round) {
    const bool marked = (round % 2) == (round / 2);
    const QString out = folder + "/conv1080.mp4";
    QFile::remove(out);
    QStringList args{"convert", "--profile", "PS3 1080 HD Video", "--threads", "1"};
    if (marked)
      args << "--watermark" << sigFile;
    const double before = CpuSeconds(RUSAGE_CHILDREN);
    if (!RunCli(args << master << out, &error)) {
      printf("  conversion failed: %s\n", qPrintable(error));
      return;
    }
    double &best = marked ? with : without;
    best = std::min(best, CpuSeconds(RUSAGE_CHILDREN) - before);
  }
  printf("\nthe watermark's whole cost in a conversion (velarix-cli, \"PS3 1080 HD Video\", %s at 1920x1080, "
         "2 s, "
         "one thread):\n  CPU %.2f s with the watermark, %.2f s without: %.3f times (%.1f%% more)\n",
         qPrintable(source.Name), with, without, with / without, 100.0 * (with / without - 1));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0); // the log is followed while it runs
  QTemporaryDir tmp;
  const QString shots = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path() + "/shots";
  const bool quick = qEnvironmentVariableIsSet("WM_BENCH_QUICK");
  const bool unmarkedOnly = qEnvironmentVariableIsSet("WM_BENCH_UNMARKED_ONLY");
  const bool editsOnly = qEnvironmentVariableIsSet("WM_BENCH_EDITS");
  const QRegularExpression only(qEnvironmentVariable("WM_BENCH_ONLY"),
                                QRegularExpression::CaseInsensitiveOption);
  auto selected = [&only](const QString &profile, const QString &clip) {
    return only.pattern().isEmpty() || only.match(profile).hasMatch() || only.match(clip).hasMatch();
  };
  const QString set = qEnvironmentVariable("WM_BENCH_SET");

  // Synthetic sources with motion, flat areas, fine texture and noise.
  std::vector<TSource> synthetic = {
      {"testsrc2+noise", "synthetic", "testsrc2=s=640x480:r=25,noise=alls=8:allf=t:all_seed=11", {}, 0},
      {"mandelbrot-zoom+grain",
       "synthetic",
       "mandelbrot=s=640x480:r=25:end_scale=0.05,noise=alls=6:allf=t:all_seed=12",
       {},
       0},
      {"gradient+life+blob",
       "synthetic",
       "gradients=s=640x480:r=25:speed=0.03:c0=0x2A3A5A:c1=0xC89A6A:x0=100:y0=80:x1=540:y1=400,format="
       "yuv420p[g];life=s=640x480:r=25:mold=10:ratio=0.1:seed=7:"
       "life_color=#C0C0C0:death_color=#202020,format=yuv420p,boxblur=2[l];"
       "[g][l]blend=all_mode=overlay:all_opacity=0.35,"
       "geq=lum='lum(X,Y)+40*exp(-((X-320-120*sin(T))^2+(Y-240)^2)/4000)':cb='cb(X,Y)':cr='cr(X,Y)',"
       "noise=alls=4:allf=t:all_seed=13",
       {},
       0},
  };
  std::vector<TSource> real = RealFootage();
  if (set == "real")
    synthetic.clear();
  if (set == "synthetic")
    real.clear();
  const struct {
    const char *Name;
    QStringList Args; // applied to the profile output; empty = detect the profile output itself
  } attacks[] = {
      {"as converted", {}},
      {"x264 CRF 28", {"-c:v", "libx264", "-preset", "fast", "-crf", "28"}},
      {"half size",
       {"-vf", "scale=trunc(iw/4)*2:trunc(ih/4)*2", "-c:v", "libx264", "-preset", "fast", "-crf", "23"}},
      {"brightness +20%",
       {"-vf", "lutyuv=y=clip(val*1.2\\,0\\,255)", "-c:v", "libx264", "-preset", "fast", "-crf", "23"}},
  };

  // The signature as a user makes it, read back as the filter reads it.
  const QString sigFile = tmp.filePath("mark.sig");
  QString error;
  QStringList gensig{"gensig", "--text", kSig.Text, sigFile};
  if (qEnvironmentVariableIsSet("WM_BENCH_GAMMA"))
    gensig << "--gamma" << qEnvironmentVariable("WM_BENCH_GAMMA");
  if (!RunCli(gensig, &error)) {
    fprintf(stderr, "gensig failed: %s\n", qPrintable(error));
    return 2;
  }
  {
    // A fixed random number, so that runs of the benchmark compare (the
    // score differs a little from one key to the next).
    QFile file(sigFile);
    file.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    if (lines.size() > 4)
      lines[4] = QByteArray::number(kSig.RandomNumber) + (lines[4].endsWith('\r') ? "\r" : "");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(lines.join('\n'));
  }
  const TSignature sig = ReadSigFile(sigFile);
  printf("strengths: alpha %.3g, gamma %.3g; threshold %d = false alarm at most %.0e per window\n", sig.Alpha,
         sig.Gamma, kThreshold, WatermarkFalseAlarmBound(kThreshold));
  // Signatures whose mark is absent: other random numbers, other texts (one
  // a character off). Detection is cheap beside a conversion, so each file is
  // searched with several of each, for more windows of false-alarm evidence.
  std::vector<TSignature> otherRandoms, otherTexts;
  for (int i = 0; i < 4; ++i) {
    TSignature other = sig;
    other.RandomNumber = sig.RandomNumber ^ (0x5A5A5A5A + 7919 * i);
    otherRandoms.push_back(other);
    other = sig;
    other.Text = i == 0 ? kOtherText.Text : QString("Velarix/BRV-%1").arg(2030 + i);
    otherTexts.push_back(other);
  }

  // Speed, and what the watermark costs a conversion.
  auto costs = [&] {
    Speed();
    std::vector<TSource> costSources{{"testsrc2 (plain)", "synthetic", "testsrc2=r=25", {}, 0}};
    for (const TSource &source : real)
      costSources.push_back(source);
    EncoderCost(costSources, sig, tmp.path());
    ConversionCost(real.empty() ? synthetic[0] : real[0], sigFile, tmp.path());
  };
  if (qEnvironmentVariableIsSet("WM_BENCH_COST_ONLY")) {
    costs();
    return 0;
  }
  if (!quick && !unmarkedOnly && !editsOnly)
    Screenshots(shots, sig);

  // Invisibility, in process: synthetic clips at two sizes, real ones at their own.
  double worstPsnr = 1e9, worstSsim = 1e9;
  if (!unmarkedOnly && !editsOnly)
    printf("invisibility (marked vs original, luma, 50 pictures)\n");
  for (const auto *group : {&synthetic, &real})
    for (const TSource &source : *group) {
      if (unmarkedOnly || editsOnly || (!only.pattern().isEmpty() && !only.match(source.Name).hasMatch()))
        continue;
      std::vector<std::pair<int, int>> sizes{{640, 480}, {320, 240}};
      if (source.Real()) {
        const TStream native = Probe(source.File);
        sizes = {{native.Width / 2 * 2, native.Height / 2 * 2}};
      }
      for (const auto &[w, h] : sizes) {
        const QString filter =
            source.Real() ? source.Filter() : QString("scale=%1:%2,format=yuv420p").arg(w).arg(h);
        const TClip original = Split(
            RunFfmpeg(source.Input() + QStringList{"-frames:v", "50", "-vf", filter, "-f", "rawvideo", "-"}),
            w, h);
        TClip marked = original;
        TWatermarkEmbedder embedder(sig);
        for (size_t i = 0; i < marked.Frames.size(); ++i)
          embedder.Embed(marked.Frames[i].data(), marked.Width, marked.Width, marked.Height, false,
                         static_cast<int64_t>(i));
        const TQuality q = Compare(original, marked);
        worstPsnr = std::min(worstPsnr, q.Psnr);
        worstSsim = std::min(worstSsim, q.Ssim);
        printf("  %-22s %4dx%-4d: PSNR %.2f dB, SSIM %.4f; score in the marked pictures %.1f\n",
               qPrintable(source.Name), w, h, q.Psnr, q.Ssim, Detect(marked, sig, kFps).FinalScore);
      }
    }
  if (qEnvironmentVariableIsSet("WM_BENCH_INVISIBILITY_ONLY")) {
    printf("invisibility: worst luma PSNR %.2f dB, worst SSIM %.4f\n", worstPsnr, worstSsim);
    return 0;
  }

  // Lossless masters: 3 s for the 2-s goal, 6 s for the 5-s goal.
  auto master = [&](const TSource &source, double seconds) {
    const QString file = tmp.filePath(QString("master-%1-%2.mkv").arg(source.Name).arg(seconds));
    if (!QFileInfo::exists(file))
      // With sound: some profiles' muxers (PSP) insist on an audio stream.
      RunFfmpeg(source.Input() + QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                                             "-map", "0:v:0", "-map", "1:a", "-t", QString::number(seconds),
                                             "-vf", source.Filter(), "-c:v", "ffv1", "-c:a", "pcm_s16le",
                                             "-y", file});
    return file;
  };

  // Edits a leaked copy meets on its way (each made from the marked
  // conversion and re-encoded with x264 at CRF 23, and again at CRF 28):
  // goal: detected within 5 s, 10 s below 320x240.
  const struct {
    const char *Name;
    const char *Filter;
  } edits[] = {
      {"crop 10% centre", "crop=trunc(iw*0.9/2)*2:trunc(ih*0.9/2)*2"},
      {"crop 5% corner", "crop=trunc(iw*0.95/2)*2:trunc(ih*0.95/2)*2:0:0"},
      {"crop uneven", "crop=trunc(iw*0.8/2)*2:trunc(ih*0.85/2)*2:trunc(iw*0.17):trunc(ih*0.03)"},
      {"zoom 10%", "crop=trunc(iw*0.8/2)*2:trunc(ih*0.8/2)*2,scale=trunc(iw/0.8/2)*2:trunc(ih/0.8/2)*2"},
      {"letterbox", "scale=iw:trunc(ih*0.75/2)*2,pad=iw:trunc(ih/0.75/2)*2:0:(oh-ih)/2"},
      {"pillarbox", "scale=trunc(iw*0.75/2)*2:ih,pad=trunc(iw/0.75/2)*2:ih:(ow-iw)/2:0"},
      {"windowbox", "scale=trunc(iw*0.8/2)*2:trunc(ih*0.8/2)*2,pad=trunc(iw/0.8/2)*2:trunc(ih/0.8/2)*2:"
                    "trunc(iw*0.05/2)*2:trunc(ih*0.2/2)*2"},
      {"stretch to 16:9", "scale=trunc(ih*16/9/2)*2:ih,setsar=1"},
      {"stretch to 4:3", "scale=trunc(ih*4/3/2)*2:ih,setsar=1"},
      {"mirror", "hflip"},
  };
  if (editsOnly) {
    const QRegularExpression clips(qEnvironmentVariable("WM_BENCH_CLIPS"),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression editNames(qEnvironmentVariable("WM_BENCH_EDIT"),
                                       QRegularExpression::CaseInsensitiveOption);
    constexpr int kEdits = static_cast<int>(std::size(edits));
    int met[kEdits][2] = {}, run[kEdits][2] = {};
    double worst[kEdits][2];
    for (auto &w : worst)
      w[0] = w[1] = 1e9;
    TFalseAlarm others;
    for (const TVideoProfile &profile : VideoProfiles())
      for (const auto *group : {&synthetic, &real})
        for (const TSource &source : *group) {
          if (!selected(profile.Description, source.Name) ||
              (!clips.pattern().isEmpty() && !clips.match(source.Name).hasMatch()))
            continue;
          int outWidth = profile.Width, outHeight = profile.Height;
          if (!outWidth) {
            const TStream native = source.Real() ? Probe(source.File) : TStream{640, 480, kFps};
            outWidth = native.Width, outHeight = native.Height;
          }
          const double deadline = outWidth >= 320 && outHeight >= 240 ? 5 : 10;
          const QString converted = tmp.filePath("conv" + profile.Extension);
          QFile::remove(converted);
          if (!RunCli({"convert", "--profile", profile.Description, "--watermark", sigFile, "--threads", "1",
                       master(source, deadline + 1), converted},
                      &error)) {
            printf("  %-22s %s: conversion failed: %s\n", qPrintable(source.Name),
                   qPrintable(profile.Description), qPrintable(error));
            continue;
          }
          printf("  %s, %s (goal: detected within %.0f s)\n", qPrintable(source.Name),
                 qPrintable(profile.Description), deadline);
          for (int ei = 0; ei < kEdits; ++ei)
            for (int crf = 0; crf < 2; ++crf) {
              if (!editNames.pattern().isEmpty() && !editNames.match(edits[ei].Name).hasMatch())
                continue;
              const QString file = tmp.filePath("edited.mp4");
              RunFfmpeg(QStringList{"-i", converted, "-an", "-vf", edits[ei].Filter, "-c:v", "libx264",
                                    "-preset", "fast", "-crf", crf ? "28" : "23", "-y", file});
              const TCopyCheck check = CheckCopy(file, sig, deadline);
              const TStream &stream = check.Stream;
              const double fps = check.Fps;
              const TClip &back = check.Clip;
              const TDetection &d = check.Detection;
              const bool ok = check.InTime;
              met[ei][crf] += ok ? 1 : 0;
              ++run[ei][crf];
              worst[ei][crf] = std::min(worst[ei][crf], d.At(deadline));
              TFalseAlarm here;
              here.Add(Detect(back, otherRandoms[crf], fps));
              here.Add(Detect(back, otherTexts[crf], fps));
              others.Add(here);
              printf("    %-16s CRF %s %4dx%-4d score >= %d after %5s s, at %.0f s %5.1f; other keys at most "
                     "%4.1f%s%s\n",
                     edits[ei].Name, crf ? "28" : "23", stream.Width, stream.Height, kThreshold,
                     d.FirstFrame < 0 ? "never"
                                      : qPrintable(QString::number((d.FirstFrame + 1.0) / fps, 'f', 2)),
                     deadline, d.At(deadline), here.Max, ok ? "" : "  <-- MISSED",
                     qPrintable(PlacementText(d)));
            }
        }
    printf("\nedits: cases met (score >= %d within 5 s, 10 s below 320x240) / run, lowest score at the "
           "deadline\n",
           kThreshold);
    int allMet = 0, allRun = 0;
    for (int ei = 0; ei < kEdits; ++ei)
      for (int crf = 0; crf < 2; ++crf) {
        allMet += met[ei][crf], allRun += run[ei][crf];
        printf("  edit %-16s CRF %s: %3d of %3d (%5.1f%%), lowest %5.1f\n", edits[ei].Name, crf ? "28" : "23",
               met[ei][crf], run[ei][crf], run[ei][crf] ? 100.0 * met[ei][crf] / run[ei][crf] : 0.0,
               run[ei][crf] ? worst[ei][crf] : 0.0);
      }
    printf("edits: %d of %d case(s) (%.1f%%) met; other random numbers and texts: highest score %.1f over %d "
           "windows, %d reached %d\n",
           allMet, allRun, allRun ? 100.0 * allMet / allRun : 0.0, others.Max, others.Windows, others.Reached,
           kThreshold);
    return 0;
  }

  constexpr int kAttacks = static_cast<int>(std::size(attacks));
  // Per set: cases met and run per goal (2 s, 5 s), attack and clip.
  struct TSet {
    const char *Name = nullptr;
    const std::vector<TSource> *Sources = nullptr;
    std::vector<int> Met[2][kAttacks], Run[2][kAttacks];
    int Cases = 0, Passed = 0, TextInTime = 0, ConvertFailures = 0;
    TFalseAlarm Unmarked, OtherKey, OtherWords;
  } sets[2];
  sets[0].Name = "synthetic clips", sets[0].Sources = &synthetic;
  sets[1].Name = "real footage", sets[1].Sources = &real;
  for (TSet &s : sets)
    for (int goal = 0; goal < 2; ++goal)
      for (int ai = 0; ai < kAttacks; ++ai)
        s.Met[goal][ai].assign(s.Sources->size(), 0), s.Run[goal][ai].assign(s.Sources->size(), 0);

  for (const TVideoProfile &profile : VideoProfiles()) {
    bool any = false;
    for (TSet &s : sets)
      for (size_t si = 0; si < s.Sources->size(); ++si) {
        const TSource &source = (*s.Sources)[si];
        if (!selected(profile.Description, source.Name))
          continue;
        // The goal follows the size the profile converts to.
        int outWidth = profile.Width, outHeight = profile.Height;
        if (!outWidth) {
          const TStream native = source.Real() ? Probe(source.File) : TStream{640, 480, kFps};
          outWidth = native.Width, outHeight = native.Height;
        }
        const bool large = outWidth >= 320 && outHeight >= 240;
        const double deadline = large ? 2 : 5;
        const int goal = large ? 0 : 1;
        if (!any)
          printf("\n== %s (%s, %d kbit/s)\n", qPrintable(profile.Description),
                 profile.Width ? qPrintable(QString("%1x%2").arg(profile.Width).arg(profile.Height))
                               : "input size",
                 profile.Bitrate);
        any = true;
        const QString input = master(source, deadline + 1);
        if (!unmarkedOnly) {
          const QString converted = tmp.filePath("conv" + profile.Extension);
          QFile::remove(converted);
          if (!RunCli({"convert", "--profile", profile.Description, "--watermark", sigFile, "--threads", "1",
                       input, converted},
                      &error)) {
            printf("  %-22s conversion failed: %s\n", qPrintable(source.Name), qPrintable(error));
            ++s.ConvertFailures;
            continue;
          }
          printf("  %s (goal: detected within %.0f s)\n", qPrintable(source.Name), deadline);
          for (int ai = 0; ai < kAttacks; ++ai) {
            const auto &attack = attacks[ai];
            QString file = converted;
            if (!attack.Args.isEmpty()) {
              file = tmp.filePath("attacked.mp4");
              RunFfmpeg(QStringList{"-i", converted, "-an"} + attack.Args + QStringList{"-y", file});
            }
            const TCopyCheck check = CheckCopy(file, sig, deadline);
            const TStream &stream = check.Stream;
            const double fps = check.Fps;
            const TClip &back = check.Clip;
            const TDetection &d = check.Detection;
            const int limit = check.Limit;
            const bool ok = check.InTime;
            s.Passed += ok ? 1 : 0;
            s.Met[goal][ai][si] += ok ? 1 : 0;
            ++s.Run[goal][ai][si];
            auto seconds = [fps](int frame) {
              return frame < 0 ? QString("never") : QString::number((frame + 1.0) / fps, 'f', 2);
            };
            printf("    %-16s %4dx%-4d score >= %d after %5s s, score at %.0f s %5.1f, final %5.1f; text "
                   "decoded "
                   "after %5s s%s\n",
                   attack.Name, stream.Width, stream.Height, kThreshold, qPrintable(seconds(d.FirstFrame)),
                   deadline, d.At(deadline), d.FinalScore, qPrintable(seconds(d.FirstText)),
                   ok ? "" : "  <-- MISSED");
            s.TextInTime += d.FirstText >= 0 && d.FirstText + 1 <= limit ? 1 : 0;
            ++s.Cases;
            TFalseAlarm here;
            for (const TSignature &other : otherRandoms) {
              const TDetection o = Detect(back, other, fps);
              s.OtherKey.Add(o), here.Add(o);
            }
            for (const TSignature &other : otherTexts) {
              const TDetection o = Detect(back, other, fps);
              s.OtherWords.Add(o), here.Add(o);
            }
            printf("    %-16s other random numbers and texts: highest score %.1f over %d windows\n", "",
                   here.Max, here.Windows);
          }
        }
        if (!quick || unmarkedOnly) {
          const QString plain = tmp.filePath("plain" + profile.Extension);
          QFile::remove(plain);
          if (RunCli({"convert", "--profile", profile.Description, "--threads", "1", input, plain}, &error)) {
            const TStream stream = Probe(plain);
            const TClip clip = DecodeFile(plain, stream.Width, stream.Height);
            // Every signature at hand, as each is a separate search of the
            // same pictures: more windows of evidence for one conversion.
            TFalseAlarm here;
            here.Add(Detect(clip, sig, stream.Fps));
            for (const auto *others : {&otherRandoms, &otherTexts})
              for (const TSignature &other : *others)
                here.Add(Detect(clip, other, stream.Fps));
            s.Unmarked.Add(here);
            printf("    %-16s %-22s highest score %.1f over %d windows\n", "unmarked",
                   qPrintable(source.Name), here.Max, here.Windows);
          } else {
            printf("    %-16s %-22s conversion failed: %s\n", "unmarked", qPrintable(source.Name),
                   qPrintable(error));
            ++s.ConvertFailures;
          }
        }
      }
  }

  if (worstPsnr < 1e9)
    printf("\ninvisibility: worst luma PSNR %.2f dB (goal >= 42), worst SSIM %.4f (goal >= 0.99)\n",
           worstPsnr, worstSsim);
  for (const TSet &s : sets) {
    if (s.Sources->empty())
      continue;
    printf("\n%s: false alarms (goal: no window reaches %d; a window reaches 20 / 50 / 70 with probability "
           "at most "
           "1e-4 / 1e-10 / 1e-14):\n",
           s.Name, kThreshold);
    const struct {
      const char *Name;
      const TFalseAlarm &Alarm;
    } alarms[] = {{"unmarked conversions", s.Unmarked},
                  {"other random number", s.OtherKey},
                  {"other text", s.OtherWords}};
    for (const auto &a : alarms)
      if (a.Alarm.Windows)
        printf("  %-22s highest score %5.1f over %d windows; %d reached %d\n", a.Name, a.Alarm.Max,
               a.Alarm.Windows, a.Alarm.Reached, kThreshold);
    if (s.Cases)
      printf("%s: robustness per attack and clip (cases met / run):\n", s.Name);
    for (int goal = 0; goal < 2 && s.Cases; ++goal) {
      printf("  %-26s", goal == 0 ? "320x240 and larger, 2 s" : "smaller, 5 s");
      for (const TSource &source : *s.Sources)
        printf(" %22s", qPrintable(source.Name));
      printf("\n");
      for (int ai = 0; ai < kAttacks; ++ai) {
        printf("    %-24s", attacks[ai].Name);
        for (size_t si = 0; si < s.Sources->size(); ++si)
          printf(" %16d / %3d", s.Met[goal][ai][si], s.Run[goal][ai][si]);
        printf("\n");
      }
    }
    printf("%s: robustness: %d of %d case(s) (%.1f%%) met the goal (score >= %d in time); the blind decoding "
           "read "
           "the exact text in time in %d; %d conversion(s) failed\n",
           s.Name, s.Passed, s.Cases, s.Cases ? 100.0 * s.Passed / s.Cases : 0.0, kThreshold, s.TextInTime,
           s.ConvertFailures);
  }
  if (!quick && !unmarkedOnly)
    costs();
  return 0;
}
