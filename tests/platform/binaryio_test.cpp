#include "platform/binaryio.h"

#include <QDir>

#include <cstdio>

#include <gtest/gtest.h>

using platform::BinaryReader;
using platform::BinaryWriter;

TEST(BinaryIo, WritesAndReadsBothByteOrders) {
  BinaryWriter w;
  w.U16LE(0x1234);
  w.U32LE(0xA1B2C3D4);
  w.U16BE(0x1234);
  w.I32BE(-2);
  w.F64LE(-33.5);
  w.U8(7);
  const std::vector<uint8_t> expectedHead = {0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFE};
  ASSERT_GE(w.Size(), expectedHead.size());
  EXPECT_TRUE(std::equal(expectedHead.begin(), expectedHead.end(), w.Bytes().begin()));

  BinaryReader r(w.Bytes());
  EXPECT_EQ(r.U16LE(), 0x1234);
  EXPECT_EQ(r.U32LE(), 0xA1B2C3D4u);
  EXPECT_EQ(r.U16BE(), 0x1234);
  EXPECT_EQ(r.I32BE(), -2);
  EXPECT_EQ(r.F64LE(), -33.5);
  EXPECT_EQ(r.U8(), 7);
  EXPECT_TRUE(r.Ok());
  EXPECT_TRUE(r.AtEnd());
}

TEST(BinaryIo, RefusesToReadPastTheEnd) {
  const uint8_t bytes[] = {1, 2, 3};
  BinaryReader r(bytes, sizeof bytes);
  EXPECT_EQ(r.U16LE(), 0x0201);
  EXPECT_EQ(r.U32LE(), 0u);  // only one byte left
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Position(), 2u);  // a refused read does not move
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_FALSE(r.Bytes(out, 4));
  EXPECT_EQ(out[0], 0);
  EXPECT_TRUE(r.Take(2).empty());
  EXPECT_FALSE(r.Seek(4));
  EXPECT_EQ(r.U8(), 3);
}

TEST(BinaryIo, PatchesOnlyWrittenBytes) {
  BinaryWriter w;
  w.U32LE(0);
  w.PatchU32LE(0, 0x01020304);
  w.PatchU32LE(2, 0xFFFFFFFF);  // would run past the end: ignored
  EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(BinaryIo, WholeFileRoundTripIncludingEmpty) {
  const std::string path = QDir::temp().filePath("binaryio_whole_file_test.bin").toStdString();
  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{1, 2, 3}}) {
    std::string error;
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes, &error)) << error;
    std::vector<uint8_t> back{9};
    ASSERT_TRUE(platform::ReadWholeFile(path, back, &error)) << error;
    EXPECT_EQ(back, bytes);
  }
  std::remove(path.c_str());
  std::vector<uint8_t> none;
  std::string error;
  EXPECT_FALSE(platform::ReadWholeFile(path, none, &error));
  EXPECT_FALSE(error.empty());
}
