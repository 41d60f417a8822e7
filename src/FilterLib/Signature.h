// The contents of a signature file: what the invisible watermark embeds and
// how strongly. Written by the Filters library, read by the watermark stage.
#pragma once

#include <QString>

#include <cstdint>

struct TSignature {
  int BitCount = 0;         // payload length, 8 bits per character of Text
  float Alpha = 0.15f;      // strength of the low-frequency mark
  float Gamma = 0.5f;       // strength of the middle-frequency mark
  int32_t RandomNumber = 0; // keys the pseudo-random patterns
  QString Text;             // the signature
};
