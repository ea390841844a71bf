// The scenario's area drawn as a plain street map: every leg of the path is
// a street on light land, with a scale bar and a north arrow in the margin.
// Saved as a projection file that the analysis program loads, through the
// projector's own encoder, so the map is what a user would have made.
//
// The picture is north up on the scenario's local plane (geo.h): column =
// (east - west edge) / scale, row = (north edge - north) / scale, with y
// growing downwards as in every raster. Since the plane is linear in
// latitude and longitude, one affine matrix puts every position on its
// pixel exactly.
#pragma once

#include <QImage>

#include <string>

#include "analyzer/records/transformationmatrix.h"
#include "tools/simulator/scenario.h"

namespace simulator {

inline constexpr QRgb kLandColour = 0xFFF2EFE6;
inline constexpr QRgb kStreetColour = 0xFFFFE08C;
inline constexpr QRgb kKerbColour = 0xFFB4A78E;
inline constexpr QRgb kInkColour = 0xFF282828;

struct StreetMap {
  QImage picture;  // RGB32
  projector::TransformationMatrix matrix;
};

// The map of the scenario's MapExtent at its map scale.
StreetMap DrawStreetMap(const Scenario& scenario);

// Writes NAME.mrj into folder; on failure says why.
bool WriteStreetMap(const Scenario& scenario, const std::string& folder, std::string& error);

}  // namespace simulator
