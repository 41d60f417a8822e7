#include "AVLegacyOptions.h"

#include <cstring>

namespace {

// Options that only changed their name (libx264 took them over with dashes).
struct TRename {
  const char *Legacy;
  const char *Current;
};
constexpr TRename Renames[] = {
    {"directpred", "direct-pred"},    {"aq_mode", "aq-mode"}, {"aq_strength", "aq-strength"},
    {"rc_lookahead", "rc-lookahead"}, {"psy_rd", "psy-rd"},   {"complexityblur", "cplxblur"},
    {"bframebias", "b-bias"},         {"cqp", "qp"},          {"nr", "noise_reduction"},
};

// A bit of "flags" or "flags2" that became an option of its own in the
// encoders that use it. Switched on ("+bit" or a bare bit) it sets On,
// switched off ("-bit") it sets Off.
struct TFlagMove {
  const char *Flag;
  const char *Option;
  const char *On;
  const char *Off;
};
constexpr TFlagMove Flags2Moves[] = {
    {"bpyramid", "b-pyramid", "normal", "none"},
    {"wpred", "weightb", "1", "0"},
    {"mixed_refs", "mixed-refs", "1", "0"},
    {"dct8x8", "8x8dct", "1", "0"},
    {"fastpskip", "fast-pskip", "1", "0"},
    {"aud", "aud", "1", "0"},
    {"mbtree", "mbtree", "1", "0"},
    {"psy", "psy", "1", "0"},
    {"ssim", "ssim", "1", "0"},
    {"intra_refresh", "intra-refresh", "1", "0"},
    {"skiprd", "mpv_flags", "+skip_rd", "-skip_rd"},
    {"strict_gop", "mpv_flags", "+strict_gop", "-strict_gop"},
    {"non_linear_q", "non_linear_quant", "1", "0"},
    {"ivlc", "intra_vlc", "1", "0"},
    {"drop_frame_timecode", "drop_frame_timecode", "1", "0"},
    {"reservoir", "reservoir", "1", "0"},
};
constexpr TFlagMove FlagsMoves[] = {
    {"scan_offset", "scan_offset", "1", "0"},
    {"alt", "alternate_scan", "1", "0"},
    {"part", "data_partitioning", "1", "0"},
    {"umv", "umv", "1", "0"},
    {"aiv", "aiv", "1", "0"},
    {"obmc", "obmc", "1", "0"},
    {"slice", "structured_slices", "1", "0"},
    {"gmc", "gmc", "1", "0"},
    {"qprd", "mpv_flags", "+qp_rd", "-qp_rd"},
    {"cbp", "mpv_flags", "+cbp_rd", "-cbp_rd"},
    {"naq", "mpv_flags", "+naq", "-naq"},
    {"mv0", "mpv_flags", "+mv0", "-mv0"},
};
// Bits that no encoder of today knows in any form.
constexpr const char *Flags2Gone[] = {"brdo"};

// The partition bits of old and libx264's names for them, in the order
// libx264's list is written.
struct TPartition {
  const char *Legacy;
  const char *Current;
};
constexpr TPartition Partitions[] = {
    {"parti4x4", "i4x4"}, {"parti8x8", "i8x8"}, {"partp4x4", "p4x4"},
    {"partp8x8", "p8x8"}, {"partb8x8", "b8x8"},
};

struct TFlagToken {
  char Sign = 0; // '+', '-' or 0 for a bare bit
  QByteArray Name;
};

// "+a+b-c" as its signed parts.
QList<TFlagToken> SplitFlags(const QByteArray &value) {
  QList<TFlagToken> tokens;
  qsizetype i = 0;
  while (i < value.size()) {
    TFlagToken token;
    if (value[i] == '+' || value[i] == '-')
      token.Sign = value[i++];
    const qsizetype start = i;
    while (i < value.size() && value[i] != '+' && value[i] != '-')
      ++i;
    token.Name = value.mid(start, i - start).trimmed();
    if (!token.Name.isEmpty())
      tokens << token;
  }
  return tokens;
}

QByteArray SignedName(const TFlagToken &token) {
  return token.Sign ? token.Sign + token.Name : token.Name;
}

template <typename T, size_t N> const T *FindByLegacy(const T (&table)[N], const QByteArray &name) {
  for (const T &row : table)
    if (name == row.Legacy)
      return &row;
  return nullptr;
}

template <size_t N> const TFlagMove *FindMove(const TFlagMove (&table)[N], const QByteArray &flag) {
  for (const TFlagMove &row : table)
    if (flag == row.Flag)
      return &row;
  return nullptr;
}

TOptionSetting Single(const QByteArray &name, const QByteArray &value, const QByteArray &legacy) {
  return TOptionSetting{{TOptionCandidate{name, value}}, legacy};
}

// flags / flags2: the bits the shared option still has stay there, the
// moved ones become options of their own.
TOptionTranslation TranslateFlags(const QByteArray &name, const QByteArray &value, bool second) {
  TOptionTranslation result;
  const QList<TFlagToken> tokens = SplitFlags(value);
  QByteArray kept;
  for (const TFlagToken &token : tokens) {
    const TFlagMove *move = second ? FindMove(Flags2Moves, token.Name) : FindMove(FlagsMoves, token.Name);
    bool gone = false;
    if (second)
      for (const char *bit : Flags2Gone)
        gone |= token.Name == bit;
    if (move) {
      result.Translated = true;
      result.Settings << Single(move->Option, token.Sign == '-' ? move->Off : move->On,
                                name + '=' + token.Name);
    } else if (gone) {
      result.Translated = true;
      result.Skipped << name + '=' + token.Name;
    } else {
      // The first bit kept is written as it was: a bare bit still means
      // "exactly these bits", a signed one "these changes".
      kept += kept.isEmpty() ? SignedName(token) : (token.Sign ? SignedName(token) : '+' + token.Name);
    }
  }
  if (!result.Translated)
    return {};
  if (!kept.isEmpty())
    result.Settings.prepend(Single(name, kept, name + '=' + kept));
  return result;
}

// partitions=+parti8x8+partp8x8: the old bit set started empty, so the bits
// named are the whole list.
TOptionTranslation TranslatePartitions(const QByteArray &value) {
  const QList<TFlagToken> tokens = SplitFlags(value);
  if (tokens.isEmpty())
    return {};
  for (const TFlagToken &token : tokens)
    if (!FindByLegacy(Partitions, token.Name))
      return {}; // today's form ("i8x8,p8x8") or something else: as written
  bool on[std::size(Partitions)] = {};
  for (const TFlagToken &token : tokens) {
    const qsizetype index = FindByLegacy(Partitions, token.Name) - Partitions;
    if (token.Sign == '-')
      on[index] = false;
    else
      on[index] = true;
  }
  QByteArray list;
  for (size_t i = 0; i < std::size(Partitions); ++i)
    if (on[i])
      list += (list.isEmpty() ? "" : ",") + QByteArray(Partitions[i].Current);
  TOptionTranslation result;
  result.Translated = true;
  result.Settings << Single("partitions", list.isEmpty() ? QByteArray("none") : list, "partitions=" + value);
  return result;
}

// me_method was shared by every encoder; libx264 kept it under its name with
// its own methods, the mpegvideo encoders call it motion_est and know three.
TOptionTranslation TranslateMeMethod(const QByteArray &value) {
  struct TMethod {
    const char *Legacy;
    const char *X264;      // as libx264's wrapper mapped it
    const char *MpegVideo; // nullptr: gone from those encoders
  };
  static constexpr TMethod methods[] = {
      {"zero", "hex", "zero"},  {"epzs", "dia", "epzs"},   {"dia", "dia", "epzs"},  {"x1", "hex", "xone"},
      {"xone", "hex", "xone"},  {"hex", "hex", nullptr},   {"umh", "umh", nullptr}, {"full", "esa", nullptr},
      {"esa", "esa", nullptr},  {"tesa", "tesa", nullptr}, {"log", "hex", nullptr}, {"phods", "hex", nullptr},
      {"iter", "hex", nullptr},
  };
  const QByteArray method = value.trimmed().toLower();
  for (const TMethod &m : methods) {
    if (method != m.Legacy)
      continue;
    TOptionSetting setting{{TOptionCandidate{"me_method", m.X264}}, "me_method=" + value};
    if (m.MpegVideo)
      setting.Candidates << TOptionCandidate{"motion_est", m.MpegVideo};
    TOptionTranslation result;
    result.Translated = true;
    result.Settings << setting;
    return result;
  }
  return {}; // a number or today's name: as written
}

} // namespace

TOptionTranslation TranslateLegacyOption(const QByteArray &name, const QByteArray &value) {
  if (const TRename *rename = FindByLegacy(Renames, name)) {
    TOptionTranslation result;
    result.Translated = true;
    result.Settings << Single(rename->Current, value, name + '=' + value);
    return result;
  }
  if (name == "flags")
    return TranslateFlags(name, value, false);
  if (name == "flags2")
    return TranslateFlags(name, value, true);
  if (name == "partitions")
    return TranslatePartitions(value);
  if (name == "me_method")
    return TranslateMeMethod(value);
  return {};
}
