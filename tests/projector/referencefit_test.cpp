/*
 * Checks the affine fit that turns a point's latitude and longitude into a picture pixel.
 * FitReferencePoints is compared with GDAL's first-order fit and with the known truth kTruth, and
 * its acceptance threshold is checked against the spans the points cover. RefitReferencePoints is
 * checked for what it writes into a small document: its matrix, its validity flag, its messages
 * and its repaint count. Test points come from kTruth, with optional deterministic pixel noise.
 * Positions are stored in seconds (millidegrees times 3.6), and picture positions as fractions of
 * the size, with the vertical one counted from the bottom.
 */
#include "projector/referencefit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "platform/modal.h"
#include "tests/support/testsupport.h"

using projector::CDataGeo;
using projector::ReferenceFit;
using projector::TransformationMatrix;

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 800;

// Small deterministic noise source.
class Noise {
 public:
  // The same seed always gives the same sequence, so every test case sees the same points on every
  // run.
  explicit Noise(uint32_t seed) : m_state(seed) {}
  double Next() {  // uniform in [-1, 1)
    // A linear congruential step; uint32_t arithmetic wraps modulo 2^32, so no overflow check is
    // needed.
    m_state = m_state * 1664525u + 1013904223u;
    // Shifting right by 8 keeps the top 24 bits (0 to 16777215), and dividing by 2^23 maps them to
    // [0, 2). A state of 0 gives -1.0, and 0xFFFFFFFF gives 1 - 2^-23.
    return (m_state >> 8) / double(1 << 23) - 1.0;
  }

 private:
  uint32_t m_state;
};

// Picture column X = a*A + b*B + c and picture row Y = d*A + e*B + f, where A is latitude and B is
// longitude, both in millidegrees.
struct Truth {
  double a, b, c, d, e, f;  // pixels from millidegrees
};

// A map of about 20 x 30 millidegrees near 52 N 13 E, slightly rotated.
constexpr Truth kTruth{0.8, 33.0, -0.8 * 52000 - 33.0 * 13000 + 20, -40.0, 0.6,
                       40.0 * 52020 - 0.6 * 13000 + 10};

// n reference points placed through the truth; pixelNoise moves each
// picture position by up to that many pixels. spread > 1 puts points
// outside the picture.
std::vector<CDataGeo> Points(int n, double pixelNoise, uint32_t seed, double spread = 1.0) {
  Noise noise(seed);
  std::vector<CDataGeo> points;
  for (int i = 0; i < n; ++i) {
    // With spread 1, latitudes fall in 52000 to 52020 millidegrees and longitudes in 13000 to
    // 13030; spread 3 triples both ranges around the same centres.
    const double A = 52000 + 10 + 10 * spread * noise.Next();
    const double B = 13000 + 15 + 15 * spread * noise.Next();
    const double X = kTruth.a * A + kTruth.b * B + kTruth.c + pixelNoise * noise.Next();
    const double Y = kTruth.d * A + kTruth.e * B + kTruth.f + pixelNoise * noise.Next();
    // Millidegrees times 3.6 gives seconds. The row is flipped, so row 10 on an 800-row picture is
    // stored as 1 - 10/800 = 0.9875.
    points.emplace_back(A * 3.6, B * 3.6, X / kWidth, 1 - Y / kHeight);
  }
  return points;
}

