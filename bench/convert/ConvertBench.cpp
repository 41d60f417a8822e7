// The conversion engine against the ffmpeg program doing the same job in the
// same run: a 720p H.264 + AAC conversion (x264 at its default preset,
// medium, same bit rates), the "DVD" profile on 1080p input and a stream copy
// (both through velarix-cli, as a user runs them, against "ffmpeg -target
// pal-dvd" and "ffmpeg -c copy"), and four conversions at once. Both sides
// run as child processes, so that wall time, processor time and peak memory
// (getrusage of the child) are measured the same way.
//
//   bench_convert [seconds] [jobs]   clip length, default 12; jobs a comma
//                                    list of encode, dvd, copy, four (all)
#include "AVConverter.h"
#include "BenchSupport.h"
#include "UiServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int VideoBitrate = 2000000;
constexpr int AudioBitrate = 128000;

struct TMeasure {
  double Seconds = 0;
  double CpuSeconds = 0; // user + system of all processes: less at the mercy of the machine's load
  long PeakKb = 0;       // largest peak of one process
  long SumKb = 0;        // peaks of all processes added up
  bool Ok = false;
};

// Where the children's standard error goes (their progress lines); shown
// when one of them fails.
std::string ChildLog = "/dev/null";

// Runs the processes together and waits for all; time is the wall time of
// the whole group, memory the largest peak of one process.
TMeasure RunGroup(const std::vector<std::vector<std::string>> &commands) {
  TMeasure measure;
  measure.Ok = true;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, ChildLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (const auto &command : commands) {
    std::vector<char *> argv;
    for (const std::string &arg : command)
      argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      measure.Ok = false;
      continue;
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      measure.Ok = false;
    measure.CpuSeconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    measure.PeakKb = std::max(measure.PeakKb, usage.ru_maxrss);
    measure.SumKb += usage.ru_maxrss;
  }
  measure.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!measure.Ok)
    if (FILE *log = std::fopen(ChildLog.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, log))
        std::fputs(line, stderr);
      std::fclose(log);
    }
  return measure;
}

void SetUpJob(TAVConverter &converter, const QString &input, const QString &output) {
  converter.SetInputFiles({input});
  converter.SetOutputFiles({output});
  TAVConvertOptions &options = *converter.GetConvertOptions();
  options.SetThreadCount(0); // as many as the libraries choose, as the ffmpeg program does
  options.GetVideoOptions()->SetEncoderVideoCodecName("libx264");
  options.GetVideoOptions()->SetBitrate(VideoBitrate);
  options.GetAudioOptions()->SetEncoderAudioCodecName("aac");
  options.GetAudioOptions()->SetBitrate(AudioBitrate);
}

