// The program the crash test kills: files one short conversion, then starts
// two long ones (one of them paused), says "ready" and runs until it is
// killed.
//   tasks_crash_child STORE SHORT_CLIP LONG_CLIP OUTPUT_FOLDER
#include "AVConverter.h"
#include "TaskRig.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: tasks_crash_child STORE SHORT_CLIP LONG_CLIP OUTPUT_FOLDER\n");
    return 2;
  }
  const QStringList args = app.arguments();
  TTaskRig rig(args[1]);
  rig.Converting->AddTask(MakeSettings(args[2], args[4] + "/filed.mkv", 1));
  if (!WaitUntil([&] { return rig.Converting->Tasks().empty(); }))
    return 1;
  std::printf("filed\n");
  std::fflush(stdout);

  TConvertingTask *paused = rig.Converting->AddTask(MakeSettings(args[3], args[4] + "/paused.mkv", 1));
  auto slow = MakeSettings(args[3], args[4] + "/running.mkv", 1);
  slow->GetConvertOptions()->GetVideoOptions()->SetEncoderVideoCodecName("libx264");
  TConvertingTask *running = rig.Converting->AddTask(std::move(slow));
  bool ready = false;
  rig.List.OnRepaint = [&](TNodeObject *row) {
    if (row == paused)
      paused->Pause();
    if (!ready && paused->GetStatus() == stPaused && running->Converter().GetConvertedDuration() > 0) {
      ready = true;
      std::printf("ready\n");
      std::fflush(stdout);
    }
  };
  return app.exec();
}
