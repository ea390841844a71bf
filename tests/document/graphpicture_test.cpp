/*
 * Tests that the document writes its graph picture as an uncompressed bitmap file, and that its
 * save command asks for a name, adjusts it and reports what happens. A pattern image is built in
 * each tested format and written out. Small little-endian readers then check the header fields,
 * and Qt reads the file back so its pixels can be compared. The fixture gives the document a
 * picture and answers its save dialog through a modal script. It also lists what ended up in the
 * temporary folder.
 */
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "tests/support/testsupport.h"

namespace {

// A picture whose every pixel differs, so a row or byte order mistake shows.
QImage Pattern(int width, int height, QImage::Format format) {
  // Drawn in RGB32 and converted afterwards, so every format starts from the same colours; the
  // pixel check later compares against this converted picture, not the drawn one.
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(40 * x + 7, 60 * y + 3, 100 + 10 * x + 20 * y));
  if (format == QImage::Format_Indexed8) return image.convertToFormat(format, Qt::ThresholdDither);
  return image.convertToFormat(format);
}

// A fresh reader for each call, so every field is read at an absolute byte offset, little-endian
// as the bitmap format stores it.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  platform::BinaryReader in(b);
  in.Seek(at);
  return in.U32LE();
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  platform::BinaryReader in(b);
  in.Seek(at);
  return in.U16LE();
}

TEST(GraphPicture, BmpHeadersAndBitsReadBackForEveryDepth) {
  struct Case {
    QImage::Format format;
    uint16_t bitCount;
    uint32_t bitsOffset;
    uint32_t rowBytes;
  };
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 4 bytes give 20, of 3 bytes give 15
  // padded to 16, of 1 byte give 5 padded to 8. Bits start after 14 plus 40 header bytes (54),
  // plus 256 palette entries of 4 bytes for 8-bit (1078).
  const Case cases[] = {
      // A 32-bit picture carries one unused colour-table entry.
      {QImage::Format_RGB32, 32, 58, 20},
      {QImage::Format_RGB888, 24, 54, 16},
      {QImage::Format_Indexed8, 8, 1078, 8},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bitCount);
    const QImage picture = Pattern(5, 3, c.format);
    CPlenvarDoc doc;
    const std::string path = dir.Path("graph" + std::to_string(c.bitCount) + ".bmp");
    ASSERT_TRUE(doc.WriteGraphBitmap(path, &picture));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));

    // The signature reads as 0x4D42 because "BM" is stored low byte first; the following fields
    // are file size, reserved, bits offset, info header size, width, height, planes and bit count.
    EXPECT_EQ(U16(bytes, 0), 0x4D42);
    EXPECT_EQ(U32(bytes, 2), bytes.size());
    EXPECT_EQ(U32(bytes, 6), 0u);
    EXPECT_EQ(U32(bytes, 10), c.bitsOffset);
    EXPECT_EQ(U32(bytes, 14), 40u);
    EXPECT_EQ(U32(bytes, 18), 5u);
    EXPECT_EQ(U32(bytes, 22), 3u);
    EXPECT_EQ(U16(bytes, 26), 1);
    EXPECT_EQ(U16(bytes, 28), c.bitCount);
    EXPECT_EQ(U32(bytes, 30), 0u);  // uncompressed
    EXPECT_EQ(U32(bytes, 34), 3 * c.rowBytes);
    EXPECT_EQ(bytes.size(), c.bitsOffset + 3 * c.rowBytes);

    QImage back(QString::fromStdString(path));
    ASSERT_FALSE(back.isNull());
    ASSERT_EQ(back.size(), picture.size());
    // Only the colour bits are compared, since the read-back alpha byte need not match.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(back.pixel(x, y) & 0xFFFFFF, picture.pixel(x, y) & 0xFFFFFF) << x << "," << y;
  }
}

TEST(GraphPicture, OnlyUncompressedPicturesArePacked) {
  const QImage picture = Pattern(2, 2, QImage::Format_RGB32);
  // The second argument is the compression code; only code 0 produces bytes here.
  EXPECT_FALSE(CPlenvarDoc::BitmapToDib(&picture, 0, nullptr).empty());
  EXPECT_TRUE(CPlenvarDoc::BitmapToDib(&picture, 3, nullptr).empty());  // bit fields
  EXPECT_TRUE(CPlenvarDoc::BitmapToDib(nullptr, 0, nullptr).empty());
}

