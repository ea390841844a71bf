// Feeds arbitrary bytes to the projector's readers of its own projection
// files (.mrj plain, .ulj packed), and the picture of what they take to the
// picture wrapper, as opening a projection file does.
#include <cstdint>

#include "analyzer/records/picture.h"
#include "platform/modal.h"
#include "projector/projectionfile.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  platform::ModalScript script;  // answers the refusals' message boxes
  for (bool packed : {false, true}) {
    const auto opened = projector::OpenProjectionMap(fuzzharness::Bytes(data, size), packed);
    if (!opened) continue;
    // What the projector takes, at the size it keeps, is what both programs
    // read again.
    if (fuzzharness::SizeDisagreesWithPicture(opened->map.width, opened->map.height, opened->map.picture))
      __builtin_trap();
  }
  return 0;
}
