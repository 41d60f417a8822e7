// Writing signature files (".sig") for the invisible watermark.
#pragma once

#include <QString>

// Writes the six lines "FR2SG", the bit count (8 per character), alpha and
// gamma (as 32-bit floats, up to 15 significant digits, in the decimal
// separator of the user's locale), a random number from 0 to 2147483646 and
// the text, each ended by CR LF, creating or replacing fileName. Returns false
// when the file can not be written (no partial file is left behind).
// Preconditions, checked in this order: alpha >= 0, gamma >= 0, text of 1 to
// 125 characters; breaking one throws EAssertionFailed naming Filters/CGenSig.
bool GenerateSigFile(const QString &text, const QString &fileName, float alpha, float gamma);
