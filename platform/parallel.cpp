#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// Threads waiting for work; never stopped: they wait, costing nothing,
// until the process ends.
class KeptThreads {
  using Clock = std::chrono::steady_clock;

 public:
  static KeptThreads& Shared() {
    static KeptThreads* const threads = new KeptThreads;  // outlives every static
    return *threads;
  }

  // False when another call has the threads.
  bool Run(unsigned pieces, const std::function<void(unsigned)>& piece) {
    std::unique_lock busy(m_busy, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    // The caller takes pieces as well: one thread fewer than the pieces and
    // than the processors, so that none waits for a processor. When no more
    // threads can be started, those there are do the work.
    const unsigned wanted = std::min<unsigned>(pieces - 1, std::max(2u, std::thread::hardware_concurrency()) - 1);
    try {
      for (; m_threads < wanted; ++m_threads) std::thread([this] { Serve(); }).detach();
    } catch (const std::system_error&) {
    }
    const unsigned helpers = std::min(wanted, m_threads);
    m_piece = &piece;
    m_pieces = pieces;
    m_next.store(0);
    m_working.store(helpers);
    m_wanted.store(helpers);
    m_running.store(true);
    // The helpers join without a lock: none waits for another to let go of
    // one before it starts.
    m_round.fetch_add(1);
    m_round.notify_all();
    Take();
    for (unsigned left = m_working.load(); left != 0; left = m_working.load()) m_working.wait(left);
    m_piece = nullptr;
    m_ended.store(Clock::now().time_since_epoch().count());
    m_running.store(false);
    return true;
  }

 private:
  // Takes pieces until none is left.
  void Take() {
    for (unsigned k = m_next.fetch_add(1); k < m_pieces; k = m_next.fetch_add(1)) (*m_piece)(k);
  }

  void Serve() {
    unsigned seen = 0;
    while (true) {
      // Work comes in rounds close together (a file framed, then decoded):
      // a thread that looks for the next round until a little while after
      // the last one ended, however early its own share was done, is there
      // at once.
      const auto lookingUntil = [&] { return Clock::time_point(Clock::duration(m_ended.load())) + kLookout; };
      while (m_round.load() == seen && (m_running.load() || Clock::now() < lookingUntil())) std::this_thread::yield();
      m_round.wait(seen);
      seen = m_round.load();
      // A round wants as many helpers as it has pieces beyond the caller's;
      // one that has them all goes on without this thread.
      unsigned joining = m_wanted.load();
      while (joining != 0 && !m_wanted.compare_exchange_weak(joining, joining - 1)) {
      }
      if (joining == 0) continue;
      Take();
      if (m_working.fetch_sub(1) == 1) m_working.notify_one();
    }
  }

  std::mutex m_busy;  // held by the running call
  unsigned m_threads = 0;
  // The round's work, set before the round starts: a helper reads it only
  // after it has seen the round and joined it.
  const std::function<void(unsigned)>* m_piece = nullptr;
  unsigned m_pieces = 0;
  std::atomic<unsigned> m_next{0};
  std::atomic<unsigned> m_working{0};  // helpers still at this round's pieces
  std::atomic<unsigned> m_wanted{0};   // helpers yet to join this round
  std::atomic<unsigned> m_round{0};
  // Whether a round is on, and when the last one ended (in Clock ticks).
  std::atomic<bool> m_running{false};
  std::atomic<Clock::rep> m_ended{0};
  static constexpr std::chrono::microseconds kLookout{200};
};

}  // namespace

void RunPiecesOnKeptThreads(unsigned pieces, const std::function<void(unsigned)>& piece) {
  if (pieces <= 1) {
    if (pieces == 1) piece(0);
    return;
  }
  if (!KeptThreads::Shared().Run(pieces, piece)) {
    for (unsigned k = 0; k < pieces; ++k) piece(k);
  }
}

size_t AvailableMemoryBytes(const char* meminfo) {
  std::FILE* file = std::fopen(meminfo, "r");
  if (!file) return 0;
  size_t bytes = 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, file))
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      bytes = static_cast<size_t>(kib) * 1024;
      break;
    }
  std::fclose(file);
  return bytes;
}

