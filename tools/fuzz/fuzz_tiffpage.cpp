// Feeds arbitrary bytes to the projector's TIFF page reading: the page list,
// every page as the map loader reads them (in one pass over the file, so
// that a file of many pages takes time in proportion to them), and the
// GeoTIFF georeference. Reading goes through a file, as libtiff takes a
// path.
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
  std::vector<projector::TIFFSubImage> listed;
  projector::EnumerateTiffImages(listed, input.Path());
  const std::vector<projector::DIBSection> pages = projector::LoadTiffPages(input.Path());
  if (pages.size() > listed.size()) __builtin_trap();
  for (const projector::DIBSection& page : pages)
    if (page.m_nWidth <= 0 || page.m_nHeight <= 0) __builtin_trap();
  // One page read on its own, the last listed: its directory is found by
  // walking the file once.
  if (!listed.empty()) {
    projector::DIBSection section;
    if (projector::LoadTiffImage(input.Path(), section, listed.back().m_nIndex) &&
        (section.m_nWidth <= 0 || section.m_nHeight <= 0))
      __builtin_trap();
  }
  projector::GeoTiffInfo info;
  projector::ReadGeoTiffInfo(input.Path(), info);
  return 0;
}
