/*
 * Tests CPlenvarDoc's lifetime: the values a fresh document starts with, the deletion of the raw
 * QImage pointers it owns, and the split ResetResults makes between results it clears and the
 * survey data and settings it keeps. CountedImage raises the file-wide counter g_destroyed from
 * its destructor. A test that zeroes the counter first and builds the document inside its own
 * scope can then compare deletions before and after the document ends.
 */
#include "analyzer/document/plenvardoc.h"

#include <QImage>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

// A picture that counts its own destruction, so the test sees how often
// the document deletes each one.
int g_destroyed = 0;
// A two-by-two RGB32 picture whose destructor overrides QImage's, so a delete through any of the
// document's QImage pointers still reaches the counter.
class CountedImage : public QImage {
 public:
  CountedImage() : QImage(2, 2, QImage::Format_RGB32) {}
  ~CountedImage() override { ++g_destroyed; }
};

}  // namespace

TEST(PlenvarDoc, FreshDocumentDefaults) {
  // Read before construction so the create time can be bracketed below; std::time has whole-second
  // resolution, so both bounds are inclusive.
  const std::time_t before = std::time(nullptr);
  CPlenvarDoc doc;

  EXPECT_DOUBLE_EQ(doc.m_dUnitFactor, 0.3048);
  EXPECT_EQ(doc.m_nGridRows, 50);
  EXPECT_EQ(doc.m_nGridCols, 50);
  EXPECT_EQ(doc.m_nPowerRangeMin, -120);
  EXPECT_EQ(doc.m_nPowerRangeMax, 0);
  EXPECT_DOUBLE_EQ(doc.m_dPowerMin, -120);
  EXPECT_DOUBLE_EQ(doc.m_dPowerMax, 0);
  EXPECT_EQ(doc.m_nTransparency, 0);
  EXPECT_EQ(doc.m_nDotSize, 1);
  EXPECT_EQ(doc.m_nGridLines, 5);
  EXPECT_DOUBLE_EQ(doc.m_dNptMax, 100);
  EXPECT_DOUBLE_EQ(doc.m_dNptMin, 1);
  EXPECT_DOUBLE_EQ(doc.m_dReliabilityMax, 1.0);
  EXPECT_DOUBLE_EQ(doc.m_dReliabilityMin, 0.0);
  EXPECT_DOUBLE_EQ(doc.m_dReliabilityWindow, 1.0);
  EXPECT_DOUBLE_EQ(doc.m_dVariationMax, 10);
  EXPECT_DOUBLE_EQ(doc.m_dVariationMin, 1);
  EXPECT_DOUBLE_EQ(doc.m_dVariationReliability, 0.9);
  EXPECT_EQ(doc.m_crGroupColor, 0x404040u);
  EXPECT_EQ(doc.m_crCommonColor, 0x404040u);

  // Set flags.
  for (int flag : {int(doc.m_bShowCoverage), int(doc.m_bShowBsMarkers), int(doc.m_bPathWithoutGps),
                   int(doc.m_bMergeData), int(doc.m_bLatLon), int(doc.m_bCoverageOverlay),
                   int(doc.m_bNoData)})
    EXPECT_EQ(flag, 1);
  // Every other flag clear.
  for (int flag :
       {int(doc.m_bDataLoaded), int(doc.m_bClustering), int(doc.m_bColorPath),
        int(doc.m_bColorPathAveraged), int(doc.m_bColorPathNpt), int(doc.m_bColorPathReliability),
        int(doc.m_bColorPathDbRange), int(doc.m_bCfCard), int(doc.m_bTableView), int(doc.m_bStarted),
        int(doc.m_bWorkSpaceNamed), int(doc.m_bShowLegend), int(doc.m_bProjected),
        int(doc.m_bCoverageValid), int(doc.m_bShowBands), int(doc.m_bMapLoaded),
        int(doc.m_bCoverageComputed), int(doc.m_bShowContour), int(doc.m_bShowCellRadius),
        int(doc.m_bProcessed), int(doc.m_bGridY), int(doc.m_bGridX), int(doc.m_bShowPath),
        int(doc.m_bUnitUnchanged)})
    EXPECT_EQ(flag, 0);

  EXPECT_EQ(doc.m_nMapPictureSize, 0);
  EXPECT_EQ(doc.m_nMapKind, 0);
  EXPECT_EQ(doc.m_nMapWidth, 0);
  EXPECT_EQ(doc.m_nMapHeight, 0);
  EXPECT_EQ(doc.m_pGraphBitmap, nullptr);
  EXPECT_EQ(doc.m_pPowerBitmap, nullptr);
  EXPECT_EQ(doc.m_pSnrBitmap, nullptr);
  EXPECT_EQ(doc.m_pOverlayBitmap, nullptr);
  EXPECT_EQ(doc.m_pSnrMixBitmap, nullptr);
  EXPECT_EQ(doc.m_pPowerMixBitmap, nullptr);
  EXPECT_TRUE(doc.m_DataFiles.empty());
  EXPECT_TRUE(doc.m_ApList.empty());
  EXPECT_TRUE(doc.m_ApGroups.m_GroupList.empty());
  // An empty group list makes GetAt throw std::out_of_range instead of handing back an element.
  EXPECT_THROW(doc.m_ApGroups.GetAt(0), std::out_of_range);
  EXPECT_GE(doc.m_CreateTime, before);
  EXPECT_LE(doc.m_CreateTime, std::time(nullptr));

  // The two tables of the colour scale hold the same colours.
  EXPECT_EQ(doc.m_ColorScaleRgb[0], 0x0000FFu);
  EXPECT_EQ(doc.m_ColorScaleRgb[9], 0xFF0000u);
  // Each 0xRRGGBB entry is split into red, green and blue and rebuilt with RGB, so the two tables
  // must agree index by index; entries 0 and 9 are checked as blue and red.
  for (size_t i = 0; i < doc.m_ColorScale.size(); ++i) {
    const uint32_t rgb = doc.m_ColorScaleRgb[i];
    EXPECT_EQ(doc.m_ColorScale[i], RGB(rgb >> 16, rgb >> 8, rgb)) << i;
  }
}

