// "synth=SCRIPT": passes each picture through an AviSynth script, by the
// AviSynth C library when it is installed (see avlib.h, AVSynthLibrary).
//
// Per picture the stage makes the picture current, invokes the script
// function "FfmpegSource" (registered by the stage: a clip of one frame, the
// current picture, at 24 fps), hands that clip and the script text to
// "ScriptClip" and copies frame 0 of the result back into the picture. The
// script may change the picture's content, not its size or format (8-bit
// 4:2:0). Each stage has its own script environment, since conversions run
// side by side and the environment knows the current picture.
#pragma once

#include "NativeStage.h"

struct AVS_ScriptEnvironment;
struct AVS_Value;
struct AVS_FilterInfo;
struct AVS_VideoFrame;

class TSynthStage : public TNativeStage {
public:
  // The whole argument is the script; '|' stands for ','. An empty script is
  // refused.
  explicit TSynthStage(const TFilterNode &node);
  ~TSynthStage() override;
  TSynthStage(const TSynthStage &) = delete;
  TSynthStage &operator=(const TSynthStage &) = delete;

  QString Name() const override { return QStringLiteral("synth"); }
  std::vector<AVPixelFormat> AcceptedFormats() const override {
    return {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P};
  }
  // Creates the script environment; fails with a message naming the library
  // when the AviSynth library is absent.
  void Configure(const TPictureParams &input) override;
  // Throws EFilterChainError with the script's own message when it fails.
  void ProcessFrame(AVFrame *frame) override;

  const QString &Script() const { return FScript; }

private:
  static AVS_Value FfmpegSource(AVS_ScriptEnvironment *env, AVS_Value args, void *userData);
  static AVS_VideoFrame *SourceFrame(AVS_FilterInfo *info, int n);
  [[noreturn]] void Fail(const QString &what) const;

  QString FScript;
  QByteArray FScriptText; // UTF-8, with commas
  TPictureParams FInput;
  int FChromaShiftW = 1;
  int FChromaShiftH = 1;
  AVS_ScriptEnvironment *FEnvironment = nullptr;
  const AVFrame *FCurrent = nullptr; // while ProcessFrame runs
};
