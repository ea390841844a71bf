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
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <random>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>

#include "platform/bytesread.h"
#include "platform/modal.h"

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

// Only what a save of this user's can have left is removed: a regular file
// of this user's, or of the target's owner, whose owner a save gives its
// temporary file; a file of that name of anyone else's is theirs.
void RemoveLeftovers(const std::string& folder, const std::string& prefix, uid_t targetOwner) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    struct stat info {};
    if (name.size() == prefix.size() + kSuffixLength && name.starts_with(prefix) &&
        ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        (info.st_uid == ::geteuid() || info.st_uid == targetOwner))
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
// asking `check` before each piece, and into a digest on the way where one
// is given; errno tells a failure.
template <typename Check>
bool CopyBytes(int from, int to, uint64_t size, Check check, QCryptographicHash* hash = nullptr) {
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
    if (hash) hash->addData(QByteArrayView(buffer.data(), got));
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
// backup that was never put back) gets six letters more. The new bytes lie
// beside it under the same name ending ".after-save" instead, so that the
// next open can tell what that save may have left in the target from what
// anyone else wrote there. Whoever next saves or opens the target puts the
// old bytes back first, led there by the target's mark, but takes them only
// from those places and only from a backup that proves itself (see Proof).
constexpr const char* kBackupSuffix = ".before-save";
constexpr const char* kNewBytesSuffix = ".after-save";
constexpr const char* kStateFolderName = "larkmoor-unfinished-saves-";
// The extended attributes of a backup: what it holds, and that the user
// was told of it.
constexpr const char* kProofName = "user.larkmoor.save-proof";
constexpr const char* kToldName = "user.larkmoor.told";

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
  for (std::string& folder : folders) folder += "/" + std::string(kStateFolderName) + std::to_string(::geteuid());
  return folders;
}

// Named after the file's device and inode, so that every name of a
// hard-linked file finds it.
std::string BackupName(uint64_t device, uint64_t inode) { return Hex(device) + "-" + Hex(inode); }
std::string BackupName(const struct stat& info) { return BackupName(info.st_dev, info.st_ino); }

std::string BackupBeside(const std::string& final, const struct stat& info) {
  return (std::filesystem::path(FolderOf(final)) / ("." + BackupName(info) + kBackupSuffix)).string();
}

// Where the new bytes of the save that made a backup lie.
std::string NewBytesPath(const std::string& backup) {
  if (backup.ends_with(kBackupSuffix))
    return backup.substr(0, backup.size() - std::strlen(kBackupSuffix)) + kNewBytesSuffix;
  return backup + kNewBytesSuffix;
}

// A folder of this user's alone: another user's could feed old bytes to the
// next open.
bool IsOwnFolder(const std::string& folder) {
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 022) == 0;
}

// Makes a state folder, which must be this user's own and no link.
bool OwnFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(FolderOf(folder), ignored);
  ::mkdir(folder.c_str(), 0700);
  return IsOwnFolder(folder);
}

// Every place a backup of the file may lie under its first name, beside it
// first.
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

  std::string Text() const {
    return Hex(device) + " " + Hex(inode) + " " + Hex(uint64_t(bornSeconds)) + " " + Hex(bornNanoseconds);
  }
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

