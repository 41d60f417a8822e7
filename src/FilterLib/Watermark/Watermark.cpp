// How the watermark works
// -----------------------
// Layout. The picture is divided into a grid of cells whose borders are
// fractions of the width and height (x = k*W/CX), each cell into 2 x 2
// quadrants. Nothing is measured in pixels, so a picture scaled to any size, or
// one field of an interlaced picture, has the same layout. The grid is 16 x 12
// cells for payloads up to 128 bits (16 characters), 32 x 24 up to 512 bits and
// 48 x 36 above: coarse carriers survive low bit rates and scaling best, long
// payloads need more carriers.
//
// Payload and spreading. The N payload bits are coded with a rate-1/2,
// constraint-length-7 convolutional code (2(N+6) coded bits). From the random
// number and the payload a key is hashed (another text or another random
// number gives an unrelated key); it draws a sign for every carrier and a
// permutation that assigns carrier r (in permuted order) to coded bit r mod M,
// so every bit is spread over the whole picture. Two families of carriers:
//  - low-frequency (strength alpha): one per cell, a smooth sine bump over the
//    whole cell, read as the cell mean;
//  - middle-frequency (strength gamma): three per cell, the zero-mean 2 x 2
//    Walsh patterns over the quadrants (top-bottom, left-right, diagonal).
//    Each is one sine period across the cell in the direction it changes sign
//    and one bump across the cell in the other (the diagonal: a period both
//    ways): the lowest frequencies that read as the pattern, kept best by
//    codecs and scalers and least visible (SSIM 0.0007-0.001 better at equal
//    strength than a bump per quadrant). Being zero-mean they do not disturb
//    the cell means. Each is read by a matched filter: the picture weighted
//    by the pattern's own shape, each lobe of the weights scaled to sum to 1/2
//    so that flat brightness reads nothing. Plain quadrant means would weight
//    a lobe's edges, where the carrier is weak, as much as its middle, and so
//    let in more fine detail and coding noise; at the same mark energy the
//    matched reading comes out about 4 points higher after conversion and
//    attacks.
// A cell mean has the mean of its four neighbours' means subtracted, which
// removes the picture's brightness and smooth shading. The Walsh readings are
// differences inside one cell and ignore brightness already; what a ramp adds
// to the top-bottom and left-right readings is taken out using the slope the
// neighbouring cell means show, limited so that an edge in a neighbour is not
// mistaken for a ramp. (Subtracting the neighbours' Walsh readings instead
// would add their edges and their marks to every reading.)
//
// Embedding (informed). The embedder reads the picture as the detector will
// and gives each carrier the amplitude it needs to read at least its target
// with the right sign (key sign * coded-bit sign): carriers the picture already
// favours cost nothing, and a carrier that would need more than 3 targets (it
// sits on a strong edge) is left alone. The low band takes two rounds,
// because the neighbours' carriers enter each cell mean's reading.
//
// Masking. Each cell has a visibility budget, a variance of the mark of
// 0.6 + 0.3 * (local texture variance of the picture) levels^2, at most 12,
// from the flattest of its quadrants so that a cell on an edge does not spill a
// strong mark into its flat part. Flat areas thus get under one level
// (rendered by an ordered dither) and texture up to 3.5 levels, which keeps
// SSIM above 0.99 and flat grey and gradients free of visible pattern. Targets
// are sqrt(budget) * 3.4 alpha (low) and * 1.32 gamma (middle); the low band
// may use 2% of the budget, the middle band the rest; a picture's mean squared
// change is capped at 3.2 (43 dB). These limits hold at the default strengths
// (alpha 0.15, gamma 0.5); above them they grow with the square of the
// strength, so a stronger setting gives a proportionally stronger mark.
// Pixels never leave the range they started in.
// The low band's readings are mostly picture content (cell means differ far
// more than any invisible mark), so it gets little of the budget and counts
// in the evidence only where it helps.
//
// Synchronisation. The mark is identical in every picture and tied to the
// picture's proportions, so the detector needs neither the frame index nor the
// frame size of the embedding, and may start anywhere in a file. Codecs keep a
// static pattern in their reference pictures, which is why the mark is not
// modulated over time. A scale or a change of display aspect (a stretch)
// therefore moves nothing. Edits that move the picture's edges do: every one
// considered here maps the marked picture's coordinates to the examined
// one's by a scale and an offset per axis (TWatermarkPlacement), and a
// mirror. The detector reads the picture at more than one placement, each a
// window of its own:
//  - the picture as it is;
//  - the picture inside bars (letterbox, pillarbox, windowbox): lines at a
//    border that stay flat and of one colour in every sampled picture
//    (TBorderFinder; no key involved);
//  - a crop or zoom (up to 20% off each side, independently), found by
//    TPlacementSearch: now and then (every tenth of a window while nothing
//    is detected, from the third window on every fortieth) it reads a
//    downscaled average of the window's pictures (each picture's detail,
//    limited to its local RMS so that strong moving content cannot outweigh
//    the static mark) at every point of a coarse lattice (half-cell crops
//    per side) and around the best ones by quarter cells and then on the
//    fine lattice (eighth cells, so that no carrier is off by more than a
//    sixteenth of a cell: a quarter of a cell off would turn a one-period
//    carrier into its orthogonal twin, an eighth still costs 30% of its
//    reading), both ways round, and scores each with the key (with every
//    key of a set). The placement found is then read at full size, kept,
//    and its window grows; it is replaced only by one the search finds
//    clearly better. The search costs the fourth power of the grid and runs
//    for the 16 x 12 grid only (payloads up to 16 characters).
// A mirror needs no reading of its own: the grid of a placement is the same
// mirrored, only the cell columns swap and the left-right and diagonal
// readings change sign, so each window's votes are weighed both ways round.
// Cells that the placement puts wholly or partly outside the picture read
// nothing and vote 0.
//
// Combining frames. Per picture the detector works out every cell's budget
// from what it receives, as the embedder did, and divides the cell's readings
// by its square root: each carrier is then measured in units of its own
// target. Each band's readings are divided by their median magnitude and
// passed through Tukey's biweight (cut at 2 medians). The embedder brings a
// carrier's reading to about its target and no further, so a reading well
// beyond the typical size is picture content the mark could not overcome (an
// edge) and carries no vote: it fades to zero. The last W pictures (5 s, see
// WatermarkWindowFrames) are summed per carrier, so the static mark adds up
// while moving content and coding noise do not; every picture counts alike
// (see TVoteWindow). Each carrier's sum is divided by the RMS of its readings
// in the window, so a carrier whose readings swing from picture to picture
// (moving texture, coding noise) counts less than one that reads steadily.
// The results get the same biweight (cut at 6 medians, as summing has
// already evened them out) and become the carriers' votes.
// The scaling and the cuts look at readings only, never at the key.
//
// Evidence. Per carrier z = expected sign * vote. Two statistics:
//   x_mid  = sum z / sqrt(sum z^2) over the middle carriers, and
//   x_both = (sum z_mid / r_mid + sum z_low / r_low) / sqrt(n_mid + n_low),
// both bands together, each scaled by its RMS vote r (so sum (z/r)^2 = n).
// The reported correlation (a diagnostic) is x / sqrt(n) in percent, 100 when
// all votes agree.
//
// False alarms. The votes do not depend on the key. For a window without this
// key's mark (unmarked, another random number, another text) the expected
// signs are therefore independent fair coins, while the magnitudes |z| and
// the scales r are fixed by the readings. Each statistic is then a sum of
// Rademacher variables weighted by |z| over the root of the sum of the
// squared weights, and Hoeffding's inequality gives P(x >= u) <= exp(-u^2/2)
// for every window and every payload length. For the larger of the two,
// P(max >= u) <= 2 exp(-u^2/2). Each hypothesis of placement and orientation
// is another such statistic, and the reported one is the best: by the union
// bound, P(best of H >= u) <= 2 H exp(-u^2/2), whichever way the hypotheses
// were chosen (with the key, as the crop search does, or without). The
// hypotheses form two families that share the bound half and half: the
// picture as it is and inside bars, both ways round (H = 2 or 4), and every
// point of the crop lattice both ways round (H = 642 978 for the 16 x 12
// grid), whether or not the search visited it. A statistic of a family of H
// is reported as nines = -log10(2 * 2H * exp(-u^2/2)) (0 while the bound is 1
// or more); without the crop search (longer payloads) the family has all of
// the bound. The score is 5 * nines, at most 100 (see Watermark.h): for the
// picture as it is a score of 70 needs u = 8.3, a correlation of 35 over the
// 576 middle carriers of up to 16 characters (8.4 inside bars); a crop found
// by the search needs u = 9.7. The bound needs no model of the picture or
// the codec; the Gaussian tail at the same u is smaller still.
//
// Decoding. A coded bit's soft value is the sum of its carriers' votes times
// their key signs, each band weighted by its estimated signal-to-noise ratio;
// a soft-decision Viterbi decoder turns them into the payload.
#include "Watermark.h"

#include "ConvolutionalCode.h"
#include "FastRemainder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <thread>

namespace {

constexpr int kMinBits = 8;
constexpr int kMaxBits = 1000;
constexpr int kPixelsPerBit = 16;

// Target reading of a carrier, in RMS levels of the cell's visibility budget,
// per unit of alpha and gamma (defaults 0.15 and 0.5).
constexpr float kLowTargetPerAlpha = 3.4f;
constexpr float kMidTargetPerGamma = 1.32f;
// A carrier that needs more than this many targets is left alone.
constexpr float kCapFactor = 3.0f;
// Visibility budget (variance of the mark, levels^2) of a cell:
// floor + slope * local variance of the picture, at most max.
constexpr float kMaskFloorVariance = 0.6f;
constexpr float kMaskSlope = 0.3f;
constexpr float kMaskMaxVariance = 12.0f;
constexpr float kLowShare = 0.02f;
// Mean squared change of a picture at most (3.2 -> 43 dB PSNR).
constexpr double kMaxMeanEnergy = 3.2;
// Strengths above this many times the default are taken as this (the mark is
// then a plainly visible pattern already: 20 dB more than the default).
constexpr float kMaxStrengthRatio = 10.0f;

// Detector: biweight cut-offs (in median magnitudes) per picture and for the
// window sums.
constexpr double kFrameCut = 2.0;
constexpr double kWindowCut = 6.0;

// Fixed point of the embedding: shapes are int16, gains int32, sum >> 14.
constexpr int kShift = 14;
constexpr float kShapeScale = 127.0f;

uint64_t SplitMix(uint64_t &state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Unbiased integer below n. Whatever n, a value below 2^64 - 2^32 lies
// under the rejection limit, so the limit's remainder is needed only above.
uint32_t Below(uint64_t &state, const TFastRemainder &n) {
  constexpr uint64_t kNeverRejected = UINT64_MAX - UINT32_MAX;
  uint64_t v;
  do {
    v = SplitMix(state);
  } while (v >= kNeverRejected && v >= UINT64_MAX - n.Of(UINT64_MAX));
  return static_cast<uint32_t>(n.Of(v));
}

// The divisors a shuffle of up to n elements uses, prepared once.
const TFastRemainder &Divisor(int n) {
  constexpr int kMaxCarriers = 3 * 48 * 36;
  static const std::vector<TFastRemainder> divisors = [] {
    std::vector<TFastRemainder> d(kMaxCarriers + 1);
    for (int i = 1; i <= kMaxCarriers; ++i)
      d[i] = TFastRemainder(static_cast<uint64_t>(i));
    return d;
  }();
  return divisors[n];
}

// A random permutation of 0..n-1 into p (Fisher-Yates).
void Permutation(uint64_t &state, int n, std::vector<int> &p) {
  p.resize(n);
  std::iota(p.begin(), p.end(), 0);
  for (int i = n - 1; i > 0; --i)
    std::swap(p[i], p[Below(state, Divisor(i + 1))]);
}

int PayloadBits(const TSignature &signature) {
  const int bits = std::clamp(signature.BitCount, kMinBits, kMaxBits);
  return (bits + 7) / 8 * 8;
}

// Grid scale for a payload: 1 -> 16 x 12 cells, 2 -> 32 x 24, 3 -> 48 x 36.
int GridScale(int bits) {
  return bits <= 128 ? 1 : bits <= 512 ? 2 : 3;
}

// The two per-pixel loops, compiled for AVX2 as well where the compiler can
// dispatch at run time. Not under ThreadSanitizer: GCC instruments the
// dispatcher, which the loader runs before the sanitizer is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define WM_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define WM_TARGETS
#endif

// Adds the mark to one cell's stretch of a row,
// d = (cell * cellGain + quad * quadGain + dither) >> 14, and keeps each pixel
// inside [min(v, lo), max(v, hi)]. The gains are the same along the stretch.
WM_TARGETS void ApplySpan(uint8_t *row, const int16_t *cell, const int16_t *quad, const int16_t *dither,
                          int n, int cellGain, int quadGain, int lo, int hi) {
  for (int x = 0; x < n; ++x) {
    const int v = row[x];
    const int d = (cell[x] * cellGain + quad[x] * quadGain + dither[x]) >> kShift;
    const int lower = v < lo ? v : lo;
    const int upper = v > hi ? v : hi;
    int out = v + d;
    out = out < lower ? lower : out;
    out = out > upper ? upper : out;
    row[x] = static_cast<uint8_t>(out);
  }
}

// Adds one row into per-column sums, sums of squares and two weighted sums
// (the row's weights in the cell bump and in the sine period down the cell).
WM_TARGETS void AccumulateRow(const uint8_t *p, int n, float cellWeight, float quadWeight, uint32_t *sum,
                              uint32_t *squares, float *byCell, float *byQuad) {
  for (int i = 0; i < n; ++i) {
    const uint32_t v = p[i];
    sum[i] += v;
    squares[i] += v * v;
    byCell[i] += cellWeight * static_cast<float>(v);
    byQuad[i] += quadWeight * static_cast<float>(v);
  }
}

// A row's sum and sum of squares; with `columnSum`, also added to the
// columns' sums. 32-bit sums over at most 65536 pixels (65536 * 255^2 <
// 2^32), so that the loops vectorise.
WM_TARGETS void LineStatistics(const uint8_t *p, int n, uint64_t &sum, uint64_t &squares, uint32_t *columnSum,
                               uint32_t *columnSquares) {
  constexpr int kPart = 1 << 16;
  for (int from = 0; from < n; from += kPart) {
    const int to = std::min(n, from + kPart);
    uint32_t s = 0, q = 0;
    if (columnSum) {
      for (int x = from; x < to; ++x) {
        const uint32_t v = p[x];
        s += v, q += v * v;
        columnSum[x] += v, columnSquares[x] += v * v;
      }
    } else {
      for (int x = from; x < to; ++x) {
        const uint32_t v = p[x];
        s += v, q += v * v;
      }
    }
    sum += s, squares += q;
  }
}

} // namespace

QByteArray WatermarkPayload(const TSignature &signature) {
  const int bytes = PayloadBits(signature) / 8;
  QByteArray payload(bytes, '\0');
  for (int i = 0; i < bytes && i < signature.Text.size(); ++i) {
    const char16_t c = signature.Text.at(i).unicode();
    payload[i] = c <= 0xFF ? static_cast<char>(c) : '?';
  }
  return payload;
}

bool WatermarkFits(const TSignature &signature, int width, int height) {
  const int bits = PayloadBits(signature);
  const int scale = GridScale(bits);
  return width >= 32 * scale && height >= 24 * scale &&
         static_cast<int64_t>(width) * height >= static_cast<int64_t>(kPixelsPerBit) * bits;
}

namespace WatermarkDetail {

// Everything that depends on the signature only.
struct TKeyedLayout {
  int Bits = 0;  // payload bits
  int Coded = 0; // coded bits carried
  int CellsX = 0, CellsY = 0, Cells = 0, Mid = 0;
  QByteArray Payload;
  std::vector<int8_t> LowKey, MidKey;           // key sign per carrier
  std::vector<int8_t> LowExpected, MidExpected; // key sign * bit sign
  std::vector<int16_t> LowBit, MidBit;          // coded bit per carrier