// Child side: one or more conversions in this process, all at once.
int RunChild(const QString &input, const QStringList &outputs) {
  std::vector<std::unique_ptr<TAVConverter>> converters;
  for (const QString &output : outputs) {
    converters.push_back(std::make_unique<TAVConverter>());
    SetUpJob(*converters.back(), input, output);
  }
  for (auto &converter : converters)
    converter->Start();
  int failures = 0;
  for (auto &converter : converters) {
    converter->WaitFor();
    if (!converter->GetErrorText().isEmpty()) {
      std::fprintf(stderr, "%s\n", qPrintable(converter->GetErrorText()));
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

std::vector<std::string> FfmpegCommand(const std::string &job, const std::string &input,
                                       const std::string &output) {
  std::vector<std::string> command{"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y", "-i", input};
  if (job == "copy")
    command.insert(command.end(), {"-c", "copy"});
  else if (job == "dvd")
    command.insert(command.end(), {"-target", "pal-dvd"});
  else
    command.insert(command.end(), {"-c:v", "libx264", "-b:v", std::to_string(VideoBitrate), "-c:a", "aac",
                                   "-b:a", std::to_string(AudioBitrate)});
  command.push_back(output);
  return command;
}

// The same job as a user runs it, through the command-line program.
std::vector<std::string> CliCommand(const std::string &job, const std::string &input,
                                    const std::string &output) {
  std::vector<std::string> command{VELARIX_CLI_PATH, "convert"};
  if (job == "copy")
    command.push_back("--copy");
  else
    command.insert(command.end(), {"--profile", "DVD"});
  command.insert(command.end(), {input, output});
  return command;
}

bool MakeClip(const std::string &path, const std::string &size, int seconds) {
  const std::string duration = std::to_string(seconds);
  std::printf("making a %d s %s H.264 + AAC clip ...\n", seconds, size.c_str());
  std::fflush(stdout);
  return RunGroup({{"ffmpeg",
                    "-nostdin",
                    "-v",
                    "error",
                    "-y",
                    "-f",
                    "lavfi",
                    "-i",
                    "testsrc2=size=" + size + ":rate=25:duration=" + duration,
                    "-f",
                    "lavfi",
                    "-i",
                    "sine=frequency=440:sample_rate=48000:duration=" + duration,
                    "-ac",
                    "2",
                    "-c:v",
                    "libx264",
                    "-preset",
                    "veryfast",
                    "-b:v",
                    "4M",
                    "-c:a",
                    "aac",
                    "-b:a",
                    "192k",
                    path}})
      .Ok;
}

// Memory compares the summed peaks: four converters in one process against
// four ffmpeg processes.
void Report(const char *name, const TMeasure &ours, const TMeasure &reference) {
  std::printf("%-24s ours %7.2f s %8ld KB | ffmpeg %7.2f s %8ld KB | time ratio %.3f  cpu ratio %.3f  memory "
              "ratio %.3f%s\n",
              name, ours.Seconds, ours.SumKb, reference.Seconds, reference.SumKb,
              ours.Seconds / reference.Seconds, ours.CpuSeconds / reference.CpuSeconds,
              static_cast<double>(ours.SumKb) / static_cast<double>(reference.SumKb),
              ours.Ok && reference.Ok ? "" : "  (a run FAILED)");
}

// Timings on a shared machine mean little without its load beside them.
void PrintLoad(const char *when) {
  std::printf("load average %s: %s on %ld processors\n", when, qPrintable(LoadAverage()),
              sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 5 && std::strcmp(argv[1], "--child") == 0) {
    QStringList outputs;
    for (int i = 4; i < argc; ++i)
      outputs << QString::fromLocal8Bit(argv[i]);
    return RunChild(QString::fromLocal8Bit(argv[3]), outputs);
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 12;
  const QStringList jobs = QString::fromLatin1(argc > 2 ? argv[2] : "encode,dvd,copy,four").split(',');
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string input = folder + "/in.mp4";
  const std::string input1080 = folder + "/in1080.mp4";
  const std::string inputLong = folder + "/long.mp4";
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  ChildLog = folder + "/children.log";
  // A remux of a whole film is bound by reading and writing; the short clip
  // shows what starting the program costs, the clip looped 20 times (by copy)
  // what a real remux costs.
  if (!MakeClip(input, "1280x720", seconds) ||
      (jobs.contains("dvd") && !MakeClip(input1080, "1920x1080", seconds)) ||
      (jobs.contains("copy") && !RunGroup({{"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "19",
                                            "-i", input, "-c", "copy", inputLong}})
                                     .Ok)) {
    std::fprintf(stderr, "could not make the clip\n");
    return 1;
  }

  PrintLoad("before");
  // One conversion each, taking turns, several rounds keeping the fastest of
  // each side, since the machine's load varies.
  auto best = [](const TMeasure &a, const TMeasure &b) {
    TMeasure m = a.Seconds <= b.Seconds ? a : b;
    m.CpuSeconds = std::min(a.CpuSeconds, b.CpuSeconds);
    m.PeakKb = std::max(a.PeakKb, b.PeakKb);
    m.SumKb = std::max(a.SumKb, b.SumKb);
    m.Ok = a.Ok && b.Ok;
    return m;
  };
  // A copy writes a new file in each round, as a remux usually does. Over
  // the last round's output the two sides differ by design: ffmpeg empties
  // the old file before it starts (and writes into the memory that frees),
  // velarix keeps it whole until the new one is complete; the last row shows
  // what that costs.
  struct TJob {
    const char *Name;
    const char *Title;
    const std::string &Input;
    const char *Extension;
    int Rounds;
    bool NewFile;
  };
  const TJob single[] = {{"encode", "720p H.264+AAC encode", input, ".mp4", 1, false},
                         {"dvd", "1080p to DVD (cli)", input1080, ".vob", 3, false},
                         {"copy", "stream copy (cli)", input, ".mkv", 7, true},
                         {"copy", "copy, 20x longer (cli)", inputLong, ".mkv", 5, true},
                         {"copy", "20x, over the last output", inputLong, ".mkv", 5, false}};
  for (const TJob &job : single) {
    if (!jobs.contains(QLatin1String(job.Name)))
      continue;
    const std::string name = job.Name;
    const auto run = [&](const std::vector<std::string> &command, const std::string &output) {
      if (job.NewFile)
        std::remove(output.c_str());
      return RunGroup({command});
    };
    const auto reference = [&] {
      const std::string output = folder + "/ref" + job.Extension;
      return run(FfmpegCommand(name, job.Input, output), output);
    };
    const auto ours = [&] {
      const std::string output = folder + "/ours" + job.Extension;
      return run(name == "encode" ? std::vector<std::string>{self, "--child", name, job.Input, output}
                                  : CliCommand(name, job.Input, output),
                 output);
    };
    TMeasure r = reference(), o = ours();
    for (int i = 1; i < job.Rounds; ++i) {
      r = best(r, reference());
      o = best(o, ours());
    }
    Report(job.Title, o, r);
    std::fflush(stdout);
  }
  if (!jobs.contains("four")) {
    PrintLoad("after");
    return 0;
  }

  // Four at once: four ffmpeg processes against four converters in one process.
  std::vector<std::vector<std::string>> references;
  std::vector<std::string> child{self, "--child", "encode", input};
  for (int i = 0; i < 4; ++i) {
    references.push_back(FfmpegCommand("encode", input, folder + "/ref4-" + std::to_string(i) + ".mp4"));
    child.push_back(folder + "/ours4-" + std::to_string(i) + ".mp4");
  }
  const TMeasure reference = RunGroup(references);
  const TMeasure ours = RunGroup({child});
  Report("four encodes at once", ours, reference);
  std::printf("throughput of four at once: %.3f of four ffmpeg processes (target >= 0.95)\n",
              reference.Seconds / ours.Seconds);
  PrintLoad("after");
  return 0;
}
