// Reading a signature file (".sig"): six lines, "FR2SG", the bit count, alpha,
// gamma, the random number and the signature text, each ended by CR LF.
#pragma once

#include "FilterChainText.h"
#include "Signature.h"

#include <QStringList>

// Reads and checks a signature file. Alpha and gamma are accepted with a point
// or a comma as decimal separator, whatever the locale that wrote them, when
// they are finite and not negative as the 32-bit floats the watermark works
// with. Throws EFilterChainError naming the file, and the line for a
// malformed one.
TSignature ReadSigFile(const QString &fileName);
// The same on a file's content; fileName only names it in messages.
TSignature ParseSigFile(const QByteArray &content, const QString &fileName);

// The signature files that paths name, in order: a file stands for itself, a
// folder for every "*.sig" file directly in it, by name in plain character
// order (whatever the locale, so that every program lists a folder alike). Nothing is
// read or checked beyond that; a missing path comes back as it is, for
// ReadSigFile to refuse.
QStringList SignatureFiles(const QStringList &paths);

// Whether path can stand for signatures in detection: a file, or a folder
// holding at least one "*.sig" file (found without listing the whole folder).
bool IsSignatureSource(const QString &path);