  TKeyedLayout() = default;
  explicit TKeyedLayout(const TSignature &signature) { Assign(signature); }

  // Draws a signature's layout, reusing the storage of the last one: a
  // detector against a large set draws one per signature.
  void Assign(const TSignature &signature) {
    Payload = WatermarkPayload(signature);
    Bits = static_cast<int>(Payload.size()) * 8;
    const int scale = GridScale(Bits);
    CellsX = 16 * scale;
    CellsY = 12 * scale;
    Cells = CellsX * CellsY;
    Mid = 3 * Cells;
    // FNV-1a over the payload, mixed with the random number and the length.
    uint64_t h = 0xCBF29CE484222325ULL;
    for (char c : Payload) {
      h ^= static_cast<uint8_t>(c);
      h *= 0x100000001B3ULL;
    }
    uint64_t state = h ^ (static_cast<uint64_t>(static_cast<uint32_t>(signature.RandomNumber)) << 20) ^
                     static_cast<uint64_t>(Bits);
    SplitMix(state);

    FBits.resize(Bits);
    for (int i = 0; i < Bits; ++i)
      FBits[i] = (static_cast<uint8_t>(Payload[i / 8]) >> (7 - i % 8)) & 1;
    const std::vector<int8_t> coded = ConvolutionalCode::Encode(FBits);
    Coded = static_cast<int>(coded.size());
    FBitSign.resize(Coded);
    for (int i = 0; i < Coded; ++i)
      FBitSign[i] = coded[i] ? 1 : -1;
    Draw(state, Cells, LowKey, LowExpected, LowBit);
    Draw(state, Mid, MidKey, MidExpected, MidBit);
  }

private:
  // A sign per carrier, then a permutation that assigns carrier r (in
  // permuted order) to coded bit r mod Coded.
  void Draw(uint64_t &state, int n, std::vector<int8_t> &key, std::vector<int8_t> &expected,
            std::vector<int16_t> &bit) {
    key.resize(n);
    expected.resize(n);
    bit.resize(n);
    uint64_t s = state; // in a register: the loops below also write memory
    for (auto &k : key)
      k = static_cast<int8_t>(2 * static_cast<int>(SplitMix(s) & 1) - 1); // no branch on a coin
    Permutation(s, n, FOrder);
    state = s;
    for (int r = 0, b = 0; r < n; ++r, b = b + 1 == Coded ? 0 : b + 1) {
      const int c = FOrder[r];
      bit[c] = static_cast<int16_t>(b);
      expected[c] = static_cast<int8_t>(key[c] * FBitSign[b]);
    }
  }

  std::vector<int8_t> FBits, FBitSign; // scratch space
  std::vector<int> FOrder;
};

// Everything that depends on the frame size (and the grid).
struct TFrameGeometry {
  int Width = 0, Height = 0;
  int CellsX = 0, CellsY = 0, QuadX = 0, QuadY = 0;
  std::vector<int> QX, QY;      // quadrant borders
  std::vector<int16_t> RowQuad; // quadrant row of every picture row
  std::vector<int32_t> Area;    // pixels per quadrant
  // The carriers. Every carrier is a product of two profiles: across a
  // cell, a bump over the whole cell (Cell*) or one full sine period, positive
  // over the first quadrant and negative over the second (Quad*). The low
  // carrier is cell x cell; top-bottom is cell(x) x quad(y), left-right
  // quad(x) x cell(y), diagonal quad x quad. A Walsh pattern thus changes sign
  // only in the direction it measures and stays one smooth bump in the other:
  // the lowest frequencies that read as that pattern, which codecs and
  // scalers keep best. Horizontal profiles are fixed point (kShapeScale).
  std::vector<int16_t> CellShapeX, QuadShapeX;
  std::vector<float> CellProfileY, QuadProfileY;
  // Reading weights of the Walsh patterns: the profiles, each lobe scaled to
  // sum to 1/2 (the cell bump to 1), so that flat brightness reads nothing
  // even where a cell's halves differ by a pixel.
  std::vector<float> CellWeightX, QuadWeightX, CellWeightY, QuadWeightY;
  // Per cell what a unit amplitude does to the reading (gain) and to the
  // picture (mean square): the low carrier, then the three Walsh patterns.
  std::vector<float> CarrierGain[4], CarrierEnergy[4];
  std::vector<int16_t> Dither; // 4 rows of ordered dither

  // Where the layout lies in the picture, and which of its cells are wholly
  // inside it (only those are read; the others read nothing).
  TWatermarkPlacement Placement;
  std::vector<uint8_t> CellValid;
  int ValidCells = 0;
  // Read reads the rows at multiples of RowStep only (Area counts what it
  // reads); the embedder draws every row.
  int RowStep = 1;

  TFrameGeometry(int width, int height, int cellsX, int cellsY, const TWatermarkPlacement &placement = {},
                 int rowStep = 1)
      : Width(width), Height(height), CellsX(cellsX), CellsY(cellsY), QuadX(2 * cellsX), QuadY(2 * cellsY),
        Placement(placement), RowStep(std::max(1, rowStep)) {
    // Borders at fractions of the layout's extent. The whole picture is
    // computed in integers, exactly as the embedder lays it out.
    auto borders = [](int size, int quads, double from, double to, std::vector<int> &out,
                      std::vector<uint8_t> &inside) {
      out.resize(quads + 1);
      inside.assign(quads / 2, 1);
      const bool whole = from == 0.0 && to == 1.0;
      for (int j = 0; j <= quads; ++j) {
        const int64_t at = whole ? static_cast<int64_t>(j) * size / quads
                                 : std::llround(size * (from + (to - from) * j / quads));
        out[j] = static_cast<int>(std::clamp<int64_t>(at, 0, size));
        if (at < 0 || at > size)
          inside[std::min(j, quads - 1) / 2] = 0, inside[std::max(j - 1, 0) / 2] = 0;
      }
    };
    std::vector<uint8_t> columnInside, rowInside;
    borders(width, QuadX, placement.Left, placement.Right, QX, columnInside);
    borders(height, QuadY, placement.Top, placement.Bottom, QY, rowInside);
    CellValid.resize(static_cast<size_t>(CellsX) * CellsY);
    for (int cy = 0; cy < CellsY; ++cy)
      for (int cx = 0; cx < CellsX; ++cx) {
        // A cell a pixel or less wide carries nothing readable either.
        const bool ok = columnInside[cx] && rowInside[cy] && QX[2 * cx + 2] - QX[2 * cx] >= 2 &&
                        QY[2 * cy + 2] - QY[2 * cy] >= 2;
        CellValid[cy * CellsX + cx] = ok ? 1 : 0;
        ValidCells += ok ? 1 : 0;
      }
    RowQuad.assign(height, 0);
    for (int i = 0; i < QuadY; ++i)
      for (int y = QY[i]; y < QY[i + 1]; ++y)
        RowQuad[y] = static_cast<int16_t>(i);
    Area.resize(QuadX * QuadY);
    for (int i = 0; i < QuadY; ++i)
      for (int j = 0; j < QuadX; ++j)
        Area[i * QuadX + j] = (QX[j + 1] - QX[j]) * RowsRead(QY[i], QY[i + 1]);
    BuildShapes();
  }

  // For reading a mark: a row in RowStep where quadrants are tall enough to
  // keep kLeastRowsRead rows each. The carriers vary smoothly over a
  // quadrant, so fewer rows read them as well, and large pictures cost a
  // fraction to read.
  static int DetectionRowStep(int height, int cellsY, const TWatermarkPlacement &placement) {
    constexpr int kLeastRowsRead = 15, kMostRowStep = 3;
    const double quadRows = height * (placement.Bottom - placement.Top) / (2.0 * cellsY);
    return std::clamp(static_cast<int>(quadRows / kLeastRowsRead), 1, kMostRowStep);
  }

  // The first row read at or after y.
  int FirstRowRead(int y) const { return (y + RowStep - 1) / RowStep * RowStep; }
  int RowsRead(int from, int to) const {
    return to > from ? (to - 1) / RowStep - FirstRowRead(from) / RowStep + 1 : 0;
  }

  // A smooth bump (zero at the borders) over n pixels: no edges to see.
  static std::vector<float> Bump(int n) {
    std::vector<float> b(n);
    for (int i = 0; i < n; ++i)
      b[i] = std::sin(static_cast<float>(M_PI) * (i + 0.5f) / n);
    return b;
  }

  void BuildShapes() {
    std::vector<float> cellX(Width), quadX(Width);
    CellProfileY.assign(Height, 0.0f);
    QuadProfileY.assign(Height, 0.0f);
    auto profiles = [](const std::vector<int> &borders, int cells, std::vector<float> &cell,
                       std::vector<float> &quad) {
      for (int k = 0; k < cells; ++k) {
        const int a = borders[2 * k], m = borders[2 * k + 1], b = borders[2 * k + 2];
        const auto whole = Bump(b - a), first = Bump(m - a), second = Bump(b - m);
        std::copy(whole.begin(), whole.end(), cell.begin() + a);
        std::copy(first.begin(), first.end(), quad.begin() + a);
        std::transform(second.begin(), second.end(), quad.begin() + m, [](float v) { return -v; });
      }
    };
    profiles(QX, CellsX, cellX, quadX);
    profiles(QY, CellsY, CellProfileY, QuadProfileY);
    CellShapeX.resize(Width);
    QuadShapeX.resize(Width);
    for (int x = 0; x < Width; ++x) {
      CellShapeX[x] = static_cast<int16_t>(std::lround(kShapeScale * cellX[x]));
      QuadShapeX[x] = static_cast<int16_t>(std::lround(kShapeScale * quadX[x]));
      cellX[x] = CellShapeX[x] / kShapeScale; // what is actually drawn
      quadX[x] = QuadShapeX[x] / kShapeScale;
    }
    auto weights = [](const std::vector<int> &borders, int cells, const std::vector<float> &cell,
                      const std::vector<float> &quad, std::vector<float> &cellW, std::vector<float> &quadW) {
      cellW.assign(cell.size(), 0.0f);
      quadW.assign(quad.size(), 0.0f);
      auto scale = [](const std::vector<float> &p, int a, int b, float total, std::vector<float> &w) {
        double s = 0;
        for (int i = a; i < b; ++i)
          s += std::fabs(p[i]);
        for (int i = a; i < b; ++i)
          w[i] = s > 0 ? static_cast<float>(p[i] * total / s) : 0.0f;
      };
      for (int k = 0; k < cells; ++k) {
        const int a = borders[2 * k], m = borders[2 * k + 1], b = borders[2 * k + 2];
        scale(cell, a, b, 1.0f, cellW);
        scale(quad, a, m, 0.5f, quadW);
        scale(quad, m, b, 0.5f, quadW);
      }
    };
    weights(QX, CellsX, cellX, quadX, CellWeightX, QuadWeightX);
    // Rows not read weigh nothing; the rows read carry each lobe's total.
    std::vector<float> readCellY = CellProfileY, readQuadY = QuadProfileY;
    for (int y = 0; y < Height; ++y)
      if (y % RowStep != 0)
        readCellY[y] = readQuadY[y] = 0.0f;
    weights(QY, CellsY, readCellY, readQuadY, CellWeightY, QuadWeightY);
    // Per quadrant the sum and the sum of squares of each profile.
    auto sums = [](const std::vector<int> &borders, const std::vector<float> &p, std::vector<double> &sum,
                   std::vector<double> &squares) {
      const int n = static_cast<int>(borders.size()) - 1;
      sum.assign(n, 0.0);
      squares.assign(n, 0.0);
      for (int j = 0; j < n; ++j)
        for (int i = borders[j]; i < borders[j + 1]; ++i)
          sum[j] += p[i], squares[j] += p[i] * p[i];
    };
    std::vector<double> sx[2], qx2[2], sy[2], qy2[2]; // [cell profile, quad profile]
    sums(QX, cellX, sx[0], qx2[0]);
    sums(QX, quadX, sx[1], qx2[1]);
    sums(QY, CellProfileY, sy[0], qy2[0]);
    sums(QY, QuadProfileY, sy[1], qy2[1]);
    const int cells = CellsX * CellsY;
    for (int p = 0; p < 4; ++p) {
      CarrierGain[p].resize(cells);
      CarrierEnergy[p].resize(cells);
    }
    // Profiles per band: low cell x cell, TB cell x quad, LR quad x cell, D quad x quad.
    static const int profileX[4] = {0, 0, 1, 1}, profileY[4] = {0, 1, 0, 1};
    // What a Walsh pattern's weights read of its own profile, per cell column / row.
    auto response = [](const std::vector<int> &borders, int cells, const std::vector<float> &p,
                       const std::vector<float> &w, std::vector<double> &r) {
      r.assign(cells, 0.0);
      for (int k = 0; k < cells; ++k)
        for (int i = borders[2 * k]; i < borders[2 * k + 2]; ++i)
          r[k] += p[i] * w[i];
    };
    std::vector<double> rx[2], ry[2];
    response(QX, CellsX, cellX, CellWeightX, rx[0]);
    response(QX, CellsX, quadX, QuadWeightX, rx[1]);
    response(QY, CellsY, CellProfileY, CellWeightY, ry[0]);
    response(QY, CellsY, QuadProfileY, QuadWeightY, ry[1]);
    for (int cy = 0; cy < CellsY; ++cy)
      for (int cx = 0; cx < CellsX; ++cx) {
        const int cell = cy * CellsX + cx;
        for (int p = 0; p < 4; ++p) {
          const int px = profileX[p], py = profileY[p];
          double reading = 0, energy = 0, area = 0;
          for (int qy = 0; qy < 2; ++qy)
            for (int qx = 0; qx < 2; ++qx) {
              const int i = 2 * cy + qy, j = 2 * cx + qx;
              const double quadArea = std::max(1, (QX[j + 1] - QX[j]) * (QY[i + 1] - QY[i]));
              reading += 0.25 * sx[px][j] * sy[py][i] / quadArea;
              energy += qx2[px][j] * qy2[py][i];
              area += quadArea;
            }
          CarrierEnergy[p][cell] = static_cast<float>(energy / area);
          CarrierGain[p][cell] = static_cast<float>(p == 0 ? reading : rx[px][cx] * ry[py][cy]);
        }
      }
    // 4x4 Bayer matrix as rounding offsets in [0, 1) << kShift.
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Dither.resize(static_cast<size_t>(4) * Width);
    for (int r = 0; r < 4; ++r)
      for (int x = 0; x < Width; ++x)
        Dither[static_cast<size_t>(r) * Width + x] =
            static_cast<int16_t>(((2 * bayer[r][x & 3] + 1) << kShift) / 32);
  }

