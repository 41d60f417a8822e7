/*
 * Routes file, colour and message dialogs through a replaceable IStandardDialogs, defaulting to
 * the Qt-backed object held in a static. SetStandardDialogs swaps the pointer and StandardDialogs
 * returns the current one. QtFileFilter turns the system's pipe-separated filters into Qt's form
 * for each file dialog. Message boxes take the active modal widget or window as parent and run on
 * the UI thread, reached through UiDispatcher when called from elsewhere.
 */
#include "StandardDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

namespace {

class TQtStandardDialogs : public IStandardDialogs {
public:
  QString GetOpenFileName(QWidget *parent, const QString &filter, const QString &startFile) override {
    const QFileInfo start(startFile);
    // Only the folder of startFile is used. An empty startFile leaves the starting folder to Qt.
    const QString folder = startFile.isEmpty() ? QString() : start.absolutePath();
    return QFileDialog::getOpenFileName(parent, QString(), folder, QtFileFilter(filter));
  }

  QString GetSaveFileName(QWidget *parent, const QString &filter, const QString &defaultSuffix) override {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QtFileFilter(filter));
    dialog.setDefaultSuffix(defaultSuffix);
    // Cancel, or an accept with no selection, gives an empty name, which callers read as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return QString();
    return dialog.selectedFiles().constFirst();
  }

  std::optional<QColor> GetColor(QWidget *parent, const QColor &initial) override {
    const QColor color = QColorDialog::getColor(initial, parent);
    // QColorDialog returns an invalid colour on cancel; that becomes nullopt here.
    if (!color.isValid())
      return std::nullopt;
    return color;
  }
};

TQtStandardDialogs QtDialogs;
IStandardDialogs *Current = &QtDialogs;

QWidget *DialogParent() {
  // A modal dialog already open is preferred so the box stacks above it. Otherwise the active
  // window is used, which may be null.
  return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

template <typename F> auto OnUiThread(F &&call) {
  if (QThread::currentThread() == qApp->thread())
    return call();
  // The result type must be default-constructible, which is why ShowError's lambda returns true
  // instead of nothing.
  decltype(call()) result{};
  UiDispatcher().Invoke([&] { result = call(); });
  return result;
}

} // namespace

void SetStandardDialogs(IStandardDialogs *dialogs) {
  Current = dialogs ? dialogs : &QtDialogs;
}

IStandardDialogs &StandardDialogs() {
  return *Current;
}

QString QtFileFilter(const QString &filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList entries;
  // Parts are read in description/pattern pairs, so a trailing description without patterns is
  // dropped: "A|*.a|B" gives only "A (*.a)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // Qt reads the patterns from the brackets at the end of the description,
    // separated by blanks.
    QString description = parts[i].trimmed();
    if (description.endsWith(QLatin1Char(')')) && description.contains(QLatin1Char('(')))
      description = description.left(description.lastIndexOf(QLatin1Char('('))).trimmed();
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    entries << description + QLatin1String(" (") + patterns + QLatin1Char(')');
  }
  return entries.join(QLatin1String(";;"));
}

void TMessageBoxes::ShowError(const QString &text) {
  OnUiThread([&] {
    QMessageBox::critical(DialogParent(), QStringLiteral("Error"), text, QMessageBox::Ok);
    return true;
  });
}

bool TMessageBoxes::AskYesNo(const QString &text) {
  return OnUiThread([&] {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Warning"), text,
                    QMessageBox::Yes | QMessageBox::No, DialogParent());
    return box.exec() == QMessageBox::Yes;
  });
}
