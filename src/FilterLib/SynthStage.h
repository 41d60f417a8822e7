// "synth=SCRIPT": passes each picture through an AviSynth script, using the
// AviSynth C library when it is installed.
#pragma once

#include "NativeStage.h"

class TSynthStage : public TNativeStage {
public:
  // The whole argument is the script; '|' stands for ','. An empty script is
  // refused.
  explicit TSynthStage(const TFilterNode &node);

  QString Name() const override { return QStringLiteral("synth"); }
  std::vector<AVPixelFormat> AcceptedFormats() const override {
    return {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P};
  }
  // Fails with a clear message when the AviSynth library is absent.
  void Configure(const TPictureParams &input) override;
  void ProcessFrame(AVFrame *frame) override;

  const QString &Script() const { return FScript; }

private:
  QString FScript;
};
