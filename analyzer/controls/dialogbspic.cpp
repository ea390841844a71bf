/*
 * Paints the six marker pictures onto an offscreen image and turns left clicks into a picture
 * index. paintEvent lets the base class paint first. It then runs OnPaint on a CDC over an image
 * filled with the background, and copies that image onto the widget. mousePressEvent passes each
 * left press to OnLButtonDown, which sets m_nIndex and m_nBitmapId together and asks for a
 * repaint. These two members are the state the caller presets and reads back.
 */
#include "analyzer/controls/dialogbspic.h"

#include <QGroupBox>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "platform/dc.h"
#include "platform/gdi.h"
#include "platform/resources.h"

CDialogBspic::CDialogBspic(QWidget* parent) : CDialog(parent) {
  setWindowTitle("BS Image Selection");
  // 129 x 158 dialog units; the pictures and frames below are placed in
  // pixels for the dialog font's 6 x 13 pixel units.
  setFixedSize(platform::DialogUnitsToPixels(font(), QSize(129, 158)));
  // The group boxes only frame the pictures, which the dialog paints under
  // them; they must let the clicks through.
  auto* choices = new QGroupBox("Please Select:", this);
  // The picture grid spans x 42..154 and y 40..122 (see PictureOrigin), and this box frames it.
  choices->setGeometry(22, 14, 150, 130);
  auto* chosen = new QGroupBox("Selected:", this);
  chosen->setGeometry(60, 134, 74, 84);
  for (QGroupBox* box : {choices, chosen}) box->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* ok = new QPushButton("OK", this);
  // The object names "1" and "2" are the control ids of OK and Cancel, the same ids
  // dialogform::AddButtons gives them.
  ok->setObjectName("1");
  ok->setDefault(true);
  ok->setGeometry(18, 224, 70, 24);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(106, 224, 70, 24);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Three pictures per row, 40 pixels apart across and 50 apart down. For example, index 4 gives (42
// + 40, 40 + 50) = (82, 90).
CPoint CDialogBspic::PictureOrigin(int index) { return {42 + 40 * (index % 3), 40 + 50 * (index / 3)}; }

// The white square is filled first, so an icon that cannot be loaded leaves a blank white picture
// rather than the dialog background.
void CDialogBspic::DrawPicture(CDC& dc, CPoint at, int32_t iconId) const {
  dc.FillSolidRect(at.x, at.y, kSquare, kSquare, RGB(255, 255, 255));
  if (HINSTANCE module = AfxGetResourceHandle()) {
    const QIcon icon = module->Icon(static_cast<UINT>(iconId));
    if (!icon.isNull()) dc.DrawIcon(at.x, at.y, icon.pixmap(kSquare, kSquare).toImage());
  }
}

void CDialogBspic::FrameSquare(CDC& dc, CPoint at) {
  CPen pen(PS_SOLID, 1, kFrameColor);
  CPen* old = dc.SelectObject(&pen);
  dc.MoveTo(at.x, at.y);
  dc.LineTo(at.x + kSquare, at.y);
  dc.LineTo(at.x + kSquare, at.y + kSquare);
  dc.LineTo(at.x, at.y + kSquare);
  dc.LineTo(at.x, at.y);
  dc.SelectObject(old);
}

void CDialogBspic::OnPaint(CDC& dc) {
  // A preset index outside 0..5 is repaired, and the shown picture is reset to the first icon too,
  // so index and id stay in step.
  if (m_nIndex < 0 || m_nIndex >= kPictures) {
    m_nIndex = 0;
    m_nBitmapId = kIconIds[0];
  }
  // Two rows of three. A row's frame is drawn after that row's pictures, so none of them paints
  // over it.
  for (int row = 0; row < 2; ++row) {
    for (int i = row * 3; i < row * 3 + 3; ++i) DrawPicture(dc, PictureOrigin(i), kIconIds[i]);
    if (m_nIndex / 3 == row) FrameSquare(dc, PictureOrigin(m_nIndex));
  }
  // The selected picture comes from m_nBitmapId, not from kIconIds[m_nIndex], so a preset id is
  // shown as given.
  DrawPicture(dc, kSelectedAt, m_nBitmapId);
  FrameSquare(dc, kSelectedAt);
}

// A click outside all six squares leaves the choice unchanged, but the dialog is still repainted.
void CDialogBspic::OnLButtonDown(CPoint point) {
  for (int i = 0; i < kPictures; ++i) {
    const CPoint at = PictureOrigin(i);
    if (CRect(at.x, at.y, at.x + kSquare, at.y + kSquare).PtInRect(point)) {
      m_nIndex = i;
      m_nBitmapId = kIconIds[i];
      break;
    }
  }
  update();
}

void CDialogBspic::paintEvent(QPaintEvent* event) {
  CDialog::paintEvent(event);
  // The offscreen image starts in the palette's background colour, so the CDC drawing lands on the
  // dialog's colour before the single copy to the widget.
  QImage surface(size(), QImage::Format_RGB32);
  surface.fill(palette().color(backgroundRole()));
  {
    // The CDC lives only inside this scope and is released before the image is copied to the
    // widget.
    CDC dc(&surface);
    OnPaint(dc);
  }
  QPainter(this).drawImage(0, 0, surface);
}

void CDialogBspic::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    OnLButtonDown(CPoint(p.x(), p.y()));
  }
  // The base handler still receives every press, left button or not.
  CDialog::mousePressEvent(event);
}