  // Everything read from a picture, in one pass over its rows: per quadrant
  // the sum and the sum of squares of luma (cell means, texture), and per
  // cell the three Walsh readings, each the picture weighted by its pattern's
  // shape (a matched filter). Rows are added into per-column sums (long,
  // vectorisable loops), which are split into quadrants once per quadrant row
  // and weighted across once per cell row.
  void Read(const uint8_t *luma, int linesize, int64_t *sums, int64_t *squares,
            std::vector<float> *walsh) const {
    const int cells = CellsX * CellsY;
    for (int k = 0; k < 3; ++k)
      walsh[k].resize(cells);
    std::vector<uint32_t> colSum(Width), colSq(Width);
    std::vector<float> byCell(Width), byQuad(Width);
    for (int cy = 0; cy < CellsY; ++cy) {
      std::fill(byCell.begin(), byCell.end(), 0.0f);
      std::fill(byQuad.begin(), byQuad.end(), 0.0f);
      for (int i = 2 * cy; i < 2 * cy + 2; ++i) {
        std::fill(colSum.begin(), colSum.end(), 0u);
        std::fill(colSq.begin(), colSq.end(), 0u);
        for (int y = FirstRowRead(QY[i]); y < QY[i + 1]; y += RowStep)
          AccumulateRow(luma + static_cast<ptrdiff_t>(y) * linesize, Width, CellWeightY[y], QuadWeightY[y],
                        colSum.data(), colSq.data(), byCell.data(), byQuad.data());
        for (int j = 0; j < QuadX; ++j) {
          int64_t sum = 0, sq = 0;
          for (int x = QX[j]; x < QX[j + 1]; ++x)
            sum += colSum[x], sq += colSq[x];
          sums[i * QuadX + j] = sum;
          squares[i * QuadX + j] = sq;
        }
      }
      for (int cx = 0; cx < CellsX; ++cx) {
        double tb = 0, lr = 0, d = 0;
        for (int x = QX[2 * cx]; x < QX[2 * cx + 2]; ++x) {
          tb += CellWeightX[x] * byQuad[x];
          lr += QuadWeightX[x] * byCell[x];
          d += QuadWeightX[x] * byQuad[x];
        }
        const int c = cy * CellsX + cx;
        walsh[0][c] = static_cast<float>(tb);
        walsh[1][c] = static_cast<float>(lr);
        walsh[2][c] = static_cast<float>(d);
      }
    }
  }

  // The step in brightness from one cell to the next along a row or column at
  // `here`, from the neighbours' means (null at the picture's border). The
  // monotonized central limiter, as in shock-capturing schemes: the central
  // difference, but at most twice either one-sided difference, and none where
  // they disagree in sign, so smooth shading is followed and an edge next door
  // is not carried into the cell.
  static float RampStep(const float *back, float here, const float *ahead) {
    const float a = back ? here - *back : (ahead ? *ahead - here : 0.0f);
    const float b = ahead ? *ahead - here : a;
    if (a == 0 || b == 0 || (a > 0) != (b > 0))
      return 0.0f;
    const float step = std::min({2 * std::fabs(a), 2 * std::fabs(b), 0.5f * std::fabs(a + b)});
    return a > 0 ? step : -step;
  }

  // Subtracts from every cell value the mean of its (up to four) neighbours
  // inside the picture; a cell outside it, or without such a neighbour, gets 0.
  void Predict(const float *in, float *out) const {
    for (int cy = 0; cy < CellsY; ++cy)
      for (int cx = 0; cx < CellsX; ++cx) {
        float s = 0;
        int n = 0;
        const int c = cy * CellsX + cx;
        auto add = [&](bool exists, int neighbour) {
          if (exists && CellValid[neighbour])
            s += in[neighbour], ++n;
        };
        add(cx > 0, c - 1);
        add(cx + 1 < CellsX, c + 1);
        add(cy > 0, c - CellsX);
        add(cy + 1 < CellsY, c + CellsX);
        out[c] = CellValid[c] && n > 0 ? in[c] - s / n : 0.0f;
      }
  }

  // The neighbour's value at `offset`, or null where there is no readable one.
  const float *Neighbour(const float *values, int c, bool exists, int offset) const {
    return exists && CellValid[c + offset] ? values + c + offset : nullptr;
  }

  // What the detector reads, completed from what Read gathered (the quadrant
  // sums, and the Walsh readings already in bands[1..3]): bands[0] becomes the
  // predicted cell means, and the top-bottom and left-right readings lose what
  // a brightness ramp adds to them. Each band has CellsX * CellsY values.
  void Measure(const int64_t *sums, std::vector<float> *bands) const {
    const int cells = CellsX * CellsY;
    std::vector<float> m(cells);
    for (int cy = 0; cy < CellsY; ++cy)
      for (int cx = 0; cx < CellsX; ++cx) {
        auto mean = [&](int qy, int qx) {
          const int q = (2 * cy + qy) * QuadX + 2 * cx + qx;
          return static_cast<float>(sums[q]) / std::max(1, Area[q]);
        };
        m[cy * CellsX + cx] = (mean(0, 0) + mean(0, 1) + mean(1, 0) + mean(1, 1)) * 0.25f;
      }
    bands[0].resize(cells);
    Predict(m.data(), bands[0].data());
    // A brightness ramp across the cell reads in the top-bottom and
    // left-right patterns; take out what the neighbouring cell means say the
    // ramp is. (The low band moves those means too little to matter.)
    for (int cy = 0; cy < CellsY; ++cy)
      for (int cx = 0; cx < CellsX; ++cx) {
        const int c = cy * CellsX + cx;
        if (!CellValid[c]) {
          for (int band = 1; band < 4; ++band)
            bands[band][c] = 0.0f;
          continue;
        }
        const float sx =
            RampStep(Neighbour(m.data(), c, cx > 0, -1), m[c], Neighbour(m.data(), c, cx + 1 < CellsX, 1));
        const float sy = RampStep(Neighbour(m.data(), c, cy > 0, -CellsX), m[c],
                                  Neighbour(m.data(), c, cy + 1 < CellsY, CellsX));
        // Each lobe of the weights is centred on its quadrant, half a cell
        // from the other: the pattern reads -step / 4.
        bands[1][c] += 0.25f * sy;
        bands[2][c] += 0.25f * sx;
      }
  }
};

} // namespace WatermarkDetail

using namespace WatermarkDetail;

namespace {

int16_t Gain(float v) {
  return static_cast<int16_t>(std::clamp(std::lround(v), -32767L, 32767L));
}

// Visibility budget of every cell (variance of the mark, levels^2), from the
// texture of its flattest quadrant. A smooth ramp masks nothing, so the part of
// a quadrant's variance that the cell's brightness slope explains
// (slope^2 * size^2 / 12 per direction, the slope taken from the quadrant
// means) does not count. The detector computes the same from what it receives:
// it tells how strong each carrier was made.
std::vector<float> CellBudgets(const TFrameGeometry &g, const int64_t *sums, const int64_t *squares) {
  std::vector<float> budget(static_cast<size_t>(g.CellsX) * g.CellsY);
  for (int cy = 0; cy < g.CellsY; ++cy)
    for (int cx = 0; cx < g.CellsX; ++cx) {
      double mean[2][2], variance[2][2];
      for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
          const int q = (2 * cy + qy) * g.QuadX + 2 * cx + qx;
          const double area = std::max(1, g.Area[q]);
          mean[qy][qx] = sums[q] / area;
          variance[qy][qx] = std::max(0.0, squares[q] / area - mean[qy][qx] * mean[qy][qx]);
        }
      // Mean difference between neighbouring quadrants = slope * quadrant size.
      const double dx = 0.5 * (mean[0][1] - mean[0][0] + mean[1][1] - mean[1][0]);
      const double dy = 0.5 * (mean[1][0] - mean[0][0] + mean[1][1] - mean[0][1]);
      const double ramp = (dx * dx + dy * dy) / 12.0;
      float v = kMaskMaxVariance;
      for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
          const double texture = std::max(0.0, variance[qy][qx] - ramp);
          v = std::min(v, static_cast<float>(kMaskFloorVariance + kMaskSlope * texture));
        }
      budget[cy * g.CellsX + cx] = v;
    }
  return budget;
}

// Whether a picture of this size can carry the layout.
bool PictureFits(const TKeyedLayout &k, int width, int height) {
  TSignature sizeCheck;
  sizeCheck.BitCount = k.Bits;
  return WatermarkFits(sizeCheck, width, height);
}

// The geometry for a picture size, rebuilt when the size changes.
const TFrameGeometry &CachedGeometry(std::unique_ptr<TFrameGeometry> &cache, const TKeyedLayout &k, int width,
                                     int height) {
  if (!cache || cache->Width != width || cache->Height != height)
    cache = std::make_unique<TFrameGeometry>(width, height, k.CellsX, k.CellsY);
  return *cache;
}

// What the detector reads from a picture (bands: the low carrier, then the
// three Walsh patterns) and the cells' budgets; the embedder reads the
// unmarked picture the same way. sums and squares are scratch space.
struct TPictureReading {
  std::vector<float> Bands[4];
  std::vector<float> Budget;
};

TPictureReading ReadPicture(const TFrameGeometry &g, const uint8_t *luma, int linesize,
                            std::vector<int64_t> &sums, std::vector<int64_t> &squares) {
  sums.resize(static_cast<size_t>(g.QuadX) * g.QuadY);
  squares.resize(sums.size());
  TPictureReading r;
  g.Read(luma, linesize, sums.data(), squares.data(), r.Bands + 1);
  g.Measure(sums.data(), r.Bands);
  r.Budget = CellBudgets(g, sums.data(), squares.data());
  return r;
}

