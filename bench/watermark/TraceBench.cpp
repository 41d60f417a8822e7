// Leak-tracing benchmark: what does it cost to test a video against many
// signatures at once, and does a copy go to the right recipient and nobody
// else?
//
// 1. Cost: velarix-cli detect of a marked 1080p copy against one signature,
//    a set of 10 000 and a set of 100 000 (processor time of the program, the
//    whole run from reading the set to the verdict), as ratios against the one
//    signature measured in the same run (goals: 2 and 5 times at most).
// 2. Tracing: copies marked for one recipient of a set of 1000, converted
//    with a device profile and edited the ways re-uploads are, are searched in
//    process with the whole set in every window: the recipient must reach the
//    default threshold (70) wherever one signature alone does, and no other
//    signature may; an unmarked copy must reach it with none of them.
//
//   bench_trace [TRACE_ONLY=1 | COST_ONLY=1 in the environment]
#include "BenchSupport.h"
#include "SigFile.h"
#include "Watermark.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kThreshold = 70;

// velarix-cli with its output; the exit code or -1 when it did not run.
int Cli(const QStringList &args, QByteArray *out = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(VELARIX_CLI, args);
  p.waitForFinished(-1);
  if (out)
    *out = p.readAllStandardOutput();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Feeds every picture of a file, decoded to 8-bit luma by the ffmpeg program,
// to `picture` (width, height, luma plane).
template <typename F> bool ForEachPicture(const QString &file, F picture) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                          "-of", "csv=p=0", file});
  probe.waitForFinished(-1);
  const QStringList size = QString::fromLatin1(probe.readAllStandardOutput()).trimmed().split(',');
  if (size.size() != 2)
    return false;
  const int width = size[0].toInt(), height = size[1].toInt();
  const qint64 bytes = qint64(width) * height;
  QProcess decode;
  decode.start("ffmpeg",
               {"-v", "error", "-nostdin", "-i", file, "-an", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  QByteArray pending;
  int64_t index = 0;
  while (decode.state() != QProcess::NotRunning || decode.bytesAvailable() > 0) {
    decode.waitForReadyRead(50);
    pending += decode.readAllStandardOutput();
    qint64 used = 0;
    for (; pending.size() - used >= bytes; used += bytes)
      picture(reinterpret_cast<const uint8_t *>(pending.constData() + used), width, height, index++);
    pending.remove(0, used);
  }
  return decode.exitCode() == 0 && index > 0;
}

// One copy searched with the recipient's signature alone and with the whole
// set: the recipient's best score either way and the best of everyone else.
struct TTrace {
  double Alone = 0, Recipient = 0, Others = 0;
  int64_t Pairs = 0, OthersAt70 = 0; // window-signature pairs of the others, and those at 70
};

TTrace Trace(const QString &file, const std::vector<TSignature> &set, int recipient) {
  TTrace t;
  std::unique_ptr<TWatermarkDetector> alone;
  if (recipient >= 0)
    alone = std::make_unique<TWatermarkDetector>(set[recipient], kThreshold);
  TWatermarkMultiDetector all(set, kThreshold);
  ForEachPicture(file, [&](const uint8_t *luma, int width, int height, int64_t index) {
    if (alone)
      t.Alone = std::max(t.Alone, alone->Detect(luma, width, width, height, false, index).Score);
    all.Detect(luma, width, width, height, false, index);
    for (int i = 0; i < all.Size(); ++i) {
      const double score = all.Result(i).Score;
      if (i == recipient) {
        t.Recipient = std::max(t.Recipient, score);
      } else {
        t.Others = std::max(t.Others, score);
        ++t.Pairs;
        t.OthersAt70 += score >= kThreshold ? 1 : 0;
      }
    }
  });
  return t;
}

void TracingAmongAThousand(const QString &folder) {
  printf("tracing among 1000 signatures (default threshold %d; scores with the whole set's bound)\n",
         kThreshold);
  const QString setDir = folder + "/set1000";
  if (Cli({"gensig", "--count", "1000", "--text", "Reviewer {n}", setDir}) != 0) {
    printf("  gensig failed\n");
    return;
  }
  std::vector<TSignature> set;
  for (const QString &file : SignatureFiles({setDir}))
    set.push_back(ReadSigFile(file));

  const struct {
    const char *Name, *Graph;
  } sources[] = {
      {"testsrc2+noise", "testsrc2=s=640x480:r=25,noise=alls=8:allf=t"},
      {"mandelbrot+grain", "mandelbrot=s=640x480:r=25:end_scale=0.05,noise=alls=6:allf=t"},
      {"life+blur", "life=s=640x480:r=25:mold=10:ratio=0.1:seed=7,boxblur=2,noise=alls=4:allf=t"},
  };
  // The edits a leaked copy meets on its way, each re-encoded with x264.
  const struct {
    const char *Name;
    QStringList Args;
  } edits[] = {
      {"as converted", {}},
      {"x264 CRF 28", {"-crf", "28"}},
      {"half size", {"-vf", "scale=trunc(iw/4)*2:trunc(ih/4)*2"}},
      {"brightness +20%", {"-vf", "lutyuv=y=clip(val*1.2\\,0\\,255)"}},
      {"24 frames/s", {"-vf", "fps=24"}},
      {"rotation 1 degree", {"-vf", "rotate=PI/180"}},
      {"screen capture",
       {"-vf",
        "scale=iw*3/2:ih*3/2,unsharp,eq=gamma=1.1,noise=alls=4:allf=t,scale=trunc(iw/3)*2:trunc(ih/3)*2"}},
      {"cut at 3.3 s", {"-ss", "3.3"}},
      {"crop 10 % (centre)", {"-vf", "crop=trunc(iw*0.9/2)*2:trunc(ih*0.9/2)*2"}},
      {"horizontal mirror", {"-vf", "hflip"}},
      // The rest of a leaked copy's edits, as the watermark bench makes them.
      {"crop 5 % (corner)", {"-vf", "crop=trunc(iw*0.95/2)*2:trunc(ih*0.95/2)*2:0:0"}},
      {"crop uneven", {"-vf", "crop=trunc(iw*0.8/2)*2:trunc(ih*0.85/2)*2:trunc(iw*0.17):trunc(ih*0.03)"}},
      {"zoom 10 %",
       {"-vf", "crop=trunc(iw*0.8/2)*2:trunc(ih*0.8/2)*2,scale=trunc(iw/0.8/2)*2:trunc(ih/0.8/2)*2"}},
      {"letterbox", {"-vf", "scale=iw:trunc(ih*0.75/2)*2,pad=iw:trunc(ih/0.75/2)*2:0:(oh-ih)/2"}},
      {"pillarbox", {"-vf", "scale=trunc(iw*0.75/2)*2:ih,pad=trunc(iw/0.75/2)*2:ih:(ow-iw)/2:0"}},
      {"windowbox",
       {"-vf", "scale=trunc(iw*0.8/2)*2:trunc(ih*0.8/2)*2,pad=trunc(iw/0.8/2)*2:trunc(ih/0.8/2)*2:"
               "trunc(iw*0.05/2)*2:trunc(ih*0.2/2)*2"}},
      {"stretch to 16:9", {"-vf", "scale=trunc(ih*16/9/2)*2:ih,setsar=1"}},
      {"stretch to 4:3", {"-vf", "scale=trunc(ih*4/3/2)*2:ih,setsar=1"}},
      {"zoom 10 % + mirror",
       {"-vf", "crop=trunc(iw*0.8/2)*2:trunc(ih*0.8/2)*2,scale=trunc(iw/0.8/2)*2:trunc(ih/0.8/2)*2,hflip"}},
  };
  int detected = 0, traced = 0, cases = 0;
  int64_t pairs = 0, falseAt70 = 0;
  double worstOther = 0;
  int unmarkedAt70 = 0;
  int64_t unmarkedPairs = 0;
  double unmarkedBest = 0;
  for (size_t s = 0; s < std::size(sources); ++s) {
    const QString raw = folder + "/source.mkv";
    if (!RunProgram("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", sources[s].Graph, "-t", "8", "-c:v",
                               "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", raw}))
      continue;
    const int recipient = static_cast<int>(137 + 211 * s);
    const QString marked = folder + "/marked.mp4", plain = folder + "/plain.mp4";
    const QString profile = "IPhone H264 Video";
    if (Cli({"convert", "--profile", profile, "--watermark",
             setDir + QString("/%1.sig").arg(recipient + 1, 4, 10, QChar('0')), raw, marked}) != 0 ||
        Cli({"convert", "--profile", profile, raw, plain}) != 0) {
      printf("  %s: conversion failed\n", sources[s].Name);
      continue;
    }
    for (const auto &edit : edits) {
      QString copy = marked;
      if (!edit.Args.isEmpty()) {
        copy = folder + "/edited.mp4";
        QStringList args{"-v", "error", "-y", "-i", marked, "-an"};
        args += edit.Args;
        if (!edit.Args.contains("-crf"))
          args += QStringList{"-crf", "23"};
        args += QStringList{"-c:v", "libx264", "-preset", "fast", copy};
        if (!RunProgram("ffmpeg", args))
          continue;
      }
      const TTrace t = Trace(copy, set, recipient);
      ++cases;
      const bool alone = t.Alone >= kThreshold;
      const bool right = t.Recipient >= kThreshold && t.OthersAt70 == 0;
      detected += alone ? 1 : 0;
      traced += alone && right ? 1 : 0;
      pairs += t.Pairs;
      falseAt70 += t.OthersAt70;
      worstOther = std::max(worstOther, t.Others);
      printf("  %-17s %-20s alone %5.1f  among 1000: recipient %5.1f, best other %4.1f  %s\n",
             sources[s].Name, edit.Name, t.Alone, t.Recipient, t.Others,
             !alone  ? "(not detected alone)"
             : right ? "traced"
                     : "NOT TRACED");
    }
    const TTrace nobody = Trace(plain, set, -1);
    unmarkedPairs += nobody.Pairs;
    unmarkedAt70 += static_cast<int>(nobody.OthersAt70);
    unmarkedBest = std::max(unmarkedBest, nobody.Others);
    printf("  %-17s %-20s best of 1000 %4.1f\n", sources[s].Name, "unmarked", nobody.Others);
  }
  printf(
      "  edits detected with one signature: %d of %d; traced to exactly the recipient among 1000: %d of %d\n",
      detected, cases, traced, detected);
  printf("  other signatures on marked copies: %lld window-signature pairs, highest score %.1f, %lld at %d\n",
         static_cast<long long>(pairs), worstOther, static_cast<long long>(falseAt70), kThreshold);
  printf("  unmarked copies: %lld window-signature pairs, highest score %.1f, %d at %d (traced to nobody)\n",
         static_cast<long long>(unmarkedPairs), unmarkedBest, unmarkedAt70, kThreshold);
}

