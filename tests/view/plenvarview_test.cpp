#include <QTest>

#include <gtest/gtest.h>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"

// The document repaints its views; a view that has gone must not be
// reached any more.
TEST(PlenvarView, FollowsItsDocumentAndLeavesItCleanly) {
  CPlenvarDoc doc;
  auto view = std::make_unique<CPlenvarView>();
  view->AttachDocument(&doc);
  EXPECT_EQ(view->GetDocument(), &doc);
  view->resize(200, 100);
  view->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  doc.UpdateAllViews();
  view.reset();
  doc.UpdateAllViews();  // would reach a destroyed view if it stayed registered
}