// Divides values by their median magnitude and passes them through Tukey's
// biweight with cut-off `cut` (in medians): moderate values count fully,
// values far beyond the typical size (strong picture content) fade to zero.
// Only carriers of readable cells count (cellValid, perCell carriers a cell);
// the others are set to 0.
template <typename T>
void Biweight(T *v, int n, double cut, const uint8_t *cellValid = nullptr, int perCell = 1) {
  std::vector<T> mag;
  mag.reserve(n);
  for (int i = 0; i < n; ++i) {
    if (cellValid && !cellValid[i / perCell])
      v[i] = 0;
    else
      mag.push_back(std::fabs(v[i]));
  }
  if (mag.empty())
    return;
  std::nth_element(mag.begin(), mag.begin() + mag.size() / 2, mag.end());
  const double median = mag[mag.size() / 2];
  const double scale = median > 1e-9 ? 1.0 / median : 0.0;
  for (int i = 0; i < n; ++i) {
    const double u = v[i] * scale;
    const double r = u / cut;
    v[i] = static_cast<T>(std::fabs(r) < 1 ? u * (1 - r * r) * (1 - r * r) : 0.0);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Embedding

TWatermarkEmbedder::TWatermarkEmbedder(const TSignature &signature)
    : FLayout(std::make_unique<TKeyedLayout>(signature)) {
  // The visibility limits are made for the default strengths. A stronger
  // setting is the user's choice of robustness over invisibility, so the
  // limits grow with the square of the strength (the mark's amplitude then
  // follows it); a weaker one keeps them, its targets are lower anyway.
  const TSignature defaults;
  auto usable = [](float strength, float standard) { // NaN and negatives give no mark
    return strength > 0 ? std::min(strength, kMaxStrengthRatio * standard) : 0.0f;
  };
  const float alpha = usable(signature.Alpha, defaults.Alpha);
  const float gamma = usable(signature.Gamma, defaults.Gamma);
  auto room = [](float ratio) { return std::max(1.0f, ratio * ratio); };
  FLowAmplitude = alpha * kLowTargetPerAlpha;
  FMidAmplitude = gamma * kMidTargetPerGamma;
  FLowRoom = room(alpha / defaults.Alpha);
  FMidRoom = room(gamma / defaults.Gamma);
}

TWatermarkEmbedder::~TWatermarkEmbedder() = default;

bool TWatermarkEmbedder::Embed(uint8_t *luma, int linesize, int width, int height, bool fullRange,
                               int64_t frameIndex) {
  if (!luma || width <= 0 || height <= 0 || std::abs(linesize) < width)
    return false;
  const TKeyedLayout &k = *FLayout;
  if (!PictureFits(k, width, height))
    return false;
  (void)frameIndex; // the mark is the same in every picture
  const TFrameGeometry &g = CachedGeometry(FGeometry, k, width, height);
  const int cells = k.Cells;

  // What the detector would read from the unmarked picture.
  const TPictureReading reading = ReadPicture(g, luma, linesize, FQuadSums, FQuadSquares);
  const std::vector<float> *host = reading.Bands;
  const std::vector<float> &budget = reading.Budget;

  // Informed amplitudes. A Walsh reading depends on its own carrier only; a
  // cell mean is read against its neighbours', which are marked too, so the
  // low band takes a second round.
  std::vector<float> amp[4], effect(cells), predicted(cells);
  for (auto &a : amp)
    a.assign(cells, 0.0f);
  for (int band = 0; band < 4; ++band) {
    const bool low = band == 0;
    const float *gain = g.CarrierGain[band].data();
    const float strength = low ? FLowAmplitude : FMidAmplitude;
    for (int round = 0; round < (low ? 2 : 1); ++round) {
      for (int c = 0; c < cells; ++c)
        effect[c] = amp[band][c] * gain[c];
      if (low)
        g.Predict(effect.data(), predicted.data());
      const float *marked = low ? predicted.data() : effect.data();
      for (int c = 0; c < cells; ++c) {
        const float target = std::sqrt(budget[c]) * strength;
        const int expected = low ? k.LowExpected[c] : k.MidExpected[c * 3 + band - 1];
        const float reads = expected * (host[band][c] + marked[c]);
        const float g0 = std::max(0.05f, gain[c]);
        float a = std::max(0.0f, expected * amp[band][c] + (target - reads) / g0);
        if (a > kCapFactor * target / g0)
          a = 0; // cannot win against the picture here; spend the budget elsewhere
        amp[band][c] = expected * a;
      }
    }
  }

  // Budgets per cell and band, then the picture's mean distortion.
  double energy = 0;
  for (int c = 0; c < cells; ++c) {
    float eLow = amp[0][c] * amp[0][c] * g.CarrierEnergy[0][c];
    float eMid = 0;
    for (int band = 1; band < 4; ++band)
      eMid += amp[band][c] * amp[band][c] * g.CarrierEnergy[band][c];
    const float lowLimit = kLowShare * FLowRoom * budget[c],
                midLimit = (1.0f - kLowShare) * FMidRoom * budget[c];
    if (eLow > lowLimit) {
      amp[0][c] *= std::sqrt(lowLimit / eLow);
      eLow = lowLimit;
    }
    if (eMid > midLimit) {
      const float s = std::sqrt(midLimit / eMid);
      for (int band = 1; band < 4; ++band)
        amp[band][c] *= s;
      eMid = midLimit;
    }
    energy += eLow + eMid;
  }
  const double meanEnergy = energy / cells;
  const double maxEnergy = kMaxMeanEnergy * (kLowShare * FLowRoom + (1.0 - kLowShare) * FMidRoom);
  const float globalScale =
      meanEnergy > maxEnergy ? static_cast<float>(std::sqrt(maxEnergy / meanEnergy)) : 1.0f;

  // Amplitudes in fixed point per unit of the profiles.
  const float unit = globalScale * (1 << kShift) / kShapeScale;
  for (auto &a : amp)
    for (float &v : a)
      v *= unit;

  const int lo = fullRange ? 0 : 16;
  const int hi = fullRange ? 255 : 235;
  for (int y = 0; y < height; ++y) {
    const int cy = g.RowQuad[y] / 2;
    const float cellY = g.CellProfileY[y], quadY = g.QuadProfileY[y];
    uint8_t *row = luma + static_cast<ptrdiff_t>(y) * linesize;
    const int16_t *dither = g.Dither.data() + static_cast<size_t>(y & 3) * width;
    for (int cx = 0; cx < k.CellsX; ++cx) {
      const int c = cy * k.CellsX + cx;
      const int x0 = g.QX[2 * cx], x1 = g.QX[2 * cx + 2];
      ApplySpan(row + x0, g.CellShapeX.data() + x0, g.QuadShapeX.data() + x0, dither + x0, x1 - x0,
                Gain(amp[0][c] * cellY + amp[1][c] * quadY), Gain(amp[2][c] * cellY + amp[3][c] * quadY), lo,
                hi);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Detection

double WatermarkScore(double nines) {
  return std::clamp(kWatermarkScorePerNine * nines, 0.0, kWatermarkMaxScore);
}

double WatermarkFalseAlarmBound(double score) {
  return std::pow(10.0, -std::max(0.0, score) / kWatermarkScorePerNine);
}

int WatermarkWindowFrames(double framesPerSecond) {
  constexpr double kWindowSeconds = 5.0;
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond))
    return kWatermarkDefaultWindowFrames;
  return static_cast<int>(std::clamp(std::lround(kWindowSeconds * framesPerSecond), 25L, 300L));
}

int WatermarkPictureStep(int width, int height, double framesPerSecond) {
  constexpr double kLeastRate = 20; // frames/s
  const bool large = static_cast<int64_t>(width) * height >= kWatermarkHalfReadArea;
  return large && std::isfinite(framesPerSecond) && framesPerSecond >= kLeastRate ? 2 : 1;
}

namespace {

// Finds bars (letterbox, pillarbox, windowbox) added around a picture: lines
// at each border that stay flat and of the border's colour in every sampled
// picture. Looks at the pictures only, never at a key, so where it puts the
// layout is no extra chance of a false alarm for any signature.
class TBorderFinder {
public:
  // `step`: pictures of the video each picture handed over stands for.
  explicit TBorderFinder(int step = 1) : FEvery(std::max(1, kEvery / std::max(1, step))) {}

  // Samples one picture in kEvery of the video.
  void Add(const uint8_t *luma, int linesize, int width, int height) {
    if (width != FWidth || height != FHeight) {
      FWidth = width, FHeight = height;
      FRowRun.assign(height, 0);
      FColumnRun.assign(width, 0);
      FSamples = 0;
      FTick = 0;
      FFound.reset();
    }
    if (FTick++ % FEvery != 0)
      return;
    ++FSamples;
    // Per row and per column: mean and variance. A bar's columns are flat
    // all the way down, so the columns are measured on every second row of
    // a tall picture (the rows, which find the bars' edges to the line, on
    // all of their pixels).
    const int columnStep = height >= 2 * kTallRows ? 2 : 1;
    std::vector<double> rowMean(height), rowVar(height);
    std::vector<uint32_t> colSum(width, 0), colSq(width, 0);
    std::vector<double> colSumD(width, 0.0), colSqD(width, 0.0);
    int columnRows = 0;
    auto flushColumns = [&] { // 1024 rows of 255^2 fit 32 bits
      for (int x = 0; x < width; ++x)
        colSumD[x] += colSum[x], colSqD[x] += colSq[x], colSum[x] = colSq[x] = 0;
    };
    for (int y = 0; y < height; ++y) {
      const uint8_t *p = luma + static_cast<ptrdiff_t>(y) * linesize;
      uint64_t sum = 0, sq = 0;
      const bool column = y % columnStep == 0;
      LineStatistics(p, width, sum, sq, column ? colSum.data() : nullptr, colSq.data());
      if (column && ++columnRows % 1024 == 0)
        flushColumns();
      rowMean[y] = static_cast<double>(sum) / width;
      rowVar[y] = static_cast<double>(sq) / width - rowMean[y] * rowMean[y];
    }
    flushColumns();
    std::vector<double> colMean(width), colVar(width);
    for (int x = 0; x < width; ++x) {
      colMean[x] = colSumD[x] / columnRows;
      colVar[x] = colSqD[x] / columnRows - colMean[x] * colMean[x];
    }
    Update(rowMean, rowVar, FRowRun);
    Update(colMean, colVar, FColumnRun);
    const int need = std::min(FSamples, kRuns);
    auto extent = [need](const std::vector<int> &run, int from, int step) {
      int n = 0;
      for (int i = from; i >= 0 && i < static_cast<int>(run.size()) && run[i] >= need; i += step)
        ++n;
      return n;
    };
    const int top = extent(FRowRun, 0, 1), bottom = extent(FRowRun, height - 1, -1);
    const int left = extent(FColumnRun, 0, 1), right = extent(FColumnRun, width - 1, -1);
    // Bars too thin to move the layout measurably count as none; a picture
    // that is mostly flat (a fade to black) shows no bars at all.
    auto bars = [](int a, int b, int size) {
      return a + b <= kMaxBarShare * size && (a >= MinBar(size) || b >= MinBar(size));
    };
    const bool vertical = bars(top, bottom, height), horizontal = bars(left, right, width);
    if (!vertical && !horizontal) {
      FFound.reset();
      return;
    }
    TWatermarkPlacement p;
    if (horizontal)
      p.Left = static_cast<double>(left) / width, p.Right = static_cast<double>(width - right) / width;
    if (vertical)
      p.Top = static_cast<double>(top) / height, p.Bottom = static_cast<double>(height - bottom) / height;
    // Keep the placement while it moves by a line or less, so that coding
    // noise on the bars' edge does not restart the window.
    auto near = [](double a, double b, int size) { return std::fabs(a - b) * size <= 1.01; };
    if (FFound && near(FFound->Left, p.Left, width) && near(FFound->Right, p.Right, width) &&
        near(FFound->Top, p.Top, height) && near(FFound->Bottom, p.Bottom, height))
      return;
    FFound = p;
  }

  // The picture inside the bars, while there are bars.
  const std::optional<TWatermarkPlacement> &Inside() const { return FFound; }

private:
  static constexpr int kEvery = 4;            // pictures of the video per sample
  static constexpr int kRuns = 3;             // samples a bar line must stay flat
  static constexpr double kFlatVariance = 6;  // levels^2 across a bar line (coding noise)
  static constexpr double kSameColour = 4;    // levels from the border's colour
  static constexpr double kMaxBarShare = 0.4; // more is a flat picture, not bars
  static constexpr int kTallRows = 360;       // a picture this tall has rows to spare
  static int MinBar(int size) { return std::max(2, size / 200); }

  // Lines counted from each border while flat and of the border line's colour.
  static void Update(const std::vector<double> &mean, const std::vector<double> &variance,
                     std::vector<int> &run) {
    const int n = static_cast<int>(mean.size());
    std::vector<uint8_t> flat(n, 0);
    for (int from : {0, n - 1}) {
      const int step = from == 0 ? 1 : -1;
      for (int i = from; i >= 0 && i < n; i += step) {
        if (variance[i] > kFlatVariance || std::fabs(mean[i] - mean[from]) > kSameColour)
          break;
        flat[i] = 1;
      }
    }
    for (int i = 0; i < n; ++i)
      run[i] = flat[i] ? run[i] + 1 : 0;
  }

  int FEvery = kEvery; // pictures handed over per sample
  int FWidth = 0, FHeight = 0;
  int FSamples = 0;
  int64_t FTick = 0;
  std::vector<int> FRowRun, FColumnRun;
  std::optional<TWatermarkPlacement> FFound;
};

// Signed sums of many signatures over the same values: per 8 values the sum
// of each of the 256 sign patterns (bit set: +), so that a signature's sum
// costs one look-up per 8 values instead of 8 additions.
template <typename T> void FillSignTable(const T *values, int bytes, T *table) {
  for (int j = 0; j < bytes; ++j) {
    const T *v = values + 8 * j;
    T *t = table + static_cast<size_t>(j) * 256;
    t[0] = -(v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7]);
    for (int b = 1; b < 256; ++b) {
      const int lowest = __builtin_ctz(static_cast<unsigned>(b));
      t[b] = t[b & (b - 1)] + 2 * v[lowest];
    }
  }
}

// One signature's sum from such a table (its packed signs, one byte per 8
// values), in four independent chains so that the additions do not wait for
// one another.
template <typename T> T SignTableSum(const T *table, const uint8_t *signs, int bytes) {
  T s[4] = {0, 0, 0, 0};
  int j = 0;
  for (; j + 4 <= bytes; j += 4)
    for (int k = 0; k < 4; ++k)
      s[k] += table[static_cast<size_t>(j + k) * 256 + signs[j + k]];
  for (; j < bytes; ++j)
    s[0] += table[static_cast<size_t>(j) * 256 + signs[j]];
  return (s[0] + s[1]) + (s[2] + s[3]);
}

// The signatures the crop search looks for: per member its expected signs,
// packed as PackExpected does (Bytes a member, the middle carriers from byte
// MidOffset on). The search scores every member at every placement it
// visits and keeps the best pair, so a set costs its comparisons only: the
// readings of a placement do not depend on the key.
struct TSearchKeys {
  const uint8_t *Signs = nullptr;
  int Members = 0, Bytes = 0, MidOffset = 0;
};

// Correlates one placement's readings with the members' signs: one by one
// for a few, through a table of the 256 sign patterns of every 8 carriers
// (256 additions per 8, then one look-up per 8 and member) for many.
class TSignScorer {
public:
  static constexpr int kTableFrom = 16;

  // The best member for the readings z (one per middle carrier, layout
  // order) and its signed sum.
  std::pair<int, double> Best(const TSearchKeys &keys, const std::vector<float> &z) {
    const int bytes = static_cast<int>(z.size()) / 8;
    int best = 0;
    double bestSum = -1e300;
    if (keys.Members < kTableFrom) {
      for (int m = 0; m < keys.Members; ++m)
        if (const double sum = One(keys, m, z); sum > bestSum)
          bestSum = sum, best = m;
      return {best, bestSum};
    }
    FTable.resize(static_cast<size_t>(bytes) * 256);
    FillSignTable(z.data(), bytes, FTable.data());
    for (int m = 0; m < keys.Members; ++m) {
      const uint8_t *p = keys.Signs + static_cast<size_t>(m) * keys.Bytes + keys.MidOffset;
      if (const double total = SignTableSum(FTable.data(), p, bytes); total > bestSum)
        bestSum = total, best = m;
    }
    return {best, bestSum};
  }

  // One member's signed sum: its signs unpacked once into +-1 (a search
  // scores one member thousands of times), then a product of two float
  // vectors, summed in eight lanes so that it vectorises.
  double One(const TSearchKeys &keys, int member, const std::vector<float> &z) {
    const uint8_t *p = keys.Signs + static_cast<size_t>(member) * keys.Bytes + keys.MidOffset;
    if (p != FSignsOf || FSigns.size() != z.size()) {
      FSignsOf = p;
      FSigns.resize(z.size());
      for (size_t c = 0; c < z.size(); ++c)
        FSigns[c] = (p[c / 8] >> (c % 8)) & 1 ? 1.0f : -1.0f;
    }
    const size_t n = z.size(), whole = n / 8 * 8;
    float lanes[8] = {};
    for (size_t c = 0; c < whole; c += 8)
      for (int k = 0; k < 8; ++k)
        lanes[k] += FSigns[c + k] * z[c + k];
    double sum = 0;
    for (const float lane : lanes)
      sum += lane;
    for (size_t c = whole; c < n; ++c)
      sum += FSigns[c] * z[c];
    return sum;
  }

private:
  std::vector<float> FTable;
  const uint8_t *FSignsOf = nullptr; // the member whose signs FSigns holds
  std::vector<float> FSigns;
};

// Finds the layout again in a cropped or zoomed copy (a crop of up to
// kMaxCrop of the picture on each side, independently, then scaled to any
// size), mirrored or not. The placements it can choose form a fixed lattice:
// per side a crop of a multiple of an eighth of a cell, so that no carrier
// is off by more than a sixteenth of a cell. Looking for the best one needs
// the key, so each of them is a chance of a false alarm and all are counted
// (Hypotheses). For a set of signatures it looks for the best pair of
// placement and signature, which the set's own count covers. The search
// runs now and then on a small picture: the window's pictures downscaled to
// kBinsPerCell bins a cell, each reduced to its limited detail (see Detail)
// and averaged, where the static mark adds up and moving content fades; its
// carriers are read from the bins with the same profiles, for every
// placement of a coarse lattice (half cells) and then around the best ones,
// by quarter cells and at last by single steps.
class TPlacementSearch {
public:
  static constexpr double kMaxCrop = 0.2;
  static constexpr int kMaxCellsX = 16;

  // `window` counts pictures of the video; each picture handed over stands
  // for `step` of them, so that samples and searches keep to the video's
  // time. `pause` spaces the searches further apart than a tenth of a
  // window (a large set's search costs more).
  TPlacementSearch(int cellsX, int cellsY, int window, int pause = 1, int step = 1)
      : FCellsX(cellsX), FCellsY(cellsY), FBinsX(kBinsPerCell * cellsX), FBinsY(kBinsPerCell * cellsY),
        FEvery(std::max(1, kEvery / step)), FKeep(1.0 - 1.0 / std::max(4, window / kEvery)),
        FDue(std::max(1, std::max(8, window / 10) / step) * std::max(1, pause)),
        FWindowSamples(std::max(4, window / kEvery)) {
    FAverage.assign(static_cast<size_t>(FBinsX) * FBinsY, 0.0f);
  }

  // Placements the search can choose from: the fine lattice, both ways round.
  static int64_t Hypotheses(int cellsX, int cellsY) {
    const int64_t placements = static_cast<int64_t>(Steps(cellsX) + 1) * (Steps(cellsX) + 1) *
                               (Steps(cellsY) + 1) * (Steps(cellsY) + 1);
    return 2 * placements;
  }

  void Reset() {
    std::fill(FAverage.begin(), FAverage.end(), 0.0f);
    FSamples = 0;
    FTick = 0;
    FSinceSearch = 0;
  }

  // Adds one picture in kEvery of the video (downscaled) to the average.
  // Returns true when a search is due.
  bool Add(const uint8_t *luma, int linesize, int width, int height) {
    ++FSinceSearch;
    if (FTick++ % FEvery != 0)
      return false;
    if (width != FWidth || height != FHeight) {
      FWidth = width, FHeight = height;
      std::fill(FAverage.begin(), FAverage.end(), 0.0f);
      FSamples = 0;
      // Bin b holds the columns [FBinStart[b], FBinStart[b + 1]).
      FBinStart.assign(FBinsX + 1, width);
      for (int x = width - 1; x >= 0; --x)
        FBinStart[static_cast<size_t>(static_cast<int64_t>(x) * FBinsX / width)] = x;
      for (int b = FBinsX - 1; b >= 0; --b) // a picture narrower than the bins leaves some empty
        FBinStart[b] = std::min(FBinStart[b], FBinStart[b + 1]);
    }
    std::vector<float> &bins = FBins;
    bins.assign(FAverage.size(), 0.0f);
    std::vector<int> count(FBinsY, 0);
    // The rows of one bin row are summed whole (which vectorises), then cut
    // into bins once per bin row. Every second row is enough for what
    // varies over a cell; of taller bins, about three rows each.
    const int rowStep = std::max(2, height / FBinsY / 3);
    FRowSum.assign(width, 0u);
    auto flush = [&](int by) {
      float *out = bins.data() + static_cast<size_t>(by) * FBinsX;
      for (int b = 0; b < FBinsX; ++b) {
        uint32_t sum = 0;
        for (int x = FBinStart[b]; x < FBinStart[b + 1]; ++x)
          sum += FRowSum[x];
        out[b] = static_cast<float>(sum);
      }
      std::fill(FRowSum.begin(), FRowSum.end(), 0u);
    };
    int current = -1;
    for (int y = 0; y < height; y += rowStep) {
      const int by = static_cast<int>(static_cast<int64_t>(y) * FBinsY / height);
      if (by != current && current >= 0)
        flush(current);
      current = by;
      const uint8_t *p = luma + static_cast<ptrdiff_t>(y) * linesize;
      uint32_t *sum = FRowSum.data();
      for (int x = 0; x < width; ++x)
        sum[x] += p[x];
      ++count[by];
    }
    if (current >= 0)
      flush(current);
    for (int by = 0; by < FBinsY; ++by)
      for (int bx = 0; bx < FBinsX; ++bx) {
        const int n = count[by] * (FBinStart[bx + 1] - FBinStart[bx]);
        float &v = bins[static_cast<size_t>(by) * FBinsX + bx];
        v = n > 0 ? v / n : 0.0f;
      }
    Detail(bins);
    // The plain mean of the samples until there are a window's worth, then a
    // moving one: every sample counts alike from the start.
    const float keep = static_cast<float>(std::min(FKeep, FSamples / (FSamples + 1.0)));
    for (size_t i = 0; i < FAverage.size(); ++i)
      FAverage[i] = keep * FAverage[i] + (1 - keep) * bins[i];
    ++FSamples;
    // A mark that is there is found in the first window or two; after that
    // the search slows down (half, then a quarter of the pace), so that a
    // file without any mark costs less to watch.
    const int due = FSamples < FWindowSamples ? FDue : FSamples < 2 * FWindowSamples ? 2 * FDue : 4 * FDue;
    return FSamples >= kMinSamples && FSinceSearch >= due;
  }

  // The best placement of the lattice for these keys, the member that
  // scored it, and its search statistic (for comparisons only). `current`,
  // when given, is evaluated too (with the best member there).
  struct TFound {
    TWatermarkPlacement Placement;
    int Member = 0;
    double Score = -1e300;
    double CurrentScore = -1e300;
  };
  TFound Search(const TSearchKeys &keys, const std::optional<TWatermarkPlacement> &current) {
    FSinceSearch = 0;
    TFound found;
    const int mx = Steps(FCellsX), my = Steps(FCellsY);
    // Coarse lattice: half cells. The readings of a placement serve both
    // ways round.
    struct TCandidate {
      double Score;
      int A, B, C, D;
      bool Mirrored;
      int Member;
    };
    std::vector<TCandidate> best;
    std::vector<float> columns;
    const std::vector<std::pair<int, int>> rows = Lattice(kCoarse, my);
    for (const auto &[a, b] : Lattice(kCoarse, mx)) {
      const TAxis &x = AxisX(a, b);
      Columns(x, columns);
      for (const auto &[c, d] : rows) {
        const double cells = Read(columns, x, AxisY(c, d), FReadings);
        if (cells <= 0)
          continue;
        for (bool mirrored : {false, true}) {
          const auto [member, sum] = FScorer.Best(keys, Oriented(mirrored));
          best.push_back({sum / std::sqrt(cells), a, b, c, d, mirrored, member});
        }
      }
    }
    std::partial_sort(best.begin(), best.begin() + std::min<size_t>(kRefine, best.size()), best.end(),
                      [](const TCandidate &l, const TCandidate &r) { return l.Score > r.Score; });
    best.resize(std::min<size_t>(kRefine, best.size()));
    // Around each of the best coarse points, by a quarter cell and then by
    // one step, each way on every side.
    for (TCandidate c : best) {
      for (const int step : {kCoarse / 2, 1}) {
        const TCandidate centre = c;
        for (const auto &[a, b] : Around(centre.A, centre.B, step, mx)) {
          const TAxis &x = AxisX(a, b);
          Columns(x, columns);
          for (const auto &[cc, d] : Around(centre.C, centre.D, step, my)) {
            const double score = EvaluateOne(keys, c.Member, columns, x, AxisY(cc, d), c.Mirrored);
            if (score > c.Score)
              c.Score = score, c.A = a, c.B = b, c.C = cc, c.D = d;
          }
        }
      }
      if (c.Score > found.Score) {
        found.Score = c.Score;
        found.Member = c.Member;
        found.Placement = Placement(AxisX(c.A, c.B), AxisY(c.C, c.D), c.Mirrored);
      }
    }
    if (current) {
      // The current placement is a lattice point: find its steps again.
      auto steps = [](double from, double to, int cells, int most) {
        const double extent = to - from; // 1 / (visible share)
        const auto step = [&](double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, most); };
        return std::pair{step(-from / extent * kStepsPerCell * cells),
                         step((to - 1) / extent * kStepsPerCell * cells)};
      };
      const auto [a, b] = steps(current->Left, current->Right, FCellsX, mx);
      const auto [c, d] = steps(current->Top, current->Bottom, FCellsY, my);
      const TAxis &x = AxisX(a, b);
      Columns(x, columns);
      if (const double cells = Read(columns, x, AxisY(c, d), FReadings); cells > 0)
        found.CurrentScore = FScorer.Best(keys, Oriented(current->Mirrored)).second / std::sqrt(cells);
    }
    return found;
  }

private:
  static constexpr int kEvery = 2;       // pictures of the video per sample
  static constexpr int kBinsPerCell = 8; // bins across a cell, each way
  static constexpr int kMinSamples = 6;  // samples before the first search
  static constexpr size_t kRefine = 6;   // coarse points refined
  // Lattice steps per cell (a crop of an eighth of a cell on a side, so that
  // no carrier is more than a sixteenth of a cell off), and the coarse
  // lattice's step in them (half a cell).
  static constexpr int kStepsPerCell = 8;
  static constexpr int kCoarse = 4;
  // A sample's detail is limited to this many times its local RMS.
  static constexpr float kDetailClip = 1.0f;
  // Squared levels added to the local energy, so that coding noise in a flat
  // area is not blown up into detail.
  static constexpr float kDetailFloor = 0.25f;

  // The box mean of the bins, r bins each way (fewer at the edges). Along
  // a row the sums run from bin to bin and are divided afterwards; down the
  // columns a whole row of sums moves at once. Either way every column's
  // and row's sums are those of a running sum over its own line, and the
  // divisions run as vectors.
  void Smooth(const std::vector<float> &in, std::vector<float> &out, int r) const {
    std::vector<float> rows(in.size());
    out.resize(in.size());
    std::vector<double> sums(std::max(FBinsX, FBinsY));
    std::vector<double> counts(FBinsX);
    for (int by = 0; by < FBinsY; ++by) {
      const float *line = in.data() + static_cast<size_t>(by) * FBinsX;
      double sum = 0;
      int lo = 0, hi = 0; // the values in [lo, hi) are summed
      for (int i = 0; i < FBinsX; ++i) {
        for (; hi < FBinsX && hi <= i + r; ++hi)
          sum += line[hi];
        for (; lo < i - r; ++lo)
          sum -= line[lo];
        sums[i] = sum;
        counts[i] = hi - lo;
      }
      float *smoothed = rows.data() + static_cast<size_t>(by) * FBinsX;
      for (int i = 0; i < FBinsX; ++i)
        smoothed[i] = static_cast<float>(sums[i] / counts[i]);
    }
    std::fill(sums.begin(), sums.end(), 0.0);
    int lo = 0, hi = 0;
    for (int i = 0; i < FBinsY; ++i) {
      for (; hi < FBinsY && hi <= i + r; ++hi) {
        const float *row = rows.data() + static_cast<size_t>(hi) * FBinsX;
        for (int bx = 0; bx < FBinsX; ++bx)
          sums[bx] += row[bx];
      }
      for (; lo < i - r; ++lo) {
        const float *row = rows.data() + static_cast<size_t>(lo) * FBinsX;
        for (int bx = 0; bx < FBinsX; ++bx)
          sums[bx] -= row[bx];
      }
      const double count = hi - lo;
      float *smoothed = out.data() + static_cast<size_t>(i) * FBinsX;
      for (int bx = 0; bx < FBinsX; ++bx)
        smoothed[bx] = static_cast<float>(sums[bx] / count);
    }
  }

  // What a sample adds to the average: its detail (each bin less the mean
  // of its 3 x 3 neighbourhood) in units of the detail's local RMS over
  // about a cell, limited to +-kDetailClip. Averaged as they are, pictures
  // let strong content through (edges, lights, carriers the embedder could
  // not win, moving from picture to picture) that outweighs the faint mark;
  // limited per picture, as the detector's per-picture cut does, each
  // picture's content counts no more than its mark, and the static mark adds up.
  void Detail(std::vector<float> &bins) const {
    std::vector<float> smooth, energy, squares(bins.size());
    Smooth(bins, smooth, 1);
    for (size_t i = 0; i < bins.size(); ++i) {
      bins[i] -= smooth[i];
      squares[i] = bins[i] * bins[i];
    }
    Smooth(squares, energy, kBinsPerCell / 2);
    for (size_t i = 0; i < bins.size(); ++i)
      bins[i] = std::clamp(bins[i] / std::sqrt(energy[i] + kDetailFloor), -kDetailClip, kDetailClip);
  }

  // Lattice steps of crop on one side, up to kMaxCrop.
  static int Steps(int cells) { return static_cast<int>(std::ceil(kMaxCrop * kStepsPerCell * cells - 1e-9)); }

  // One axis of a placement: crops of A and B lattice steps, and per bin the
  // cell it falls in (-1 outside) and its weights in the bump and the period.
  struct TAxis {
    int A = 0, B = 0;
    double From = 0, To = 1;
    std::vector<int> Cell;
    std::vector<float> Bump, Period;
    std::vector<uint8_t> Inside; // per cell of the layout: whether any bin reads it
    struct TRun {
      int Cell, From, To; // the bins [From, To) fall in the cell
    };
    std::vector<TRun> Runs;
  };

  static TAxis Axis(int a, int b, int cells, int bins) {
    TAxis axis;
    axis.A = a, axis.B = b;
    const double cutA = a / (double(kStepsPerCell) * cells), cutB = b / (double(kStepsPerCell) * cells);
    const double extent = 1.0 / (1.0 - cutA - cutB);
    axis.From = -cutA * extent;
    axis.To = axis.From + extent;
    axis.Cell.assign(bins, -1);
    axis.Bump.assign(bins, 0.0f);
    axis.Period.assign(bins, 0.0f);
    axis.Inside.assign(cells, 0);
    for (int i = 0; i < bins; ++i) {
      const double u = ((i + 0.5) / bins - axis.From) / extent * cells; // in cells of the layout
      const int c = static_cast<int>(std::floor(u));
      if (c < 0 || c >= cells)
        continue;
      // Cells cut by the picture's edge are not read.
      if (axis.From + extent * c / cells < 0 || axis.From + extent * (c + 1) / cells > 1)
        continue;
      const double t = u - c;
      axis.Cell[i] = c;
      axis.Inside[c] = 1;
      axis.Bump[i] = static_cast<float>(std::sin(M_PI * t));
      axis.Period[i] = static_cast<float>(std::sin(2 * M_PI * t));
    }
    // As the detector's weights: per cell the bump sums to 1 and each lobe of
    // the period to 1/2, so that brightness reads nothing where the bins do
    // not fall on the cell's borders.
    std::vector<double> bump(cells, 0.0), plus(cells, 0.0), minus(cells, 0.0);
    for (int i = 0; i < bins; ++i)
      if (const int c = axis.Cell[i]; c >= 0) {
        bump[c] += axis.Bump[i];
        (axis.Period[i] > 0 ? plus : minus)[c] += std::fabs(axis.Period[i]);
      }
    for (int i = 0; i < bins; ++i)
      if (const int c = axis.Cell[i]; c >= 0) {
        const double lobe = axis.Period[i] > 0 ? plus[c] : minus[c];
        axis.Bump[i] = static_cast<float>(axis.Bump[i] / bump[c]);
        axis.Period[i] = lobe > 0 ? static_cast<float>(0.5 * axis.Period[i] / lobe) : 0.0f;
      }
    for (int i = 0; i < bins; ++i)
      if (const int c = axis.Cell[i]; c >= 0) {
        if (axis.Runs.empty() || axis.Runs.back().Cell != c || axis.Runs.back().To != i)
          axis.Runs.push_back({c, i, i});
        axis.Runs.back().To = i + 1;
      }
    return axis;
  }

  // The axes of the lattice, drawn once each (a search visits many twice).
  const TAxis &AxisX(int a, int b) { return CachedAxis(FAxesX, a, b, FCellsX, FBinsX); }
  const TAxis &AxisY(int a, int b) { return CachedAxis(FAxesY, a, b, FCellsY, FBinsY); }
  static const TAxis &CachedAxis(std::vector<std::unique_ptr<TAxis>> &cache, int a, int b, int cells,
                                 int bins) {
    const int n = Steps(cells) + 1;
    cache.resize(static_cast<size_t>(n) * n);
    std::unique_ptr<TAxis> &axis = cache[static_cast<size_t>(a) * n + b];
    if (!axis)
      axis = std::make_unique<TAxis>(Axis(a, b, cells, bins));
    return *axis;
  }

  static TWatermarkPlacement Placement(const TAxis &x, const TAxis &y, bool mirrored) {
    TWatermarkPlacement p;
    p.Left = x.From, p.Right = x.To, p.Top = y.From, p.Bottom = y.To;
    p.Mirrored = mirrored;
    return p;
  }

  // Per bin row and cell column the bins weighted across by the bump and by
  // the period, in two planes: columns[{0, 1} * binsY * cellsX + row * cellsX
  // + cx] (so that the loops over cells run over contiguous values).
  void Columns(const TAxis &x, std::vector<float> &columns) const {
    const size_t plane = static_cast<size_t>(FBinsY) * FCellsX;
    columns.assign(2 * plane, 0.0f);
    // A cell's bins are a run of neighbours: summed in registers, in the
    // same order as bin by bin.
    for (int by = 0; by < FBinsY; ++by) {
      const float *in = FAverage.data() + static_cast<size_t>(by) * FBinsX;
      float *bump = columns.data() + static_cast<size_t>(by) * FCellsX, *period = bump + plane;
      for (const TAxis::TRun &run : x.Runs) {
        float b = bump[run.Cell], p = period[run.Cell];
        for (int bx = run.From; bx < run.To; ++bx) {
          b += x.Bump[bx] * in[bx];
          p += x.Period[bx] * in[bx];
        }
        bump[run.Cell] = b, period[run.Cell] = p;
      }
    }
  }

  // The search statistic of one placement for one member.
  double EvaluateOne(const TSearchKeys &keys, int member, const std::vector<float> &columns, const TAxis &x,
                     const TAxis &y, bool mirrored) {
    const double cells = Read(columns, x, y, FReadings);
    return cells > 0 ? FScorer.One(keys, member, Oriented(mirrored)) / std::sqrt(cells) : 0.0;
  }

  // Pairs of crops (a, b) on one axis, in lattice steps within 0..most:
  // every multiple of `step` each way, and the 3 x 3 pairs `step` apart
  // around (a0, b0).
  static std::vector<std::pair<int, int>> Lattice(int step, int most) {
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a <= most; a += step)
      for (int b = 0; b <= most; b += step)
        pairs.emplace_back(a, b);
    return pairs;
  }
  static std::vector<std::pair<int, int>> Around(int a0, int b0, int step, int most) {
    std::vector<std::pair<int, int>> pairs;
    for (int a = a0 - step; a <= a0 + step; a += step)
      for (int b = b0 - step; b <= b0 + step; b += step)
        if (a >= 0 && b >= 0 && a <= most && b <= most)
          pairs.emplace_back(a, b);
    return pairs;
  }

  // The last readings (FReadings) as the picture gives them, or as its
  // mirror image gives them: the cell columns swap, the left-right and
  // diagonal readings change sign.
  const std::vector<float> &Oriented(bool mirrored) {
    if (!mirrored)
      return FReadings;
    FMirrored.resize(FReadings.size());
    for (int cy = 0; cy < FCellsY; ++cy)
      for (int cx = 0; cx < FCellsX; ++cx) {
        const float *in = FReadings.data() + (static_cast<size_t>(cy) * FCellsX + cx) * 3;
        float *out = FMirrored.data() + (static_cast<size_t>(cy) * FCellsX + FCellsX - 1 - cx) * 3;
        out[0] = in[0], out[1] = -in[1], out[2] = -in[2];
      }
    return FMirrored;
  }

  // What the search correlates with the keys' signs at one placement: the
  // middle carriers read from the bins, less what a brightness ramp adds to
  // them (as the detector takes it out), each cell's three readings scaled
  // to unit length (so that texture does not outvote flat areas), put in
  // the layout's order of carriers (0 where the placement reads nothing).
  // Returns the number of cells read.
  double Read(const std::vector<float> &columns, const TAxis &x, const TAxis &y,
              std::vector<float> &z) const {
    // Four planes of one value per cell: the three readings and the mean.
    const size_t cellCount = static_cast<size_t>(FCellsX) * FCellsY,
                 plane = static_cast<size_t>(FBinsY) * FCellsX;
    std::vector<float> &read = FRead;
    read.assign(4 * cellCount, 0.0f);
    float *topBottom = read.data(), *leftRight = topBottom + cellCount, *diagonal = leftRight + cellCount,
          *mean = diagonal + cellCount;
    for (int by = 0; by < FBinsY; ++by) {
      const int cy = y.Cell[by];
      if (cy < 0)
        continue;
      const float bump = y.Bump[by], period = y.Period[by];
      const float *inBump = columns.data() + static_cast<size_t>(by) * FCellsX;
      const size_t row = static_cast<size_t>(cy) * FCellsX;
      AddRow(inBump, inBump + plane, bump, period, FCellsX, topBottom + row, leftRight + row, diagonal + row,
             mean + row);
    }
    RemoveRamps(mean, x, y, topBottom, leftRight);
    z.assign(3 * cellCount, 0.0f);
    double cells = 0;
    for (size_t c = 0; c < cellCount; ++c) {
      const float r[3] = {topBottom[c], leftRight[c], diagonal[c]};
      const float norm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      if (norm <= 0)
        continue;
      for (int b = 0; b < 3; ++b)
        z[3 * c + b] = r[b] / norm;
      cells += 1;
    }
    return cells;
  }

  // One bin row's share of its cells' readings. A function of its own with
  // distinct planes, so that the loop runs in vector registers.
  static void AddRow(const float *__restrict inBump, const float *__restrict inPeriod, float bump,
                     float period, int n, float *__restrict topBottom, float *__restrict leftRight,
                     float *__restrict diagonal, float *__restrict mean) {
    for (int cx = 0; cx < n; ++cx) {
      topBottom[cx] += period * inBump[cx]; // bump across, period down
      leftRight[cx] += bump * inPeriod[cx];
      diagonal[cx] += period * inPeriod[cx];
      mean[cx] += bump * inBump[cx]; // the cell's mean, for the ramps
    }
  }

  // The ramp each cell's neighbours show (from the cell means), taken out of
  // its top-bottom and left-right readings (see TFrameGeometry::Measure).
  void RemoveRamps(const float *mean, const TAxis &x, const TAxis &y, float *topBottom,
                   float *leftRight) const {
    auto at = [&](int cx, int cy) -> const float * {
      const bool in = cx >= 0 && cy >= 0 && cx < FCellsX && cy < FCellsY && x.Inside[cx] && y.Inside[cy];
      return in ? &mean[cy * FCellsX + cx] : nullptr;
    };
    for (int cy = 0; cy < FCellsY; ++cy)
      for (int cx = 0; cx < FCellsX; ++cx) {
        const float *here = at(cx, cy);
        if (!here)
          continue;
        const int c = cy * FCellsX + cx;
        topBottom[c] += 0.25f * TFrameGeometry::RampStep(at(cx, cy - 1), *here, at(cx, cy + 1));
        leftRight[c] += 0.25f * TFrameGeometry::RampStep(at(cx - 1, cy), *here, at(cx + 1, cy));
      }
  }

  int FCellsX, FCellsY, FBinsX, FBinsY;
  int FEvery; // pictures handed over per sample
  double FKeep;
  int FDue, FWindowSamples;
  int FWidth = 0, FHeight = 0;
  std::vector<int> FBinStart;
  std::vector<uint32_t> FRowSum;
  std::vector<float> FAverage, FBins;
  int FSamples = 0;
  int64_t FTick = 0;
  int FSinceSearch = 0;
  std::vector<float> FReadings, FMirrored;
  std::vector<std::unique_ptr<TAxis>> FAxesX, FAxesY;
  mutable std::vector<float> FRead; // Read's scratch space
  TSignScorer FScorer;
};

} // namespace

