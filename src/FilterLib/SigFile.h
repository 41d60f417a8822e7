// Reading a signature file (".sig"): six lines, "FR2SG", the bit count, alpha,
// gamma, the random number and the signature text, each ended by CR LF.
#pragma once

#include "FilterChainText.h"
#include "Signature.h"

// Reads and checks a signature file. Alpha and gamma are accepted with a point
// or a comma as decimal separator, whatever the locale that wrote them, when
// they are finite and not negative as the 32-bit floats the watermark works
// with. Throws EFilterChainError naming the file, and the line for a
// malformed one.
TSignature ReadSigFile(const QString &fileName);
// The same on a file's content; fileName only names it in messages.
TSignature ParseSigFile(const QByteArray &content, const QString &fileName);