// Processor and wall seconds of one detect run; its exit code in `code`.
struct TRun {
  double Cpu = 0, Wall = 0;
  int Code = -1;
  QByteArray Out;
};

TRun TimedDetect(const QString &video, const QString &signatures) {
  TRun r;
  const double before = CpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer timer;
  timer.start();
  r.Code = Cli({"detect", video, signatures}, &r.Out);
  r.Wall = timer.elapsed() / 1000.0;
  r.Cpu = CpuSeconds(RUSAGE_CHILDREN) - before;
  return r;
}

void CostOfManySignatures(const QString &folder) {
  constexpr int kSeconds = 10;
  printf("detect cost against many signatures (velarix-cli, a marked 1920x1080 copy of %d s)\n", kSeconds);
  const QString clip = folder + "/clip1080.mkv", copy = folder + "/copy1080.mkv";
  const QString set10k = folder + "/set10k", set100k = folder + "/set100k";
  if (!MakeClip1080(clip, kSeconds, 0, false) ||
      Cli({"gensig", "--count", "10000", "--text", "Reviewer {n}", set10k}) != 0 ||
      Cli({"gensig", "--count", "100000", "--text", "Reviewer {n}", set100k}) != 0 ||
      Cli({"convert", "--profile", "Matroska Video", "--watermark", set10k + "/04242.sig", clip, copy}) !=
          0) {
    printf("  set-up failed\n");
    return;
  }
  // The reference twice (before and after), the best of the two.
  const TRun one = TimedDetect(copy, set10k + "/04242.sig");
  const TRun tenThousand = TimedDetect(copy, set10k);
  const TRun hundredThousand = TimedDetect(copy, set100k);
  const TRun oneAgain = TimedDetect(copy, set10k + "/04242.sig");
  const double cpu = std::min(one.Cpu, oneAgain.Cpu), wall = std::min(one.Wall, oneAgain.Wall);
  auto verdict = [](const TRun &r) {
    const QList<QByteArray> lines = r.Out.trimmed().split('\n');
    return QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.last()).left(100);
  };
  printf("  1 signature:         CPU %6.2f s, wall %6.2f s  exit %d  %s\n", cpu, wall, one.Code,
         qPrintable(verdict(one)));
  for (const auto &[name, run, goal] : {std::tuple{"10 000 signatures: ", &tenThousand, 2.0},
                                        std::tuple{"100 000 signatures:", &hundredThousand, 5.0}})
    printf("  %s  CPU %6.2f s, wall %6.2f s  exit %d  = %.2f times the CPU of one (goal <= %.0f), %.2f the "
           "wall\n    %s\n",
           name, run->Cpu, run->Wall, run->Code, run->Cpu / cpu, goal, run->Wall / wall,
           qPrintable(verdict(*run)));
  printf("  (load average %s)\n", qPrintable(LoadAverage()));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QTemporaryDir tmp;
  if (!qEnvironmentVariableIsSet("TRACE_ONLY"))
    CostOfManySignatures(tmp.path());
  if (!qEnvironmentVariableIsSet("COST_ONLY"))
    TracingAmongAThousand(tmp.path());
  return 0;
}
