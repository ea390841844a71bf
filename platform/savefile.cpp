#include "platform/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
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

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The file a chain of symbolic links ends at (which need not exist yet);
// empty with errno set when the chain loops or cannot be read.
std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0) return {};
    const std::string link(buffer.data(), static_cast<size_t>(n));
    current = link.starts_with('/') ? link : (std::filesystem::path(FolderOf(current)) / link).string();
  }
  errno = ELOOP;
  return {};
}

// Temporary names are "." + the target's name + ".saving-" + six letters,
// with the target's name cut short where the whole would pass the longest
// name a folder takes; the next save of the same target finds a crash's
// leftovers by the same rule.
constexpr size_t kSuffixLength = 6;
std::string TemporaryPrefix(const std::string& final) {
  const std::string name = std::filesystem::path(final).filename().string();
  const size_t room = NAME_MAX - 1 - std::strlen(".saving-") - kSuffixLength;
  std::string prefix(".");
  prefix.append(name, 0, std::min(name.size(), room)).append(".saving-");
  return prefix;
}

std::string RandomSuffix() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
  std::string suffix;
  for (size_t k = 0; k < kSuffixLength; ++k) suffix.push_back(letters[pick(random)]);
  return suffix;
}

void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix))
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

// A file without a name in the folder, gone with its last descriptor; a
// named one removed at once where the file system cannot make those.
int UnnamedFile(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = folder + "/.larkmoor-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

std::string ScratchFolder() {
  std::error_code ignored;
  const std::string folder = std::filesystem::temp_directory_path(ignored).string();
  return folder.empty() ? "/tmp" : folder;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t n, uint64_t offset) {
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, bytes, n, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += done;
    n -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

// Copies the first `size` bytes of one file into another from its start,
// asking `check` before each piece; errno tells a failure.
template <typename Check>
bool CopyBytes(int from, int to, uint64_t size, Check check) {
  std::vector<uint8_t> buffer(1 << 16);
  for (uint64_t offset = 0; offset < size;) {
    if (const int injected = check(offset)) {
      errno = injected;
      return false;
    }
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - offset));
    const ssize_t got = ::pread(from, buffer.data(), want, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(got), offset)) return false;
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool CopyBytes(int from, int to, uint64_t size) {
  return CopyBytes(from, to, size, [](uint64_t) { return 0; });
}

// The old file's extended attributes (ACLs among them) onto the new one;
// those the user may not set are left out.
void CopyAttributes(const std::string& from, int to) {
  const ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<size_t>(size));
  const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
  if (got <= 0) return;
  for (size_t at = 0; at < static_cast<size_t>(got);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    std::vector<char> value(static_cast<size_t>(length));
    if (::getxattr(from.c_str(), name, value.data(), value.size()) == length)
      ::fsetxattr(to, name, value.data(), value.size(), 0);
  }
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A second name for the file at `final` in its folder, under the temporary
// names' rule.
bool LinkAside(const std::string& folder, const std::string& final, std::string& name) {
  const std::string prefix = (std::filesystem::path(folder) / TemporaryPrefix(final)).string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + RandomSuffix();
    if (::link(final.c_str(), name.c_str()) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

}  // namespace

void SetSaveFailureHookForTests(SaveFailureHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

SaveFile::SaveFile(std::string target) : m_target(std::move(target)) {
  if (!Prepare()) {
    if (m_error.empty()) Fail(errno);
    Discard();
  }
}

bool SaveFile::Prepare() {
  m_final = FollowLinks(m_target);
  if (m_final.empty()) return false;
  m_folder = FolderOf(m_final);
  const bool folderWritable = ::access(m_folder.c_str(), W_OK | X_OK) == 0;
  if (folderWritable) RemoveLeftovers(m_folder, TemporaryPrefix(m_final));
  struct stat old {};
  m_existed = ::stat(m_final.c_str(), &old) == 0;
  if (m_existed) {
    if (S_ISDIR(old.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // A pipe or device would be replaced by a plain file, or block a write
    // in place.
    if (!S_ISREG(old.st_mode)) {
      m_error = "it is not a regular file";
      return false;
    }
    // Write permission for nobody is the user's "read-only", which holds
    // even for an administrator.
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(m_final.c_str(), W_OK) != 0) {
      errno = EACCES;
      return false;
    }
  }
  // A rename would leave the other names of a hard-linked file with the
  // old bytes, and a folder the user cannot write in takes no new name.
  m_inPlace = m_existed && (old.st_nlink > 1 || !folderWritable);
  if (m_inPlace) {
    // The new bytes wait outside the target until all of them are there.
    m_fd = UnnamedFile(folderWritable ? m_folder : ScratchFolder());
    return m_fd >= 0;
  }
  m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  m_unnamed = m_fd >= 0;
  if (m_fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    std::string pattern = (std::filesystem::path(m_folder) / TemporaryPrefix(m_final)).string() + "XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) return false;
    m_temporary = pattern;
  }
  if (m_existed) {
    // Owner and group first: changing them may drop set-id bits that the
    // mode then puts back.
    if (::fchown(m_fd, old.st_uid, old.st_gid) != 0 && ::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // The file becomes the user's own, as any new file would.
    }
    ::fchmod(m_fd, old.st_mode & 07777);
    CopyAttributes(m_final, m_fd);
  } else {
    ::fchmod(m_fd, 0666 & ~CreationMask());
  }
  return true;
}

SaveFile::~SaveFile() {
  Discard();
  ForgetOld();
}

void SaveFile::Fail(int error) {
  if (m_error.empty()) m_error = std::strerror(error ? error : EIO);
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
  const bool ok = Replace(false);
  ForgetOld();
  return ok;
}

bool SaveFile::CommitKeepingOld() { return Replace(true); }

bool SaveFile::Replace(bool keepOld) {
  if (Ok()) {
    if (const int injected = InjectedFailure(m_target, m_written)) Fail(injected);
  }
  bool done = Ok();
  if (done && m_inPlace) {
    done = WriteInPlace(keepOld);
  } else if (done) {
    if (::fsync(m_fd) != 0 || (keepOld && m_existed && !LinkAside(m_folder, m_final, m_oldName))) {
      Fail(errno);
      done = false;
    } else {
      done = MaterialiseOver();
    }
  }
  if (!done) {
    if (!m_oldName.empty()) ::unlink(m_oldName.c_str());
    m_oldName.clear();
    Discard();
    return false;
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_temporary.clear();
  m_committed = true;
  return true;
}

// Gives the finished temporary file the target's name in one step, then
// makes that step durable.
bool SaveFile::MaterialiseOver() {
  if (m_unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    // A target that did not exist is created by the link itself.
    if (!m_existed && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_final.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      m_unnamed = false;
      SyncFolder(m_folder);
      return true;
    }
    const std::string prefix = (std::filesystem::path(m_folder) / TemporaryPrefix(m_final)).string();
    for (int attempt = 0; attempt < 100 && m_unnamed; ++attempt) {
      m_temporary = prefix + RandomSuffix();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) m_unnamed = false;
      else if (errno != EEXIST) break;
    }
    if (m_unnamed) {
      m_temporary.clear();
      Fail(errno);
      return false;
    }
  }
  if (std::rename(m_temporary.c_str(), m_final.c_str()) != 0) {
    Fail(errno);
    return false;
  }
  m_temporary.clear();
  SyncFolder(m_folder);
  return true;
}

bool SaveFile::WriteInPlace(bool keepOld) {
  const int out = ::open(m_final.c_str(), O_RDWR | O_CLOEXEC);
  if (out < 0) {
    Fail(errno);
    return false;
  }
  struct stat old {};
  const int backup = ::fstat(out, &old) == 0 ? UnnamedFile(ScratchFolder()) : -1;
  const auto oldSize = static_cast<uint64_t>(old.st_size);
  if (backup < 0 || !CopyBytes(out, backup, oldSize)) {
    Fail(errno);
    if (backup >= 0) ::close(backup);
    ::close(out);
    return false;
  }
  const bool written = CopyBytes(m_fd, out, m_written,
                                 [this](uint64_t at) { return InjectedFailure(m_target, at); }) &&
                       ::ftruncate(out, static_cast<off_t>(m_written)) == 0 && ::fsync(out) == 0;
  if (!written) {
    Fail(errno);
    // The old bytes go back; should even that fail, the copy is gone with
    // the descriptor and the error already told stands.
    if (CopyBytes(backup, out, oldSize)) {
      if (::ftruncate(out, static_cast<off_t>(oldSize)) == 0) ::fsync(out);
    }
    ::close(backup);
    ::close(out);
    return false;
  }
  ::close(out);
  if (keepOld) {
    m_oldCopy = backup;
    m_oldSize = oldSize;
  } else {
    ::close(backup);
  }
  return true;
}

void SaveFile::Revert() {
  if (!m_committed) return;
  if (m_oldCopy >= 0) {
    const int out = ::open(m_final.c_str(), O_RDWR | O_CLOEXEC);
    if (out >= 0) {
      if (CopyBytes(m_oldCopy, out, m_oldSize) && ::ftruncate(out, static_cast<off_t>(m_oldSize)) == 0) ::fsync(out);
      ::close(out);
    }
  } else if (!m_oldName.empty()) {
    if (std::rename(m_oldName.c_str(), m_final.c_str()) == 0) m_oldName.clear();
    SyncFolder(m_folder);
  } else if (!m_existed) {
    ::unlink(m_final.c_str());
  }
  ForgetOld();
  m_committed = false;
}

void SaveFile::ForgetOld() {
  if (m_oldCopy >= 0) ::close(m_oldCopy);
  m_oldCopy = -1;
  if (!m_oldName.empty()) ::unlink(m_oldName.c_str());
  m_oldName.clear();
}

void SaveFile::Discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
  m_unnamed = false;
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
