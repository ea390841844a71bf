// Feeds arbitrary bytes to the projection work-space reader. What it
// accepts must write back to a file that reads the same again, and what it
// refuses must leave the record it was given as it was.
#include <cstdint>
#include <span>
#include <vector>

#include "projector/workspacefile.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file = fuzzharness::Bytes(data, size);
  projector::WorkSpace space;
  space.kind = 7;
  space.picture = {1, 2, 3};
  const std::vector<uint8_t> before = projector::EncodeWorkSpace(space);
  if (projector::DecodeWorkSpace(file, space) != projector::WorkSpaceStatus::Ok) {
    if (projector::EncodeWorkSpace(space) != before) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> written = projector::EncodeWorkSpace(space);
  projector::WorkSpace again;
  if (projector::DecodeWorkSpace(written, again) != projector::WorkSpaceStatus::Ok) __builtin_trap();
  if (projector::EncodeWorkSpace(again) != written) __builtin_trap();
  return 0;
}
