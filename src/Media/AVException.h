// The exception classes every layer of Velarix raises. Messages are fixed
// English texts shown to the user as they stand.
#pragma once

#include <QString>
#include <exception>

// The base class of every error Velarix reports to the user.
class EAVError : public std::exception {
public:
  explicit EAVError(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
  const QString &Message() const noexcept { return FMessage; }
  const char *what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

// A text that does not convert to the number it must hold.
class EConvertError : public EAVError {
public:
  using EAVError::EAVError;
};

// A broken internal invariant. The message names the source module so that a
// report from the field points at the code at once.
class EAssertionFailed : public EAVError {
public:
  EAssertionFailed(const QString &text, const QString &module)
      : EAVError(QStringLiteral("%1 (%2)").arg(text, module)) {}
};
