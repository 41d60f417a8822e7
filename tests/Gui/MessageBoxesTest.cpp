// ShowError and AskYesNo as message boxes, also when a worker thread asks;
// what else the GUI services install.
#include "GuiTestSupport.h"

#include "GuiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <gtest/gtest.h>

#include <future>

namespace {

// Answers the next message box with the button and records what it showed.
struct TSeenBox {
  // Filled in by the answering action: the box's title, text and icon, and whether the action ran
  // on the application's thread.
  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  bool OnUiThread = false;
};

void AnswerBox(QMessageBox::StandardButton button, TSeenBox &seen) {
  // seen is captured by reference, so it must outlive the dialog. Clicking the box's standard
  // button ends its exec().
  WhenModal([button, &seen](QWidget *dialog) {
    auto *box = qobject_cast<QMessageBox *>(dialog);
    ASSERT_TRUE(box);
    seen = {box->windowTitle(), box->text(), box->icon(), QThread::currentThread() == qApp->thread()};
    box->button(button)->click();
  });
}

} // namespace

TEST(MessageBoxes, ErrorsAndQuestionsReachTheUserFromAnyThread) {
  TGuiServices services; // the boxes and the hand-off to the UI thread
  struct TCase {
    const char *Name;
    std::function<bool()> Call;
    QMessageBox::StandardButton Button;
    QString Caption;
    QMessageBox::Icon Icon;
    bool Result;
  } cases[] = {
      {"error",
       [] {
         ShowError(QStringLiteral("It broke"));
         return true;
       },
       QMessageBox::Ok, "Error", QMessageBox::Critical, true},
      {"question, yes", [] { return AskYesNo(QStringLiteral("It broke")); }, QMessageBox::Yes, "Warning",
       QMessageBox::Question, true},
      {"question, no", [] { return AskYesNo(QStringLiteral("It broke")); }, QMessageBox::No, "Warning",
       QMessageBox::Question, false},
  };
  for (const TCase &c : cases) {
    // Each case runs twice: once called directly, and once from a std::async worker whose call
    // must be handed to the UI thread.
    for (bool worker : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (worker ? " from a worker" : ""));
      TSeenBox seen;
      AnswerBox(c.Button, seen);
      bool result;
      if (worker) {
        // The worker blocks until the box is answered. The main thread keeps handling events in
        // WaitUntil; without that, the hand-off and the answering timer could not run.
        std::future<bool> answer = std::async(std::launch::async, c.Call);
        ASSERT_TRUE(
            WaitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        result = answer.get();
      } else {
        // Called directly, the call runs the box's exec() loop, and the WhenModal timer fires
        // inside it.
        result = c.Call();
      }
      EXPECT_EQ(result, c.Result);
      EXPECT_EQ(seen.Caption, c.Caption);
      EXPECT_EQ(seen.Text, QStringLiteral("It broke"));
      EXPECT_EQ(seen.Icon, c.Icon);
      EXPECT_TRUE(seen.OnUiThread);
    }
  }
}

TEST(GuiServices, TheGuiProgramsReachTheDesktopThroughItsShell) {
  // Before TGuiServices exists, the shell is not the desktop one. The desktop shell is installed
  // only for the scope below, and the plain shell takes its place afterwards.
  EXPECT_EQ(dynamic_cast<TDesktopSystemShell *>(&SystemShell()), nullptr);
  {
    TGuiServices services;
    EXPECT_NE(dynamic_cast<TDesktopSystemShell *>(&SystemShell()), nullptr);
  }
  // Without them, what any program can do.
  EXPECT_NE(dynamic_cast<TPlainSystemShell *>(&SystemShell()), nullptr);
  EXPECT_EQ(dynamic_cast<TDesktopSystemShell *>(&SystemShell()), nullptr);
}
