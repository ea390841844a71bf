#include "analyzer/controls/progressdialog.h"

#include <algorithm>

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <qdrawutil.h>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "platform/modal.h"
#include "platform/thread.h"
#include "platform/wnd.h"

namespace {

// Runs fn on the GUI thread: at once when called there, otherwise posted,
// so a worker never waits for the interface (and never deadlocks on it).
void OnGui(std::function<void()> fn) {
  if (platform::IsGuiThread()) fn();
  else platform::PostToGuiThread(std::move(fn));
}

// The thick frame the window draws round its client area: a raised edge
// of two lines, then a border of the window's own colour.
constexpr int kFrameWidth = 4;

// Dialog units of the window's 8-point font in pixels, in the client area
// inside the frame.
QRect Units(int x, int y, int w, int h) {
  const auto px = [](int v) { return (v * 6 + 2) / 4; };
  const auto py = [](int v) { return (v * 13 + 4) / 8; };
  return QRect(px(x) + kFrameWidth, py(y) + kFrameWidth, px(w), py(h));
}

}  // namespace

void CProgressDialog::TextControl::SetWindowText(const std::string& text) {
  {
    std::lock_guard lock(m_mutex);
    m_text = text;
  }
  OnGui([label = m_label, value = QString::fromStdString(text)] {
    if (label) label->setText(value);
  });
}

std::string CProgressDialog::TextControl::GetWindowText() const {
  std::lock_guard lock(m_mutex);
  return m_text;
}

int CProgressDialog::ProgressControl::SetPos(int pos) {
  const int previous = m_pos.exchange(pos);
  OnGui([bar = m_bar, pos] {
    if (bar) bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
  });
  return previous;
}

void CProgressDialog::ProgressControl::SetRange(int low, int high) {
  m_low = low;
  m_high = high;
  OnGui([bar = m_bar, low, high] {
    if (bar) bar->setRange(low, high);
  });
}

void CProgressDialog::ProgressControl::GetRange(int& low, int& high) const {
  low = m_low.load();
  high = m_high.load();
}

CProgressDialog::CProgressDialog(QWidget* parent) : CDialog(parent) {
  // A window without a caption bar, so without a close box: Cancel is the
  // way out. Window managers frame such a window differently or not at
  // all, so it asks for none and draws its thick frame itself.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowTitle(QString());
  setModal(false);
  setFixedSize(Units(0, 0, 286, 73).size() + QSize(2 * kFrameWidth, 2 * kFrameWidth));

  auto* label = new QLabel(QStringLiteral("Static"), this);
  label->setObjectName(QStringLiteral("text"));
  label->setProperty("controlId", IDC_TEXT);
  label->setGeometry(Units(67, 15, 149, 8));

  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("progress"));
  bar->setProperty("controlId", IDC_PROGRESS);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setGeometry(Units(24, 33, 218, 9));

  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setProperty("controlId", IDCANCEL);
  cancel->setGeometry(Units(115, 52, 50, 14));
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

  m_stcText.m_label = label;
  m_ctlProgress.m_bar = bar;
  m_pParent = parent;
  m_bCancel = false;
  OnInitDialog();
}

CProgressDialog::~CProgressDialog() = default;

bool CProgressDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  return true;
}

void CProgressDialog::ShowWindow(int command) {
  const bool show = command != SW_HIDE;
  m_shown = show;
  OnGui([self = QPointer<CProgressDialog>(this), show] {
    if (!self) return;
    if (show && self->isVisible()) self->CenterOverParent();  // a second show only re-centres
    else self->setVisible(show);
  });
}

void CProgressDialog::OnCancel() {
  m_bCancel = true;
  m_shown = false;
  hide();
}

void CProgressDialog::CenterOverParent() {
  QRect over;
  if (m_pParent) {
    over = QRect(m_pParent->mapToGlobal(QPoint(0, 0)), m_pParent->size());
  } else if (const QScreen* screen = this->screen()) {
    over = screen->availableGeometry();
  } else {
    return;
  }
  // Centred, then pushed wholly inside the owner's window and onto the
  // screen: a narrow owner at the window's edge (the control panel) would
  // leave part of it outside.
  QPoint topLeft = over.center() - QPoint(width() / 2, height() / 2);
  const QSize outer = frameGeometry().size().expandedTo(size());
  // wherever: on the screen even where it does not fit; in the owner's
  // window only along an axis where it fits (a small owner keeps it
  // centred).
  if (m_pParent) {
    const QWidget* owner = m_pParent->window();
    const QPoint kept = platform::KeptInside(topLeft, outer, QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()));
    if (outer.width() <= owner->width()) topLeft.setX(kept.x());
    if (outer.height() <= owner->height()) topLeft.setY(kept.y());
  }
  const QScreen* screen = QGuiApplication::screenAt(over.center());
  if (screen == nullptr) screen = this->screen();
  if (screen != nullptr) topLeft = platform::KeptInside(topLeft, outer, screen->availableGeometry());
  move(topLeft);
}

void CProgressDialog::paintEvent(QPaintEvent* event) {
  CDialog::paintEvent(event);
  QPainter painter(this);
  qDrawWinPanel(&painter, rect(), palette(), false);
}

void CProgressDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  CenterOverParent();
}

void CProgressDialog::hideEvent(QHideEvent* event) {
  CDialog::hideEvent(event);
  CenterOverParent();
}
