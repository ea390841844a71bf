#include "platform/modal.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMessageBox>
#include <QMetaObject>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <deque>
#include <mutex>
#include <variant>

#include "platform/app.h"
#include "platform/file.h"
#include "platform/frame.h"

namespace platform {

namespace {
std::mutex g_scriptMutex;
ModalScript* g_script = nullptr;

bool OnGuiThread() {
  return !qApp || QThread::currentThread() == qApp->thread();
}

// A modal window waits for the user's answer: while a long step holds the
// wait cursor (a step that asks a question or reports a refusal part-way),
// the window takes the ordinary arrow, and the wait cursor comes back when
// it closes.
class ArrowWhileModal {
 public:
  ArrowWhileModal()
      : m_pushed(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && OnGuiThread() &&
                 QApplication::overrideCursor() != nullptr) {
    if (m_pushed) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~ArrowWhileModal() {
    if (m_pushed) QApplication::restoreOverrideCursor();
  }
  ArrowWhileModal(const ArrowWhileModal&) = delete;
  ArrowWhileModal& operator=(const ArrowWhileModal&) = delete;

 private:
  bool m_pushed;
};

int ShowRealMessage(QWidget* owner, const std::string& text, const std::string& caption, UINT type) {
  const ArrowWhileModal arrow;
  QMessageBox box(owner ? owner : QApplication::activeWindow());
  box.setWindowTitle(ReadableText(caption.empty() ? ProgramTitle() : caption));
  // Messages name files, whose bytes need not be UTF-8.
  box.setText(ReadableText(text));
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button { QMessageBox::StandardButton button; int id; };
  std::vector<Button> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const Button& b : buttons) set |= b.button;
  box.setStandardButtons(set);
  box.setDefaultButton(buttons.front().button);
  const int pressed = box.exec();
  for (const Button& b : buttons)
    if (pressed == b.button) return b.id;
  // Closed with the window's close box: the cancelling answer.
  return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : (buttons.size() > 1 ? IDCANCEL : IDOK);
}
}  // namespace

struct ModalScript::Impl {
  using Answer = std::variant<int, std::function<int(QDialog&)>, std::function<int(const ModalRequest&)>>;
  mutable std::mutex mutex;
  std::deque<Answer> answers;
  std::vector<ModalRequest> requests;
  int unanswered = 0;
};

ModalScript::ModalScript() : m_impl(new Impl) {
  std::lock_guard lock(g_scriptMutex);
  g_script = this;
}

ModalScript::~ModalScript() {
  {
    std::lock_guard lock(g_scriptMutex);
    if (g_script == this) g_script = nullptr;
  }
  delete m_impl;
}

ModalScript* ModalScript::Current() {
  std::lock_guard lock(g_scriptMutex);
  return g_script;
}

ModalScript& ModalScript::Answer(int id) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->answers.emplace_back(id);
  return *this;
}

ModalScript& ModalScript::OnMessage(std::function<int(const ModalRequest&)> fn) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->answers.emplace_back(std::move(fn));
  return *this;
}

ModalScript& ModalScript::OnDialog(std::function<int(QDialog&)> fn) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->answers.emplace_back(std::move(fn));
  return *this;
}

std::vector<ModalRequest> ModalScript::Requests() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->requests;
}

std::vector<std::string> ModalScript::Messages() const {
  std::lock_guard lock(m_impl->mutex);
  std::vector<std::string> texts;
  for (const ModalRequest& r : m_impl->requests)
    if (r.kind == ModalRequest::Kind::Message) texts.push_back(r.text);
  return texts;
}

int ModalScript::Unanswered() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->unanswered;
}

int ModalScript::AnswerMessage(const std::string& text, const std::string& caption, UINT type) {
  ModalRequest request{ModalRequest::Kind::Message, text, caption, type, IDCANCEL};
  std::function<int(const ModalRequest&)> answerer;
  {
    std::lock_guard lock(m_impl->mutex);
    if (!m_impl->answers.empty() && std::holds_alternative<int>(m_impl->answers.front())) {
      request.answer = std::get<int>(m_impl->answers.front());
      m_impl->answers.pop_front();
    } else if (!m_impl->answers.empty() && m_impl->answers.front().index() == 2) {
      answerer = std::get<2>(std::move(m_impl->answers.front()));
      m_impl->answers.pop_front();
    } else {
      ++m_impl->unanswered;
    }
  }
  // Outside the lock: the answerer may look on, and be asked, anywhere.
  if (answerer) request.answer = answerer(request);
  std::lock_guard lock(m_impl->mutex);
  m_impl->requests.push_back(request);
  return request.answer;
}

bool ModalScript::NextDialog(std::function<int(QDialog&)>& fn, const std::string& title) {
  std::lock_guard lock(m_impl->mutex);
  ModalRequest request{ModalRequest::Kind::Dialog, {}, title, 0, IDCANCEL};
  bool found = false;
  if (!m_impl->answers.empty() && m_impl->answers.front().index() == 1) {
    fn = std::get<1>(std::move(m_impl->answers.front()));
    m_impl->answers.pop_front();
    found = true;
    request.answer = IDOK;
  } else {
    ++m_impl->unanswered;
  }
  m_impl->requests.push_back(request);
  return found;
}

}  // namespace platform

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type) {
  if (platform::ModalScript* script = platform::ModalScript::Current())
    return script->AnswerMessage(text, caption, type);
  if (platform::OnGuiThread()) return platform::ShowRealMessage(owner, text, caption, type);
  int result = IDCANCEL;
  QMetaObject::invokeMethod(
      qApp, [&] { result = platform::ShowRealMessage(owner, text, caption, type); },
      Qt::BlockingQueuedConnection);
  return result;
}