bool IsToken(std::string_view text) {
  return text.size() == kSuffixLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Whether path is one a save in place of the file `of` gives its backup:
// beside one of its names, or in a state folder of this user's own, under
// a name made from its device and inode. Whoever may write a file may
// write its mark, so the path a mark names is followed only where it is
// one of these.
bool IsBackupPlace(const std::string& path, const Identity& of) {
  const std::filesystem::path whole(path);
  if (!path.starts_with('/') || whole.lexically_normal() != whole) return false;
  const std::string name = whole.filename().string(), base = BackupName(of.device, of.inode);
  auto named = [&](std::string_view rest) {
    return rest == base || (rest.size() > base.size() && rest.starts_with(base) && rest[base.size()] == '.' &&
                            IsToken(rest.substr(base.size() + 1)));
  };
  std::string_view rest(name);
  if (rest.starts_with('.') && rest.ends_with(kBackupSuffix))
    return named(rest.substr(1, rest.size() - 1 - std::strlen(kBackupSuffix)));
  const std::string folder = FolderOf(path);
  return named(rest) &&
         std::filesystem::path(folder).filename() == kStateFolderName + std::to_string(::geteuid()) &&
         IsOwnFolder(folder);
}

// A regular file of this user's with no other name, that nobody else may
// write: the only kind of file a backup can be.
bool OwnAlone(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 && (info.st_mode & 022) == 0;
}

// Opens what lies at path for reading where it can be a backup, without
// following a link, blocking on a pipe or taking a terminal; anything else
// is left unopened.
enum class Opened { Yes, Nothing, NotOurs, Failed };
Opened OpenOwnFile(const std::string& path, int& fd) {
  fd = -1;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR ? Opened::Nothing : Opened::Failed;
  if (!OwnAlone(info)) return Opened::NotOurs;
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Opened::Nothing : Opened::Failed;
  if (::fstat(fd, &info) != 0 || !OwnAlone(info)) {
    ::close(fd);
    fd = -1;
    return Opened::NotOurs;
  }
  return Opened::Yes;
}

// Removes the name path where it still names the file open as fd.
void RemoveIfSame(const std::string& path, int fd) {
  struct stat there {}, open {};
  if (::lstat(path.c_str(), &there) == 0 && ::fstat(fd, &open) == 0 && there.st_dev == open.st_dev &&
      there.st_ino == open.st_ino)
    ::unlink(path.c_str());
}

// Removes the new bytes of a save whose backup is gone.
void RemoveNewBytes(const std::string& backup) {
  int fd = -1;
  if (OpenOwnFile(NewBytesPath(backup), fd) != Opened::Yes) return;
  RemoveIfSame(NewBytesPath(backup), fd);
  ::close(fd);
}

// The mark a save in place puts on its target before it touches the bytes,
// and takes off once its backup is gone: which file it is writing and
// where the old bytes lie, and which file holds them, and the lengths of
// the old bytes and the new. A file carries it only while a save in place
// of that very file is running or was killed; a copy that took the
// attribute along is another file and is not led to the backup. Whoever
// may write the target may write its mark: it only points, and proves
// nothing.
struct Mark {
  Identity target, backup;
  uint64_t oldSize = 0, newSize = 0;
  std::string path;  // the backup's, absolute

  std::string Text() const {
    return target.Text() + " " + Hex(backup.device) + " " + Hex(backup.inode) + " " + Hex(oldSize) + " " +
           Hex(newSize) + " " + path;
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
};

// The mark a file carries, read through a descriptor or a path.
std::optional<Mark> ReadMark(int fd, const std::string& path) {
  std::vector<char> value(PATH_MAX + 256);
  const ssize_t n = fd >= 0 ? ::fgetxattr(fd, kMarkName, value.data(), value.size())
                            : ::getxattr(path.c_str(), kMarkName, value.data(), value.size());
  if (n <= 0) return std::nullopt;
  return Mark::Parse(std::string_view(value.data(), size_t(n)));
}

// What a backup says of itself, in an extended attribute that only its
// owner may write: which file its bytes are the old bytes of, how long
// they and the new bytes of that save are, and a digest of each.
struct Proof {
  Identity target;
  uint64_t oldSize = 0, newSize = 0;
  std::string oldDigest, newDigest;  // SHA-256, in hex

  std::string Text() const {
    return target.Text() + " " + Hex(oldSize) + " " + Hex(newSize) + " " + oldDigest + " " + newDigest;
  }

  static std::optional<Proof> Parse(std::string_view text) {
    const std::string whole(text);
    unsigned long long values[6] = {};
    char digests[2][65] = {};
    if (std::sscanf(whole.c_str(), "%llx %llx %llx %llx %llx %llx %64s %64s", &values[0], &values[1], &values[2],
                    &values[3], &values[4], &values[5], digests[0], digests[1]) != 8)
      return std::nullopt;
    Proof proof;
    proof.target = {values[0], values[1], static_cast<int64_t>(values[2]), static_cast<uint32_t>(values[3])};
    proof.oldSize = values[4];
    proof.newSize = values[5];
    proof.oldDigest = digests[0];
    proof.newDigest = digests[1];
    return proof;
  }
};

std::optional<Proof> ReadProof(int fd) {
  char value[512];
  const ssize_t n = ::fgetxattr(fd, kProofName, value, sizeof value - 1);
  if (n <= 0) return std::nullopt;
  return Proof::Parse(std::string_view(value, size_t(n)));
}

std::string Digest(QCryptographicHash& hash) { return hash.result().toHex().toStdString(); }

// Copies the first `size` bytes of one file into another, and into a
// digest on the way.
bool CopyHashing(int from, int to, uint64_t size, QCryptographicHash& hash) {
  return CopyBytes(from, to, size, [](uint64_t) { return 0; }, &hash);
}

// What a backup found at a place of the target's shows.
enum class Shows {
  Proven,     // its own old bytes, and the target holds nothing but what its save could have left
  Unproven,   // it cannot be shown to be this file's: no proof, or its bytes (or the new ones) changed since
  WrittenOn,  // it is this file's, but another program wrote on the target since
};

// Reads the backup (open as from, found at place), the new bytes beside it
// and the target (open as fd, identity self) side by side. The save wrote
// its new bytes from the start up to some point and then, once all were
// there, cut the file to their length: the target holds the new bytes up
// to that point and the old ones after it, as long as the longer of the
// two, or the new bytes alone. Anything else was written by another hand.
Shows Examine(int fd, const Identity& self, int from, const std::string& place) {
  const std::optional<Proof> proof = ReadProof(from);
  struct stat backup {}, target {};
  if (!proof || !(proof->target == self) || ::fstat(from, &backup) != 0 ||
      uint64_t(backup.st_size) != proof->oldSize || ::fstat(fd, &target) != 0)
    return Shows::Unproven;
  int newFd = -1;
  if (OpenOwnFile(NewBytesPath(place), newFd) != Opened::Yes) return Shows::Unproven;
  const uint64_t oldSize = proof->oldSize, newSize = proof->newSize, size = uint64_t(target.st_size);
  QCryptographicHash oldHash(QCryptographicHash::Sha256), newHash(QCryptographicHash::Sha256);
  // The first byte of the target that is not the new one there, and the
  // end of the last that is not the old one.
  uint64_t firstNotNew = size, pastLastNotOld = 0;
  constexpr size_t kPiece = 1 << 16;
  std::vector<uint8_t> mine(kPiece), old(kPiece), fresh(kPiece);
  bool read = true;
  for (uint64_t at = 0; read && at < std::max({size, oldSize, newSize}); at += kPiece) {
    auto part = [&](uint64_t length) { return static_cast<size_t>(at < length ? std::min<uint64_t>(kPiece, length - at) : 0); };
    const size_t inTarget = part(size), inOld = part(oldSize), inNew = part(newSize);
    read = ReadFileAt(fd, mine.data(), inTarget, at) == inTarget && ReadFileAt(from, old.data(), inOld, at) == inOld &&
           ReadFileAt(newFd, fresh.data(), inNew, at) == inNew;
    if (!read) break;
    oldHash.addData(QByteArrayView(old.data(), qsizetype(inOld)));
    newHash.addData(QByteArrayView(fresh.data(), qsizetype(inNew)));
    for (size_t k = 0; k < inTarget; ++k) {
      if (firstNotNew == size && (k >= inNew || mine[k] != fresh[k])) firstNotNew = at + k;
      if (k >= inOld || mine[k] != old[k]) pastLastNotOld = at + k + 1;
    }
  }
  ::close(newFd);
  if (!read || Digest(oldHash) != proof->oldDigest || Digest(newHash) != proof->newDigest) return Shows::Unproven;
  const bool newAlone = firstNotNew == size && (size == newSize || (size > oldSize && size <= newSize));
  const bool newThenOld = size == oldSize && pastLastNotOld <= firstNotNew;
  return newAlone || newThenOld ? Shows::Proven : Shows::WrittenOn;
}

// Backups the user was told of in this run, where a backup cannot remember
// it itself.
std::mutex g_toldMutex;
std::set<std::pair<uint64_t, uint64_t>> g_told;

// A backup that is not put back is told of once: it remembers that, for
// later runs too, in an attribute of its own. None where it was told of
// before.
UnfinishedSave TellOnce(int backup, const std::string& place, std::string* text) {
  struct stat info {};
  ::fstat(backup, &info);
  {
    std::lock_guard lock(g_toldMutex);
    if (::fgetxattr(backup, kToldName, nullptr, 0) >= 0 || !g_told.insert({info.st_dev, info.st_ino}).second)
      return UnfinishedSave::None;
  }
  ::fsetxattr(backup, kToldName, "1", 1, 0);
  if (text) *text = UnprovenBackupText(place);
  return UnfinishedSave::Unproven;
}

// Puts back the backup of an unfinished save into the target open as fd
// (locked by the caller; written only where mayWrite), and removes it, the
// new bytes and the target's mark. Only the backup the target's own mark
// names at a place of the target's is taken, only if it proves itself, and
// only into a target that nothing but that save wrote since: a target
// another program wrote on is left as it is and the backup is told of.
UnfinishedSave RestoreUnfinished(int fd, bool mayWrite, std::string* text) {
  const std::optional<Identity> self = IdentityOf(fd);
  const std::optional<Mark> mark = ReadMark(fd, {});
  if (!self || !mark || !(mark->target == *self) || !IsBackupPlace(mark->path, *self)) return UnfinishedSave::None;
  int from = -1;
  switch (OpenOwnFile(mark->path, from)) {
    case Opened::Yes: break;
    case Opened::Nothing:
      // The backup is gone: the save ended once its new bytes were whole,
      // or had not yet touched the target.
      if (mayWrite) {
        RemoveNewBytes(mark->path);
        ::fremovexattr(fd, kMarkName);
      }
      return UnfinishedSave::None;
    case Opened::NotOurs: return UnfinishedSave::None;
    case Opened::Failed:
      if (text) *text = UnfinishedSaveText(mark->path);
      return UnfinishedSave::Kept;
  }
  const Shows shows = Examine(fd, *self, from, mark->path);
  struct stat old {};
  UnfinishedSave found = UnfinishedSave::Restored;
  if (shows != Shows::Proven) {
    if (mayWrite) ::fremovexattr(fd, kMarkName);
    // The new bytes of a save whose target another program wrote on are
    // of no more use; the old ones stay for the user.
    if (shows == Shows::WrittenOn && mayWrite) RemoveNewBytes(mark->path);
    found = TellOnce(from, mark->path, text);
  } else if (!mayWrite || ::fstat(from, &old) != 0 || !PutBack(from, fd, uint64_t(old.st_size))) {
    found = UnfinishedSave::Kept;
    if (text) *text = UnfinishedSaveText(mark->path);
  } else {
    RemoveIfSame(mark->path, from);
    RemoveNewBytes(mark->path);
    SyncFolder(FolderOf(mark->path));
    ::fremovexattr(fd, kMarkName);
    if (text) *text = RestoredSaveText();
  }
  ::close(from);
  return found;
}

// A file whose mark is not its own (or that has none) may still have a
// backup of its device and inode beside it or in the state folder, or one
// its copied mark leads to: another file's as far as anyone can tell, told
// once and never put back.
UnfinishedSave StrayBackup(const std::string& final, const struct stat& info, const std::optional<Mark>& mark,
                           std::string* text) {
  std::vector<std::string> places = Backups(final, info);
  if (mark && IsBackupPlace(mark->path, mark->target)) places.insert(places.begin(), mark->path);
  for (const std::string& place : places) {
    int fd = -1;
    if (OpenOwnFile(place, fd) != Opened::Yes) continue;
    const UnfinishedSave found = TellOnce(fd, place, text);
    ::close(fd);
    if (found != UnfinishedSave::None) return found;
  }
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

std::string RestoredSaveText() {
  return "The last save of this file did not finish; the file is as it was before that save.";
}

std::string RunningSaveText() { return "This file is being saved by another program; try again once that save ends"; }

std::string UnprovenBackupText(const std::string& backup) {
  return "An unfinished save left a backup that is not put back: it cannot be shown to be this file's, or the file "
         "was written since. The file is read as it is. The backup is kept in " + backup +
         "; you may open it to see what it holds, keep it, or delete it. You are told of it only this once.";
}

void TellUnfinishedSave(const std::string& path, const std::string& text) {
  if (ModalScript::Current() == nullptr && qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), text.c_str());
    return;
  }
  MessageBox(nullptr, path + "\n" + text, "Unfinished Save", MB_OK | MB_ICONWARNING);
}

UnfinishedSave RecoverUnfinishedSave(const std::string& path, std::string* text) {
  const std::string final = FollowLinks(path);
  struct stat info {};
  if (final.empty() || ::stat(final.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return UnfinishedSave::None;
  const std::optional<Identity> self = IdentityOf(AT_FDCWD, final.c_str(), 0);
  if (!self) return UnfinishedSave::None;
  const std::optional<Mark> mark = ReadMark(-1, final);
  if (!mark || !(mark->target == *self)) return StrayBackup(final, info, mark, text);
  // Only a file that may be written is put right: one that nobody may
  // write is read-only even for an administrator.
  const bool mayWrite = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  constexpr int kFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = mayWrite ? ::open(final.c_str(), O_RDWR | kFlags) : -1;
  const bool writable = fd >= 0;
  if (fd < 0) fd = ::open(final.c_str(), O_RDONLY | kFlags);
  // What cannot be opened is told by the reader's own open.
  if (fd < 0) return UnfinishedSave::None;
  // A save that is still running holds the lock and ends with its mark
  // gone; only a mark found under the lock is an unfinished save's.
  UnfinishedSave found = UnfinishedSave::Running;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) found = UnfinishedSave::None;
  else if (LockTarget(fd, false)) found = RestoreUnfinished(fd, writable, text);
  else if (text) *text = RunningSaveText();
  ::close(fd);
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
  struct stat old {};
  m_existed = ::stat(m_final.c_str(), &old) == 0;
  if (folderWritable) RemoveLeftovers(m_folder, TemporaryPrefix(m_final), m_existed ? old.st_uid : ::geteuid());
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
    if (std::string text; !Settled(RecoverUnfinishedSave(m_final, &text), text)) return false;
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

// Tells what the open of the target found of an earlier save; false (with
// the reason as the error) where that save's old bytes are still aside or
// it is still running, so that this save must not begin.
bool SaveFile::Settled(UnfinishedSave found, const std::string& text) {
  switch (found) {
    case UnfinishedSave::None: break;
    case UnfinishedSave::Kept:
    case UnfinishedSave::Running: m_error = text; return false;
    case UnfinishedSave::Restored:
    case UnfinishedSave::Unproven: TellUnfinishedSave(m_target, text); break;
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

// The new bytes over the target's own, under its lock: the old ones first
// go into the backup file and the new ones beside it, synced, the backup
// with its proof; the target is marked with where the backup will lie, and
// the two are named; they go, and then the mark, only once the target
// holds the new bytes synced. A failure puts the old bytes back; a program
// killed on the way leaves the backup and the mark for the next save or
// open.
bool SaveFile::WriteInPlace(bool keepOld) {
  const int out = ::open(m_final.c_str(), O_RDWR | O_CLOEXEC);
  struct stat old {};
  if (out < 0 || !LockTarget(out, true) || ::fstat(out, &old) != 0) {
    Fail(errno);
    if (out >= 0) ::close(out);
    return false;
  }
  int newCopy = -1;
  auto fail = [&](int error) {
    Fail(error);
    if (m_oldCopy >= 0) ::close(m_oldCopy);
    m_oldCopy = -1;
    if (newCopy >= 0) ::close(newCopy);
    if (!m_oldName.empty()) ::unlink(m_oldName.c_str());
    if (!m_newName.empty()) ::unlink(m_newName.c_str());
    if (m_marked) ::fremovexattr(out, kMarkName);
    m_oldName.clear();
    m_newName.clear();
    m_marked = false;
    ::close(out);
    return false;
  };
  if (const int injected = InjectedFailure(m_target, SaveStep::Locked)) return fail(injected);
  // Another program's save may have ended unfinished since this one began.
  if (std::string text; !Settled(RestoreUnfinished(out, true, &text), text)) return fail(EIO);
  const std::optional<Identity> self = IdentityOf(out);
  if (!self || ::fstat(out, &old) != 0) return fail(errno);
  const auto oldSize = static_cast<uint64_t>(old.st_size);
  // The first place that takes the backup: beside the target where its
  // folder can be written in, else a state folder of this user's own.
  // The copies have no names until they are whole and synced: a program
  // killed before that leaves nothing behind.
  std::string place, backupFolder;
  const std::vector<std::string> places = Backups(m_final, old);
  for (const std::string& candidate : places) {
    backupFolder = FolderOf(candidate);
    if (candidate != places.front() && !OwnFolder(backupFolder)) continue;
    m_oldCopy = ::open(backupFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_oldCopy >= 0) {
      // The name is one the next open takes a backup from: absolute, with
      // no link or ".." in its folder.
      std::error_code ignored;
      std::filesystem::path folder = std::filesystem::canonical(backupFolder, ignored);
      if (folder.empty()) folder = std::filesystem::absolute(backupFolder, ignored).lexically_normal();
      backupFolder = folder.string();
      place = (folder / std::filesystem::path(candidate).filename()).string();
      break;
    }
  }
  if (m_oldCopy < 0) return fail(errno);
  QCryptographicHash oldHash(QCryptographicHash::Sha256), newHash(QCryptographicHash::Sha256);
  if (!CopyHashing(out, m_oldCopy, oldSize, oldHash)) return fail(errno);
  newCopy = ::open(backupFolder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (newCopy < 0 || !CopyHashing(m_fd, newCopy, m_written, newHash) || ::fsync(newCopy) != 0) return fail(errno);
  // A file system without extended attributes takes the save all the same;
  // a program killed on the way then leaves a backup that is only told of.
  const std::string proof = Proof{*self, oldSize, m_written, Digest(oldHash), Digest(newHash)}.Text();
  ::fsetxattr(m_oldCopy, kProofName, proof.data(), proof.size(), 0);
  if (::fsync(m_oldCopy) != 0) return fail(errno);
  if (const int injected = InjectedFailure(m_target, SaveStep::BackupWritten)) return fail(injected);
  const std::optional<Identity> copy = IdentityOf(m_oldCopy);
  if (!copy) return fail(errno);
  // The mark goes on before the backup has a name, so that a backup with a
  // name always has its mark, and the new bytes are named before the
  // backup, so that a named backup always has them. A name that is taken
  // is another save's backup that was never put back, and is kept for the
  // user.
  const std::string oldPath = "/proc/self/fd/" + std::to_string(m_oldCopy);
  const std::string newPath = "/proc/self/fd/" + std::to_string(newCopy);
  std::string backup;
  for (int attempt = 0; attempt < 100 && backup.empty(); ++attempt) {
    const std::string name = attempt == 0 ? place : Tokened(place);
    struct stat there {};
    if (::lstat(name.c_str(), &there) == 0 || ::lstat(NewBytesPath(name).c_str(), &there) == 0) continue;
    const std::string mark = Mark{*self, *copy, oldSize, m_written, name}.Text();
    m_marked = ::fsetxattr(out, kMarkName, mark.data(), mark.size(), 0) == 0;
    if (m_marked && ::fsync(out) != 0) return fail(errno);
    if (::linkat(AT_FDCWD, newPath.c_str(), AT_FDCWD, NewBytesPath(name).c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    m_newName = NewBytesPath(name);
    if (::linkat(AT_FDCWD, oldPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      backup = name;
    } else {
      const int error = errno;
      ::unlink(m_newName.c_str());
      m_newName.clear();
      if (error != EEXIST) return fail(error);
    }
  }
  if (backup.empty()) return fail(EEXIST);
  ::close(newCopy);
  newCopy = -1;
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
      m_newName.clear();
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
      m_newName.clear();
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
    // The backup first: new bytes found without it are a finished save's
    // and go at the next open.
    ::unlink(m_oldName.c_str());
    if (!m_newName.empty()) ::unlink(m_newName.c_str());
    SyncFolder(FolderOf(m_oldName));
    // A program killed here leaves a mark whose backup is gone, which the
    // next open drops: the new bytes were whole.
    if (m_marked && m_lockFd >= 0) ::fremovexattr(m_lockFd, kMarkName);
  }
  m_oldName.clear();
  m_newName.clear();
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
