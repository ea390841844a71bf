/*
 * Tests the stored record types. PointHeader and CDssData are written as packed little-endian
 * layouts through BinaryWriter and read back through BinaryReader, and input cut short is refused.
 * CDataPoint assignment takes the header and leaves no samples. CAPInfo copies leave the grid,
 * marker and picture pointer behind. The last test inserts into and erases from a vector of
 * CAPInfo and checks that each channel it moves keeps its own grid and picture.
 */
#include "analyzer/records/data.h"

#include <QImage>

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Every field gets a distinct non-default value, so a field at the wrong offset or left unread
// shows up in the comparisons.
PointHeader SampleHeader() {
  PointHeader h;
  h.m_dLat = -33.5;
  h.m_dLon = 151.25;
  h.m_nMonth = 7;
  h.m_nDay = 14;
  h.m_nYear = 2006;
  h.m_nHour = 9;
  h.m_nMinute = 5;
  h.m_nSecond = 0;
  h.m_dwReceiverWord = 0xAB;
  h.m_nAltitude = -12;
  h.m_nVelocity = 0x1234;
  h.m_nReceiverWord1 = 0x5678;
  h.m_nReceiverWord2 = 0x9ABC;
  h.m_nFixMode = 2;
  h.m_nSamples = 321;
  std::iota(h.m_Reserved.begin(), h.m_Reserved.end(), uint8_t{100});
  h.m_nReserved = 0xEE;
  return h;
}

}  // namespace

TEST(PointHeader, WritesItsPackedLayoutAndReadsItBack) {
  const PointHeader h = SampleHeader();
  platform::BinaryWriter w;
  h.Write(w);
  const auto& bytes = w.Bytes();
  ASSERT_EQ(bytes.size(), PointHeader::kSize);

  // Field offsets of the stored layout.
  platform::BinaryReader r(bytes);
  EXPECT_EQ(r.F64LE(), -33.5);
  r.Seek(16);
  EXPECT_EQ(r.U8(), 7);
  r.Seek(18);
  EXPECT_EQ(r.U16LE(), 2006);
  // The 32-bit word sits at odd offset 23 with altitude and velocity right after it, so the layout
  // has no padding.
  r.Seek(23);
  EXPECT_EQ(r.U32LE(), 0xABu);
  EXPECT_EQ(r.I32LE(), -12);
  EXPECT_EQ(r.U16LE(), 0x1234);
  // The two receiver words fill 33 to 36, so fix mode is at 37 and the sample count at 38.
  r.Seek(37);
  EXPECT_EQ(r.U8(), 2);
  EXPECT_EQ(r.U16LE(), 321);
  EXPECT_EQ(r.U8(), 100);  // first reserved byte at 40
  // The reserved bytes run from 40 to 67, so the last holds 100 + 27 = 127, with 0xEE after them
  // at 68.
  EXPECT_EQ(bytes[67], 127);
  EXPECT_EQ(bytes[68], 0xEE);

  PointHeader back;
  platform::BinaryReader in(bytes);
  ASSERT_TRUE(back.Read(in));
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(back, h);
  platform::BinaryWriter again;
  back.Write(again);
  EXPECT_EQ(again.Bytes(), bytes);

  // A header cut short is refused and left as it was.
  PointHeader untouched;
  // Read fails, the reader reports not Ok, and the header keeps its defaults.
  platform::BinaryReader shortIn{std::span<const uint8_t>(bytes).first(68)};
  EXPECT_FALSE(untouched.Read(shortIn));
  EXPECT_FALSE(shortIn.Ok());
  EXPECT_EQ(untouched, PointHeader{});
}

TEST(DssData, IsFourteenBytes) {
  CDssData s;
  s.m_nChannel = -3;
  s.m_nRssi = -87;
  s.m_dFreq = 2437.0;
  s.m_nCount = 5;
  platform::BinaryWriter w;
  s.Write(w);
  ASSERT_EQ(w.Size(), CDssData::kSize);
  // Channel −3 is 0xFFFD, so its low byte comes first; the count starts at byte 12.
  EXPECT_EQ(w.Bytes()[0], 0xFD);
  EXPECT_EQ(w.Bytes()[12], 5);
  CDssData back;
  platform::BinaryReader r(w.Bytes());
  ASSERT_TRUE(back.Read(r));
  EXPECT_EQ(back, s);
  platform::BinaryReader shortIn{std::span<const uint8_t>(w.Bytes()).first(13)};
  EXPECT_FALSE(back.Read(shortIn));
}

TEST(DataPoint, AssignmentCopiesHeaderAndEmptiesSamples) {
  CDataPoint source;
  source.m_Header = SampleHeader();
  CDataPoint target;
  target.m_Samples.resize(3);
  target = source;
  EXPECT_EQ(target.m_Header, source.m_Header);
  EXPECT_TRUE(target.m_Samples.empty());
}

