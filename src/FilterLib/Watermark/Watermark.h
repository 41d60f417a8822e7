// The invisible watermark: embeds the text of a signature file into the luma
// plane of every picture and finds it again in a converted copy.
//
// Works on 8-bit luma planes only (chroma is passed through by the caller) and
// depends on nothing but Qt Core. The mark is laid out relative to the picture
// size and is the same in every picture, so detection works at another frame
// size and from any starting point in a file. How it works, and what the
// detection score means statistically, is described at the top of Watermark.cpp.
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

#include <cstdint>
#include <memory>
#include <vector>

namespace WatermarkDetail {
struct TKeyedLayout;
struct TFrameGeometry;
} // namespace WatermarkDetail

// Where the marked picture lies in a picture being examined, as fractions of
// the examined picture: its left, right, top and bottom edges (0, 1, 0, 1 when
// nothing moved it; less than 0 or more than 1 where it was cropped, inside
// where bars were added), and whether it was mirrored left to right.
struct TWatermarkPlacement {
  double Left = 0, Right = 1, Top = 0, Bottom = 1;
  bool Mirrored = false;
  bool operator==(const TWatermarkPlacement &) const = default;
};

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

  // Adds the mark to one luma plane in place (linesize may be negative for a
  // bottom-up plane). fullRange says whether luma uses
  // 0..255 (otherwise 16..235: the mark never pushes a pixel outside the range
  // it started in). frameIndex is accepted for symmetry with detection; the
  // mark does not depend on it. Returns false and leaves the plane untouched
  // when the picture is too small (WatermarkFits) or the arguments are unusable.
  // Not thread-safe: one embedder per stream.
  bool Embed(uint8_t *luma, int linesize, int width, int height, bool fullRange, int64_t frameIndex);

private:
  std::unique_ptr<WatermarkDetail::TKeyedLayout> FLayout;
  std::unique_ptr<WatermarkDetail::TFrameGeometry> FGeometry; // cached for the last frame size
  float FLowAmplitude = 0;
  float FMidAmplitude = 0;
  float FLowRoom = 1, FMidRoom = 1; // visibility limits relative to the default strengths
  std::vector<int64_t> FQuadSums, FQuadSquares;
};

// The detection score: how sure the detector is that the window carries this
// signature's mark, as five times the number of nines of the false-alarm
// bound. A score S means that a window without the mark (unmarked video,
// another random number, another text) reaches S with probability at most
// 10^(-S/5): 20 -> 1e-4, 50 -> 1e-10, 70 -> 1e-14, 100 -> 1e-20. The bound is
// proved for every window of every payload length (see Watermark.cpp), so a
// threshold means the same for a 1- and a 125-character signature. The score
// rises with the evidence and stops at 100, where the bound is 1e-20.
// Detection tries more than one hypothesis of where the mark lies (the
// picture as it is, inside bars it finds, and for payloads up to 16
// characters a lattice of crops and zooms; each also mirrored; see
// TWatermarkPlacement): each is another chance of a false alarm, so the
// bound of the best is multiplied by the number H of hypotheses it competes
// with, that is, log10(H) nines (5 log10(H) points) are taken off its score.
// The plain and barred pictures share half of the bound (H = 4, 3 points; 8
// with bars, 4.5 points), the crop lattice the other half (H = 1 285 956,
// 30.5 points); longer payloads have no crop search, and the plain and barred
// pictures all of the bound (H = 2 or 4). See Watermark.cpp.
inline constexpr double kWatermarkScorePerNine = 5;
inline constexpr double kWatermarkMaxScore = 100;
// The score of a window whose false-alarm probability is at most
// 10^(-nines), and the bound a score stands for.
double WatermarkScore(double nines);
double WatermarkFalseAlarmBound(double score);

struct TWatermarkResult {
  double Score = 0;       // 0..100, see above
  double Nines = 0;       // -log10 of the window's false-alarm bound, not capped
  double Correlation = 0; // diagnostic: normalised correlation in percent, near 100 for a clean mark
  // Diagnostic: the payload as decoded blindly (error-corrected) from the
  // window, once the score reaches 20; empty below. Whether the mark is there
  // is what the score says: this is what could be read without the text.
  QString Text;
  bool Detected = false;         // Score >= the threshold
  int Frames = 0;                // frames in the window so far
  int Hypotheses = 1;            // placements tried in the window (already taken off the score)
  TWatermarkPlacement Placement; // where the best hypothesis puts the marked picture
};

// How many recent pictures detection combines: 5 seconds' worth (125 at 25
// frames/s, also when the rate is unknown), 25 to 300. The mark is the same in
// every picture, so a longer window keeps adding evidence: small or heavily
// compressed pictures that read 60-70 over 2 s read 80 and more over 5 s, and
// content that hides the mark for a second or two no longer makes the display
// drop out. The price is that a signature stays up to 5 s after its mark ends.
int WatermarkWindowFrames(double framesPerSecond);
inline constexpr int kWatermarkDefaultWindowFrames = 125; // 5 s at 25 frames/s

