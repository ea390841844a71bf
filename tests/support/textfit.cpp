/*
 * Checks whether widget texts fit the room they are given, and whether dialogs are at least as
 * large as their templates. TextsThatDoNotFit walks every visible child of a widget and, for each
 * kind of control, compares the pixels its text is estimated to need with the pixels it has,
 * collecting a Misfit for each shortfall. ExpectDialogTextsFit builds each dialog case, and in the
 * modal callback shows the dialog, runs that check, compares its size with the template measured
 * in dialog units, and then cancels. Describe turns the misfits into one readable line each, so an
 * empty string means that everything fits.
 */
#include "tests/support/textfit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "platform/modal.h"

namespace testsupport {

namespace {

// The text as drawn: mnemonic ampersands vanish, "&&" shows one.
QString Shown(QString text) {
  // A placeholder keeps each escaped pair from being removed; for example, "Save && &Quit" becomes
  // "Save & Quit".
  text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  text.remove('&');
  text.replace(QChar(1), QChar('&'));
  return text;
}

std::string Where(const QWidget& w) {
  // A widget is named by its class plus its object name, or else its controlId property, so that
  // failures point at a control.
  const QVariant id = w.property("controlId");
  std::string name = w.metaObject()->className();
  if (!w.objectName().isEmpty()) name += " " + w.objectName().toStdString();
  else if (id.isValid()) name += " " + id.toString().toStdString();
  return name;
}

// The widest line of a text.
int Advance(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  // Multi-line text needs only the width of its longest line, not the sum.
  for (const QString& line : text.split('\n')) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

}  // namespace

std::vector<Misfit> TextsThatDoNotFit(const QWidget& root) {
  std::vector<Misfit> out;
  const auto check = [&out](const QWidget& w, const QString& text, int need, int have) {
    // Only a shortfall is recorded; need equal to have counts as fitting.
    if (need > have) out.push_back({Where(w), text.toStdString(), need, have});
  };
  // A window's caption, as title bars commonly draw it (a bold 11-point
  // sans face) beside four title buttons of 24 pixels and 8 pixels of
  // margin at each end.
  if (root.isWindow() && !root.windowTitle().isEmpty()) {
    QFont bold(QStringLiteral("Liberation Sans"));
    bold.setPointSize(11);
    bold.setBold(true);
    // For example, a caption 200 pixels wide needs 200 + 96 + 16 = 312 pixels of frame width.
    check(root, root.windowTitle(), QFontMetrics(bold).horizontalAdvance(root.windowTitle()) + 4 * 24 + 2 * 8,
          root.frameGeometry().width());
  }
  for (const QWidget* w : root.findChildren<QWidget*>()) {
    // Hidden or zero-width children take no room, so they are not checked.
    if (!w->isVisibleTo(&root) || w->width() <= 0) continue;
    const QFontMetrics fm = w->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      const QString text = label->text();
      // Rich text is laid out by its markup, which these estimates cannot measure.
      if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
      const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
      // Plain text shows ampersands literally; other formats treat them as mnemonics.
      const QString shown = label->textFormat() == Qt::PlainText ? text : Shown(text);
      if (label->wordWrap()) {
        // Wrapped labels can always fit their width, so only the height needed at the current
        // width is compared.
        check(*w, shown, label->heightForWidth(label->width()), label->height());
      } else {
        check(*w, shown, Advance(fm, shown), box.width());
        // One pixel of slack is allowed; for example, two lines at a line height of 15 need 30
        // pixels and pass with a box 29 high.
        check(*w, shown, fm.height() * static_cast<int>(shown.count('\n') + 1), box.height() + 1);
      }
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      const QString shown = Shown(button->text());
      if (shown.isEmpty()) continue;
      int chrome = 0;
      if (qobject_cast<const QCheckBox*>(w) != nullptr) {
        chrome = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                 w->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
      } else if (qobject_cast<const QRadioButton*>(w) != nullptr) {
        chrome = w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                 w->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, w);
      } else if (const auto* push = qobject_cast<const QPushButton*>(w); push != nullptr && !push->isFlat()) {
        // The bevel and a little air at each side.
        chrome = 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 4;
        if (!button->icon().isNull()) chrome += button->iconSize().width() + 4;
      }
      // Flat push buttons and any other buttons get no chrome, only the text's own width.
      check(*w, shown, Advance(fm, shown) + chrome, w->width());
      check(*w, shown, fm.height(), w->height() + 1);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
      const QString shown = Shown(group->title());
      if (shown.isEmpty()) continue;
      check(*w, shown, Advance(fm, shown) + 16, w->width());
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
      for (int i = 0; i < tabs->count(); ++i) {
        const QString shown = Shown(tabs->tabText(i));
        check(*w, shown, Advance(fm, shown) + 8, tabs->tabRect(i).width());
      }
    } else if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
      // A text longer than its edit must be readable some other way.
      const QString text = edit->echoMode() == QLineEdit::Normal ? edit->text() : QString();
      // A password edit counts as empty here, and a tooltip that repeats the whole text makes an
      // overlong text acceptable.
      if (text.isEmpty() || edit->toolTip() == text) continue;
      const QMargins m = edit->textMargins();
      check(*w, text, Advance(fm, text) + m.left() + m.right() + 6, w->width());
    } else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
      // Every item is checked, not just the current one, since any of them may be shown.
      for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        // The arrow button and the frame take about a line's height.
        check(*w, text, Advance(fm, text) + fm.height() + 12, w->width());
      }
    }
  }
  return out;
}

void ExpectDialogTextsFit(const std::vector<DialogCase>& dialogs) {
  for (const DialogCase& c : dialogs) {
    // Labels each failure with the case's name, so the case that failed can be told apart.
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDialog> dialog = c.make();
    platform::ModalScript script;
    script.OnDialog([&c](QDialog& d) {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      EXPECT_EQ(Describe(TextsThatDoNotFit(d)), "");
      EXPECT_FALSE(d.windowTitle().isEmpty());
      // Dialog units: a quarter of the average width of the letters of the
      // dialog's font (in whole pixels), an eighth of its line height.
      const QFontMetrics fm(d.font());
      const double unitX =
          std::round(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0) / 4;
      const double unitY = fm.height() / 8.0;
      // The cast truncates, which lets a dialog that is a fraction of a pixel short still pass.
      EXPECT_GE(d.width(), static_cast<int>(c.templateWidth * unitX)) << "narrower than its template";
      EXPECT_GE(d.height(), static_cast<int>(c.templateHeight * unitY)) << "lower than its template";
      // Returns the cancel answer once the checks are done, so no case is accepted.
      return IDCANCEL;
    });
    dialog->DoModal();
  }
}

std::string Describe(const std::vector<Misfit>& misfits) {
  std::string text;
  for (const Misfit& m : misfits)
    text += m.where + " '" + m.text + "' needs " + std::to_string(m.need) + " px, has " + std::to_string(m.have) + "\n";
  return text;
}

}  // namespace testsupport