// The affine fit of pixels from millidegrees as GDAL's first-order GCP
// transformer computes it, read back through its inverse transformation.
Truth GdalFit(const std::vector<CDataGeo>& points) {
  // -order 1 asks for a first-order fit, and -i makes gdaltransform map geographic positions back
  // to pixels, the direction this test compares.
  std::vector<std::string> args = {"-order", "1", "-i"};
  double mA = 0, mB = 0;
  for (const CDataGeo& p : points) {
    const double A = p.m_dGeo1 / 3.6, B = p.m_dGeo2 / 3.6;
    // Each term is divided as it is added, so after the loop mA and mB are the mean latitude and
    // longitude.
    mA += A / points.size();
    mB += B / points.size();
    char buffer[200];
    // Turns the stored fractions back into picture column and row. %.17g prints enough digits for
    // every double to read back unchanged.
    std::snprintf(buffer, sizeof buffer, "%.17g %.17g %.17g %.17g", kWidth * p.m_dX,
                  (1 - p.m_dY) * kHeight, A, B);
    std::istringstream words(buffer);
    args.push_back("-gcp");
    // Splitting the formatted line gives four separate arguments after each -gcp.
    for (std::string w; words >> w;) args.push_back(w);
  }
  const double step = 10;
  char input[300];
  // Three positions are transformed: the mean, the mean moved 10 millidegrees in latitude, and the
  // mean moved 10 millidegrees in longitude. Because the fit is affine, their differences give its
  // slopes.
  std::snprintf(input, sizeof input, "%.17g %.17g\n%.17g %.17g\n%.17g %.17g\n", mA, mB, mA + step, mB,
                mA, mB + step);
  std::istringstream out(testsupport::RunTool("gdaltransform", args, input));
  double X0, Y0, X1, Y1, X2, Y2, z;
  // gdaltransform writes three numbers per point; the third one goes to z and is dropped.
  out >> X0 >> Y0 >> z >> X1 >> Y1 >> z >> X2 >> Y2 >> z;
  // The stream is in a failed state when fewer than nine numbers came back, for instance when the
  // tool could not be run.
  EXPECT_TRUE(out) << "gdaltransform output unreadable";
  Truth t;
  // Moving latitude by step changes the column by a*step, so dividing the difference by step gives
  // a. The same holds for b, d and e.
  t.a = (X1 - X0) / step;
  t.b = (X2 - X0) / step;
  // The offset is whatever remains at the mean once the slopes have been applied.
  t.c = X0 - t.a * mA - t.b * mB;
  t.d = (Y1 - Y0) / step;
  t.e = (Y2 - Y0) / step;
  t.f = Y0 - t.d * mA - t.e * mB;
  return t;
}

void ExpectClose(double mine, double theirs, double relative, const char* name) {
  // The allowed gap is relative to the larger of 1 and |theirs|. With relative 1e-9, a value of
  // 0.6 may differ by 1e-9, and one near -470000 by about 4.7e-4.
  EXPECT_LE(std::fabs(mine - theirs), relative * std::max(1.0, std::fabs(theirs)))
      << name << ": " << mine << " vs " << theirs;
}

}  // namespace

TEST(ReferenceFit, AgreesWithGdalFirstOrderFit) {
  struct Case {
    int n;
    double pixelNoise;
    double spread;
  };
  const Case cases[] = {
      {6, 0, 1},   {7, 0, 1},     {20, 0, 1},   {50, 0, 1},
      {12, 0, 3},  // points outside the picture take part like any other
      {6, 0.5, 1}, {15, 2.0, 1},  {50, 0.5, 1}, {50, 5.0, 2},
  };
  // Each case takes the next seed (17, 18, and so on), so no two cases share their noise.
  uint32_t seed = 17;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " points, noise " << c.pixelNoise);
    const std::vector<CDataGeo> points = Points(c.n, c.pixelNoise, seed++, c.spread);
    const ReferenceFit fit = projector::FitReferencePoints(points, kWidth, kHeight);
    // The fit's coefficients are compared whether it was accepted or rejected, because noisy
    // points may exceed the threshold.
    ASSERT_TRUE(fit.outcome == ReferenceFit::Outcome::Accepted ||
                fit.outcome == ReferenceFit::Outcome::Rejected);
    const Truth gdal = GdalFit(points);
    ExpectClose(fit.a, gdal.a, 1e-9, "a");
    ExpectClose(fit.b, gdal.b, 1e-9, "b");
    ExpectClose(fit.c, gdal.c, 1e-9, "c");
    ExpectClose(fit.d, gdal.d, 1e-9, "d");
    ExpectClose(fit.e, gdal.e, 1e-9, "e");
    ExpectClose(fit.f, gdal.f, 1e-9, "f");
    // Without noise the points lie exactly on the truth, so the fit must reproduce it and be
    // accepted.
    if (c.pixelNoise == 0) {
      EXPECT_EQ(fit.outcome, ReferenceFit::Outcome::Accepted);
      ExpectClose(fit.a, kTruth.a, 1e-9, "true a");
      ExpectClose(fit.f, kTruth.f, 1e-9, "true f");
    }
  }
}

