// Whether the texts of a window fit the boxes they are placed in, measured
// with the font each control really draws in. Walks the window's caption
// and every visible label, button, check box, radio button, group box,
// tab, combo box and one-line edit under it and reports each text that
// its box cuts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDialog;
class QWidget;

namespace testsupport {

struct Misfit {
  std::string where;  // the control's class and object name or id
  std::string text;
  int need = 0;  // pixels the text needs, across or down
  int have = 0;  // pixels the box gives it
};

std::vector<Misfit> TextsThatDoNotFit(const QWidget& root);

// "where 'text' needs N px, has M" a line each.
std::string Describe(const std::vector<Misfit>& misfits);

// One dialog of a program, made afresh, with the size of its template in
// dialog units where it has one.
struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<CDialog>()> make;
  int templateWidth = 0, templateHeight = 0;
};
template <class D>
DialogCase Dialog(const char* name, int templateWidth = 0, int templateHeight = 0) {
  return {name, [] { return std::unique_ptr<CDialog>(std::make_unique<D>()); }, templateWidth, templateHeight};
}

// Runs each dialog modally, answered by a script, and expects it shown
// with a caption, at least as large as its template in its own font, and
// with every text fitting its box.
void ExpectDialogTextsFit(const std::vector<DialogCase>& dialogs);

}  // namespace testsupport
