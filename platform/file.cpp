#include "platform/file.h"

#include <cerrno>
#include <cstring>

bool CFile::Open(const std::string& path, unsigned flags, std::string* error) {
  Close();
  const char* mode = "rb";
  if (flags & modeCreate) mode = (flags & modeReadWrite) ? "w+b" : "wb";
  else if (flags & modeReadWrite) mode = "r+b";
  else if (flags & modeWrite) mode = "r+b";
  m_file = std::fopen(path.c_str(), mode);
  if (!m_file) {
    if (error) *error = std::strerror(errno);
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

bool CFile::Write(const void* buffer, size_t n) {
  return m_file && std::fwrite(buffer, 1, n, m_file) == n;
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

bool CFile::Flush() { return m_file && std::fflush(m_file) == 0; }

std::string CFile::GetFileName() const {
  const size_t slash = m_path.find_last_of('/');
  return slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}
