// Feeds arbitrary bytes to the receiver log reader, through a file as the
// load thread hands it one.
#include <cstdint>

#include "analyzer/document/plenvardoc.h"
#include "platform/file.h"
#include "platform/modal.h"
#include "tools/fuzz/fuzzharness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzzharness::InputFile input("receiverlog");
  CFile file;
  if (!input.Open(data, size, file)) return 0;
  platform::ModalScript script;  // answers the refusal's message box
  CPlenvarDoc doc;
  const size_t before = doc.m_Points.size();
  // A refused file must leave the points as they were.
  if (!doc.ReadReceiverLog(&file) && doc.m_Points.size() != before) __builtin_trap();
  return 0;
}
