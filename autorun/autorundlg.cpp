#include "autorun/autorundlg.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <filesystem>

#include "analyzer/controls/aboutdlg.h"
#include "autorun/resource.h"
#include "platform/app.h"
#include "platform/commandids.h"
#include "platform/dc.h"
#include "platform/resources.h"

namespace {

// Dialog units of the menu's 8-point dialog font at 96 pixels per inch: its
// base units are 6 x 13 pixels. They are fixed rather than measured because
// the disc picture is painted in pixels and the dialog was laid out around it.
struct DialogUnits {
  static int X(int dlu) { return (dlu * 6 + 2) / 4; }
  static int Y(int dlu) { return (dlu * 13 + 4) / 8; }
};

constexpr COLORREF kBackground = RGB(100, 200, 100);
constexpr int kPictureWidth = 182;
constexpr int kPictureHeight = 157;

}  // namespace

CAutorunDlg::CAutorunDlg(QWidget* parent)
    : CDialog(parent), m_starter([this](const std::string& path) { return StartFile(path, SetupWindowPlace()); }) {
  HINSTANCE module = AfxGetResourceHandle();
  m_hIcon = module != nullptr ? module->Icon(IDR_MAINFRAME) : QIcon();

  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  const platform::DialogTemplate* tpl = module != nullptr ? module->Dialog(IDD) : nullptr;
  if (tpl == nullptr) return;
  setWindowTitle(QString::fromStdString(tpl->caption));
  CFont dialogFont;
  dialogFont.CreatePointFont(tpl->fontPoints * 10, tpl->fontFace);
  setFont(dialogFont.Font());
  setFixedSize(DialogUnits::X(tpl->cx), DialogUnits::Y(tpl->cy));
  for (const platform::DialogControl& c : tpl->controls) {
    auto* button = new QPushButton(QString::fromStdString(c.text), this);
    button->setObjectName(QString::number(c.id));
    button->setGeometry(DialogUnits::X(c.x), DialogUnits::Y(c.y), DialogUnits::X(c.cx),
                        DialogUnits::Y(c.cy));
    const UINT id = static_cast<UINT>(c.id);
    connect(button, &QPushButton::clicked, this, [this, id] {
      if (id == IDC_INSTALL_PROJECTOR) OnInstallProjector();
      if (id == IDC_INSTALL_ANALYZER) OnInstallAnalyzer();
    });
  }
}

CAutorunDlg::~CAutorunDlg() = default;

bool CAutorunDlg::DoDataExchange(bool save) {
  if (!save) {
    m_btnProjector = findChild<QPushButton*>(QString::number(IDC_INSTALL_PROJECTOR));
    m_btnAnalyzer = findChild<QPushButton*>(QString::number(IDC_INSTALL_ANALYZER));
  }
  return CDialog::DoDataExchange(save);
}

bool CAutorunDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The face name stays as it has always been spelled; the font mapper
  // finds the nearest face for it.
  if (m_font.GetSafeHandle() == nullptr)
    m_font.CreatePointFont(120, "Time New Roman");
  for (QPushButton* button : {m_btnProjector.data(), m_btnAnalyzer.data()})
    if (button != nullptr) button->setFont(m_font.Font());
  if (m_btnProjector != nullptr) {
    m_btnProjector->setText("Install Tarvix Projector (PC)");
    // A flat button: one plain face inside a thin dark frame, no bevel.
    m_btnProjector->setFlat(true);
    m_btnProjector->setStyleSheet(
        "QPushButton { background-color: palette(button); border: 1px solid #202020; }"
        "QPushButton:pressed { background-color: palette(mid); }"
        "QPushButton:focus { border: 2px solid #202020; }");
  }
  if (m_btnAnalyzer != nullptr) m_btnAnalyzer->setText("Install Larkmoor Analyzer (PC)");

  // The system menu is built afresh for every run of the dialog.
  delete m_pSysMenu;
  m_pSysMenu = new QMenu(this);
  m_pSysMenu->addAction("Mi&nimize")->setData(SC_MINIMIZE);
  m_pSysMenu->addSeparator();
  m_pSysMenu->addAction("&Close\tAlt+F4")->setData(SC_CLOSE);
  const std::string about = AfxLoadString(IDS_ABOUTBOX);
  if (!about.empty()) {
    m_pSysMenu->addSeparator();
    m_pSysMenu->addAction(QString::fromStdString(about))->setData(IDM_ABOUTBOX);
  }
  connect(m_pSysMenu, &QMenu::triggered, this,
          [this](QAction* action) { OnSysCommand(action->data().toUInt(), 0); });

  setWindowIcon(m_hIcon);
  return true;
}

void CAutorunDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  (void)lParam;
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(this);
    dlgAbout.DoModal();
    return;
  }
  switch (nID & 0xFFF0) {
    case SC_MINIMIZE: showMinimized(); break;
    case SC_CLOSE: close(); break;
    default: break;
  }
}

void CAutorunDlg::paintEvent(QPaintEvent* event) {
  (void)event;
  OnPaint();
}

void CAutorunDlg::OnPaint() {
  QPainter painter(this);
  CDC dc(&painter);
  dc.FillSolidRect(0, 0, width(), height(), kBackground);

  HINSTANCE module = AfxGetResourceHandle();
  CBitmap picture;
  if (module == nullptr || !picture.Attach(module->Bitmap(IDB_DISC))) return;
  CDC memDC;
  memDC.CreateCompatibleDC(&dc);
  CBitmap* old = memDC.SelectObject(&picture);
  dc.BitBlt(10, 10, kPictureWidth, kPictureHeight, &memDC, 0, 0, SRCCOPY);
  memDC.SelectObject(old);
}

void CAutorunDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (m_pSysMenu == nullptr) return;
  m_pSysMenu->popup(event->globalPos());
}

void CAutorunDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::AltModifier) &&
      m_pSysMenu != nullptr) {
    m_pSysMenu->popup(mapToGlobal(QPoint(0, 0)));
    return;
  }
  if (event->key() == Qt::Key_F1) {
    if (CWinApp* app = AfxGetApp()) app->RouteCommand(ID_HELP);
    return;
  }
  CDialog::keyPressEvent(event);
}

void CAutorunDlg::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect avail = screen->availableGeometry();
  const QSize outer = frameGeometry().size().expandedTo(size());
  const int x = avail.left() + std::max(0, (avail.width() - outer.width()) / 2);
  move(x, avail.top() + std::min(16, std::max(0, avail.height() - outer.height())));
}

std::string CAutorunDlg::ProgramFolder() {
  // The help file lies beside the program, so its folder is the program's.
  std::string help;
  if (CWinApp* app = AfxGetApp()) help = app->m_pszHelpFilePath;
  std::filesystem::path folder = std::filesystem::path(help).parent_path();
  if (help.empty() || folder.empty())
    folder = QCoreApplication::applicationDirPath().toStdString();
  std::string text = folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string CAutorunDlg::SetupWindowPlace() const {
  const QScreen* screen = this->screen();
  if (screen == nullptr || !isVisible()) return {};
  const QRect avail = screen->availableGeometry();
  const QRect menu = frameGeometry();
  // Below, right of, left of and above the menu, a gap away from it.
  constexpr int kGap = 16;
  const QRect rooms[] = {
      QRect(QPoint(avail.left(), menu.bottom() + 1 + kGap), avail.bottomRight()),
      QRect(QPoint(menu.right() + 1 + kGap, avail.top()), avail.bottomRight()),
      QRect(avail.topLeft(), QPoint(menu.left() - 1 - kGap, avail.bottom())),
      QRect(avail.topLeft(), QPoint(avail.right(), menu.top() - 1 - kGap)),
  };
  const auto area = [](const QRect& r) { return r.isValid() ? qint64(r.width()) * r.height() : 0; };
  const QRect* best = std::max_element(std::begin(rooms), std::end(rooms),
                                       [&](const QRect& a, const QRect& b) { return area(a) < area(b); });
  if (area(*best) == 0) return {};
  // Under or over the menu the window starts where the menu does, as far
  // as the room allows.
  QPoint at = best->topLeft();
  if (best->top() > menu.bottom() || best->bottom() < menu.top())
    at.setX(std::clamp(menu.left(), best->left(), best->right()));
  // X counts device pixels.
  const qreal ratio = screen->devicePixelRatio();
  return "+" + std::to_string(qRound(at.x() * ratio)) + "+" + std::to_string(qRound(at.y() * ratio));
}

bool CAutorunDlg::StartFile(const std::string& path, const std::string& place) {
  const QFileInfo info(QString::fromStdString(path));
  if (!info.isFile()) return false;
  const QString file = info.absoluteFilePath();
  const auto start = [&place](const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!place.empty()) environment.insert(QStringLiteral("LARKMOOR_SETUP_PLACE"), QString::fromStdString(place));
    process.setProcessEnvironment(environment);
    return process.startDetached();
  };
  if (info.isExecutable()) return start(file, {});
  // A disc copied through a file system without permissions loses the
  // execute bit. A script then runs through the interpreter its first line
  // names, as the system would have run it; anything else is no program
  // (handed to the desktop, a script may just open in an editor).
  QFile script(file);
  if (!script.open(QIODevice::ReadOnly)) return false;
  const QString first = QString::fromLocal8Bit(script.readLine(4096)).trimmed();
  if (!first.startsWith(QStringLiteral("#!"))) return false;
  // As the kernel reads it: the interpreter, then at most one argument.
  const QString rest = first.mid(2).trimmed();
  const qsizetype gap = rest.indexOf(QRegularExpression(QStringLiteral("\\s")));
  const QString interpreter = gap < 0 ? rest : rest.left(gap);
  const QString argument = gap < 0 ? QString() : rest.mid(gap).trimmed();
  if (!interpreter.startsWith('/') || !QFileInfo(interpreter).isExecutable()) return false;
  QStringList arguments;
  if (!argument.isEmpty()) arguments << argument;
  arguments << file;
  return start(interpreter, arguments);
}

void CAutorunDlg::StartSetup(const char* relativePath) {
  const std::string path = ProgramFolder() + relativePath;
  if (m_starter && m_starter(path)) return;
  std::string caption;
  if (CWinApp* app = AfxGetApp()) caption = app->m_pszAppName;
  if (caption.empty()) caption = AfxLoadString(AFX_IDS_APP_TITLE);
  MessageBox(this, "Setup Program Could Not Be Loaded.", caption, MB_OK);
}

void CAutorunDlg::OnInstallProjector() { StartSetup(kProjectorSetup); }

void CAutorunDlg::OnInstallAnalyzer() { StartSetup(kAnalyzerSetup); }
