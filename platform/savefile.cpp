#include "platform/savefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/sysmacros.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <random>
#include <vector>

namespace platform {

namespace {

// The extended attribute that marks a file a save in place is writing
// (see Mark below).
constexpr const char* kMarkName = "user.larkmoor.unfinished-save";

std::mutex g_hookMutex;
SaveFailureHook g_hook;
SaveStepHook g_stepHook;

int InjectedFailure(const std::string& target, uint64_t written) {
  std::lock_guard lock(g_hookMutex);
  return g_hook ? g_hook(target, written) : 0;
}

int InjectedFailure(const std::string& target, SaveStep step) {
  std::lock_guard lock(g_hookMutex);
  return g_stepHook ? g_stepHook(target, step) : 0;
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
    // The mark of a save in place is the old file's alone.
    if (std::strcmp(name, kMarkName) == 0) continue;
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


// The old bytes of a file written in place wait in a backup file until the
// new ones are whole and synced. It lies beside the target, named after the
// target's device and inode ("." + device + "-" + inode + ".before-save"),
// or, where the target's folder takes no new names, in the user's state
// folder under the same device and inode; a name already taken (by a
// backup that was never put back) gets six letters more. Whoever next
// saves or opens the target puts it back first, led there by the target's
// mark, never by the name alone.
constexpr const char* kBackupSuffix = ".before-save";

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// Where backups go when the target's folder takes no new names: the
// user's state folder, or, where that cannot be made, the temporary folder.
std::vector<std::string> StateFolders() {
  std::vector<std::string> folders;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') folders.push_back(state);
  else if (const char* home = std::getenv("HOME"); home && *home == '/')
    folders.push_back(std::string(home) + "/.local/state");
  folders.push_back(ScratchFolder());
  for (std::string& folder : folders) folder += "/larkmoor-unfinished-saves-" + std::to_string(::geteuid());
  return folders;
}

// Named after the file's device and inode, so that every name of a
// hard-linked file finds it.
std::string BackupName(const struct stat& info) { return Hex(info.st_dev) + "-" + Hex(info.st_ino); }

std::string BackupBeside(const std::string& final, const struct stat& info) {
  return (std::filesystem::path(FolderOf(final)) / ("." + BackupName(info) + kBackupSuffix)).string();
}

// Makes a state folder, which must be this user's own and no link: another
// user's could feed old bytes to the next open.
bool OwnFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(FolderOf(folder), ignored);
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 022) == 0;
}

// Every place a backup of the file may lie, beside it first.
std::vector<std::string> Backups(const std::string& final, const struct stat& info) {
  std::vector<std::string> backups{BackupBeside(final, info)};
  for (const std::string& folder : StateFolders())
    backups.push_back(folder + "/" + BackupName(info));
  return backups;
}

// Waits for the advisory lock every save in place holds on its target:
// without end for a save (the other one finishes), a while for a reader.
bool LockTarget(int fd, bool wait) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return false;
    ::usleep(10000);
  }
  return false;
}

// Copies the old bytes back over the target and cuts it to their length;
// a save that wrote past the old end leaves nothing of itself behind.
bool PutBack(int backup, int target, uint64_t size) {
  return CopyBytes(backup, target, size) && ::ftruncate(target, static_cast<off_t>(size)) == 0 &&
         ::fsync(target) == 0;
}

// Another name for a backup whose own is taken.
std::string Tokened(const std::string& place) {
  if (place.ends_with(kBackupSuffix))
    return place.substr(0, place.size() - std::strlen(kBackupSuffix)) + "." + RandomSuffix() + kBackupSuffix;
  return place + "." + RandomSuffix();
}

