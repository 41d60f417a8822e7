// Writing signature files (".sig") for the invisible watermark.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Writes the six lines "FR2SG", the bit count (8 per character), alpha and
// gamma (as 32-bit floats, up to 15 significant digits, in the decimal
// separator of the user's locale), a random number from 0 to 2147483646 and
// the text, each ended by CR LF, creating or replacing fileName. Returns false
// when the file can not be written (no partial file is left behind).
// Preconditions, checked in this order: alpha finite and >= 0, gamma finite
// and >= 0, text of 1 to 125 characters on one line (a line break would make
// a seventh line no reader accepts); breaking one throws EAssertionFailed
// naming Filters/CGenSig.
bool GenerateSigFile(const QString &text, const QString &fileName, float alpha, float gamma);

// The bytes GenerateSigFile writes, for a given random number; the same
// preconditions.
QByteArray SigFileContent(const QString &text, float alpha, float gamma, int32_t randomNumber);
