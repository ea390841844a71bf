// A main frame over a document, as the program builds it, for the tests of
// the shell.
#pragma once

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/resources/resources.h"
#include "analyzer/shell/controlview.h"
#include "analyzer/shell/mainfrm.h"
#include "analyzer/shell/plenvarapp.h"
#include "analyzer/view/plenvarview.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/support/testsupport.h"

// Lets a worker run to its end while the GUI thread serves its calls.
inline void Finish(CWinThread* thread) {
  ASSERT_NE(thread, nullptr);
  while (!thread->IsFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  thread->Join();
  QCoreApplication::processEvents();
}

// After a load: the clusters confirmed with Done, the channels opened,
// every channel ticked and plotted, as a user goes on.
inline void ProcessAndPlotEveryChannel(CPlenvarDoc& doc, CControlView& panel) {
  platform::ModalScript script;
  script.Answer(IDYES);
  panel.Invalidate();
  panel.UpdateWindow();
  QTest::mouseClick(&panel.m_btnDone, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  Finish(panel.m_pProcessThread.get());
  ASSERT_TRUE(doc.m_bProcessed);
  QTest::mouseClick(&panel.m_btnChannels, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  panel.Invalidate();
  panel.UpdateWindow();
  for (CAPInfo& ap : doc.m_ApList) ap.m_bSelected = 1;
  QTest::mouseClick(&panel.m_btnPlot, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  Finish(panel.m_pCoverageThread.get());
  ASSERT_TRUE(doc.m_bCoverageValid);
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

// A frame whose right pane is the map view, grabbed as the user sees it.
class MapViewFrameTest : public FrameTest {
 protected:
  CPlenvarView* View() { return m_frame->m_pMainView.data(); }

  QImage Render() {
    CPlenvarView* view = View();
    view->Invalidate();
    view->UpdateWindow();
    QCoreApplication::processEvents();
    return view->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The map command's file dialog answered with the sample's street map,
  // chosen under the filter of that index.
  static platform::ModalScript& ChooseSampleMap(platform::ModalScript& script, int filter = 2) {
    return script.OnDialog([filter](QDialog& d) {
      auto& dialog = dynamic_cast<CFileDialog&>(d);
      dialog.m_strPathName = testsupport::SourcePath("samples/larkmoor.mrj");
      dialog.m_nFilterIndex = filter;
      return IDOK;
    });
  }

  // The sample survey's street map, through the toolbar's map command;
  // returns the messages it gave.
  std::vector<std::string> LoadSampleMap() {
    platform::ModalScript script;
    ChooseSampleMap(script);
    Trigger(ID_LOAD_MAP);
    return script.Messages();
  }
};