namespace {

// The key-independent half of detection for one grid at one placement of the
// layout: the window of per-picture readings and the votes it gives. Every
// signature of the grid is judged on the same votes.
struct TVoteWindow {
  int CellsX = 0, CellsY = 0, Cells = 0, Mid = 0;
  int MinBits = 0; // the shortest payload of the grid's signatures: which pictures fit
  int Window = 1;
  TWatermarkPlacement Placement;
  std::unique_ptr<TFrameGeometry> Geometry;
  // Which cells the placement puts wholly inside the picture (at the last
  // picture size); only those are read, the others vote 0.
  std::vector<uint8_t> Valid;
  int ValidCells = 0;
  // Ring of per-frame readings (low cells then mid symbols); per carrier the
  // sum of the window's readings and of their squares. Every picture counts
  // alike. A weight from a picture's agreement with the pictures before it
  // would follow the content wherever the mark is faint (dark footage, a
  // crop found late), and the window would depend on where it began.
  std::vector<std::vector<float>> Ring;
  int RingHead = 0, RingCount = 0;
  std::vector<double> Sum, SumSquares;
  std::vector<int64_t> QuadSums, QuadSquares;
  // The votes over the window (low cells, then the middle carriers) in the
  // layout's cell order, as the picture shows them and mirrored left to
  // right; per band the sum of the squared votes, which is the same for
  // every key and both ways round.
  std::vector<double> Votes, MirroredVotes;
  double SquaresLow = 0, SquaresMid = 0;