namespace {

// Limits from here up mean none: cgroup v1 states "no limit" as the
// largest count of whole pages.
constexpr uint64_t kNoLimit = uint64_t{1} << 62;

// Keeps in least the smaller of it and room.
void KeepLeast(std::optional<uint64_t>& least, uint64_t room) { least = std::min(least.value_or(UINT64_MAX), room); }

// A small file's text; nothing where it cannot be read (a folder, say).
std::optional<std::string> ReadText(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  // The mount table of a busy host runs to tens of kilobytes; no file read
  // here is meant to hold more than a megabyte.
  for (size_t got = 0; text.size() < (size_t{1} << 20) && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  for (size_t begin = 0;;) {
    const size_t end = text.find(at, begin);
    parts.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

bool HasItem(std::string_view list, std::string_view item) {
  for (const std::string_view part : Split(list, ','))
    if (part == item) return true;
  return false;
}

// A whole decimal number, blanks around it allowed; nothing for anything
// else ("max" among it).
std::optional<uint64_t> NumberIn(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\n");
  if (begin == std::string_view::npos) return std::nullopt;
  const size_t end = text.find_last_not_of(" \t\n") + 1;
  uint64_t value = 0;
  const auto [stop, error] = std::from_chars(text.data() + begin, text.data() + end, value);
  if (error != std::errc() || stop != text.data() + end) return std::nullopt;
  return value;
}

std::optional<uint64_t> NumberInFile(const std::string& path) {
  const std::optional<std::string> text = ReadText(path);
  return text ? NumberIn(*text) : std::nullopt;
}

// A path of the mount table, its blanks and backslashes written as \ooo.
std::string Unescaped(std::string_view text) {
  const auto digit = [&](size_t at, char most) { return at < text.size() && text[at] >= '0' && text[at] <= most; };
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' && digit(k + 1, '3') && digit(k + 2, '7') && digit(k + 3, '7')) {
      out += static_cast<char>((text[k + 1] - '0') * 64 + (text[k + 2] - '0') * 8 + (text[k + 3] - '0'));
      k += 3;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Where a hierarchy of control groups is mounted: the group at its top
// (as /proc/self/cgroup names groups) and the folder it shows in.
struct Mount {
  std::string top, folder;
};

struct CgroupMounts {
  std::optional<Mount> unified, memory;  // cgroup v2; v1's memory controller
};

CgroupMounts MountsOf(const std::string& root) {
  const std::optional<std::string> table = ReadText(root + "/proc/self/mountinfo");
  // Without the table, where systems mount them.
  if (!table) return {Mount{"/", "/sys/fs/cgroup"}, Mount{"/", "/sys/fs/cgroup/memory"}};
  CgroupMounts mounts;
  // id parent major:minor top folder options [optional fields...] - type source super-options
  for (const std::string_view line : Split(*table, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 3 >= fields.size()) continue;
    const std::string_view type = fields[dash + 1];
    std::optional<Mount>* slot = nullptr;
    if (type == "cgroup2")
      slot = &mounts.unified;
    else if (type == "cgroup" && HasItem(fields[dash + 3], "memory"))
      slot = &mounts.memory;
    if (slot && !*slot) *slot = Mount{Unescaped(fields[3]), Unescaped(fields[4])};
  }
  return mounts;
}

// The least of what the groups from group up to the top of the mounted
// hierarchy may still take, each its limit (in limitFile) less its use
// (in usageFile; none where that cannot be read); nothing where no group
// has a limit that can be read.
std::optional<uint64_t> GroupRoom(const std::string& root, const Mount& mount, std::string group,
                                  const char* limitFile, const char* usageFile) {
  if (group.empty() || group[0] != '/') return std::nullopt;
  // The group as a path under the mount: a mount whose top is a group
  // below the root shows that group and those under it only.
  if (mount.top != "/") {
    if (group.compare(0, mount.top.size(), mount.top) != 0 ||
        (group.size() > mount.top.size() && group[mount.top.size()] != '/'))
      return std::nullopt;
    group.erase(0, mount.top.size());
  }
  if (group == "/") group.clear();
  // A group beyond the namespace's root, as "/../x", is none of the mount's.
  if ((group + "/").find("/../") != std::string::npos) return std::nullopt;
  std::optional<uint64_t> least;
  for (;;) {
    const std::string folder = root + mount.folder + group + "/";
    const std::optional<uint64_t> limit = NumberInFile(folder + limitFile);
    if (limit && *limit < kNoLimit) {
      const uint64_t used = NumberInFile(folder + usageFile).value_or(0);
      KeepLeast(least, *limit > used ? *limit - used : 0);
    }
    if (group.empty()) return least;
    group.erase(group.rfind('/'));
  }
}

// What the control groups of the process may still take.
std::optional<uint64_t> ControlGroupRoom(const std::string& root) {
  const std::optional<std::string> groups = ReadText(root + "/proc/self/cgroup");
  if (!groups) return std::nullopt;
  const CgroupMounts mounts = MountsOf(root);
  std::optional<uint64_t> least;
  const auto take = [&](std::optional<uint64_t> room) {
    if (room) KeepLeast(least, *room);
  };
  // Each line: hierarchy id:controllers:group; v2's is 0 with none named.
  for (const std::string_view line : Split(*groups, '\n')) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    const std::string group(line.substr(second + 1));
    if (id == "0" && controllers.empty() && mounts.unified)
      take(GroupRoom(root, *mounts.unified, group, "memory.max", "memory.current"));
    else if (HasItem(controllers, "memory") && mounts.memory)
      take(GroupRoom(root, *mounts.memory, group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
  }
  return least;
}

// The value after name on the line of text that starts with it, as the
// first word there: the soft limit in /proc/self/limits, a size in kB in
// /proc/self/status.
std::optional<uint64_t> NumberAfter(std::string_view text, std::string_view name) {
  for (const std::string_view line : Split(text, '\n')) {
    if (line.substr(0, name.size()) != name) continue;
    std::string_view rest = line.substr(name.size());
    const size_t begin = rest.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    return NumberIn(rest.substr(0, rest.find_first_of(" \t")));
  }
  return std::nullopt;
}

// What the address-space and data-size limits leave beside the process's
// present size; a size that cannot be read counts as none.
std::optional<uint64_t> LimitRoom(const std::string& root) {
  const std::optional<std::string> limits = ReadText(root + "/proc/self/limits");
  if (!limits) return std::nullopt;
  const std::string status = ReadText(root + "/proc/self/status").value_or("");
  std::optional<uint64_t> least;
  const std::pair<const char*, const char*> kinds[] = {{"Max address space", "VmSize:"}, {"Max data size", "VmData:"}};
  for (const auto& [limitName, sizeName] : kinds) {
    const std::optional<uint64_t> limit = NumberAfter(*limits, limitName);  // "unlimited": none
    if (!limit || *limit >= kNoLimit) continue;
    const std::optional<uint64_t> kib = NumberAfter(status, sizeName);
    const uint64_t size = kib && *kib < kNoLimit / 1024 ? *kib * 1024 : 0;
    KeepLeast(least, *limit > size ? *limit - size : 0);
  }
  return least;
}

}  // namespace

MemoryRoom ProcessMemoryRoom(const std::string& root) {
  MemoryRoom room;
  const auto offer = [&](std::optional<uint64_t> bytes, MemoryBound bound) {
    if (!bytes) return;
    const size_t fits = static_cast<size_t>(std::min<uint64_t>(*bytes, SIZE_MAX));
    if (room.bound == MemoryBound::None || fits < room.bytes) room = {fits, bound};
  };
  if (const size_t available = AvailableMemoryBytes((root + "/proc/meminfo").c_str()))
    offer(available, MemoryBound::Machine);
  offer(ControlGroupRoom(root), MemoryBound::ControlGroup);
  offer(LimitRoom(root), MemoryBound::Limit);
  return room;
}

}  // namespace platform
