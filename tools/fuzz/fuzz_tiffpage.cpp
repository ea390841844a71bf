// Feeds arbitrary bytes to the projector's TIFF page reading: the page list,
// each listed page as the map loader reads it, and the GeoTIFF
// georeference. Reading goes through a file, as libtiff takes a path.
#include <cstdint>
#include <vector>

#include "platform/modal.h"
#include "projector/geotiffinfo.h"
#include "projector/tiffsubimage.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  static const fuzzharness::InputFile input("tiffpage");
  if (!input.Write(data, size)) return 0;
  platform::ModalScript script;  // answers libtiff's collected messages
  projector::TiffMessageScope messages;
  std::vector<projector::TIFFSubImage> pages;
  projector::EnumerateTiffImages(pages, input.Path());
  // Every page, as a file of many small pages must be read in bounded time
  // too.
  for (size_t k = 0; k < pages.size(); ++k) {
    projector::DIBSection section;
    const bool read = projector::LoadTiffImage(input.Path(), section, pages[k].m_nIndex);
    if (read && (section.m_nWidth <= 0 || section.m_nHeight <= 0)) __builtin_trap();
  }
  projector::GeoTiffInfo info;
  projector::ReadGeoTiffInfo(input.Path(), info);
  return 0;
}