// Twelve pictures are handed over: six document pictures and grids on the six channels with i of
// 0, 2, 3, 5, 6 and 8.
TEST(PlenvarDoc, DestructionReleasesEveryOwnedPictureOnce) {
  g_destroyed = 0;
  {
    CPlenvarDoc doc;
    doc.m_pGraphBitmap = new CountedImage;
    doc.m_pPowerBitmap = new CountedImage;
    doc.m_pSnrBitmap = new CountedImage;
    doc.m_pOverlayBitmap = new CountedImage;
    doc.m_pSnrMixBitmap = new CountedImage;
    doc.m_pPowerMixBitmap = new CountedImage;
    // Enough channels that the list reallocates while they are added: the
    // grids must follow their channels, not be lost or shared.
    for (int i = 0; i < 9; ++i) {
      CAPInfo ap;
      ap.m_dFreq = 100 + i;
      if (i % 3 != 1) ap.m_pGridBitmap = new CountedImage;
      // The channel is moved in; if the move left the grid pointer in the local ap, its destructor
      // at the end of the pass would delete the picture early and the count after the loop would
      // not be zero.
      doc.m_ApList.push_back(std::move(ap));
    }
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 6 + 6);
}

TEST(PlenvarDoc, ResetResultsDropsResultsButKeepsTheSurvey) {
  g_destroyed = 0;
  {
    CPlenvarDoc doc;
    doc.m_pGraphBitmap = new CountedImage;
    doc.m_pPowerBitmap = new CountedImage;
    doc.m_pSnrMixBitmap = new CountedImage;
    doc.m_Points.resize(4);
    doc.m_ApList.resize(2);
    doc.m_ApFiles.resize(2);
    doc.m_DataFiles.resize(1);
    doc.m_Track.resize(3);
    doc.m_RawTrack.resize(3);
    doc.m_PowerBands.resize(2);
    doc.m_SnrContourLines.resize(2);
    doc.m_OverlayBandIndex.resize(1);
    doc.m_WorkBands.resize(2);
    doc.m_PowerGrid.resize(25);
    doc.m_OverlayGrid.resize(25);
    doc.m_MixedApColors.resize(25);
    doc.m_FileColors.resize(1);
    doc.m_TrackGpsFix.resize(3);
    // Non-default values tell a reset field from an untouched one: the selection must fall back to
    // -1 while the grid-rows setting keeps 80.
    doc.m_nSelectedAp = 1;
    doc.m_nGridRows = 80;

    // Without computed coverage the pictures stay.
    doc.ResetResults();
    EXPECT_NE(doc.m_pPowerBitmap, nullptr);
    EXPECT_EQ(g_destroyed, 0);

    // Only with m_bCoverageComputed set does ResetResults free pictures, and then the power and
    // SNR-mix ones are deleted and nulled while the graph picture survives.
    doc.m_bCoverageComputed = TRUE;
    doc.ResetResults();
    EXPECT_EQ(g_destroyed, 2);
    EXPECT_EQ(doc.m_pPowerBitmap, nullptr);
    EXPECT_EQ(doc.m_pSnrMixBitmap, nullptr);
    EXPECT_NE(doc.m_pGraphBitmap, nullptr);

    EXPECT_EQ(doc.m_nSelectedAp, -1);
    EXPECT_TRUE(doc.m_Track.empty());
    EXPECT_TRUE(doc.m_RawTrack.empty());
    EXPECT_TRUE(doc.m_PowerBands.empty());
    EXPECT_TRUE(doc.m_SnrContourLines.empty());
    EXPECT_TRUE(doc.m_OverlayBandIndex.empty());
    EXPECT_TRUE(doc.m_WorkBands.empty());
    EXPECT_TRUE(doc.m_PowerGrid.empty());
    EXPECT_TRUE(doc.m_OverlayGrid.empty());
    EXPECT_TRUE(doc.m_MixedApColors.empty());
    EXPECT_TRUE(doc.m_FileColors.empty());
    EXPECT_TRUE(doc.m_TrackGpsFix.empty());

    // m_Points, m_ApList, m_ApFiles and m_DataFiles keep their sizes, because a reset removes
    // results and not the loaded survey.
    EXPECT_EQ(doc.m_Points.size(), 4u);
    EXPECT_EQ(doc.m_ApList.size(), 2u);
    EXPECT_EQ(doc.m_ApFiles.size(), 2u);
    EXPECT_EQ(doc.m_DataFiles.size(), 1u);
    EXPECT_EQ(doc.m_nGridRows, 80);
  }
  // The graph picture goes with the document, the others only once.
  EXPECT_EQ(g_destroyed, 3);
}
