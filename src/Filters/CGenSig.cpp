#include "CGenSig.h"

#include "AVException.h"

#include <QLocale>
#include <QSaveFile>

#include <chrono>
#include <cmath>
#include <random>

namespace {

const QString ModuleName = QStringLiteral("Filters/CGenSig");
constexpr int MaxTextLength = 125;

// General format, up to 15 significant digits, no trailing zeros, the user's
// decimal separator and never a group separator. The value is widened from
// its 32-bit form, so 0.15 reads 0.150000005960464.
QString FormatStrength(float value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(double(value), 'g', 15);
}

int32_t RandomNumber() {
  // A fresh generator per file, seeded from the clock as well as the system's
  // entropy, so that two files made in the same instant still differ.
  std::random_device entropy;
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  std::seed_seq seed{uint32_t(ticks), uint32_t(uint64_t(ticks) >> 32), entropy(), entropy()};
  std::mt19937 generator(seed);
  return std::uniform_int_distribution<int32_t>(0, 2147483646)(generator);
}

} // namespace

QByteArray SigFileContent(const QString &text, float alpha, float gamma, int32_t randomNumber) {
  if (!(std::isfinite(alpha) && alpha >= 0))
    throw EAssertionFailed(QStringLiteral("Alpha must be a finite number, not negative"), ModuleName);
  if (!(std::isfinite(gamma) && gamma >= 0))
    throw EAssertionFailed(QStringLiteral("Gamma must be a finite number, not negative"), ModuleName);
  if (text.isEmpty() || text.size() > MaxTextLength || text.contains(QLatin1Char('\n')) ||
      text.contains(QLatin1Char('\r')))
    throw EAssertionFailed(QStringLiteral("The signature text must have 1 to 125 characters on one line"),
                           ModuleName);

  const QStringList lines{QStringLiteral("FR2SG"), QString::number(text.size() * 8), FormatStrength(alpha),
                          FormatStrength(gamma),   QString::number(randomNumber),    text};
  QByteArray data;
  for (const QString &line : lines)
    data += line.toUtf8() + "\r\n";
  return data;
}

bool GenerateSigFile(const QString &text, const QString &fileName, float alpha, float gamma) {
  const QByteArray data = SigFileContent(text, alpha, gamma, RandomNumber());
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
