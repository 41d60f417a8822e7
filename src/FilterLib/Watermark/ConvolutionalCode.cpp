/*
 * Encodes payload bits with a 7-bit shift register, two generator parities per step, followed by
 * six zero bits that return the register to state 0. Decode runs a soft-decision Viterbi search
 * over the 64 register states and traces back from state 0.
 */
#include "ConvolutionalCode.h"

#include <algorithm>

namespace ConvolutionalCode {

namespace {

constexpr int kConstraint = 7;
constexpr int kTail = kConstraint - 1;
constexpr int kStates = 1 << kTail;
constexpr unsigned kG1 = 0171, kG2 = 0133;

int Parity(unsigned v) { return __builtin_parity(v); }

} // namespace

int CodedBits(int bits) { return 2 * (bits + kTail); }

std::vector<int8_t> Encode(const std::vector<int8_t> &bits) {
  std::vector<int8_t> coded;
  coded.reserve(CodedBits(static_cast<int>(bits.size())));
  unsigned reg = 0;
  for (size_t i = 0; i < bits.size() + kTail; ++i) {
    const unsigned b = i < bits.size() ? bits[i] : 0;
    // The newest bit enters bit 0; the mask keeps the last 7 inputs.
    reg = ((reg << 1) | b) & ((1u << kConstraint) - 1);
    coded.push_back(static_cast<int8_t>(Parity(reg & kG1)));
    coded.push_back(static_cast<int8_t>(Parity(reg & kG2)));
  }
  return coded;
}

std::vector<int8_t> Decode(const std::vector<double> &soft, int bits) {
  const int steps = bits + kTail;
  if (bits <= 0 || soft.size() < static_cast<size_t>(CodedBits(bits)))
    return std::vector<int8_t>(std::max(0, bits), 0);
  // -1e300 marks unreachable states; only state 0 is reachable at the start.
  std::vector<double> metric(kStates, -1e300), next(kStates);
  metric[0] = 0;
  std::vector<uint8_t> from(static_cast<size_t>(steps) * kStates);
  for (int t = 0; t < steps; ++t) {
    std::fill(next.begin(), next.end(), -1e300);
    const double s1 = soft[2 * t], s2 = soft[2 * t + 1];
    for (int state = 0; state < kStates; ++state) {
      if (metric[state] <= -1e299)
        continue;
      // The tail carries zeros only.
      for (unsigned b = 0; b < (t < bits ? 2u : 1u); ++b) {
        const unsigned reg = (static_cast<unsigned>(state) << 1) | b;
        const int to = static_cast<int>(reg & (kStates - 1));
        // A coded bit of 1 gains its soft value, a 0 gains the negation, so confident agreement
        // raises the path metric most.
        const double m = metric[state] + (Parity(reg & kG1) ? s1 : -s1) + (Parity(reg & kG2) ? s2 : -s2);
        if (m > next[to]) {
          next[to] = m;
          from[static_cast<size_t>(t) * kStates + to] = static_cast<uint8_t>(state);
        }
      }
    }
    metric.swap(next);
  }
  std::vector<int8_t> out(steps);
  int state = 0; // terminated
  for (int t = steps - 1; t >= 0; --t) {
    // A state's low bit is the input bit that led into it.
    out[t] = static_cast<int8_t>(state & 1);
    state = from[static_cast<size_t>(t) * kStates + state];
  }
  out.resize(bits);
  return out;
}

} // namespace ConvolutionalCode
