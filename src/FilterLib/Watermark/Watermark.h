// The invisible watermark: embeds the text of a signature file into every
// picture and finds it again in a converted copy.
//
// Works on 8-bit planes: luma, and the two chroma planes where the caller has
// them (each plane carries its own share of the same payload; luma alone
// works too). Depends on nothing but Qt Core. The mark is laid out relative to the picture
// size and is the same in every picture, so detection works at another frame
// size and from any starting point in a file. How it works, and what the
// correlation means statistically, is described at the top of Watermark.cpp.
//
// Payload: the signature text, one byte per character: characters up to U+00FF
// are stored as their Latin-1 code, any other character as '?' (0x3F), as a
// single-byte code page would. The payload is BitCount bits long (clamped to
// 8..1000 and rounded up to whole characters); a text shorter than that is
// padded with NUL bytes, a longer one cut. The decoded text drops trailing NULs.
#pragma once

#include "Signature.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace WatermarkDetail {
struct TKeyedLayout;
struct TFrameGeometry;
} // namespace WatermarkDetail

// One picture's planes. Plane 0 is luma (Width x Height); planes 1 and 2 are
// the chroma planes, ceil(Width / 2^ChromaShiftX) x ceil(Height /
// 2^ChromaShiftY), or null when the picture has none (grey, or chroma the
// caller cannot hand over as separate planes). A linesize may be negative for
// a bottom-up plane. Byte is uint8_t for embedding, const uint8_t for detection.
template <typename Byte> struct TWatermarkPlanes {
  Byte *Data[3] = {nullptr, nullptr, nullptr};
  int Linesize[3] = {0, 0, 0};
  int Width = 0, Height = 0;
  int ChromaShiftX = 1, ChromaShiftY = 1;
  bool FullRange = false; // 0..255 instead of 16..235 (luma) and 16..240 (chroma)
};
using TWatermarkPicture = TWatermarkPlanes<uint8_t>;
using TWatermarkConstPicture = TWatermarkPlanes<const uint8_t>;

// The payload bytes a signature embeds (see above). Exposed so that callers
// can compare a decoded text with what the signature file promises.
QByteArray WatermarkPayload(const TSignature &signature);

// Whether a picture can carry the mark: every quadrant of the layout needs a
// pixel (at least 32 x 24 up to 16 characters, 64 x 48 up to 64, 96 x 72
// above), and the payload needs at least 16 pixels per bit.
bool WatermarkFits(const TSignature &signature, int width, int height);

class TWatermarkEmbedder {
public:
  explicit TWatermarkEmbedder(const TSignature &signature);
  ~TWatermarkEmbedder();
  TWatermarkEmbedder(const TWatermarkEmbedder &) = delete;
  TWatermarkEmbedder &operator=(const TWatermarkEmbedder &) = delete;

  // Adds the mark to a picture in place. The mark never pushes a pixel outside
  // the range it started in. frameIndex is accepted for symmetry with
  // detection; the mark does not depend on it. Returns false and leaves the
  // picture untouched when its luma is too small (WatermarkFits) or the
  // arguments are unusable; chroma planes too small for the layout are left
  // as they are. Not thread-safe: one embedder per stream.
  bool Embed(const TWatermarkPicture &picture, int64_t frameIndex);
  // The same for a luma plane alone.
  bool Embed(uint8_t *luma, int linesize, int width, int height, bool fullRange, int64_t frameIndex);

private:
  void EmbedPlane(int plane, uint8_t *data, int linesize, const WatermarkDetail::TFrameGeometry &g, int lo,
                  int hi);

  std::unique_ptr<WatermarkDetail::TKeyedLayout> FLayout;
  // Cached for the last luma and chroma plane sizes.
  std::unique_ptr<WatermarkDetail::TFrameGeometry> FGeometry[2];
  float FLowAmplitude = 0;
  float FMidAmplitude = 0;
  std::vector<int64_t> FQuadSums, FQuadSquares;
};

// Correlation is near 0 without this signature's mark and near 100 for a
// clean marked picture; the chance that a picture without the mark reaches
// 20 is below 2e-5 per window (Hoeffding bound, see Watermark.cpp). Text is
// the payload as decoded from the picture (error-corrected); it normally
// equals WatermarkPayload of the signature, but it is what was read, not what
// was expected.
struct TWatermarkResult {
  double Correlation = 0; // percent, -100..100, over the frames of the window
  QString Text;           // decoded signature text; empty while not Detected
  bool Detected = false;  // Correlation >= the threshold
  int Frames = 0;         // frames in the window so far
};

// How many recent pictures detection combines: 5 seconds' worth (125 at 25
// frames/s, also when the rate is unknown), 25 to 300. The mark is the same in
// every picture, so a longer window keeps adding evidence: small or heavily
// compressed pictures that read 60-70 over 2 s read 80 and more over 5 s, and
// content that hides the mark for a second or two no longer makes the display
// drop out. The price is that a signature stays up to 5 s after its mark ends.
int WatermarkWindowFrames(double framesPerSecond);

class TWatermarkDetector {
public:
  // thresholdPercent is clamped to 20..100. windowFrames is the number of recent
  // pictures whose evidence is combined (see WatermarkWindowFrames).
  TWatermarkDetector(const TSignature &signature, int thresholdPercent, int windowFrames = 125);
  ~TWatermarkDetector();
  TWatermarkDetector(const TWatermarkDetector &) = delete;
  TWatermarkDetector &operator=(const TWatermarkDetector &) = delete;

  // Adds one picture to the window and reports the detection over the
  // window. frameIndex only matters when it goes backwards (a new start or a
  // seek back): the window then starts afresh. A picture that is too small
  // adds nothing; the result then reflects the frames seen so far.
  TWatermarkResult Detect(const TWatermarkConstPicture &picture, int64_t frameIndex);
  // The same for a luma plane alone.
  TWatermarkResult Detect(const uint8_t *luma, int linesize, int width, int height, bool fullRange,
                          int64_t frameIndex);

  // Forgets the window.
  void Reset();

  int Threshold() const { return FThreshold; }

private:
  // Reads one plane into `readings` (low cells then middle carriers); false
  // when the plane is absent or too small.
  bool ReadPlane(const uint8_t *data, int linesize, int width, int height, int geometry, float *readings);
  TWatermarkResult Evaluate();

  std::unique_ptr<WatermarkDetail::TKeyedLayout> FLayout;
  std::unique_ptr<WatermarkDetail::TFrameGeometry> FGeometry[2];
  int FThreshold;
  int FWindow;
  int64_t FLastIndex = -1;
  // Ring of per-frame readings (per plane: low cells then middle carriers)
  // and each picture's weight per plane in the window; per carrier the
  // weighted sum of the readings and of their squares, and per plane the sum
  // of the weights.
  std::vector<std::vector<float>> FRing;
  std::vector<std::array<float, 3>> FRingWeight;
  int FRingHead = 0;
  int FRingCount = 0;
  std::vector<double> FSum, FSumSquares;
  std::array<double, 3> FWeightSum{};
  std::vector<int64_t> FQuadSums, FQuadSquares;
};
