// Feeds arbitrary bytes to the projector's readers of its own projection
// files (.mrj plain, .ulj packed) as opening one does: the decoding, then
// the document's open of the file. A map the document takes has a size
// some picture can have; a refused file leaves the document without a map.
#include <cstdint>

#include "platform/modal.h"
#include "projector/projectionfile.h"
#include "projector/tessmarkdoc.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  static const fuzzharness::InputFile input("projectorfile");
  if (!input.Write(data, size)) return 0;
  platform::ModalScript script;  // answers the refusals' message boxes
  for (bool packed : {false, true}) {
    projector::CTessmarkDoc doc;
    if (!doc.LoadProjectionFile(input.Path(), packed)) {
      if (doc.m_bMapLoaded) __builtin_trap();
      continue;
    }
    // What the projector takes, at the size it keeps, is what both programs
    // read again.
    if (fuzzharness::SizeNoPictureCanHave(doc.m_nWidth, doc.m_nHeight)) __builtin_trap();
  }
  return 0;
}
