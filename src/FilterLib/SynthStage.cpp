#include "SynthStage.h"

#include "WatermarkStage.h"
#include "avlib.h"

#include <dlfcn.h>

TSynthStage::TSynthStage(const TFilterNode &node) {
  if (!node.Options.empty())
    FScript = node.Options.front().Value;
  if (FScript.trimmed().isEmpty())
    throw EFilterChainError(QStringLiteral("Filter 'synth': the script is missing"));
  FScript.replace('|', ',');
}

void TSynthStage::Configure(const TPictureParams &) {
  void *library = AVSynthLibrary();
  if (!library)
    throw EFilterChainError(
        QStringLiteral("Filter 'synth': the AviSynth library (libavisynth.so) is not installed"));
  if (!dlsym(library, "avs_create_script_environment") || !dlsym(library, "avs_invoke"))
    throw EFilterChainError(QStringLiteral("Filter 'synth': the AviSynth library lacks its C interface"));
  // Running scripts through the library is not wired up yet; refusing is
  // better than passing pictures through as if the script had run.
  throw EFilterChainError(QStringLiteral("Filter 'synth': running AviSynth scripts is not supported yet"));
}

void TSynthStage::ProcessFrame(AVFrame *) {}

std::unique_ptr<TNativeStage> CreateNativeStage(const TFilterNode &node) {
  if (node.Kind == TFilterKind::Watermark)
    return std::make_unique<TWatermarkStage>(node);
  if (node.Kind == TFilterKind::Synth)
    return std::make_unique<TSynthStage>(node);
  return nullptr;
}
