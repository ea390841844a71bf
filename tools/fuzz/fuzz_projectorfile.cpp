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
  if (size > (1u << 20)) return 0;
  platform::ModalScript script;  // answers the refusals' message boxes
  for (bool packed : {false, true}) {
    const auto opened = projector::OpenProjectionMap(fuzzharness::Bytes(data, size), packed);
    if (!opened) continue;
    const std::vector<BYTE>& picture = opened->map.picture;
    CPicture decoded;
    if (!picture.empty()) decoded.LoadFromMemory(picture.data(), static_cast<int>(picture.size()));
  }
  return 0;
}
