/*
 * Tests for the modal layer: a ModalScript answers message boxes and dialogs in the order its
 * answers were queued, records each request with its text, caption, type and answer, and counts
 * the ones it had no answer for. EchoDialog checks that a dialog's data is taken only on an
 * accepted OK, and the last test checks the cursor while a BusyIndicator is held.
 */
#include "platform/modal.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <thread>

#include <gtest/gtest.h>

#include "platform/busyindicator.h"

namespace {

// Minimal dialog whose line edit mirrors m_strValue, so a script can type into it by the object
// name "edit".
class EchoDialog : public CDialog {
 public:
  EchoDialog() {
    setWindowTitle("Echo");
    auto* layout = new QVBoxLayout(this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("edit");
    layout->addWidget(m_edit);
  }
  std::string m_strValue = "start";
  bool m_refuseEmpty = false;

 protected:
  // With save false this fills the edit before the dialog shows; with save true a false return
  // refuses the value and leaves m_strValue untouched.
  bool DoDataExchange(bool save) override {
    if (!save) {
      m_edit->setText(QString::fromStdString(m_strValue));
      return true;
    }
    if (m_refuseEmpty && m_edit->text().isEmpty()) return false;
    m_strValue = m_edit->text().toStdString();
    return true;
  }

 private:
  QLineEdit* m_edit;
};

}  // namespace

TEST(ModalScript, AnswersMessagesInOrderAndRecordsThem) {
  platform::ModalScript script;
  std::string asked;
  // Answers are used in the order they were queued: two fixed ones, then a callback that sees the
  // third request.
  script.Answer(IDYES).Answer(IDNO).OnMessage([&](const platform::ModalRequest& r) {
    asked = r.text + " " + r.caption;
    return IDRETRY;
  });
  EXPECT_EQ(MessageBox(nullptr, "first?", "Q", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBox(nullptr, "second?", "Q", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "third?", "R", MB_RETRYCANCEL), IDRETRY);
  EXPECT_EQ(asked, "third? R");
  // With the queue used up, the fourth message gets IDCANCEL and counts as unanswered, yet is
  // still recorded, making four requests.
  EXPECT_EQ(MessageBox(nullptr, "unplanned", "Error", MB_OK | MB_ICONERROR), IDCANCEL);
  EXPECT_EQ(script.Unanswered(), 1);
  ASSERT_EQ(script.Requests().size(), 4u);
  EXPECT_EQ(script.Requests()[0].type, unsigned(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(script.Requests()[2].answer, IDRETRY);
  EXPECT_EQ(script.Messages(), (std::vector<std::string>{"first?", "second?", "third?", "unplanned"}));
}

TEST(ModalScript, AnswersFromAWorkerThread) {
  platform::ModalScript script;
  // Queued here and used by a message box raised on the worker thread.
  script.Answer(IDOK);
  int answer = 0;
  // A plain thread, whose join the thread checker sees; QThread::wait
  // orders through Qt's own futexes, which it cannot.
  std::thread worker([&] { answer = AfxMessageBox("from worker"); });
  worker.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"from worker"});
}

TEST(ModalScript, DialogExchangesDataOnOkOnly) {
  platform::ModalScript script;
  // The first handler sees the value loaded by the exchange; the second cancels, so "discarded"
  // never reaches m_strValue.
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(d.findChild<QLineEdit*>("edit")->text(), "start");
    d.findChild<QLineEdit*>("edit")->setText("typed");
    return IDOK;
  });
  script.OnDialog([](QDialog& d) {
    d.findChild<QLineEdit*>("edit")->setText("discarded");
    return IDCANCEL;
  });
  EchoDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_strValue, "typed");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_strValue, "typed");
  // A dialog's request takes the window title as its caption.
  EXPECT_EQ(script.Requests().at(0).caption, "Echo");
}

TEST(ModalScript, RefusedValueKeepsTheDialogFromClosingWithOk) {
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    d.findChild<QLineEdit*>("edit")->setText("");
    return IDOK;
  });
  EchoDialog dialog;
  dialog.m_refuseEmpty = true;
  // The emptied edit is refused, so OK ends as IDCANCEL and "start" stays.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_strValue, "start");
}

TEST(ModalScript, UnscriptedDialogIsCancelled) {
  platform::ModalScript script;
  EchoDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(script.Unanswered(), 1);
}

// A step that holds the wait cursor and stops to ask or to report: the
// question's window takes the arrow, the wait cursor returns after it.
TEST(Modal, WindowsAskedForDuringABusyStepShowTheArrow) {
  // BlankCursor stands for "no override cursor", so it cannot pass for either expected shape.
  auto shape = [] {
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : Qt::BlankCursor;
  };
  platform::BusyIndicator busy("Working...");
  ASSERT_EQ(shape(), Qt::WaitCursor);

  // A real message box, closed by a timer once it is up.
  Qt::CursorShape duringMessage = Qt::BlankCursor;
  // Runs once the message box's own event loop is up; closing the box lets MessageBox return.
  QTimer::singleShot(0, [&] {
    duringMessage = shape();
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  MessageBox(nullptr, "The file is damaged.", "Invalid File", MB_OK | MB_ICONERROR);
  EXPECT_EQ(duringMessage, Qt::ArrowCursor);
  EXPECT_EQ(shape(), Qt::WaitCursor);

  // A dialog, scripted.
  Qt::CursorShape duringDialog = Qt::BlankCursor;
  {
    platform::ModalScript script;
    // The handler runs while the dialog is modal, so it sees the cursor shown over it.
    script.OnDialog([&](QDialog&) {
      duringDialog = shape();
      return IDOK;
    });
    EchoDialog dialog;
    EXPECT_EQ(dialog.DoModal(), IDOK);
  }
  EXPECT_EQ(duringDialog, Qt::ArrowCursor);
  EXPECT_EQ(shape(), Qt::WaitCursor);
}
