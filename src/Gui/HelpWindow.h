// The program's own help window: the help page in a text browser, for a
// desktop that has no program for it. Links within the help stay in the
// window; web addresses go to the desktop.
#pragma once

#include <QWidget>

class QTextBrowser;

class THelpWindow : public QWidget {
  Q_OBJECT
public:
  explicit THelpWindow(const QString &page, QWidget *parent = nullptr);
  QTextBrowser *Browser() const { return FBrowser; }
  QSize sizeHint() const override;

private:
  QTextBrowser *FBrowser;
};

// Shows the page in the help window of `parent` (made once, then raised).
THelpWindow *ShowHelpWindow(const QString &page, QWidget *parent);
