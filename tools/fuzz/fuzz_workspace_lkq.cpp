// Feeds arbitrary bytes to the work-space reader. A refused file must leave
// the open project exactly as it was; a read one must be consistent enough
// to be saved again.
#include <cstdint>
#include <span>

#include "analyzer/document/plenvardoc.h"
#include "platform/modal.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  platform::ModalScript script;  // answers the refusals' message boxes
  CPlenvarDoc doc;
  const std::vector<uint8_t> before = doc.WorkSpaceBytes();
  const int32_t kind = doc.m_nMapKind;
  if (!doc.ReadWorkSpaceBytes(fuzzharness::Bytes(data, size))) {
    if (doc.WorkSpaceBytes() != before || doc.m_nMapKind != kind) __builtin_trap();
    return 0;
  }
  // A map picture is taken only at a size some picture can have (the
  // loaded flag is the file's own and may stand without a picture).
  if (!doc.m_MapFileBytes.empty() && fuzzharness::SizeNoPictureCanHave(doc.m_nMapWidth, doc.m_nMapHeight))
    __builtin_trap();
  // Everything read back must be writable and read again the same way.
  const std::vector<uint8_t> saved = doc.WorkSpaceBytes();
  CPlenvarDoc again;
  if (!again.ReadWorkSpaceBytes(saved) || again.WorkSpaceBytes() != saved) __builtin_trap();
  return 0;
}
