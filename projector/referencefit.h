// The least-squares affine fit between reference points and picture pixels,
// its accuracy check and the list of points that spoil it.
//
// Coordinate conventions at this interface:
// - reference points (CDataGeo): latitude geo1 and longitude geo2 in
//   arc-seconds; x and y as fractions of the picture, y from the BOTTOM edge;
// - inside the fit: latitude A and longitude B in millidegrees
//   (arc-seconds / 3.6) and pixels X = W * x from the left edge and
//   Y = (1 - y) * H from the TOP edge (y grows downwards in raster
//   coordinates), so X ~ a A + b B + c and Y ~ d A + e B + f;
// - errors and thresholds are millidegrees, shown to the user in
//   arc-seconds (x 3.6).
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "projector/datageo.h"
#include "analyzer/records/transformationmatrix.h"

class QWidget;

namespace projector {

struct ReferenceFit {
  enum class Outcome {
    TooFewPoints,  // fewer than six points: the projection becomes invalid
    Degenerate,    // the points determine no transformation: nothing changes
    Accepted,
    Rejected,
  };
  struct Failure {
    int number;    // the point's index + 1
    double error;  // millidegrees
  };

  Outcome outcome = Outcome::TooFewPoints;
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  double largestError = 0;  // E
  double threshold = 0;     // T
  std::vector<Failure> failures;  // points whose error is above T, in order

  // "The map is successfully geo coded. ..." with E in arc-seconds.
  std::string AccuracyText() const;
  // The list shown when the fit is rejected.
  std::string FailureText() const;
};

inline constexpr int kMinReferencePoints = 6;
inline constexpr const char* kApplicationTitle = "TarvixProjector";

ReferenceFit FitReferencePoints(std::span<const CDataGeo> points, int width, int height);

// Carries a fit into the document's state: an accepted fit sets m0, m1, m3,
// m4, m5 and m7 (pixels per degree) and the valid flag; a rejected fit or
// too few points clear the flag and keep the matrix; a degenerate point set
// changes nothing.
void ApplyReferenceFit(const ReferenceFit& fit, TransformationMatrix& matrix, BOOL& valid);

// The whole refit the view runs after each change of the points: fit,
// apply, and report to the user in message boxes owned by owner.
// invalidate repaints the view: once before the accuracy message of an
// accepted fit and once at the end, whatever the outcome.
ReferenceFit RefitReferencePoints(std::span<const CDataGeo> points, int width, int height,
                                  TransformationMatrix& matrix, BOOL& valid, QWidget* owner,
                                  const std::function<void()>& invalidate);

}  // namespace projector