// Which file a descriptor or path leads to: device and inode, and the
// file's birth time where the file system keeps one, which a later file on
// the same inode number does not share.
struct Identity {
  uint64_t device = 0, inode = 0;
  int64_t bornSeconds = 0;
  uint32_t bornNanoseconds = 0;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> IdentityOf(int dirfd, const char* path, int flags) {
  struct statx info {};
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return std::nullopt;
  Identity identity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
  if (info.stx_mask & STATX_BTIME) {
    identity.bornSeconds = info.stx_btime.tv_sec;
    identity.bornNanoseconds = info.stx_btime.tv_nsec;
  }
  return identity;
}

std::optional<Identity> IdentityOf(int fd) { return IdentityOf(fd, "", AT_EMPTY_PATH); }

// The mark a save in place puts on its target before it touches the bytes,
// and takes off once its backup is gone: which file it is writing and
// where the old bytes lie, and which file holds them, and the lengths of
// the old bytes and the new. A file carries it only while a save in place
// of that very file is running or was killed; a copy that took the
// attribute along is another file and is not led to the backup.
struct Mark {
  Identity target, backup;
  uint64_t oldSize = 0, newSize = 0;
  std::string path;  // the backup's, absolute

  std::string Text() const {
    return Hex(target.device) + " " + Hex(target.inode) + " " + Hex(uint64_t(target.bornSeconds)) + " " +
           Hex(target.bornNanoseconds) + " " + Hex(backup.device) + " " + Hex(backup.inode) + " " + Hex(oldSize) +
           " " + Hex(newSize) + " " + path;
  }

  static std::optional<Mark> Parse(std::string_view text) {
    const std::string whole(text);
    unsigned long long values[8] = {};
    int used = -1;
    if (std::sscanf(whole.c_str(), "%llx %llx %llx %llx %llx %llx %llx %llx %n", &values[0], &values[1], &values[2],
                    &values[3], &values[4], &values[5], &values[6], &values[7], &used) != 8 ||
        used < 0 || size_t(used) >= whole.size() || whole[size_t(used)] != '/')
      return std::nullopt;
    Mark mark;
    mark.target = {values[0], values[1], static_cast<int64_t>(values[2]), static_cast<uint32_t>(values[3])};
    mark.backup = {values[4], values[5]};
    mark.oldSize = values[6];
    mark.newSize = values[7];
    mark.path = whole.substr(size_t(used));
    return mark;
  }

