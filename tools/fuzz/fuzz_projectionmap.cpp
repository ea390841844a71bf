// Feeds arbitrary bytes to the two projection map readers, through a file
// as the load command hands it one.
#include <cstdint>

#include "analyzer/document/plenvardoc.h"
#include "platform/file.h"
#include "platform/modal.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  static const fuzzharness::InputFile input("projectionmap");
  CFile file;
  if (!input.Open(data, size, file)) return 0;
  platform::ModalScript script;  // answers the refusals' message boxes
  for (bool packed : {false, true}) {
    CPlenvarDoc doc;
    const BOOL taken = packed ? doc.ReadPackedMap(&file) : doc.ReadPlainMap(&file);
    // A refused file must leave the document without a map; a taken one
    // must hold the picture it claims, at a size some picture can have.
    if (!taken && (doc.m_bMapLoaded || !doc.m_MapFileBytes.empty())) __builtin_trap();
    if (taken && (doc.m_nMapPictureSize != static_cast<int32_t>(doc.m_MapFileBytes.size()) ||
                  fuzzharness::SizeNoPictureCanHave(doc.m_nMapWidth, doc.m_nMapHeight)))
      __builtin_trap();
  }
  return 0;
}
