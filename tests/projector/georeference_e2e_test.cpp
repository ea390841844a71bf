// The program's main road: a map picture of a known area is loaded, six
// points are placed on it with the mouse and typed in, the fit is accepted
// and both projection files are written; the files' matrix must put the
// picture's corners on the area's corners.
#include <gtest/gtest.h>

#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projectorfixture.h"

using namespace projtest;
using projector::CTessmarkDoc;

namespace {

struct LatLon {
  double latitude;
  double longitude;
};

// The position whose column and row the matrix gives (inverting its 2 x 2
// part).
LatLon Invert(const projector::TransformationMatrix& matrix, double column, double row) {
  const auto& m = matrix.m;
  const double det = m[0] * m[5] - m[1] * m[4];
  const double c = column - m[3];
  const double r = row - m[7];
  return {(m[5] * c - m[1] * r) / det, (-m[4] * c + m[0] * r) / det};
}

class GeoreferenceTest : public ProjectorTest {};

TEST_F(GeoreferenceTest, SixClickedPointsGiveProjectionFilesWhoseCornersAreTheAreas) {
  const MapArea area;
  const std::vector<Landmark> marks = SixLandmarks(area);
  LoadMap(area, marks);

  platform::ModalScript script;
  PlacePoints(area, marks, script);
  ASSERT_EQ(m_doc->m_Points.size(), 6u);
  ASSERT_TRUE(m_doc->m_bProjectionValid);
  const std::vector<std::string> messages = script.Messages();
  ASSERT_EQ(messages.size(), 1u);  // no fit before the sixth point
  EXPECT_EQ(messages[0].rfind("The map is successfully geo coded. The accuracy is ", 0), 0u);

  AnswerFile(script, m_dir.Path("berlin.map.old"), projector::kPlainOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);
  AnswerFile(script, m_dir.Path("berlin"), projector::kPackedOutput);
  m_frame->ExecuteCommand(projector::ID_OUTPUT_GEOMAP);

  std::vector<uint8_t> plain, packed;
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("berlin.mrj"), plain));
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("berlin.ulj"), packed));
  projector::ProjectionMap plainMap, packedMap;
  ASSERT_EQ(projector::DecodePlainMap(plain, plainMap), projector::MapReadStatus::Ok);
  ASSERT_EQ(projector::DecodePackedMap(packed, packedMap), projector::MapReadStatus::Ok);
  EXPECT_EQ(plainMap.width, area.width);
  EXPECT_EQ(plainMap.height, area.height);
  EXPECT_EQ(packedMap.width, area.width);
  EXPECT_EQ(packedMap.height, area.height);
  EXPECT_EQ(plainMap.matrix, packedMap.matrix);

  // Clicks land on whole screen pixels (about 0.75 picture pixels here):
  // the corners must come out within two picture pixels.
  const double latTolerance = 2 * (area.north - area.south) / area.height;
  const double lonTolerance = 2 * (area.east - area.west) / area.width;
  const struct {
    double column, row, latitude, longitude;
  } corners[] = {{0, 0, area.north, area.west},
                 {double(area.width), 0, area.north, area.east},
                 {0, double(area.height), area.south, area.west},
                 {double(area.width), double(area.height), area.south, area.east}};
  for (const auto& corner : corners) {
    const LatLon at = Invert(plainMap.matrix, corner.column, corner.row);
    EXPECT_NEAR(at.latitude, corner.latitude, latTolerance) << corner.column << "," << corner.row;
    EXPECT_NEAR(at.longitude, corner.longitude, lonTolerance) << corner.column << "," << corner.row;
  }

  // The plain file keeps the loaded picture file as it was.
  std::vector<uint8_t> loaded;
  ASSERT_TRUE(platform::ReadWholeFile(m_dir.Path("map.bmp"), loaded));
  EXPECT_EQ(plainMap.picture, loaded);
}

}  // namespace
