// Feeds arbitrary bytes to the projection work-space reader: the decoding,
// and the document's open of the file as a user opens one. What the decoding
// accepts must write back to a file that reads the same again, and what it
// refuses must leave the record it was given as it was; a map the document
// takes has a size some picture can have, and a refused file leaves the
// document without a map.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/modal.h"
#include "projector/tessmarkdoc.h"
#include "projector/workspacefile.h"
#include "tools/fuzz/fuzzharness.h"

namespace {

void CheckDecoding(std::span<const uint8_t> file) {
  projector::WorkSpace space;
  space.kind = 7;
  space.picture = {1, 2, 3};
  const std::vector<uint8_t> before = projector::EncodeWorkSpace(space);
  if (projector::DecodeWorkSpace(file, space) != projector::WorkSpaceStatus::Ok) {
    if (projector::EncodeWorkSpace(space) != before) __builtin_trap();
    return;
  }
  const std::vector<uint8_t> written = projector::EncodeWorkSpace(space);
  projector::WorkSpace again;
  if (projector::DecodeWorkSpace(written, again) != projector::WorkSpaceStatus::Ok) __builtin_trap();
  if (projector::EncodeWorkSpace(again) != written) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzharness::StartApplication();
  CheckDecoding(fuzzharness::Bytes(data, size));
  static const fuzzharness::InputFile input("workspace_pws");
  if (!input.Write(data, size)) return 0;
  platform::ModalScript script;  // answers the refusals' message boxes
  projector::CTessmarkDoc doc;
  if (!doc.ReadWorkSpace(input.Path())) {
    if (doc.m_nPictureKind != projector::kKindNone) __builtin_trap();
    return 0;
  }
  if (doc.m_nPictureKind >= projector::kKindPictureFiles && doc.m_nPictureKind <= projector::kKindWmf &&
      fuzzharness::SizeNoPictureCanHave(doc.m_nWidth, doc.m_nHeight))
    __builtin_trap();
  return 0;
}
