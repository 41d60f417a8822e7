// The invisible watermark as a chain stage: "watermark=encode=1#sig_file=..."
// embeds the signature of the signature file, "watermark=encode=0#
// correlation=N#sig_file=..." detects it and, while the detection score (see
// Watermark.h) reaches N, hands the signature file's text to the following
// drawtext stage through the frame metadata key WatermarkTextMetadataKey.
// Detection also publishes its score under WatermarkCorrelationMetadataKey and
// the blindly decoded text under WatermarkDecodedMetadataKey. On an edited
// copy (cropped, zoomed, inside bars, mirrored) it says where it found the
// marked picture under WatermarkPlacementMetadataKey, and the drawtext stage
// puts the text there.
//
// Detection may look for many signatures at once, to learn whose copy a video
// is: sig_file may then name a folder (every "*.sig" in it) and may be given
// more than once; the signatures are those of SignatureFiles (SigFile.h) over
// the values in order. The score of each accounts for all of them (see
// TWatermarkMultiDetector); the text drawn is that of the best one detected,
// and WatermarkFoundMetadataKey lists every one detected.
//
// Detection reads every second picture of a video of about 1080p and more
// at 20 frames/s and more (WatermarkPictureStep), which finds the mark as
// fast for half the work; the pictures between carry what the last one read
// found.
#pragma once

#include "NativeStage.h"
#include "Signature.h"

#include <QStringList>

#include <memory>
#include <vector>

class TWatermarkEmbedder;
class TWatermarkMultiDetector;

class TWatermarkStage : public TNativeStage {
public:
  // Checks the options: encode 0 or 1 (default 1), correlation 0 to 100
  // (default 70), sig_file required (embedding: exactly one).
  explicit TWatermarkStage(const TFilterNode &node);
  ~TWatermarkStage() override;

  QString Name() const override { return QStringLiteral("watermark"); }
  std::vector<AVPixelFormat> AcceptedFormats() const override;
  // Embedding writes luma only, detection nothing.
  unsigned WrittenPlanes() const override { return FEncode ? 1u : 0u; }

  // Reads the signature files; a missing or malformed one, or a folder
  // without any, fails the chain.
  void Configure(const TPictureParams &input) override;

  // The per-picture hook: embeds into, or detects from, the 8-bit luma plane
  // (frame->data[0], frame->linesize[0], FInput.Width x FInput.Height).
  void ProcessFrame(AVFrame *frame) override;

  bool Encode() const { return FEncode; }
  int Correlation() const { return FCorrelation; }
  // The sig_file values as given, and the signatures read from them.
  const QStringList &SigSources() const { return FSigSources; }
  const std::vector<TSignature> &Signatures() const { return FSignatures; }
  // Detection: the pictures read since Configure.
  int64_t PicturesRead() const { return FPicturesRead; }

private:
  // Embedding: the picture leaves with the signature in it, same size and
  // format. A picture too small to carry the payload passes unchanged.
  void Embed(AVFrame *frame);
  // Detection: sets the metadata text when the score reaches FCorrelation,
  // and removes any stale text otherwise. Of large pictures it reads one in
  // FStep (WatermarkPictureStep); the others carry the last one's findings.
  void Detect(AVFrame *frame);
  void Read(const AVFrame *frame);

  bool FEncode = true;
  int FCorrelation = 70;
  QStringList FSigSources;
  std::vector<TSignature> FSignatures;
  TPictureParams FInput;
  std::unique_ptr<TWatermarkEmbedder> FEmbedder;
  std::unique_ptr<TWatermarkMultiDetector> FDetector;
  int64_t FFrameIndex = 0;
  // Detection: pictures of the video per picture read, and what the last
  // one read puts into the metadata (empty: the key is removed).
  int FStep = 1;
  int64_t FPicturesRead = 0;
  struct TShown {
    QByteArray Text, Placement, Decoded, Found, Correlation;
  } FShown;
};