class SaveGraphImageTest : public ::testing::Test {
 protected:
  // The picture stands in for one a view would have drawn, so the command has something to write.
  SaveGraphImageTest() { doc.m_pGraphBitmap = new QImage(Pattern(4, 4, QImage::Format_RGB32)); }

  // Runs the command, answering its save dialog with chosen.
  std::vector<platform::ModalRequest> Save(const std::string& chosen, int answer = IDOK) {
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      auto& dialog = dynamic_cast<CFileDialog&>(d);
      EXPECT_FALSE(dialog.m_bOpenFileDialog);
      EXPECT_EQ(dialog.windowTitle(), "Save picture as a Bitmap file");
      // A real filter, and the folder kept with the other bitmap dialogs'.
      EXPECT_EQ(dialog.Filters().size(), 1u);
      if (!dialog.Filters().empty()) {
        EXPECT_EQ(dialog.Filters()[0].patterns, std::vector<std::string>{"*.bmp"});
      }
      EXPECT_EQ(dialog.m_strKind, "bmp");
      // The chosen path is written into the dialog before it returns, as a user's typed name would
      // be.
      dialog.m_strPathName = chosen;
      return answer;
    });
    doc.OnSaveGraphImage();
    // Every modal shown, dialogs and message boxes alike, in the order they came.
    return script.Requests();
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Recursive, so a file written inside the "a.b" folder is found; names are made relative and
    // sorted so the comparison ignores listing order.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path("")))
      if (e.is_regular_file()) names.push_back(e.path().lexically_relative(dir.Path("")).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testsupport::TempDir dir;
  CPlenvarDoc doc;
};

// The file name is cut at its first dot (a folder's dot stays) and gets
// ".bmp"; the replace question is asked about that final name.
TEST_F(SaveGraphImageTest, TheChosenNameGetsTheBitmapExtension) {
  std::filesystem::create_directories(dir.Path("a.b"));
  // Worked: "map.old.bmp" becomes "map.bmp", "plot.png" becomes "plot.bmp", "UP.BMP" becomes
  // "UP.bmp". None exists yet, so only the dialog is shown each time.
  for (const char* chosen : {"a.b/map", "map.old.bmp", "plot.png", ".hidden", "UP.BMP"}) {
    const auto asked = Save(dir.Path(chosen));
    EXPECT_EQ(asked.size(), 1u) << chosen;
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{".hidden.bmp", "UP.bmp", "a.b/map.bmp", "map.bmp", "plot.bmp"}));
  EXPECT_FALSE(QImage(QString::fromStdString(dir.Path("plot.bmp"))).isNull());

  ASSERT_TRUE(platform::SaveWholeFile(dir.Path("plot.bmp"), std::string_view("old")));
  const auto asked = Save(dir.Path("plot.png"));  // No to the question: the dialog again, cancelled
  // The dialog, the replace question, then the dialog again; the old bytes survive because no
  // write follows.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].text, dir.Path("plot.bmp") + " already exists.\nDo you want to replace it?");
  EXPECT_EQ(asked[1].type, UINT{MB_YESNO | MB_ICONWARNING});
  EXPECT_EQ(asked[2].kind, platform::ModalRequest::Kind::Dialog);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(dir.Path("plot.bmp"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

TEST_F(SaveGraphImageTest, CancelWritesNothingAndAFailureIsSaid) {
  // Cancel shows the dialog alone and creates nothing.
  EXPECT_EQ(Save(dir.Path("x"), IDCANCEL).size(), 1u);
  EXPECT_TRUE(Files().empty());

  const auto asked = Save(dir.Path("no/such/folder/x"));
  ASSERT_EQ(asked.size(), 2u);
  // The message names the path after ".bmp" was added, followed by the system's reason.
  EXPECT_EQ(asked[1].text, dir.Path("no/such/folder/x.bmp") + " could not be written: No such file or directory.");
  EXPECT_EQ(asked[1].caption, "Error");

  // Before the view has drawn there is no picture to write.
  delete doc.m_pGraphBitmap;
  doc.m_pGraphBitmap = nullptr;
  // The dialog, then one message, and no file.
  EXPECT_EQ(Save(dir.Path("y")).size(), 2u);
  EXPECT_TRUE(Files().empty());
}

}  // namespace
