// A main frame over a document, as the program builds it, for the tests of
// the shell.
#pragma once

#include <QCoreApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/resources/resources.h"
#include "analyzer/shell/controlview.h"
#include "analyzer/shell/mainfrm.h"
#include "analyzer/shell/plenvarapp.h"
#include "analyzer/view/plenvarview.h"
#include "platform/thread.h"

// Lets a worker run to its end while the GUI thread serves its calls.
inline void Finish(CWinThread* thread) {
  ASSERT_NE(thread, nullptr);
  while (!thread->IsFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  thread->Join();
  QCoreApplication::processEvents();
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AfxSetResourceHandle(larkmoor::Resources());
    if (m_doc == nullptr) m_doc = std::make_unique<CPlenvarDoc>();
    m_frame = new CMainFrame;
    ASSERT_TRUE(m_frame->LoadFrame(IDR_MAINFRAME, m_doc.get(), RUNTIME_CLASS(CPlenvarView)));
    theApp.m_pMainWnd = m_frame.data();
    m_frame->InitialUpdateFrame();
    // Most tests do not wait for the splash.
    m_frame->SplashTimer().stop();
    m_frame->m_splash.Hide();
  }
  void TearDown() override {
    delete m_frame.data();
    m_doc.reset();
  }

  QAction* Action(UINT id) { return m_frame->Action(id); }
  // Refreshes the command states, as the idle time does, and triggers the
  // command's action as a click would.
  void Trigger(UINT id) {
    m_frame->OnIdleUpdate();
    Action(id)->trigger();
  }
  bool Enabled(UINT id) {
    m_frame->OnIdleUpdate();
    return Action(id)->isEnabled();
  }

  std::unique_ptr<CPlenvarDoc> m_doc;
  QPointer<CMainFrame> m_frame;
};
