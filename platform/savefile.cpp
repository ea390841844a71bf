#include "platform/savefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex g_hookMutex;
SaveFailureHook g_hook;

int InjectedFailure(const std::string& target, uint64_t written) {
  std::lock_guard lock(g_hookMutex);
  return g_hook ? g_hook(target, written) : 0;
}

// The process's file-creation mask. umask() can only be read by setting it,
// which would briefly change it for every thread; the kernel also shows it
// in /proc/self/status, read once.
mode_t CreationMask() {
  static const mode_t mask = [] {
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
      std::fclose(status);
      if (found) return static_cast<mode_t>(value);
    }
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }();
  return mask;
}

// New files get the permissions an ordinary create would give them; an
// existing file keeps its own.
mode_t ModeFor(const std::string& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) return old.st_mode & 07777;
  return 0666 & ~CreationMask();
}

}  // namespace

void SetSaveFailureHookForTests(SaveFailureHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

SaveFile::SaveFile(std::string target) : m_target(std::move(target)) {
  namespace fs = std::filesystem;
  const fs::path path(m_target);
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  // Built by appends: GCC 12 warns falsely (-Wrestrict) on "." + string.
  std::string hidden(".");
  hidden.append(path.filename().string()).append(".saving-XXXXXX");
  const std::string pattern = (folder / hidden).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = ::mkstemp(name.data());
  if (m_fd < 0) {
    m_error = std::strerror(errno);
    return;
  }
  m_temporary = name.data();
  ::fchmod(m_fd, ModeFor(m_target));
}

SaveFile::~SaveFile() { Discard(); }

void SaveFile::Fail(int error) {
  if (m_error.empty()) m_error = std::strerror(error);
}

bool SaveFile::Write(const void* data, size_t n) {
  if (!Ok()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (n > 0) {
    if (const int injected = InjectedFailure(m_target, m_written)) {
      Fail(injected);
      return false;
    }
    const ssize_t done = ::write(m_fd, bytes, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return false;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
    m_written += static_cast<uint64_t>(done);
  }
  return true;
}

bool SaveFile::Commit() {
  if (Ok()) {
    if (const int injected = InjectedFailure(m_target, m_written)) Fail(injected);
  }
  if (Ok() && ::fsync(m_fd) != 0) Fail(errno);
  if (m_fd >= 0 && ::close(m_fd) != 0) Fail(errno);
  m_fd = -1;
  if (m_error.empty() && !m_temporary.empty() && std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
    Fail(errno);
  if (!m_error.empty()) {
    Discard();
    return false;
  }
  m_temporary.clear();
  return true;
}

void SaveFile::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

bool SaveWholeFile(const std::string& target, std::span<const uint8_t> bytes, std::string* error) {
  SaveFile file(target);
  const bool ok = file.Write(bytes) && file.Commit();
  if (!ok && error) *error = file.Error();
  return ok;
}

bool SaveWholeFile(const std::string& target, std::string_view text, std::string* error) {
  return SaveWholeFile(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

std::string SaveFailureText(const std::string& target, const std::string& reason) {
  std::string text = target + " could not be written: " + reason + ".";
  std::error_code ignored;
  if (std::filesystem::exists(target, ignored)) text += " The old file is unchanged.";
  return text;
}

}  // namespace platform