  // Whether the target's length is one the save leaves on its way: the old
  // length grown by the new bytes written over it so far, or, once cut,
  // the new length. Any other was made by another hand since.
  bool LengthOnTheWay(uint64_t size) const {
    return size == newSize || (size >= oldSize && size <= std::max(oldSize, newSize));
  }
};

// The mark a file carries, read through a descriptor or a path.
std::optional<Mark> ReadMark(int fd, const std::string& path) {
  std::vector<char> value(PATH_MAX + 256);
  const ssize_t n = fd >= 0 ? ::fgetxattr(fd, kMarkName, value.data(), value.size())
                            : ::getxattr(path.c_str(), kMarkName, value.data(), value.size());
  if (n <= 0) return std::nullopt;
  return Mark::Parse(std::string_view(value.data(), size_t(n)));
}

// Whether the backup a mark names is the very file the save made, open as
// fd; its birth time is not asked, as a backup's inode cannot be reused
// while its name lasts.
bool IsMarkedBackup(int fd, const Mark& mark) {
  struct stat info {};
  const std::optional<Identity> identity = IdentityOf(fd);
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && identity && identity->device == mark.backup.device &&
         identity->inode == mark.backup.inode && static_cast<uint64_t>(info.st_size) == mark.oldSize;
}

// Puts back the backup of an unfinished save into the target open as fd
// (locked by the caller; written only where mayWrite), and removes it and
// the target's mark. Only the backup the target's own mark names is taken,
// and only into a target that nothing but that save wrote since: a target
// another program wrote on (through another of its names, say) is left as
// it is and the backup is only told of.
UnfinishedSave RestoreUnfinished(int fd, bool mayWrite, std::string* text) {
  const std::optional<Identity> self = IdentityOf(fd);
  const std::optional<Mark> mark = ReadMark(fd, {});
  if (!self || !mark || !(mark->target == *self)) return UnfinishedSave::None;
  auto kept = [&] {
    if (text) *text = UnfinishedSaveText(mark->path);
    return UnfinishedSave::Kept;
  };
  const int from = ::open(mark->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (from < 0 && errno != ENOENT && errno != ENOTDIR) return kept();
  struct stat old {};
  if (from < 0 || !IsMarkedBackup(from, *mark) || ::fstat(from, &old) != 0) {
    // The backup is gone: the save ended once its new bytes were whole,
    // or had not yet touched the target.
    if (from >= 0) ::close(from);
    if (mayWrite) ::fremovexattr(fd, kMarkName);
    return UnfinishedSave::None;
  }
  struct stat now {};
  if (::fstat(fd, &now) != 0 || !mark->LengthOnTheWay(static_cast<uint64_t>(now.st_size))) {
    ::close(from);
    if (mayWrite) ::fremovexattr(fd, kMarkName);
    if (text) *text = UnprovenBackupText(mark->path);
    return UnfinishedSave::Unproven;
  }
  const bool restored = mayWrite && PutBack(from, fd, static_cast<uint64_t>(old.st_size));
  ::close(from);
  if (!restored) return kept();
  ::unlink(mark->path.c_str());
  SyncFolder(FolderOf(mark->path));
  ::fremovexattr(fd, kMarkName);
  return UnfinishedSave::None;
}

}  // namespace

void SetSaveFailureHookForTests(SaveFailureHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_hook = std::move(hook);
}

void SetSaveStepHookForTests(SaveStepHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_stepHook = std::move(hook);
}

bool SaveNameFits(const std::string& target, std::string* error) {
  const std::string followed = FollowLinks(target);
  const std::string& path = followed.empty() ? target : followed;
  long longest = ::pathconf(FolderOf(path).c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  if (path.size() < PATH_MAX && std::filesystem::path(path).filename().string().size() <= size_t(longest)) return true;
  errno = ENAMETOOLONG;
  if (error) *error = std::strerror(ENAMETOOLONG);
  return false;
}

std::string UnfinishedSaveText(const std::string& backup) {
  return "A save of this file did not finish; its earlier contents are kept in " + backup;
}

std::string UnprovenBackupText(const std::string& backup) {
  return "An unfinished save left a backup that cannot be shown to be this file's; the file is read as it is. "
         "The backup is kept in " + backup;
}

UnfinishedSave RecoverUnfinishedSave(const std::string& path, std::string* text) {
  const std::string final = FollowLinks(path);
  struct stat info {};
  if (final.empty() || ::stat(final.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return UnfinishedSave::None;
  const std::optional<Identity> self = IdentityOf(AT_FDCWD, final.c_str(), 0);
  const std::optional<Mark> mark = ReadMark(-1, final);
  if (!self || !mark || !(mark->target == *self)) {
    // A backup under this file's device and inode, or one a copied mark
    // names, is another file's as far as anyone can tell: told, kept, and
    // never put back.
    std::vector<std::string> places = Backups(final, info);
    if (mark) places.insert(places.begin(), mark->path);
    for (const std::string& place : places) {
      struct stat there {};
      if (::lstat(place.c_str(), &there) != 0) continue;
      if (text) *text = UnprovenBackupText(place);
      return UnfinishedSave::Unproven;
    }
    return UnfinishedSave::None;
  }
  // Only a file that may be written is put right: one that nobody may
  // write is read-only even for an administrator.
  const bool mayWrite = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  int fd = mayWrite ? ::open(final.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK) : -1;
  const bool writable = fd >= 0;
  if (fd < 0) fd = ::open(final.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A save that is still running holds the lock and ends with its mark
  // gone; only a mark found under the lock is an unfinished save's.
  UnfinishedSave found = UnfinishedSave::Kept;
  if (fd >= 0 && LockTarget(fd, false)) found = RestoreUnfinished(fd, writable, text);
  else if (text) *text = UnfinishedSaveText(mark->path);
  if (fd >= 0) ::close(fd);
  return found;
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
  // A name the folder cannot take is told now, before anything is written.
  if (!SaveNameFits(m_final)) return false;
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
    // even for an administrator; otherwise the system says why not (a
    // read-only file system, say).
    if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      errno = EACCES;
      return false;
    }
    if (::access(m_final.c_str(), W_OK) != 0) return false;
    // An earlier save in place that never ended is put back first: the new
    // bytes must not be judged against, or be reverted to, a mixed file.
    if (std::string text; RecoverUnfinishedSave(m_final, &text) == UnfinishedSave::Kept) {
      m_error = text;
      return false;
    }
  }
  // A rename would leave the other names of a hard-linked file with the
  // old bytes, and a folder the user cannot write in takes no new name.
  m_inPlace = m_existed && (old.st_nlink > 1 || !folderWritable);
  if (!m_inPlace) {
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    m_unnamed = m_fd >= 0;
    if (m_fd < 0) {
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
      std::string pattern = (std::filesystem::path(m_folder) / TemporaryPrefix(m_final)).string() + "XXXXXX";
      m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (m_fd < 0) return false;
      m_temporary = pattern;
    }
    if (!m_existed) {
      ::fchmod(m_fd, 0666 & ~CreationMask());
      return true;
    }
    // Owner and group first: changing them may drop set-id bits that the
    // mode then puts back.
    if (InjectedFailure(m_target, SaveStep::KeepOwner) == 0 && ::fchown(m_fd, old.st_uid, old.st_gid) == 0) {
      ::fchmod(m_fd, old.st_mode & 07777);
      CopyAttributes(m_final, m_fd);
      return true;
    }
    // A new file would be this user's: another user's file (one the user
    // may write, or one in a sticky folder, which only its owner may
    // replace) keeps its owner by being written in place.
    Discard();
    m_inPlace = true;
  }
  // The new bytes wait outside the target until all of them are there.
  m_fd = UnnamedFile(folderWritable ? m_folder : ScratchFolder());
  return m_fd >= 0;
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

// The new bytes over the target's own, under its lock: the old ones first
// go into the backup file, synced; the target is marked with where the
// backup will lie, and the backup named; it goes, and then the mark, only
// once the target holds the new bytes synced. A failure puts the old bytes
// back; a program killed on the way leaves the backup and the mark for the
// next save or open.
bool SaveFile::WriteInPlace(bool keepOld) {
  const int out = ::open(m_final.c_str(), O_RDWR | O_CLOEXEC);
  struct stat old {};
  if (out < 0 || !LockTarget(out, true) || ::fstat(out, &old) != 0) {
    Fail(errno);
    if (out >= 0) ::close(out);
    return false;
  }
  auto fail = [&](int error) {
    Fail(error);
    if (m_oldCopy >= 0) ::close(m_oldCopy);
    m_oldCopy = -1;
    if (!m_oldName.empty()) ::unlink(m_oldName.c_str());
    if (m_marked) ::fremovexattr(out, kMarkName);
    m_oldName.clear();
    m_marked = false;
    ::close(out);
    return false;
  };
  if (const int injected = InjectedFailure(m_target, SaveStep::Locked)) return fail(injected);
  // Another program's save may have ended unfinished since this one began.
  if (std::string text; RestoreUnfinished(out, true, &text) == UnfinishedSave::Kept) {
    m_error = text;
    return fail(EIO);
  }
  const std::optional<Identity> self = IdentityOf(out);
  if (!self || ::fstat(out, &old) != 0) return fail(errno);
  const auto oldSize = static_cast<uint64_t>(old.st_size);
  // The first place that takes the backup: beside the target where its
  // folder can be written in, else a state folder of this user's own.
  // The copy has no name until it is whole and synced: a program killed
  // before that leaves nothing behind.
  std::string place, backupFolder;
  const std::vector<std::string> places = Backups(m_final, old);
  for (const std::string& candidate : places) {
    backupFolder = FolderOf(candidate);
    if (candidate != places.front() && !OwnFolder(backupFolder)) continue;
    m_oldCopy = ::open(backupFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_oldCopy >= 0) {
      place = candidate;
      break;
    }
  }
  if (m_oldCopy < 0) return fail(errno);
  if (!CopyBytes(out, m_oldCopy, oldSize) || ::fsync(m_oldCopy) != 0) return fail(errno);
  if (const int injected = InjectedFailure(m_target, SaveStep::BackupWritten)) return fail(injected);
  const std::optional<Identity> copy = IdentityOf(m_oldCopy);
  if (!copy) return fail(errno);
  std::error_code ignored;
  place = std::filesystem::absolute(place, ignored).string();
  // The mark goes on before the backup has a name, so that a backup with a
  // name always has its mark; a file system without extended attributes
  // takes the save all the same, and a program killed on the way then
  // leaves a backup that is only told of. A name that is taken is another
  // save's backup that was never put back, and is kept for the user.
  const std::string copyPath = "/proc/self/fd/" + std::to_string(m_oldCopy);
  std::string backup;
  for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
    const std::string name = attempt == 0 ? place : Tokened(place);
    struct stat there {};
    if (::lstat(name.c_str(), &there) == 0) continue;
    const std::string mark = Mark{*self, *copy, oldSize, m_written, name}.Text();
    m_marked = ::fsetxattr(out, kMarkName, mark.data(), mark.size(), 0) == 0;
    if (m_marked && ::fsync(out) != 0) return fail(errno);
    if (::linkat(AT_FDCWD, copyPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) backup = name;
    else if (errno != EEXIST) return fail(errno);
  }
  if (backup.empty()) return fail(EEXIST);
  m_oldName = backup;
  SyncFolder(backupFolder);
  m_oldSize = oldSize;
  int injected = InjectedFailure(m_target, SaveStep::BackupNamed);
  const bool written = injected == 0 &&
                       CopyBytes(m_fd, out, m_written, [this](uint64_t at) { return InjectedFailure(m_target, at); }) &&
                       ::ftruncate(out, static_cast<off_t>(m_written)) == 0 && ::fsync(out) == 0 &&
                       (injected = InjectedFailure(m_target, SaveStep::TargetWritten)) == 0;
  if (!written) {
    const int error = injected ? injected : errno;
    // Should even the putting back fail, the backup and the mark stay for
    // the next save or open, and the error already told stands.
    if (InjectedFailure(m_target, SaveStep::PuttingBack) != 0 || !PutBack(m_oldCopy, out, oldSize)) {
      m_oldName.clear();
      m_marked = false;
    }
    return fail(error);
  }
  // The lock stays with the backup until the group ends; ForgetOld takes
  // the mark off through it.
  m_lockFd = out;
  if (!keepOld) ForgetOld();
  return true;
}

void SaveFile::Revert() {
  if (!m_committed) return;
  if (m_lockFd >= 0) {
    if (InjectedFailure(m_target, SaveStep::PuttingBack) != 0 || !PutBack(m_oldCopy, m_lockFd, m_oldSize)) {
      // Left, with the mark, for the next save or open of the target.
      m_oldName.clear();
      m_marked = false;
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
  if (!m_oldName.empty()) {
    ::unlink(m_oldName.c_str());
    SyncFolder(FolderOf(m_oldName));
    // A program killed here leaves a mark whose backup is gone, which the
    // next open drops: the new bytes were whole.
    if (m_marked && m_lockFd >= 0) ::fremovexattr(m_lockFd, kMarkName);
  }
  m_oldName.clear();
  m_marked = false;
  if (m_lockFd >= 0) ::close(m_lockFd);
  m_lockFd = -1;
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