// Pictures this large carry the mark in so many pixels that detection may
// leave out the pictures no other picture refers to (about half of them
// with x264's B pictures): the rest find it as soon as all of them do
// (measured on real footage, also cropped, zoomed and inside bars).
inline constexpr int kWatermarkLargePictureArea = 480 * 320;
// From about 1080p (1600x900 and more) a player's detection may read every
// second picture: that halves the largest pictures' reading, and the mark,
// spread over more pixels, is found as soon. Below that it may not: at
// 1280x720, cropped copies whose mark is faint were found later or not at
// all within 10 s (75 of 80 edited copies found within 5 s against 76).
inline constexpr int kWatermarkHalfReadArea = 1600 * 900;
// How many pictures of a video each picture read by a player's detection
// stands for: 2 from kWatermarkHalfReadArea at 20 frames/s and more (so that
// ten or more a second are read), otherwise 1 (every picture).
int WatermarkPictureStep(int width, int height, double framesPerSecond);

class TWatermarkMultiDetector;

class TWatermarkDetector {
public:
  // threshold is a score, clamped to 20..100. windowFrames is the number of
  // recent pictures whose evidence is combined (see WatermarkWindowFrames).
  // pictureStep as for TWatermarkMultiDetector.
  TWatermarkDetector(const TSignature &signature, int threshold,
                     int windowFrames = kWatermarkDefaultWindowFrames, int pictureStep = 1);
  ~TWatermarkDetector();
  TWatermarkDetector(const TWatermarkDetector &) = delete;
  TWatermarkDetector &operator=(const TWatermarkDetector &) = delete;

  // Adds one luma plane to the window and reports the detection over the
  // window. frameIndex only matters when it goes backwards (a new start or a
  // seek back): the window then starts afresh. A picture that is too small
  // adds nothing; the result then reflects the frames seen so far.
  TWatermarkResult Detect(const uint8_t *luma, int linesize, int width, int height, bool fullRange,
                          int64_t frameIndex);

  // Forgets the window.
  void Reset();

  int Threshold() const;

private:
  std::unique_ptr<TWatermarkMultiDetector> FDetector; // of this one signature
};

// Detection against many signatures in one pass, to learn whose copy a video
// is. The readings and votes of a window do not depend on the key, so they are
// worked out once per picture for each grid in use (the grid depends on the
// payload length: up to 16, 64 and 125 characters), and each signature adds
// only its own comparison with the votes; the blind decoding runs only for a
// signature that scores. A comparison costs about 100 table look-ups, and a
// large set does few of them: the votes of a window move little from one
// picture to the next, which bounds how far each signature's score can have
// moved since it was last worked out, and one that cannot have left 0 is not
// looked at. The results are those of comparing every signature every time.
//
// The false-alarm bound covers every signature tried: with N signatures, a
// window without any of their marks lets one of them reach the per-window
// bound B with probability at most N * B. Each signature's score is therefore
// taken from N times its own bound: score = 5 * nines, nines = -log10(N * 2
// exp(-u^2/2)) in the terms of Watermark.cpp, so 70 still means at most 1e-14
// per window for the whole set (log10 N nines, 5 log10 N points, fewer than
// with the signature alone: 15 points among 1000, 25 among 100 000). This
// score is the one compared with the threshold and reported. With one
// signature it is the score of TWatermarkDetector. The hypotheses of where
// the mark lies (see above) count on top: log10(N H) nines fewer in all. The
// crop search needs the keys: for sets of up to 1000 signatures of up to 16
// characters it looks for the best pair of placement and signature (the
// placement found is then read for all of them), beyond 250 signatures less
// often the larger the set, so that it costs about the same per picture;
// larger sets have no crop search. Bars and the mirror cost every signature
// nothing but its comparison.
struct TWatermarkHit {
  int Index = -1; // the signature's position in the list given
  TWatermarkResult Result;
};

struct TWatermarkMultiResult {
  int Signatures = 0;    // N, every signature tried
  double TrialNines = 0; // log10(N): the nines every signature gives up
  int Frames = 0;        // pictures in the fullest window
  int Best = -1;         // the signature with the highest score, -1 before any picture fits
  double BestScore = 0;  // its score
  // Every signature whose score reaches 20, highest first, with its result
  // (the blind decoding included). Detected ones have Result.Detected set.
  std::vector<TWatermarkHit> Hits;
};

class TWatermarkMultiDetector {
public:
  // threshold and windowFrames as for TWatermarkDetector. The list may mix
  // payload lengths; it must not be empty. pictureStep > 1 says that the
  // caller hands over only one picture in pictureStep of the video (see
  // WatermarkPictureStep): the window then holds windowFrames / pictureStep
  // of them, so that it spans the same time, and the bars and the crop
  // search sample and search as often in that time as from every picture.
  TWatermarkMultiDetector(std::vector<TSignature> signatures, int threshold,
                          int windowFrames = kWatermarkDefaultWindowFrames, int pictureStep = 1);
  ~TWatermarkMultiDetector();
  TWatermarkMultiDetector(const TWatermarkMultiDetector &) = delete;
  TWatermarkMultiDetector &operator=(const TWatermarkMultiDetector &) = delete;

  // Adds one luma plane to the windows and scores every signature on them
  // (frameIndex, sizes and the too-small rule as for TWatermarkDetector; a
  // grid takes a picture that fits its shortest payload). The reference stays
  // valid until the next call.
  const TWatermarkMultiResult &Detect(const uint8_t *luma, int linesize, int width, int height,
                                      bool fullRange, int64_t frameIndex);

  // Any signature's full result over the current windows (its score with the
  // whole set's bound, the decoding once it reaches 20). Works out what
  // Detect only bounded, so it is no more thread-safe than Detect.
  TWatermarkResult Result(int index) const;

  // Forgets the windows.
  void Reset();

  int Threshold() const;
  int Size() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