namespace {

// A channel that owns a grid, a marker other than the default and a picture.
CAPInfo FittedChannel(double freq, QImage* picture) {
  CAPInfo ap;
  ap.m_dFreq = freq;
  ap.m_strName = "BS #" + std::to_string(static_cast<int>(freq));
  ap.m_Data.resize(2);
  ap.m_nGridCols = 2;
  ap.m_nGridRows = 1;
  ap.m_Grid = {freq, -freq};
  // Both numbers depend on the frequency (2412 gives 259 and 3), so they differ from the defaults
  // 185 and 0 and point back to their channel.
  ap.m_nBsBitmap = 257 + static_cast<int>(freq) % 5;
  ap.m_nBsBitmapIndex = 1 + static_cast<int>(freq) % 5;
  ap.m_pGridBitmap = picture;
  return ap;
}

}  // namespace

TEST(APInfo, DefaultsAndCopyRules) {
  const CAPInfo fresh;
  EXPECT_EQ(fresh.m_dGridMax, -118.0);
  EXPECT_EQ(fresh.m_dGridMin, -118.0);
  EXPECT_EQ(fresh.m_nGridCols, 0);
  EXPECT_EQ(fresh.m_nGridRows, 0);
  EXPECT_EQ(fresh.m_nBsBitmap, 185);
  EXPECT_EQ(fresh.m_pGridBitmap, nullptr);

  QImage picture(2, 1, QImage::Format_RGB32);
  const CAPInfo source = FittedChannel(2412, &picture);

  CAPInfo copy(source);  // what a list does when a channel is added
  // The copy takes frequency, name, data and grid size but not the grid values. Marker and index
  // go back to their defaults and the picture pointer stays null.
  EXPECT_TRUE(copy.m_Grid.empty());
  EXPECT_EQ(copy.m_nBsBitmap, 185);
  EXPECT_EQ(copy.m_nBsBitmapIndex, 0);
  EXPECT_EQ(copy.m_pGridBitmap, nullptr);
  EXPECT_EQ(copy.m_dFreq, 2412);
  EXPECT_EQ(copy.m_strName, source.m_strName);
  EXPECT_EQ(copy.m_Data.size(), 2u);
  EXPECT_EQ(copy.m_nGridCols, 2);
  EXPECT_EQ(source.m_Grid.size(), 2u);  // the source keeps both
  EXPECT_EQ(source.m_pGridBitmap, &picture);

  QImage own(1, 1, QImage::Format_RGB32);
  CAPInfo target = FittedChannel(5180, &own);
  target = source;
  EXPECT_EQ(target.m_dFreq, 2412);
  EXPECT_EQ(target.m_Grid, (std::vector<double>{5180, -5180}));  // keeps its own grid
  EXPECT_EQ(target.m_nBsBitmap, FittedChannel(5180, nullptr).m_nBsBitmap);
  EXPECT_EQ(target.m_pGridBitmap, &own);
}

TEST(APInfo, ListRelocationKeepsGridAndPictureWithTheirChannel) {
  std::vector<QImage> pictures(6, QImage(1, 1, QImage::Format_RGB32));
  std::vector<CAPInfo> list;
  for (int i = 0; i < 4; ++i) list.push_back(FittedChannel(2400 + 5 * i, &pictures[static_cast<size_t>(i)]));

  auto expectIntact = [&](const CAPInfo& ap) {
    const CAPInfo reference = FittedChannel(ap.m_dFreq, nullptr);
    EXPECT_EQ(ap.m_Grid, reference.m_Grid) << ap.m_dFreq;
    EXPECT_EQ(ap.m_nBsBitmap, reference.m_nBsBitmap) << ap.m_dFreq;
    EXPECT_EQ(ap.m_nBsBitmapIndex, reference.m_nBsBitmapIndex) << ap.m_dFreq;
    // Channels 2400 to 2415 were given pictures 0 to 3, so the frequency gives back the index.
    const auto index = static_cast<size_t>((ap.m_dFreq - 2400) / 5);
    EXPECT_EQ(ap.m_pGridBitmap, &pictures[index]) << ap.m_dFreq;
  };

  list.reserve(list.size() + 8);  // an insert without reallocation shifts by assignment
  const CAPInfo incoming = FittedChannel(2390, &pictures[5]);
  list.insert(list.begin(), incoming);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].m_dFreq, 2390);
  EXPECT_TRUE(list[0].m_Grid.empty());
  EXPECT_EQ(list[0].m_nBsBitmap, 185);
  EXPECT_EQ(list[0].m_pGridBitmap, nullptr);
  for (size_t i = 1; i < list.size(); ++i) expectIntact(list[i]);

  list.shrink_to_fit();
  list.insert(list.begin(), incoming);  // now with reallocation
  // Slots 0 and 1 hold the two inserted copies, which have no grid, so the checks start at 2.
  for (size_t i = 2; i < list.size(); ++i) expectIntact(list[i]);

  list.erase(list.begin() + 3);  // drops 2405
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[3].m_dFreq, 2410);
  for (size_t i = 2; i < list.size(); ++i) expectIntact(list[i]);
}
