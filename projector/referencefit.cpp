/*
 * Fits a georeference to the user's reference points by least squares. Each point's fractional
 * position becomes pixel x and y, and its geo values become millidegrees. x and y are each fitted
 * as an affine function of latitude and longitude, and the fit is accepted only if every point
 * maps back close to its own geo values. ApplyReferenceFit copies an accepted fit into the
 * document's matrix in pixels per degree. RefitReferencePoints runs both steps, asks for redraws
 * and shows the accuracy or the list of failing points.
 */
#include "projector/referencefit.h"

#include <algorithm>
#include <cmath>

#include "platform/modal.h"
#include "projector/textformat.h"

namespace projector {

namespace {
// One millidegree is 3.6 arc-seconds; errors are kept in millidegrees and shown in seconds.
constexpr double kSecondsPerMillidegree = 3.6;
}  // namespace

std::string ReferenceFit::AccuracyText() const {
  // A largest error of 0.5 millidegrees is shown as 1.80 seconds.
  return FormatText("The map is successfully geo coded. The accuracy is %2.2f second",
                    largestError * kSecondsPerMillidegree);
}

std::string ReferenceFit::FailureText() const {
  std::string text = "The following points cause \n the failure of projection:\n\n Index\tError in second \n";
  for (const Failure& failure : failures)
    text += FormatText(" %d\t%2.3f \n", failure.number, failure.error * kSecondsPerMillidegree);
  text += FormatText("\n Threshold: %2.3f second", threshold * kSecondsPerMillidegree);
  return text;
}

ReferenceFit FitReferencePoints(std::span<const CDataGeo> points, int width, int height) {
  ReferenceFit fit;
  const size_t n = points.size();
  // Too few points return the fit with its default outcome and no coefficients.
  if (n < static_cast<size_t>(kMinReferencePoints)) return fit;

  std::vector<double> A(n), B(n), X(n), Y(n);
  double mA = 0, mB = 0, mX = 0, mY = 0;
  for (size_t i = 0; i < n; ++i) {
    A[i] = points[i].m_dGeo1 / kSecondsPerMillidegree;
    B[i] = points[i].m_dGeo2 / kSecondsPerMillidegree;
    X[i] = width * points[i].m_dX;
    // The point's y fraction is turned over, so Y counts from the opposite edge.
    Y[i] = (1 - points[i].m_dY) * height;
    mA += A[i];
    mB += B[i];
    mX += X[i];
    mY += Y[i];
  }
  mA /= n;
  mB /= n;
  mX /= n;
  mY /= n;

  // Both factors centred: sum (A - mA) A is the same sum in exact
  // arithmetic, but with latitudes near 50000 millidegrees the rounding of
  // the mean would cost it about eight digits.
  double Saa = 0, Sbb = 0, Sab = 0, Sba = 0, Sxa = 0, Sxb = 0, Sya = 0, Syb = 0;
  for (size_t i = 0; i < n; ++i) {
    const double a = A[i] - mA, b = B[i] - mB, x = X[i] - mX, y = Y[i] - mY;
    Saa += a * a;
    Sbb += b * b;
    Sab += b * a;
    Sba += a * b;
    Sxa += x * a;
    Sxb += x * b;
    Sya += y * a;
    Syb += y * b;
  }
  // Determinant of the centred normal equations for x = aA + bB + c and y = dA + eB + f.
  const double D = Sbb * Saa - Sba * Sab;
  fit.outcome = ReferenceFit::Outcome::Degenerate;
  // The outcome is set before this test so that this return and the IsValid return both report
  // Degenerate.
  if (!(std::fabs(D) > 1e-8)) return fit;

  fit.a = (Sbb * Sxa - Sab * Sxb) / D;
  fit.b = (Saa * Sxb - Sba * Sxa) / D;
  // The constant terms make the fit pass through the mean point.
  fit.c = mX - mA * fit.a - mB * fit.b;
  fit.d = (Sbb * Sya - Syb * Sab) / D;
  fit.e = (Syb * Saa - Sya * Sba) / D;
  fit.f = mY - mA * fit.d - mB * fit.e;
  // The fit as a georeference in millidegrees: its inverse back-projects
  // every point.
  TransformationMatrix millidegrees;
  millidegrees.m[0] = fit.a;
  millidegrees.m[1] = fit.b;
  millidegrees.m[3] = fit.c;
  millidegrees.m[4] = fit.d;
  millidegrees.m[5] = fit.e;
  millidegrees.m[7] = fit.f;
  if (!millidegrees.IsValid()) return fit;

  const auto [minA, maxA] = std::minmax_element(A.begin(), A.end());
  const auto [minB, maxB] = std::minmax_element(B.begin(), B.end());
  // Half a percent of the narrower span, but never below 0.18 arc-seconds.
  double T = 0.005 * std::min(*maxA - *minA, *maxB - *minB);
  // Example: spans of 1000 and 2000 millidegrees give T = 5 millidegrees, or 18 seconds.
  if (T < 0.05) T = 0.05;
  fit.threshold = T;

  double E = 0;
  for (size_t i = 0; i < n; ++i) {
    const GeoPoint back = *millidegrees.ToGeo({X[i], Y[i]});
    // The error is the larger of the latitude and longitude misses, in millidegrees.
    const double error = std::max(std::fabs(back.latitude - A[i]), std::fabs(back.longitude - B[i]));
    E = std::max(E, error);
    // Points over T are listed even when the fit as a whole is accepted.
    if (error > T) fit.failures.push_back({static_cast<int>(i) + 1, error});
  }
  fit.largestError = E;
  // Accepted while the largest error stays below 1.25 T, for example 6.25 when T is 5.
  fit.outcome = E < 1.25 * T ? ReferenceFit::Outcome::Accepted : ReferenceFit::Outcome::Rejected;
  return fit;
}

void ApplyReferenceFit(const ReferenceFit& fit, TransformationMatrix& matrix, BOOL& valid) {
  switch (fit.outcome) {
    case ReferenceFit::Outcome::TooFewPoints:
    case ReferenceFit::Outcome::Rejected:
      valid = FALSE;
      break;
    case ReferenceFit::Outcome::Degenerate:
      // A degenerate fit leaves both the matrix and the valid flag unchanged.
      break;
    case ReferenceFit::Outcome::Accepted:
      valid = TRUE;
      // Pixels per millidegree to pixels per degree.
      matrix.m[0] = 1000 * fit.a;
      matrix.m[1] = 1000 * fit.b;
      matrix.m[3] = fit.c;
      matrix.m[4] = 1000 * fit.d;
      matrix.m[5] = 1000 * fit.e;
      matrix.m[7] = fit.f;
      break;
  }
}

ReferenceFit RefitReferencePoints(std::span<const CDataGeo> points, int width, int height,
                                  TransformationMatrix& matrix, BOOL& valid, QWidget* owner,
                                  const std::function<void()>& invalidate) {
  const ReferenceFit fit = FitReferencePoints(points, width, height);
  ApplyReferenceFit(fit, matrix, valid);
  if (fit.outcome == ReferenceFit::Outcome::Accepted) {
    // Redrawn before the message box, so the view shows the new matrix while the box is up.
    if (invalidate) invalidate();
    MessageBox(owner, fit.AccuracyText(), "Projection Accuracy", MB_OK | MB_ICONINFORMATION);
  } else if (fit.outcome == ReferenceFit::Outcome::Rejected) {
    // Too few points and a degenerate fit get no message here.
    MessageBox(owner, fit.FailureText(), kApplicationTitle, MB_OK);
  }
  if (invalidate) invalidate();
  return fit;
}

}  // namespace projector