namespace {

// Six points of a plain grid with exact picture positions: the fit is the
// truth, and its threshold follows the latitude and longitude spans.
std::vector<CDataGeo> Grid(double latSpan, double lonSpan) {
  std::vector<CDataGeo> points;
  // Four corners of the spans and two inner points, so that the points fill both directions.
  const double fractions[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5, 0.3}, {0.2, 0.7}};
  for (const auto& f : fractions) {
    const double A = 52000 + latSpan * f[0], B = 13000 + lonSpan * f[1];
    const double X = kTruth.a * A + kTruth.b * B + kTruth.c;
    const double Y = kTruth.d * A + kTruth.e * B + kTruth.f;
    points.emplace_back(A * 3.6, B * 3.6, X / kWidth, 1 - Y / kHeight);
  }
  return points;
}

struct Document {
  TransformationMatrix matrix;
  BOOL valid = TRUE;
  int repaints = 0;
  Document() {
    // The values 100 to 115 make it visible which entries a refit overwrites and which it leaves
    // alone.
    for (int i = 0; i < 16; ++i) matrix.m[i] = 100 + i;
  }
  ReferenceFit Refit(const std::vector<CDataGeo>& points) {
    return projector::RefitReferencePoints(points, kWidth, kHeight, matrix, valid, nullptr,
                                           [this] { ++repaints; });
  }
};

}  // namespace

TEST(ReferenceFit, ThresholdFollowsTheNarrowerSpan) {
  struct Case {
    double latSpan, lonSpan, threshold;
  };
  // The expected values match the narrower span divided by 200, with a floor of 0.05 millidegrees.
  // For example, 30/200 gives 0.15 and 100/200 gives 0.5, while 3/200 = 0.015 is raised to 0.05.
  for (const Case& c : {Case{20, 3, 0.05}, Case{40, 30, 0.15}, Case{3, 300, 0.05}, Case{200, 100, 0.5}}) {
    SCOPED_TRACE(testing::Message() << c.latSpan << " x " << c.lonSpan);
    const ReferenceFit fit = projector::FitReferencePoints(Grid(c.latSpan, c.lonSpan), kWidth, kHeight);
    EXPECT_NEAR(fit.threshold, c.threshold, 1e-9);
  }
}

