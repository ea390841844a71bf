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
  using testsupport::Dialog;
  testsupport::ExpectDialogTextsFit({
      Dialog<CAboutDlg>("about", 235, 55),
      Dialog<projector::CDialogInputoptions>("input options"),
      Dialog<projector::CDialogSelimg>("select image"),
      Dialog<projector::CDialogSelunit>("select unit"),
      Dialog<projector::CDataInputDialog>("decimal point", 150, 113),
      Dialog<projector::DialogDegMinSec>("degree point", 210, 105),
  });
}

}  // namespace
