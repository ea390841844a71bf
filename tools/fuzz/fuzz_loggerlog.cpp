// Feeds arbitrary bytes to the logger log reader, through a file as the
// load thread hands it one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "analyzer/document/plenvardoc.h"
#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/modal.h"

namespace {

// One file per fuzzing process, removed when the process ends.
struct InputFile {
  std::string path = "/tmp/larkmoor-fuzz-loggerlog-" + std::to_string(getpid());
  ~InputFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  static const uint8_t nothing = 0;  // never hand the writer a null pointer
  if (!platform::WriteWholeFile(input.path, std::span(size ? data : &nothing, size))) return 0;
  CFile file;
  if (!file.Open(input.path, CFile::modeRead | CFile::typeBinary)) return 0;
  platform::ModalScript script;  // answers the refusal's message box
  CPlenvarDoc doc;
  const size_t before = doc.m_Points.size();
  // A refused file must leave the points as they were.
  if (!doc.ReadLoggerLog(&file) && doc.m_Points.size() != before) __builtin_trap();
  return 0;
}
