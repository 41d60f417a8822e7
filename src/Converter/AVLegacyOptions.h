// Codec option lines in the form the libraries once took, translated to the
// names this FFmpeg uses. Profiles and stored tasks carry lines such as
// "directpred=1" or "flags2=+mixed_refs+wpred"; since then most encoder
// tuning moved from the shared codec options into the private options of the
// encoders (libx264, the mpegvideo family), some under new names. The
// translation keeps the meaning of such a line; whatever has no counterpart
// any more is listed so that the caller can log it and go on.
#pragma once

#include <QByteArray>
#include <QList>

// One way of saying something to the libraries: an option name and its value.
struct TOptionCandidate {
  QByteArray Name;
  QByteArray Value;
};

// One thing a line asks for. The candidates are alternatives for different
// encoders (me_method is "me_method" for libx264 and "motion_est" for the
// mpegvideo family); the first one an encoder of the run knows is used.
struct TOptionSetting {
  QList<TOptionCandidate> Candidates;
  QByteArray Legacy; // the part of the line it came from, for messages
};

struct TOptionTranslation {
  // False when the line is in today's form: it is applied as it stands.
  bool Translated = false;
  QList<TOptionSetting> Settings;
  // Parts of the line that mean nothing to this FFmpeg (for the log).
  QList<QByteArray> Skipped;
};

// Translates one codec option line (name and value as written).
TOptionTranslation TranslateLegacyOption(const QByteArray &name, const QByteArray &value);