int AfxMessageBox(const std::string& text, UINT type) {
  // The application's name, not the executable's, which is what the
  // toolkit knows the program by when main() names nothing.
  const CWinApp* app = AfxGetApp();
  std::string caption = app != nullptr ? app->AppName() : std::string();
  if (caption.empty() && qApp) caption = QApplication::applicationName().toStdString();
  return MessageBox(nullptr, text, caption, type);
}

namespace {

// A dialog opens over its owner. Code without a window of its own (a
// document, a worker's question) names none: the modal dialog in front
// then owns it, else the program's main window.
QWidget* OwnerOf(QWidget* parent) {
  if (parent != nullptr) return parent;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  const CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_pMainWnd.data() : nullptr;
}

}  // namespace

CDialog::CDialog(QWidget* parent) : QDialog(OwnerOf(parent)) { setFont(platform::DialogFont()); }

QPoint platform::KeptInside(QPoint topLeft, QSize outer, const QRect& area) {
  topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
  topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
  return topLeft;
}

QFont platform::DialogFont() {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QSize platform::DialogUnitsToPixels(const QFont& font, QSize units) {
  const QFontMetrics metrics(font);
  const int letters =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = (letters / 26 + 1) / 2;
  const int baseY = metrics.height();
  return QSize((units.width() * baseX + 2) / 4, (units.height() * baseY + 4) / 8);
}

QRect platform::DialogUnitsToPixels(const QFont& font, const QRect& units) {
  const QSize at = DialogUnitsToPixels(font, QSize(units.x(), units.y()));
  return QRect(QPoint(at.width(), at.height()), DialogUnitsToPixels(font, units.size()));
}

int platform::CaptionWidth(const QString& caption) {
  // Title bars draw their caption bold, in the desktop's title face or a
  // common 11-point sans face, whichever is wider, beside up to four
  // buttons of about 26 pixels and the bar's margins.
  QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  title.setBold(true);
  QFont common(QStringLiteral("Liberation Sans"));
  common.setPointSize(11);
  common.setBold(true);
  const int text = std::max(QFontMetrics(title).horizontalAdvance(caption),
                            QFontMetrics(common).horizontalAdvance(caption));
  return text + 4 * 26 + 2 * 12;
}

bool CDialog::UpdateData(bool save) { return DoDataExchange(save); }

bool CDialog::OnInitDialog() { return UpdateData(false); }

void CDialog::showEvent(QShowEvent* event) {
  if (windowTitle().isEmpty()) setWindowTitle(QString::fromStdString(platform::ProgramTitle()));
  // A dialog is as large as its template makes it in its own font, and
  // wide enough for the window manager to show its caption whole. A dialog
  // that places its controls itself keeps them where they are.
  QSize need(platform::CaptionWidth(windowTitle()), 0);
  if (m_templateSize.isValid()) need = need.expandedTo(platform::DialogUnitsToPixels(font(), m_templateSize));
  const QSize grown = size().expandedTo(need);
  if (grown != size()) {
    if (minimumWidth() == maximumWidth()) setFixedWidth(grown.width());
    if (minimumHeight() == maximumHeight()) setFixedHeight(grown.height());
    setMinimumSize(minimumSize().expandedTo(need));
    resize(grown);
  }
  // The toolkit centres the dialog over its owner here; one that runs off
  // the screen so is moved back onto it.
  QDialog::showEvent(event);
  if (const QScreen* screen = this->screen()) {
    const QRect outer = frameGeometry();
    const QPoint kept = platform::KeptInside(outer.topLeft(), outer.size(), screen->availableGeometry());
    if (kept != outer.topLeft()) move(pos() + (kept - outer.topLeft()));
  }
}

std::string platform::ProgramTitle() {
  CWinApp* app = AfxGetApp();
  QWidget* main = app != nullptr ? app->m_pMainWnd.data() : nullptr;
  if (const auto* frame = dynamic_cast<const CFrameWnd*>(main); frame != nullptr && !frame->ProgramTitle().empty())
    return frame->ProgramTitle();
  if (main != nullptr && !main->windowTitle().isEmpty()) return main->windowTitle().toStdString();
  if (app != nullptr && !app->AppName().empty()) return app->AppName();
  return QCoreApplication::applicationName().toStdString();
}

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) { done(result == IDOK ? QDialog::Accepted : QDialog::Rejected); }

int CDialog::DoModal() {
  const platform::ArrowWhileModal arrow;
  if (platform::ModalScript* script = platform::ModalScript::Current()) {
    std::function<int(QDialog&)> fn;
    if (!script->NextDialog(fn, windowTitle().toStdString())) return IDCANCEL;
    OnInitDialog();
    setResult(QDialog::Rejected);
    const int answer = fn(*this);
    if (answer == IDOK) OnOK();
    else OnCancel();
    return result() == QDialog::Accepted ? IDOK : IDCANCEL;
  }
  OnInitDialog();
  return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
