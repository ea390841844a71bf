#include "platform/file.h"

#include <new>

#include "platform/binaryio.h"
#include "platform/savefile.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>

#include "platform/modal.h"

bool CFile::Open(const std::string& path, unsigned /*flags*/, std::string* error) {
  Close();
  // Read only: every file the programs write goes through the save helper.
  const int fd = platform::OpenRegularFile(path, error);
  if (fd < 0) return false;
  m_file = ::fdopen(fd, "rb");
  if (!m_file) {
    if (error) *error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  m_path = path;
  struct stat info {};
  m_opened = ::fstat(fd, &info) == 0 ? platform::StateOf(info) : platform::FileState{};
  return true;
}

bool CFile::Unchanged() const {
  if (!m_file) return false;
  const int fd = fileno(m_file);
  return platform::StillAsOpened(fd, m_path, m_opened, [&] { return m_handedOut.StillIn(fd); });
}

void CFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_handedOut.Forget();
}

size_t CFile::Read(void* buffer, size_t n) {
  if (!m_file || !n) return 0;
  const long at = std::ftell(m_file);
  const size_t got = std::fread(buffer, 1, n, m_file);
  if (got == 0) return 0;
  if (at < 0) m_handedOut.NoteUnknown();
  else m_handedOut.Note(static_cast<uint64_t>(at), buffer, got);
  return got;
}

size_t CFile::ReadAt(void* buffer, size_t n, uint64_t offset) const {
  if (!m_file) return 0;
  const size_t got = platform::ReadFileAt(fileno(m_file), buffer, n, offset);
  if (got != 0) m_handedOut.Note(offset, buffer, got);
  return got;
}

bool CFile::ReadAll(std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  auto fail = [&](const std::string& why) { return platform::RefuseRead(bytes, error, why); };
  if (!m_file) return fail(std::strerror(EBADF));
  const uint64_t length = GetLength();
  if (length > platform::kMaxWholeFileBytes) return fail(platform::FileTooLargeText(length, platform::kMaxWholeFileBytes));
  if (!SeekToBegin()) return fail(std::strerror(errno));
  try {
    bytes.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    return fail(platform::kNotEnoughMemoryText);
  }
  if (Read(bytes.data(), bytes.size()) != bytes.size()) return fail("The file ended before it was read whole");
  if (!Unchanged()) return fail(platform::kChangedWhileReadText);
  return true;
}

uint64_t CFile::GetLength() const {
  if (!m_file) return 0;
  const long here = std::ftell(m_file);
  std::fseek(m_file, 0, SEEK_END);
  const long size = std::ftell(m_file);
  std::fseek(m_file, here, SEEK_SET);
  return size < 0 ? 0 : static_cast<uint64_t>(size);
}

uint64_t CFile::GetPosition() const {
  const long here = m_file ? std::ftell(m_file) : 0;
  return here < 0 ? 0 : static_cast<uint64_t>(here);
}

bool CFile::Seek(int64_t offset, SeekPosition from) {
  return m_file && std::fseek(m_file, static_cast<long>(offset), from) == 0;
}


