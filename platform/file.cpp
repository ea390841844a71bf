#include "platform/file.h"

#include <new>

#include "platform/binaryio.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return true;
}

void CFile::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

size_t CFile::Read(void* buffer, size_t n) {
  return m_file && n ? std::fread(buffer, 1, n, m_file) : 0;
}

size_t CFile::ReadAt(void* buffer, size_t n, uint64_t offset) const {
  if (!m_file) return 0;
  const int fd = fileno(m_file);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, static_cast<char*>(buffer) + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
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

std::string TypeError(mode_t mode) {
  if (S_ISREG(mode)) return {};
  return S_ISDIR(mode) ? std::strerror(EISDIR) : kNotRegularFileText;
}

}  // namespace

int OpenRegularFile(const std::string& path, std::string* error, uint64_t* size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return -1;
  }
  struct stat info {};
  std::string why = ::fstat(fd, &info) != 0 ? std::strerror(errno) : TypeError(info.st_mode);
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
  if (error) *error = why;
  return why.empty();
}

}  // namespace platform
