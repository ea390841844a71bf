#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/view/plenvarview.h"
#include "analyzer/view/viewwindow.h"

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

namespace {

// Truncation as first written: snap to the nearest whole number within a
// relative 1e-7, hold to 2^24 either way, truncate toward zero.
int SnapThenTruncate(double v) {
  if (std::isnan(v)) return 0;
  const double nearest = std::round(v);
  if (std::fabs(v - nearest) < 1e-7 * std::max(1.0, std::fabs(v))) v = nearest;
  if (v > 16777216.0) return 16777216;
  if (v < -16777216.0) return -16777216;
  return static_cast<int>(v);
}

}  // namespace

// The pixel truncation every painter goes through gives what snapping and
// then truncating gives, around whole numbers, halves, zero and the limits.
TEST(TruncateToPixel, AgreesWithSnappingThenTruncating) {
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 0.49999999, -0.99999999, 0.99999999, 1e-9, -1e-9,
                                2.9999999, 2.999999, -2.9999999, 4.5, -4.5, 5e6 + 0.5, -5e6 - 0.5,
                                16777215.4, 16777215.6, 16777216.0, 16777216.7, 16777217.0, -16777215.6,
                                -16777216.2, 1e300, -1e300, std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::mt19937_64 random(5);
  for (int k = 0; k < 200000; ++k) {
    // Whole numbers of every size, nudged by a few units in the last place
    // or by fractions near the snapping tolerance.
    const double whole = std::ldexp(static_cast<double>(random() % 1000000), static_cast<int>(random() % 26) - 6);
    const double sign = random() % 2 ? 1 : -1;
    const double nudge = (static_cast<double>(random() % 2001) - 1000) * std::ldexp(1.0, -static_cast<int>(random() % 40));
    values.push_back(sign * std::trunc(whole) + nudge);
    values.push_back(std::nextafter(sign * std::trunc(whole), sign * 1e300));
    values.push_back(std::nextafter(sign * std::trunc(whole), -sign * 1e300));
  }
  for (const double v : values) ASSERT_EQ(TruncateToPixel(v), SnapThenTruncate(v)) << std::setprecision(17) << v;
}
