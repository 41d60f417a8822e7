#pragma once

#include <cstdint>
#include <vector>

// The watermark's error-correcting code: convolutional, constraint length 7,
// rate 1/2 (generators 171 and 133 octal, as in 802.11 and DVB), terminated
// with 6 zero bits. It corrects scattered weak or wrong votes; the soft
// decoder weighs each coded bit by how sure its vote is.
namespace ConvolutionalCode {

// Coded bits for `bits` payload bits: 2 (bits + 6).
int CodedBits(int bits);

// Bits are 0 or 1; so are the coded bits returned.
std::vector<int8_t> Encode(const std::vector<int8_t> &bits);

// Soft-decision Viterbi decoding of CodedBits(bits) values: soft[i] > 0
// favours coded bit i = 1, and its size says how sure. Returns `bits` bits.
std::vector<int8_t> Decode(const std::vector<double> &soft, int bits);

} // namespace ConvolutionalCode