  TVoteWindow(int scale, int minBits, int window, const TWatermarkPlacement &placement = {})
      : CellsX(16 * scale), CellsY(12 * scale), Cells(CellsX * CellsY), Mid(3 * Cells), MinBits(minBits),
        Window(std::max(1, window)), Placement(placement) {
    const int values = Cells + Mid;
    Ring.assign(Window, std::vector<float>(values, 0.0f));
    Sum.assign(values, 0.0);
    SumSquares.assign(values, 0.0);
    Votes.assign(values, 0.0);
    MirroredVotes.assign(values, 0.0);
    Valid.assign(Cells, 1);
    ValidCells = Cells;
  }

  void Reset() {
    RingHead = 0;
    RingCount = 0;
    std::fill(Sum.begin(), Sum.end(), 0.0);
    std::fill(SumSquares.begin(), SumSquares.end(), 0.0);
  }

  // Adds a picture to the window when it fits the grid; returns whether it did.
  bool Add(const uint8_t *luma, int linesize, int width, int height) {
    TSignature sizeCheck;
    sizeCheck.BitCount = MinBits;
    if (!luma || std::abs(linesize) < width || !WatermarkFits(sizeCheck, width, height))
      return false;
    if (!Geometry || Geometry->Width != width || Geometry->Height != height) {
      Geometry =
          std::make_unique<TFrameGeometry>(width, height, CellsX, CellsY, Placement,
                                           TFrameGeometry::DetectionRowStep(height, CellsY, Placement));
      Valid = Geometry->CellValid;
      ValidCells = Geometry->ValidCells;
    }
    if (ValidCells == 0)
      return false;
    TPictureReading reading = ReadPicture(*Geometry, luma, linesize, QuadSums, QuadSquares);
    // Every carrier in units of the strength the embedder gave it, so that a
    // strong carrier in texture and a faint one in a flat area vote alike and
    // the cut below measures each against its own target.
    for (int c = 0; c < Cells; ++c) {
      const float scale = 1.0f / std::sqrt(reading.Budget[c]);
      for (auto &band : reading.Bands)
        band[c] *= scale;
    }

    // Slide the window: the slot about to be reused holds the oldest frame.
    const int values = Cells + Mid;
    std::vector<float> &frame = Ring[RingHead];
    if (RingCount == Window) {
      for (int i = 0; i < values; ++i) {
        Sum[i] -= frame[i];
        SumSquares[i] -= static_cast<double>(frame[i]) * frame[i];
      }
    } else {
      ++RingCount;
    }
    std::copy(reading.Bands[0].begin(), reading.Bands[0].end(), frame.begin());
    Biweight(frame.data(), Cells, kFrameCut, Valid.data());
    float *mid = frame.data() + Cells;
    for (int band = 1; band < 4; ++band)
      for (int c = 0; c < Cells; ++c)
        mid[c * 3 + band - 1] = reading.Bands[band][c];
    Biweight(mid, Mid, kFrameCut, Valid.data(), 3);
    for (int i = 0; i < values; ++i) {
      Sum[i] += frame[i];
      SumSquares[i] += static_cast<double>(frame[i]) * frame[i];
    }
    RingHead = (RingHead + 1) % Window;
    UpdateVotes();
    return true;
  }

