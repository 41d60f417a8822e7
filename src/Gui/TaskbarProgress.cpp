/*
 * Sends progress to the desktop's launcher entry as a LauncherEntry Update signal on the session
 * bus. It remembers the last state so that calls with the same rounded value send nothing.
 */
#include "TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <cmath>

void TTaskbarProgress::Show(bool visible, double progress) {
  // Progress is rounded to thousandths, so 0.4996 and 0.5004 both give 500 and only one signal is
  // sent. A hidden entry always counts as 0.
  const int permille = visible ? static_cast<int>(std::lround(progress * 1000)) : 0;
  if (visible == FVisible && permille == FPermille)
    return;
  FVisible = visible;
  FPermille = permille;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return;
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/velarix/Velarix"),
                                                   QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                   QStringLiteral("Update"));
  signal << QStringLiteral("application://org.velarix.Velarix.desktop")
         << QVariantMap{{QStringLiteral("progress"), permille / 1000.0},
                        {QStringLiteral("progress-visible"), visible}};
  bus.send(signal);
}
