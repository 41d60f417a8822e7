// A set of signatures, one per recipient of a marked copy: whose copy a leaked
// video is can then be learned by detecting against the whole set.
//
// A set is a folder of signature files "INDEX.sig" (INDEX zero-padded to the
// width of the count, from 1) and "recipients.tsv", one line per file:
// "INDEX.sig<TAB>TEXT<LF>", in index order. recipients.tsv is written last:
// a folder that holds it holds a complete set.
#pragma once

#include <QString>

inline constexpr int MaxSigSetCount = 100000;
inline constexpr const char *SigSetListName = "recipients.tsv";

// The text of recipient `index` (1-based) of a set of `count`: every "{n}"
// of pattern replaced by the index, zero-padded to the width of count.
QString SigSetText(const QString &pattern, int index, int count);
// The file name (without folder) of recipient `index` of a set of `count`.
QString SigSetFileName(int index, int count);

// Why a pattern can not make a set of `count` (empty: it can): it must hold
// "{n}" so that every recipient's text differs, and every text must have 1 to
// 125 characters on one line, without a tab (the list's separator).
QString SigSetPatternProblem(const QString &pattern, int count);

// Writes a set of `count` (1 to MaxSigSetCount) signatures into folder
// (created when missing), each with its own random number, none drawn twice
// in the set. Refuses, writing nothing, when the folder already holds
// recipients.tsv or any of the set's files. On failure the files it wrote
// are removed again. Returns an empty string on success, else the reason.
// Preconditions: SigSetPatternProblem(pattern, count) is empty and alpha and
// gamma are finite and not negative (as for GenerateSigFile).
QString GenerateSigSet(const QString &folder, const QString &pattern, int count, float alpha, float gamma);