  // A carrier's window sum divided by the RMS of its readings: one whose
  // readings swing from picture to picture (moving texture, coding noise)
  // votes less than one that reads steadily. Readings are in units of their
  // picture's median, so the small constant only keeps an empty carrier at 0.
  void UpdateVotes() {
    Votes = Sum;
    for (size_t i = 0; i < Votes.size(); ++i)
      Votes[i] /= std::sqrt(std::max(0.0, SumSquares[i]) / RingCount + 0.01);
    Biweight(Votes.data(), Cells, kWindowCut, Valid.data());
    Biweight(Votes.data() + Cells, Mid, kWindowCut, Valid.data(), 3);
    SquaresLow = SquaresMid = 0;
    for (int c = 0; c < Cells; ++c)
      SquaresLow += Votes[c] * Votes[c];
    for (int c = 0; c < Mid; ++c)
      SquaresMid += Votes[Cells + c] * Votes[Cells + c];
    // Mirrored, the picture shows the layout's cell column CellsX-1-cx at
    // cx, and its left-right and diagonal patterns with the opposite sign
    // (the bumps are symmetric, the sine periods odd).
    static const int sign[3] = {1, -1, -1};
    for (int cy = 0; cy < CellsY; ++cy)
      for (int cx = 0; cx < CellsX; ++cx) {
        const int from = cy * CellsX + cx, to = cy * CellsX + CellsX - 1 - cx;
        MirroredVotes[to] = Votes[from];
        for (int b = 0; b < 3; ++b)
          MirroredVotes[Cells + to * 3 + b] = sign[b] * Votes[Cells + from * 3 + b];
      }
  }
};

// A signature's expected signs (key sign * coded-bit sign) per carrier, low
// cells then middle carriers, one bit each (set: +1): all that scoring needs,
// 96 bytes for a payload of up to 16 characters.
void PackExpected(const TKeyedLayout &k, uint8_t *packed) {
  std::fill(packed, packed + (k.Cells + k.Mid + 7) / 8, uint8_t(0));
  for (int c = 0; c < k.Cells + k.Mid; ++c) {
    const int sign = c < k.Cells ? k.LowExpected[c] : k.MidExpected[c - k.Cells];
    packed[c / 8] |= static_cast<uint8_t>((sign > 0 ? 1u : 0u) << (c % 8));
  }
}

// The two sums of z = expected sign * vote of the method comment.
struct TSignedSums {
  double Low = 0, Mid = 0;
};

TSignedSums SignedSums(const std::vector<double> &votes, int cells, const uint8_t *packed) {
  TSignedSums s;
  for (size_t c = 0; c < votes.size(); ++c) {
    const double v = votes[c];
    const double z = (packed[c / 8] >> (c % 8)) & 1 ? v : -v;
    (static_cast<int>(c) < cells ? s.Low : s.Mid) += z;
  }
  return s;
}

// What the votes make of a key's sums, as factors worked out once per
// window: the two statistics of the method comment are
//   x_mid = MidOnly * Mid sum, x_both = BothMid * Mid sum + BothLow * Low sum,
// and the correlation (diagnostic) is the larger of x / sqrt(n), n counting
// the carriers the placement can read.
struct TEvidenceScale {
  double MidOnly = 0, BothMid = 0, BothLow = 0;
  double MidCarriers = 1, BothCarriers = 1;

  TEvidenceScale() = default;
  explicit TEvidenceScale(const TVoteWindow &w) {
    const int cells = std::max(1, w.ValidCells), mid = 3 * cells;
    MidCarriers = mid;
    if (w.SquaresMid > 0)
      MidOnly = 1 / std::sqrt(w.SquaresMid);
    int n = 0;
    if (w.SquaresMid > 0)
      n += mid;
    if (w.SquaresLow > 0)
      n += cells;
    if (n == 0)
      return;
    BothCarriers = n;
    if (w.SquaresMid > 0)
      BothMid = 1 / (std::sqrt(w.SquaresMid / mid) * std::sqrt(n));
    if (w.SquaresLow > 0)
      BothLow = 1 / (std::sqrt(w.SquaresLow / cells) * std::sqrt(n));
  }

  // The larger of the two statistics.
  double U(const TSignedSums &s) const {
    return std::max(MidOnly * s.Mid, BothMid * s.Mid + BothLow * s.Low);
  }

  double Correlation(const TSignedSums &s) const {
    return std::max(MidOnly * s.Mid / std::sqrt(MidCarriers),
                    (BothMid * s.Mid + BothLow * s.Low) / std::sqrt(BothCarriers));
  }
};

// -log10(trials * 2 exp(-u^2 / 2)), for the upper tail only: the nines of a
// window against `trials` chances (trialNines = log10 trials).
double NinesFor(double u, double trialNines) {
  return u > 0 ? std::max(0.0, u * u / (2 * std::log(10.0)) - std::log10(2.0) - trialNines) : 0.0;
}

// The blind decoding of a key's payload from votes in the layout's order (see
// the method comment): each coded bit's soft value from its carriers, each
// band weighted by its estimated signal-to-noise ratio.
QString DecodePayload(const std::vector<double> &votes, const TKeyedLayout &k) {
  const double *low = votes.data();
  const double *mid = votes.data() + k.Cells;
  auto weight = [](const double *v, const std::vector<int8_t> &expected, int n) {
    double s = 0, ss = 0;
    for (int i = 0; i < n; ++i)
      s += expected[i] * v[i], ss += v[i] * v[i];
    const double mu = s / n;
    const double var = std::max(1e-6, ss / n - mu * mu);
    return std::max(0.0, mu / var);
  };
  const double wLow = weight(low, k.LowExpected, k.Cells);
  const double wMid = weight(mid, k.MidExpected, k.Mid);
  std::vector<double> soft(k.Coded, 0.0);
  for (int c = 0; c < k.Cells; ++c)
    soft[k.LowBit[c]] += wLow * k.LowKey[c] * low[c];
  for (int c = 0; c < k.Mid; ++c)
    soft[k.MidBit[c]] += wMid * k.MidKey[c] * mid[c];
  const std::vector<int8_t> bits = ConvolutionalCode::Decode(soft, k.Bits);
  QByteArray bytes(k.Bits / 8, '\0');
  for (int i = 0; i < k.Bits; ++i)
    if (bits[i])
      bytes[i / 8] = static_cast<char>(static_cast<uint8_t>(bytes[i / 8]) | (0x80 >> (i % 8)));
  while (!bytes.isEmpty() && bytes.back() == '\0')
    bytes.chop(1);
  return QString::fromLatin1(bytes);
}

// Below this many signatures in a grid each one's sums are added up carrier
// by carrier; from it on, per picture a table of the signed sums of every
// 8 carriers for each of the 256 sign patterns (256 additions per 8
// carriers) makes a signature's sums one look-up per 8 carriers.
constexpr int kTableMembers = 32;

// A search statistic (about normal with unit variance without the mark, the
// best of the lattice 3 to 4) from which a found placement is worth reading
// at full size, and by how much a new one must beat the one being read. Only
// the cost depends on them: the bound counts the whole lattice anyway.
constexpr double kSearchLevel = 3.8;
constexpr double kSearchMargin = 1.0;
// The largest set the crop search runs for, and the size up to which it
// runs as often as for one signature.
constexpr int kSearchMembers = 1000;
constexpr int kSearchMembersAtFullPace = 250;

// One hypothesis of where the mark lies: a window (a placement), read as the
// picture shows it or mirrored, and the size of the family of hypotheses it
// belongs to (see the method comment), with every member's sums.
//
// A large set keeps each member's sums from the picture they were last
// worked out on, with how far the votes have moved since: a signed sum moves
// by at most the sum of the votes' absolute changes (Drift*), so the old sum
// and that distance bound the member's present score. A window's votes change
// little from one picture to the next, and a member whose bound stays below
// the smallest positive score is known to score 0 without being looked at.
struct TView {
  const TVoteWindow *Window = nullptr;
  bool Mirrored = false;
  double Family = 1;            // H of its family, the share of the bound included
  double FamilyNines = 0;       // log10(Family)
  TEvidenceScale Scale;         // of the window's votes
  std::vector<double> Low, Mid; // per member, the sums when last worked out
  // The votes' accumulated absolute change per band, and its value when each
  // member's sums were worked out.
  double DriftLow = 0, DriftMid = 0;
  std::vector<double> AtLow, AtMid;
  double Slack = 0;             // room for rounding in the sums and the drift
  std::vector<double> Previous; // the votes at the last picture
  bool Known = false;           // every member's sums worked out at least once
  const std::vector<double> &Votes() const { return Mirrored ? Window->MirroredVotes : Window->Votes; }
};

// The signatures of one grid, their packed signs and the windows they share:
// the picture as it is, inside the bars found, and (for the coarsest grid,
// up to kSearchMembers signatures) at the crop its search found.
struct TGridGroup {
  TVoteWindow Whole;
  std::unique_ptr<TVoteWindow> Inside, Found;
  std::unique_ptr<TPlacementSearch> Search;
  double LastScore = 0; // the best member's, for the search
  int Scale = 1, MinBits = 0, WindowFrames = 1;
  std::vector<int> Members; // positions in the signature list
  int Bytes = 0;            // packed signs per member
  std::vector<uint8_t> Signs;
  std::vector<double> Table; // per view, per 8 carriers the signed sums of the 256 patterns
  std::vector<TView> Views;
  double TrialNines = 0;
  int64_t Serial = 0;             // pictures scored
  std::vector<int> BestView;      // per member, from the last Score
  std::vector<double> BestNines;  // its nines (0 where only bounded)
  std::vector<int64_t> WorkedOut; // the Serial its sums were last worked out at

  TGridGroup(int scale, int minBits, int window)
      : Whole(scale, minBits, window), Scale(scale), MinBits(minBits), WindowFrames(window) {
    Bytes = (Whole.Cells + Whole.Mid) / 8;
  }

  // Adds a picture to every window; returns whether it fitted the grid.
  bool Add(const uint8_t *luma, int linesize, int width, int height,
           const std::optional<TWatermarkPlacement> &inside, int threshold) {
    if (!Whole.Add(luma, linesize, width, height))
      return false;
    if (!inside)
      Inside.reset();
    else if (!Inside || !(Inside->Placement == *inside))
      Inside = std::make_unique<TVoteWindow>(Scale, MinBits, WindowFrames, *inside);
    if (Inside)
      Inside->Add(luma, linesize, width, height);
    // The search for a crop or zoom runs while nothing finds the mark; a
    // placement found is kept, and its window grows, until another one is
    // clearly better.
    if (Search && Search->Add(luma, linesize, width, height) && LastScore < threshold) {
      std::optional<TWatermarkPlacement> current;
      if (Found)
        current = Found->Placement;
      const TSearchKeys keys{Signs.data(), static_cast<int>(Members.size()), Bytes, Whole.Cells / 8};
      const TPlacementSearch::TFound found = Search->Search(keys, current);
      const TWatermarkPlacement &p = found.Placement;
      const bool whole = p.Left == 0 && p.Right == 1 && p.Top == 0 && p.Bottom == 1;
      if (found.Score >= kSearchLevel && !whole && !(current && *current == p) &&
          found.Score >= found.CurrentScore + (current ? kSearchMargin : 0.0))
        Found = std::make_unique<TVoteWindow>(Scale, MinBits, WindowFrames, p);
    }
    if (Found)
      Found->Add(luma, linesize, width, height);
    return true;
  }

  void Reset() {
    Whole.Reset();
    Inside.reset();
    Found.reset();
    if (Search)
      Search->Reset();
    LastScore = 0;
    Views.clear();
  }

