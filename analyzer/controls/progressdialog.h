// The modeless progress window of the long operations: a stage text, a
// bar (0 to 100) and a Cancel button. The operations drive it from their
// worker threads through its public members; every call is safe from any
// thread and reaches the widgets on the GUI thread, in the order made.
#pragma once

#include <QPointer>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/modal.h"
#include "platform/wintypes.h"

class QLabel;
class QProgressBar;

class CProgressDialog : public CDialog {
 public:
  enum { IDD = 196, IDC_TEXT = 1068, IDC_PROGRESS = 1067 };

  // The stage text (control 1068).
  class TextControl {
   public:
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

   private:
    friend class CProgressDialog;
    QPointer<QLabel> m_label;
    mutable std::mutex m_mutex;
    std::string m_text = "Static";
  };

  // The bar (control 1067).
  class ProgressControl {
   public:
    // Returns the previous position.
    int SetPos(int pos);
    int GetPos() const { return m_pos.load(); }
    void SetRange(int low, int high);
    void GetRange(int& low, int& high) const;

   private:
    friend class CProgressDialog;
    QPointer<QProgressBar> m_bar;
    std::atomic<int> m_pos{0};
    std::atomic<int> m_low{0};
    std::atomic<int> m_high{100};
  };

  // Creates the window, hidden, over parent.
  explicit CProgressDialog(QWidget* parent);
  ~CProgressDialog() override;

  // SW_SHOW or SW_HIDE, from any thread; the window is centred over the
  // parent each time.
  void ShowWindow(int command);
  // The visibility last asked for (the window follows on the GUI thread).
  bool IsShown() const { return m_shown.load(); }

  // Set by Cancel on the GUI thread, read by the worker between its
  // stages, cleared by the worker before it starts.
  std::atomic<bool> m_bCancel{false};
  QWidget* m_pParent = nullptr;
  TextControl m_stcText;
  ProgressControl m_ctlProgress;

 protected:
  bool OnInitDialog() override;
  // Cancel or Escape: sets the flag and hides the window; the dialog
  // stays.
  void OnCancel() override;
  // The frame round the client area (the window has no caption bar).
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CenterOverParent();

  std::atomic<bool> m_shown{false};
};
