/*
 * Shows a local help page in a top-level window that holds a text browser. The window handles link
 * clicks itself: local and relative links load into the same browser, and other addresses go to
 * OpenAddress. ShowHelpWindow reuses a help window that is a direct child of the parent, or
 * creates one that deletes itself on close, then shows, raises and activates it.
 */
#include "HelpWindow.h"

#include "ShellCommands.h"

#include <QFontMetrics>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpWindow::THelpWindow(const QString &page, QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(tr("Velarix Help"));
  FBrowser = new QTextBrowser(this);
  FBrowser->setObjectName(QStringLiteral("brwHelp"));
  // With link opening off, the browser only emits anchorClicked, so the lambda below decides where
  // every link goes.
  FBrowser->setOpenLinks(false);
  connect(FBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
    // Resolving against the current source makes a link such as "other.html#x" relative to the
    // folder of the page being shown.
    if (url.isLocalFile() || url.isRelative())
      FBrowser->setSource(FBrowser->source().resolved(url));
    else
      OpenAddress(url.toString());
  });
  FBrowser->setSource(QUrl::fromLocalFile(page));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FBrowser);
}

QSize THelpWindow::sizeHint() const {
  const QFontMetrics metrics(font());
  // Room for about 100 average characters by 40 lines in the window's font; 7-pixel characters and
  // 16-pixel lines give 700 by 640.
  return QSize(metrics.averageCharWidth() * 100, metrics.height() * 40);
}

THelpWindow *ShowHelpWindow(const QString &page, QWidget *parent) {
  // Only direct children are searched; with no parent, every call creates a new window.
  auto *window = parent ? parent->findChild<THelpWindow *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!window) {
    window = new THelpWindow(page, parent);
    // Since closing deletes the window, the next call finds none and creates a fresh one.
    window->setAttribute(Qt::WA_DeleteOnClose);
  } else {
    window->Browser()->setSource(QUrl::fromLocalFile(page));
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}
