// A binary file opened for reading, as the document's readers use it;
// files are written only through the save helper. Only regular files are
// opened: a FIFO or a device named where a file is expected is refused at
// once, never waited on.
#pragma once

#include <QString>
#include <QUrl>

#include "platform/bytesread.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What tells a file apart from itself at another moment: which file it is,
// its length, and when its bytes and its state last changed. A reader
// takes it when it opens a file and compares it when it is done: a file
// cut, grown, rewritten or put under its name by another program meanwhile
// may have been read as a mix of old and new bytes.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t size = 0;
  int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  int64_t changedSeconds = 0, changedNanoseconds = 0;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const struct stat& info);
// Whether the file open as fd still holds the bytes it held when `opened`
// was taken, and path still names it. The same file at the same length
// and modification time has the same bytes while its status-change time
// stands too. That time also moves for what leaves the bytes alone (a
// change of permissions, a link made or removed, an extended attribute,
// an access time set), but equally for a rewrite whose writer set the
// modification time back: where only it moved, sameBytes reads what was
// read again and says whether it is what the reader was given, and the
// file must stand still while it does. Once they are proven, `opened`
// becomes the state they were proven in, so that a later check reads them
// again only when that time moves again.
bool StillAsOpened(int fd, const std::string& path, FileState& opened, const std::function<bool()>& sameBytes);

}  // namespace platform

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = SEEK_SET, current = SEEK_CUR, end = SEEK_END };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile() { Close(); }

  // False with a readable reason in *error when the file cannot be opened
  // or is not a regular file.
  bool Open(const std::string& path, unsigned flags, std::string* error = nullptr);
  // Whether the file is still under its name and holds the bytes it held
  // when opened, as far as this file read them (see
  // platform::StillAsOpened); a reader asks once it has read what it
  // needs, before anything it read is used.
  bool Unchanged() const;
  bool IsOpen() const { return m_file != nullptr; }
  void Close();

  // Reads up to n bytes; returns how many were read (fewer at the end).
  size_t Read(void* buffer, size_t n);
  // Reads up to n bytes from `offset` without moving the position Read
  // goes on from; several threads may read one file this way at once.
  // Returns how many were read (fewer at the end, or after an error).
  size_t ReadAt(void* buffer, size_t n, uint64_t offset) const;
  // The whole file from its start into bytes, as ReadWholeFile reads a
  // path: at most platform::kMaxWholeFileBytes, checked before anything is
  // allocated, and refused when the file changed since it was opened.
  // False with a readable reason in *error otherwise.
  bool ReadAll(std::vector<uint8_t>& bytes, std::string* error = nullptr);
  uint64_t GetLength() const;
  uint64_t GetPosition() const;
  bool Seek(int64_t offset, SeekPosition from);
  bool SeekToBegin() { return Seek(0, begin); }
  const std::string& GetFilePath() const { return m_path; }
  // The name without its folder.
  std::string GetFileName() const;

 private:
  std::FILE* m_file = nullptr;
  std::string m_path;
  mutable platform::FileState m_opened;
  // Everything Read and ReadAt gave, for Unchanged to read again.
  mutable platform::BytesHandedOut m_handedOut;
};

namespace platform {

// The text given for a path that names a FIFO, a device, a socket or a file
// of the kernel's own file systems (/proc, /sys), which report no size.
inline constexpr const char* kNotRegularFileText = "Not a regular file";

// Opens path for reading, refusing anything but a regular file before a
// byte is read. The open itself does not block (a FIFO without a writer
// would wait for one); the descriptor returned blocks as usual, and *size
// is the file's length. -1 with a readable reason in *error when refused.
// A save in place of the file that never ended is put back first, and the
// user told so once (RestoredSaveText); one that cannot be, or one still
// running, refuses the file (UnfinishedSaveText, RunningSaveText), and a
// backup that cannot be shown to be the file's is told of once and left
// alone.
int OpenRegularFile(const std::string& path, std::string* error = nullptr, uint64_t* size = nullptr);

// Whether path names a regular file (following links), found without
// opening it; for paths handed to libraries that open files themselves.
bool IsRegularFile(const std::string& path, std::string* error = nullptr);

// File names are bytes. A path goes to the system exactly as it was given
// (from the command line, a dialog, the recent-file list or a stored
// file), whatever its encoding; only what is shown is text.

// Text as a person reads it: UTF-8 where the bytes are UTF-8, and any other
// byte as its Latin-1 letter (a name made under a Latin-1 locale shows its
// accents). Valid UTF-8 reads exactly as QString::fromStdString gives it.
QString ReadableText(std::string_view bytes);

// The path a text names, as a dialog or a person gives it: its UTF-8 bytes
// where a file of that name exists (or none does), else, folder by folder,
// the existing name that reads as the text (as ReadableText or the
// toolkit's own decoding shows it).
std::string PathFromText(const QString& text);

// The program's arguments (without the program's own name and the
// toolkit's options), each as the bytes it was given.
std::vector<std::string> CommandLineArguments();

// A file: URL for a path of any bytes.
QUrl FileUrl(const std::string& path);

}  // namespace platform