TEST(ReferenceFit, AcceptedFitSetsSixValuesAndReportsTheAccuracy) {
  platform::ModalScript script;
  Document doc;
  // Starting invalid shows that an accepted refit is what sets the flag.
  doc.valid = FALSE;
  const ReferenceFit fit = doc.Refit(Grid(20, 30));
  ASSERT_EQ(fit.outcome, ReferenceFit::Outcome::Accepted);
  EXPECT_TRUE(doc.valid);
  // Entries 0, 1, 4 and 5 hold the slopes times 1000, because the matrix takes degrees while
  // kTruth uses millidegrees. Entries 3 and 7 hold the offsets unchanged. All other entries keep
  // their 100 + i values.
  const double expected[16] = {1000 * kTruth.a, 1000 * kTruth.b, 102, kTruth.c,
                               1000 * kTruth.d, 1000 * kTruth.e, 106, kTruth.f,
                               108, 109, 110, 111, 112, 113, 114, 115};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(doc.matrix.m[i], expected[i], 1e-6 * std::fabs(expected[i])) << i;
  // The matrix puts a point's latitude and longitude in degrees on its pixel.
  const double lat = 52.01, lon = 13.02;
  // 52.01 degrees is 52010 millidegrees, so the matrix must give the same pixel as the truth does.
  EXPECT_NEAR(doc.matrix.Column(lat, lon), kTruth.a * 52010 + kTruth.b * 13020 + kTruth.c, 1e-6);
  EXPECT_NEAR(doc.matrix.Row(lat, lon), kTruth.d * 52010 + kTruth.e * 13020 + kTruth.f, 1e-6);

  ASSERT_EQ(script.Requests().size(), 1u);
  // The points are exact, so the reported accuracy rounds to zero seconds.
  EXPECT_EQ(script.Requests()[0].text, "The map is successfully geo coded. The accuracy is 0.00 second");
  EXPECT_EQ(script.Requests()[0].caption, "Projection Accuracy");
  EXPECT_EQ(script.Requests()[0].type, unsigned(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(doc.repaints, 2);  // before the message and at the end
}

TEST(ReferenceFit, RejectedFitListsThePointsThatSpoilIt) {
  platform::ModalScript script;
  Document doc;
  const TransformationMatrix before = doc.matrix;
  std::vector<CDataGeo> points = Grid(20, 30);  // threshold 0.1 millidegrees = 0.36 s
  // Point 4 gets 3.6 seconds, which is 1 millidegree, ten times the 0.1 threshold of this grid.
  points[4].m_dGeo1 += 3.6;                     // one millidegree off, inside the spans
  const ReferenceFit fit = doc.Refit(points);
  ASSERT_EQ(fit.outcome, ReferenceFit::Outcome::Rejected);
  EXPECT_FALSE(doc.valid);
  // A rejected fit clears validity but leaves every matrix entry as it was.
  EXPECT_EQ(doc.matrix, before);
  EXPECT_EQ(doc.repaints, 1);

  ASSERT_EQ(script.Requests().size(), 1u);
  const std::string text = script.Requests()[0].text;
  EXPECT_EQ(script.Requests()[0].caption, "TarvixProjector");
  EXPECT_EQ(script.Requests()[0].type, unsigned(MB_OK));
  const std::string head = "The following points cause \n the failure of projection:\n\n Index\tError in second \n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The 0.1 millidegree threshold times 3.6 is 0.360 seconds.
  const std::string tail = "\n Threshold: 0.360 second";
  ASSERT_GE(text.size(), head.size() + tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // One line per listed point: its number and its error with three decimals.
  const std::string lines = text.substr(head.size(), text.size() - head.size() - tail.size());
  std::istringstream list(lines);
  int listed = 0;
  for (std::string line; std::getline(list, line); ++listed) {
    // " <number>\t<error to three decimals> "
    ASSERT_GE(line.size(), 8u) << line;
    EXPECT_EQ(line.substr(0, 3).front(), ' ');
    // Point numbers run from 1 to 6, one-based, followed by a tab.
    EXPECT_TRUE(line[1] >= '1' && line[1] <= '6' && line[2] == '\t') << line;
    EXPECT_EQ(line.back(), ' ');
    // Three decimals plus the trailing space put the decimal point fifth from the end, as in
    // "1.234 ".
    EXPECT_EQ(line[line.size() - 5], '.') << line;
  }
  EXPECT_EQ(listed, int(fit.failures.size()));
  // The moved point has index 4 and is listed as 5.
  EXPECT_NE(lines.find(" 5\t"), std::string::npos);  // the point with the largest error
  ASSERT_FALSE(fit.failures.empty());
  for (const ReferenceFit::Failure& f : fit.failures) EXPECT_GT(f.error, fit.threshold);
}

TEST(ReferenceFit, TooFewOrDegeneratePointsAreSilent) {
  platform::ModalScript script;
  Document doc;
  const TransformationMatrix before = doc.matrix;

  std::vector<CDataGeo> five = Grid(20, 30);
  five.pop_back();
  EXPECT_EQ(doc.Refit(five).outcome, ReferenceFit::Outcome::TooFewPoints);
  EXPECT_FALSE(doc.valid);  // five points never make a projection

  // Equal latitudes determine nothing: an earlier state stays as it was.
  doc.valid = TRUE;
  std::vector<CDataGeo> flat = Grid(20, 30);
  // All latitudes equal leave the latitude slopes undetermined.
  for (CDataGeo& p : flat) p.m_dGeo1 = 52000 * 3.6;
  EXPECT_EQ(doc.Refit(flat).outcome, ReferenceFit::Outcome::Degenerate);
  EXPECT_TRUE(doc.valid);
  EXPECT_EQ(doc.matrix, before);

  EXPECT_TRUE(script.Requests().empty());
  // Each of the two silent refits repaints once.
  EXPECT_EQ(doc.repaints, 2);
}