  // Every member's best hypothesis over the current votes, given the nines
  // every signature gives up for the others in the set (trialNines). The
  // picture as it is and inside bars (placed without a key), both ways
  // round, form one family; the crop lattice another; with the search on,
  // each has half of the bound.
  void Score(double trialNines) {
    TrialNines = trialNines;
    ++Serial;
    // The views keep their storage from picture to picture: a large set's
    // sums are kept, and would otherwise be fresh pages every time.
    size_t count = 0;
    const double share = Search ? 2.0 : 1.0;
    int fixed = 0;
    for (const TVoteWindow *w : {&Whole, Inside.get()})
      fixed += w && w->RingCount > 0 ? 2 : 0;
    for (const TVoteWindow *w : {&Whole, Inside.get(), Found.get()}) {
      if (!w || w->RingCount == 0)
        continue;
      const double family =
          share * (w == Found.get()
                       ? static_cast<double>(TPlacementSearch::Hypotheses(Whole.CellsX, Whole.CellsY))
                       : fixed);
      for (bool mirrored : {false, true}) {
        if (count == Views.size())
          Views.emplace_back();
        TView &view = Views[count++];
        view.Window = w;
        view.Mirrored = mirrored;
        view.Family = family;
        view.FamilyNines = std::log10(family);
        view.Scale = TEvidenceScale(*w);
        Follow(view);
      }
    }
    Views.resize(count);
    const size_t n = Members.size();
    BestView.resize(n);
    BestNines.resize(n);
    WorkedOut.resize(n);
    if (n < static_cast<size_t>(kTableMembers)) {
      for (size_t m = 0; m < n; ++m)
        WorkOut(m);
      return;
    }
    const size_t tableSize = static_cast<size_t>(Bytes) * 256;
    Table.resize(tableSize * Views.size());
    for (size_t v = 0; v < Views.size(); ++v)
      FillSignTable(Views[v].Votes().data(), Bytes, Table.data() + v * tableSize);
    if (!std::all_of(Views.begin(), Views.end(), [](const TView &view) { return view.Known; })) {
      for (TView &view : Views)
        view.Known = true;
      for (size_t m = 0; m < n; ++m)
        WorkOut(m);
      return;
    }
    // Per view the statistic below which a score is 0 (see NinesFor), a
    // hair lower for safety; a member whose bound stays below it everywhere
    // scores 0 with its first view, as the full comparison would say.
    std::vector<double> zero(Views.size());
    for (size_t v = 0; v < Views.size(); ++v)
      zero[v] =
          0.999999 * std::sqrt(2 * std::log(10.0) * (std::log10(2.0) + TrialNines + Views[v].FamilyNines));
    for (size_t m = 0; m < n; ++m) {
      bool due = false;
      for (size_t v = 0; v < Views.size() && !due; ++v) {
        const TView &view = Views[v];
        const double low = view.Low[m] + (view.DriftLow - view.AtLow[m]) + view.Slack;
        const double mid = view.Mid[m] + (view.DriftMid - view.AtMid[m]) + view.Slack;
        due = view.Scale.U({low, mid}) >= zero[v];
      }
      if (due) {
        WorkOut(m);
      } else {
        BestView[m] = 0;
        BestNines[m] = 0;
      }
    }
  }

  // A member's best hypothesis (its view) and its nines, as Score found them.
  std::pair<int, double> Best(size_t m) const { return {BestView[m], BestNines[m]}; }

  // Works out a member's sums over the current votes where Score only
  // bounded them, for its full result.
  void MakeExact(size_t m) {
    if (WorkedOut[m] != Serial)
      WorkOut(m);
  }

private:
  // Takes a view's new votes: how far they moved since the last picture.
  void Follow(TView &view) {
    const std::vector<double> &votes = view.Votes();
    if (view.Previous.size() != votes.size() || view.Low.size() != Members.size()) {
      const size_t n = Members.size();
      view.Low.assign(n, 0.0);
      view.Mid.assign(n, 0.0);
      view.AtLow.assign(n, 0.0);
      view.AtMid.assign(n, 0.0);
      view.DriftLow = view.DriftMid = 0;
      view.Known = false;
    } else {
      double low = 0, mid = 0;
      for (int c = 0; c < Whole.Cells; ++c)
        low += std::fabs(votes[c] - view.Previous[c]);
      for (size_t c = Whole.Cells; c < votes.size(); ++c)
        mid += std::fabs(votes[c] - view.Previous[c]);
      view.DriftLow += low;
      view.DriftMid += mid;
    }
    view.Previous = votes;
    double size = 0;
    for (double v : votes)
      size += std::fabs(v);
    view.Slack = 1e-9 * (size + view.DriftLow + view.DriftMid);
  }

  // A member's sums for every view over the current votes, and its best
  // view: the first of the highest nines.
  void WorkOut(size_t m) {
    const uint8_t *signs = Signs.data() + m * Bytes;
    const size_t tableSize = static_cast<size_t>(Bytes) * 256;
    const bool table = Members.size() >= static_cast<size_t>(kTableMembers);
    const int lowBytes = Whole.Cells / 8; // Cells and Mid are multiples of 8
    int best = 0;
    double bestNines = -1e300;
    for (size_t v = 0; v < Views.size(); ++v) {
      TView &view = Views[v];
      TSignedSums sums;
      if (table) {
        const double *t = Table.data() + v * tableSize;
        sums = {SignTableSum(t, signs, lowBytes),
                SignTableSum(t + static_cast<size_t>(lowBytes) * 256, signs + lowBytes, Bytes - lowBytes)};
      } else {
        sums = SignedSums(view.Votes(), Whole.Cells, signs);
      }
      view.Low[m] = sums.Low, view.Mid[m] = sums.Mid;
      view.AtLow[m] = view.DriftLow, view.AtMid[m] = view.DriftMid;
      const double nines = NinesFor(view.Scale.U(sums), TrialNines + view.FamilyNines);
      if (nines > bestNines)
        bestNines = nines, best = static_cast<int>(v);
    }
    BestView[m] = best;
    BestNines[m] = std::max(0.0, bestNines);
    WorkedOut[m] = Serial;
  }
};

} // namespace

struct TWatermarkMultiDetector::TImpl {
  std::vector<TSignature> Signatures;
  int Threshold = 70;
  int Step = 1; // pictures of the video per picture handed over
  double TrialNines = 0;
  int64_t LastIndex = -1;
  std::vector<std::unique_ptr<TGridGroup>> Groups;
  std::vector<std::pair<int, int>> Place; // per signature: group, member
  TBorderFinder Borders;
  TWatermarkMultiResult Summary;
  // Full layouts of the signatures that scored lately, for their decoding.
  mutable std::vector<std::pair<int, std::unique_ptr<TKeyedLayout>>> Layouts;

  const TKeyedLayout &Layout(int index) const {
    for (auto &[i, layout] : Layouts)
      if (i == index)
        return *layout;
    constexpr size_t kKept = 16;
    if (Layouts.size() >= kKept)
      Layouts.erase(Layouts.begin());
    Layouts.emplace_back(index, std::make_unique<TKeyedLayout>(Signatures[index]));
    return *Layouts.back().second;
  }

  // A signature's result from its group's last sums.
  TWatermarkResult Judge(int index, bool decode) {
    const auto [g, m] = Place[index];
    TGridGroup &group = *Groups[g];
    TWatermarkResult result;
    result.Frames = group.Whole.RingCount;
    if (result.Frames == 0 || group.Views.empty())
      return result;
    group.MakeExact(m);
    const auto [v, nines] = group.Best(m);
    const TView &view = group.Views[v];
    const TSignedSums sums{view.Low[m], view.Mid[m]};
    result.Nines = nines;
    result.Score = WatermarkScore(result.Nines);
    result.Correlation = std::clamp(100.0 * view.Scale.Correlation(sums), -100.0, 100.0);
    result.Detected = result.Score >= Threshold;
    result.Hypotheses = static_cast<int64_t>(std::llround(view.Family));
    result.Placement = view.Window->Placement;
    result.Placement.Mirrored = view.Mirrored;
    // Below 20 there is too little evidence for the decoding to mean anything.
    if (decode && result.Nines >= 20 / kWatermarkScorePerNine)
      result.Text = DecodePayload(view.Votes(), Layout(index));
    return result;
  }
};

TWatermarkMultiDetector::TWatermarkMultiDetector(std::vector<TSignature> signatures, int threshold,
                                                 int windowFrames, int pictureStep)
    : F(std::make_unique<TImpl>()) {
  F->Step = std::max(1, pictureStep);
  const int pictures = std::max(1, windowFrames / F->Step); // handed over per window
  F->Borders = TBorderFinder(F->Step);
  F->Signatures = std::move(signatures);
  F->Threshold = std::clamp(threshold, 20, 100);
  const int n = static_cast<int>(F->Signatures.size());
  F->TrialNines = n > 1 ? std::log10(static_cast<double>(n)) : 0.0;
  F->Summary.Signatures = n;
  F->Summary.TrialNines = F->TrialNines;
  // One group per grid, holding its shortest payload.
  int minBits[4] = {0, 0, 0, 0};
  for (const TSignature &s : F->Signatures) {
    const int bits = PayloadBits(s), scale = GridScale(bits);
    minBits[scale] = minBits[scale] ? std::min(minBits[scale], bits) : bits;
  }
  int groupOf[4] = {-1, -1, -1, -1};
  for (int scale = 1; scale <= 3; ++scale)
    if (minBits[scale]) {
      groupOf[scale] = static_cast<int>(F->Groups.size());
      F->Groups.push_back(std::make_unique<TGridGroup>(scale, minBits[scale], pictures));
    }
  F->Place.resize(n);
  for (int i = 0; i < n; ++i) {
    const int g = groupOf[GridScale(PayloadBits(F->Signatures[i]))];
    TGridGroup &group = *F->Groups[g];
    F->Place[i] = {g, static_cast<int>(group.Members.size())};
    group.Members.push_back(i);
  }
  for (auto &group : F->Groups) {
    group->Signs.resize(group->Members.size() * group->Bytes);
    // The crop search needs the keys and costs the fourth power of the grid:
    // it runs for the coarsest grid only, and for a set of up to
    // kSearchMembers signatures, less often the more there are (beyond
    // kSearchMembersAtFullPace, so that it costs about the same per picture).
    const int members = static_cast<int>(group->Members.size());
    if (members <= kSearchMembers && group->Whole.CellsX <= TPlacementSearch::kMaxCellsX) {
      const int pause = (members + kSearchMembersAtFullPace - 1) / kSearchMembersAtFullPace;
      group->Search = std::make_unique<TPlacementSearch>(group->Whole.CellsX, group->Whole.CellsY,
                                                         windowFrames, pause, F->Step);
    }
  }
  // Every key's layout, to keep only its signs: a permutation of all
  // carriers per key, a few microseconds each, so a large set is shared out
  // among the processors. One layout per thread is drawn again and again.
  auto pack = [this](int first, int end) {
    TKeyedLayout layout;
    for (int i = first; i < end; ++i) {
      const auto [g, m] = F->Place[i];
      TGridGroup &group = *F->Groups[g];
      layout.Assign(F->Signatures[i]);
      PackExpected(layout, group.Signs.data() + static_cast<size_t>(m) * group.Bytes);
    }
  };
  constexpr int kPerThread = 2000;
  const int threads =
      std::clamp(n / kPerThread, 1, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t)
    workers.emplace_back(pack, static_cast<int>(int64_t(n) * t / threads),
                         static_cast<int>(int64_t(n) * (t + 1) / threads));
  pack(0, n / threads);
  for (std::thread &worker : workers)
    worker.join();
}

TWatermarkMultiDetector::~TWatermarkMultiDetector() = default;

int TWatermarkMultiDetector::Threshold() const {
  return F->Threshold;
}

int TWatermarkMultiDetector::Size() const {
  return static_cast<int>(F->Signatures.size());
}

void TWatermarkMultiDetector::Reset() {
  for (auto &group : F->Groups)
    group->Reset();
  F->Borders = TBorderFinder(F->Step);
  F->LastIndex = -1;
  F->Summary.Frames = 0;
  F->Summary.Best = -1;
  F->Summary.BestScore = 0;
  F->Summary.Hits.clear();
}

TWatermarkResult TWatermarkMultiDetector::Result(int index) const {
  if (index < 0 || index >= Size())
    return {};
  return F->Judge(index, true);
}

const TWatermarkMultiResult &TWatermarkMultiDetector::Detect(const uint8_t *luma, int linesize, int width,
                                                             int height, bool fullRange, int64_t frameIndex) {
  (void)fullRange; // offsets and gains cancel in the readings
  if (frameIndex < F->LastIndex)
    Reset();
  F->LastIndex = frameIndex;
  TWatermarkMultiResult &summary = F->Summary;
  if (!luma || width <= 0 || height <= 0 || std::abs(linesize) < width)
    return summary;
  F->Borders.Add(luma, linesize, width, height);
  bool changed = false;
  for (auto &group : F->Groups)
    if (group->Add(luma, linesize, width, height, F->Borders.Inside(), F->Threshold)) {
      group->Score(F->TrialNines);
      changed = true;
    }
  if (!changed)
    return summary; // nothing new: the last picture's figures stand

  // The best signature and every one that reaches 20; the full result only
  // for those.
  summary.Frames = 0;
  summary.Best = -1;
  summary.Hits.clear();
  double bestNines = -1;
  for (const auto &group : F->Groups) {
    summary.Frames = std::max(summary.Frames, group->Whole.RingCount);
    group->LastScore = 0;
    if (group->Whole.RingCount == 0 || group->Views.empty())
      continue;
    const size_t members = group->Members.size();
    double groupBest = 0;
    for (size_t m = 0; m < members; ++m) {
      const double nines = group->Best(m).second;
      groupBest = std::max(groupBest, nines);
      if (nines > bestNines)
        bestNines = nines, summary.Best = group->Members[m];
      if (nines >= 20 / kWatermarkScorePerNine)
        summary.Hits.push_back({group->Members[m], {}});
    }
    // What the group's crop search, when it has one, looks at next time.
    group->LastScore = WatermarkScore(groupBest);
  }
  for (TWatermarkHit &hit : summary.Hits)
    hit.Result = F->Judge(hit.Index, true);
  std::stable_sort(
      summary.Hits.begin(), summary.Hits.end(),
      [](const TWatermarkHit &a, const TWatermarkHit &b) { return a.Result.Score > b.Result.Score; });
  summary.BestScore = summary.Best >= 0 ? WatermarkScore(bestNines) : 0;
  return summary;
}

TWatermarkDetector::TWatermarkDetector(const TSignature &signature, int threshold, int windowFrames,
                                       int pictureStep)
    : FDetector(std::make_unique<TWatermarkMultiDetector>(std::vector<TSignature>{signature}, threshold,
                                                          windowFrames, pictureStep)) {}

TWatermarkDetector::~TWatermarkDetector() = default;

void TWatermarkDetector::Reset() {
  FDetector->Reset();
}

int TWatermarkDetector::Threshold() const {
  return FDetector->Threshold();
}

TWatermarkResult TWatermarkDetector::Detect(const uint8_t *luma, int linesize, int width, int height,
                                            bool fullRange, int64_t frameIndex) {
  const TWatermarkMultiResult &summary =
      FDetector->Detect(luma, linesize, width, height, fullRange, frameIndex);
  if (!summary.Hits.empty())
    return summary.Hits.front().Result;
  return FDetector->Result(0);
}