std::string CFile::GetFileName() const {
  const size_t slash = m_path.find_last_of('/');
  return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

namespace platform {

namespace {

// The kernel's own file systems, whose files report no size (or a size
// unrelated to what reading them gives, without end for some): none of
// them holds a file a user made.
bool OnKernelFileSystem(const struct statfs& system) {
  constexpr unsigned long kKernelSystems[] = {
      0x9fa0,      // proc
      0x62656572,  // sysfs
      0x64626720,  // debugfs
      0x74726163,  // tracefs
      0x73636673,  // securityfs
      0x27e0eb,    // cgroup
      0x63677270,  // cgroup2
      0x62656570,  // configfs
      0xcafe4a11,  // bpf
      0xde5e81e4,  // efivarfs
      0x6165676c,  // pstore
  };
  const auto type = static_cast<unsigned long>(system.f_type);
  return std::find(std::begin(kKernelSystems), std::end(kKernelSystems), type) != std::end(kKernelSystems);
}

std::string TypeError(mode_t mode) {
  if (S_ISREG(mode)) return {};
  return S_ISDIR(mode) ? std::strerror(EISDIR) : kNotRegularFileText;
}

}  // namespace

FileState StateOf(const struct stat& info) {
  return {info.st_dev,          info.st_ino,           info.st_size,          info.st_mtim.tv_sec,
          info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

namespace {

// Which file it is, at which length and modification time: what a change
// of its bytes moves, unless its writer set the time back.
bool SameContentState(const FileState& a, const FileState& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// The state of the file open as fd, when path still names that file and
// the two agree on everything but the status-change time (which may move
// between the two looks); nullopt otherwise.
std::optional<FileState> StateUnderName(int fd, const std::string& path, const FileState& opened) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  const FileState now = StateOf(info);
  if (!SameContentState(now, opened)) return std::nullopt;
  if (::stat(path.c_str(), &info) != 0 || !SameContentState(StateOf(info), opened)) return std::nullopt;
  return now;
}

}  // namespace

bool StillAsOpened(int fd, const std::string& path, FileState& opened, const std::function<bool()>& sameBytes) {
  std::optional<FileState> before = StateUnderName(fd, path, opened);
  if (!before) return false;
  if (*before == opened) return true;
  // Only the status-change time moved. The bytes read again are the
  // file's as it stands now only if nothing moved while they were; a
  // program that keeps touching the file is given a few tries.
  for (int tries = 0; tries < 3; ++tries) {
    if (!sameBytes()) return false;
    const std::optional<FileState> after = StateUnderName(fd, path, opened);
    if (!after) return false;
    if (*after == *before) {
      opened = *after;
      return true;
    }
    before = after;
  }
  return false;
}

int OpenRegularFile(const std::string& path, std::string* error, uint64_t* size) {
  // A save in place that was killed left the old bytes aside; the file is
  // read as it was before that save, never half written.
  std::string told;
  switch (RecoverUnfinishedSave(path, &told)) {
    case UnfinishedSave::None: break;
    case UnfinishedSave::Kept:
    case UnfinishedSave::Running:
      if (error) *error = told;
      return -1;
    case UnfinishedSave::Restored:
    case UnfinishedSave::Unproven: TellUnfinishedSave(path, told); break;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  std::string why = ::fstat(fd, &info) != 0 ? std::strerror(errno) : TypeError(info.st_mode);
  struct statfs system {};
  if (why.empty() && ::fstatfs(fd, &system) == 0 && OnKernelFileSystem(system)) why = kNotRegularFileText;
  if (why.empty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    ::close(fd);
    if (error) *error = why;
    return -1;
  }
  if (size) *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

bool IsRegularFile(const std::string& path, std::string* error) {
  struct stat info {};
  std::string why = ::stat(path.c_str(), &info) != 0 ? std::strerror(errno) : TypeError(info.st_mode);
  struct statfs system {};
  if (why.empty() && ::statfs(path.c_str(), &system) == 0 && OnKernelFileSystem(system)) why = kNotRegularFileText;
  if (error) *error = why;
  return why.empty();
}

namespace {

// The length of the UTF-8 sequence at bytes[i] (1 to 4), or 0 where the
// bytes there are no UTF-8 (a stray continuation byte, an overlong form,
// a surrogate, a sequence cut short).
size_t Utf8Length(std::string_view bytes, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) length = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  }
  if (length == 0 || i + length > bytes.size() || at(i + 1) < low || at(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return length;
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The entry of folder that reads as name, when exactly one does.
std::string EntryShownAs(const std::string& folder, const QString& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  std::string found;
  int matches = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view bytes(entry->d_name);
    if (ReadableText(bytes) == name || QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size()))) == name) {
      found = entry->d_name;
      ++matches;
    }
  }
  ::closedir(dir);
  return matches == 1 ? found : std::string();
}

}  // namespace

QString ReadableText(std::string_view bytes) {
  QString text;
  text.reserve(qsizetype(bytes.size()));
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8Length(bytes, i);
    if (length == 0) {
      text += QChar(static_cast<unsigned char>(bytes[i]));
      ++i;
    } else {
      text += QString::fromUtf8(bytes.data() + i, qsizetype(length));
      i += length;
    }
  }
  return text;
}

std::string PathFromText(const QString& text) {
  const std::string direct = text.toStdString();
  if (text.isEmpty() || Exists(direct)) return direct;
  std::string path = text.startsWith('/') ? "/" : "";
  const QStringList parts = text.split('/', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    std::string name = part.toStdString();
    if (!Exists(Join(path, name))) {
      const std::string shown = EntryShownAs(path, part);
      if (!shown.empty()) name = shown;
    }
    path = Join(path, name);
  }
  if (text.endsWith('/') && !path.ends_with('/')) path += '/';
  return path;
}

std::vector<std::string> CommandLineArguments() {
  const QStringList kept = QCoreApplication::arguments();
  // The system keeps the bytes the program was started with; the toolkit
  // has taken its own options from its list, so each of its arguments is
  // matched, in order, with the bytes it was decoded from.
  std::vector<std::string> given;
  if (std::FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
    std::string all;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) all.append(buffer, n);
    std::fclose(file);
    for (size_t start = 0; start < all.size();) {
      const size_t end = all.find('\0', start);
      given.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  std::vector<std::string> arguments;
  size_t next = given.empty() ? 0 : 1;
  for (qsizetype i = 1; i < kept.size(); ++i) {
    std::string bytes = kept[i].toStdString();
    for (size_t k = next; k < given.size(); ++k) {
      const QByteArray raw(given[k].data(), qsizetype(given[k].size()));
      if (QFile::decodeName(raw) == kept[i] || QString::fromLocal8Bit(raw) == kept[i]) {
        bytes = given[k];
        next = k + 1;
        break;
      }
    }
    arguments.push_back(std::move(bytes));
  }
  return arguments;
}

QUrl FileUrl(const std::string& path) {
  std::error_code ignored;
  const std::string absolute = std::filesystem::absolute(path, ignored).string();
  const QString text = QString::fromStdString(absolute);
  if (text.toStdString() == absolute) return QUrl::fromLocalFile(text);
  // Bytes that are no UTF-8 go into the URL percent-encoded, as they are.
  const QByteArray bytes(absolute.data(), qsizetype(absolute.size()));
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

}  // namespace platform
