// Feeds arbitrary bytes to the two projection map readers, through a file
// as the load command hands it one.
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
  std::string path = "/tmp/larkmoor-fuzz-projectionmap-" + std::to_string(getpid());
  ~InputFile() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const InputFile input;
  static const uint8_t nothing = 0;  // never hand the writer a null pointer
  if (!platform::WriteWholeFile(input.path, std::span(size ? data : &nothing, size))) return 0;
  CFile file;
  if (!file.Open(input.path, CFile::modeRead | CFile::typeBinary)) return 0;
  platform::ModalScript script;  // answers the refusals' message boxes
  for (bool packed : {false, true}) {
    CPlenvarDoc doc;
    const BOOL taken = packed ? doc.ReadPackedMap(&file) : doc.ReadPlainMap(&file);
    // A refused file must leave the document without a map; a taken one
    // must hold the picture it claims.
    if (!taken && (doc.m_bMapLoaded || !doc.m_MapFileBytes.empty())) __builtin_trap();
    if (taken && (doc.m_nMapPictureSize != static_cast<int32_t>(doc.m_MapFileBytes.size()) ||
                  doc.m_nMapWidth <= 0 || doc.m_nMapHeight <= 0))
      __builtin_trap();
  }
  return 0;
}
