// Every text of the projection program fits its box in the font the
// program draws it in: each dialog and its caption.
#include <QTest>

#include <functional>
#include <memory>

#include "analyzer/controls/aboutdlg.h"
#include "projector/datainputdialog.h"
#include "projector/dialogdegminsec.h"
#include "projector/dialoginputoptions.h"
#include "projector/dialogselimg.h"
#include "projector/dialogselunit.h"
#include "projector/resource.h"
#include "tests/projector/projectorfixture.h"
#include "tests/support/textfit.h"

using namespace projtest;

namespace {

TEST_F(ProjectorTest, EveryDialogTextFitsItsBox) {
  struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<CDialog>()> make;
  };
  const DialogCase dialogs[] = {
      {"about", [] { return std::unique_ptr<CDialog>(std::make_unique<CAboutDlg>()); }},
      {"input options", [] { return std::unique_ptr<CDialog>(std::make_unique<projector::CDialogInputoptions>()); }},
      {"select image", [] { return std::unique_ptr<CDialog>(std::make_unique<projector::CDialogSelimg>()); }},
      {"select unit", [] { return std::unique_ptr<CDialog>(std::make_unique<projector::CDialogSelunit>()); }},
      {"decimal point", [] { return std::unique_ptr<CDialog>(std::make_unique<projector::CDataInputDialog>()); }},
      {"degree point", [] { return std::unique_ptr<CDialog>(std::make_unique<projector::DialogDegMinSec>()); }},
  };
  for (const DialogCase& c : dialogs) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDialog> dialog = c.make();
    platform::ModalScript script;
    script.OnDialog([](QDialog& d) {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
      EXPECT_EQ(testsupport::Describe(testsupport::TextsThatDoNotFit(d)), "");
      EXPECT_FALSE(d.windowTitle().isEmpty());
      return IDCANCEL;
    });
    dialog->DoModal();
  }
}

}  // namespace
