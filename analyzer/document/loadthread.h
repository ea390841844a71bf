// The load thread: builds a project from its data log files.
//
// The worker reads, sorts and averages into a scratch document of its own
// and hands the finished lists to the real document on the GUI thread, so a
// repaint never meets a list half rebuilt. What it shows in the panes (the
// control panel's progress dialog, channel tree and sections, the views)
// goes through CPlenvarDoc::m_pPanes; without panes the load runs all the
// same.
#pragma once

#include <memory>

#include "platform/wintypes.h"

// The worker function. param is the document, whose worker slot the
// starter has claimed (CPlenvarDoc::StartLoadDataThread); the slot is
// released when the function returns. Exit code 0 after a complete load or
// when no file could be read, 1 when a file was refused.
UINT LoadDataThread(void* param);

class CWinThread;

// Waits for the document's last started load when the document goes, so a
// load never writes into a document that is gone.
class LoadThreadJoin {
 public:
  explicit LoadThreadJoin(const std::shared_ptr<CWinThread>& thread) : m_thread(thread) {}
  LoadThreadJoin(const LoadThreadJoin&) = delete;
  LoadThreadJoin& operator=(const LoadThreadJoin&) = delete;
  ~LoadThreadJoin();

 private:
  const std::shared_ptr<CWinThread>& m_thread;
};
