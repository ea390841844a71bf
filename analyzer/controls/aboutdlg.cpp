/*
 * Builds the about box at run time from a dialog template in a resource module, and makes such a
 * template from each program's texts. The constructor takes the caption, font and size from the
 * template and converts every control's dialog-unit box to pixels in that font. It then makes a
 * picture, label or push button for each control. MakeTemplate returns the layout the constructor
 * reads, with OK as the default button of id 1.
 */
#include "analyzer/controls/aboutdlg.h"

#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent, HINSTANCE module) : CDialog(parent) {
  const platform::DialogTemplate* tpl = module != nullptr ? module->Dialog(IDD) : nullptr;
  // Without a module or a template the dialog stays untitled and empty.
  if (tpl == nullptr) return;
  setWindowTitle(QString::fromStdString(tpl->caption));
  QFont font(QString::fromStdString(tpl->fontFace), tpl->fontPoints);
  setFont(font);
  setFixedSize(platform::DialogUnitsToPixels(font, QSize(tpl->cx, tpl->cy)));
  using K = platform::DialogControl::Kind;
  for (const platform::DialogControl& c : tpl->controls) {
    const QRect r = platform::DialogUnitsToPixels(font, QRect(c.x, c.y, c.cx, c.cy));
    switch (c.kind) {
      case K::Icon: {
        auto* icon = new QLabel(this);
        icon->setObjectName("icon");
        // The picture is always 32 by 32 pixels at the box's corner, whatever size the template
        // gives.
        icon->setPixmap(module->Icon(c.iconId).pixmap(32, 32));
        icon->setGeometry(r.x(), r.y(), 32, 32);
        break;
      }
      case K::Static: {
        auto* label = new QLabel(QString::fromStdString(c.text), this);
        // A text a little wider than its box in this font still shows whole.
        label->setGeometry(r.x(), r.y(), std::max(r.width(), label->sizeHint().width()),
                           std::max(r.height(), label->sizeHint().height()));
        break;
      }
      case K::Button:
      case K::DefaultButton: {
        auto* button = new QPushButton(QString::fromStdString(c.text), this);
        button->setGeometry(r);
        const bool isDefault = c.kind == K::DefaultButton;
        button->setDefault(isDefault);
        // Only the default button is auto-default, so focus moving to another button does not take
        // Enter away from it.
        button->setAutoDefault(isDefault);
        // Ids 1 and 2 close the dialog as accepted or rejected; buttons with any other id do
        // nothing.
        if (c.id == 1) QObject::connect(button, &QPushButton::clicked, this, [this] { accept(); });
        if (c.id == 2) QObject::connect(button, &QPushButton::clicked, this, [this] { reject(); });
        break;
      }
    }
  }
}

platform::DialogTemplate CAboutDlg::MakeTemplate(const Texts& texts) {
  using K = platform::DialogControl::Kind;
  return {texts.caption,
          texts.fontFace,
          8,
          235,
          55,
          {{K::Icon, -1, "", 11, 17, 20, 20, texts.iconId},
           {K::Static, -1, texts.firstLine, 40, 10, 119, 8, 0},
           {K::Static, -1, texts.notice, 40, 25, 119, 8, 0},
           {K::DefaultButton, 1, "OK", 178, 7, 50, texts.okHeight, 0}}};
}
