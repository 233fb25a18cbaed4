// POSIX implementation of the platform layer. The only file that includes
// operating-system headers.
//
// Reads and writes go through a per-handle buffer so that the tools' small
// row-sized transfers cost few system calls; the bytes a caller sees are
// exactly those an unbuffered read or write would give.
//
// A staged output is a file without a name (O_TMPFILE) in its final name's
// folder, or one under a hidden name where the file system cannot do that.
// The commit gives it a hidden name (linkat through /proc/self/fd, which
// needs no privilege), closes it and renames it over the final name: a
// rename is the one step that replaces a name whole, and there is no link
// that may replace one. Interrupts are held back for those few calls, so
// their handler finds the file either still unnamed or already in place;
// only a kill or a power cut between the link and the rename can leave the
// complete new file behind under its hidden name.
#include "platform_posix.hpp"

#include "text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <optional>
#include <tuple>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Transfers at least this large bypass the buffers: copying them through
// would only cost a second copy.
constexpr std::size_t kDirect = std::size_t{1} << 16;
// The first fill of a read buffer is small (a header is all many reads
// want); each further fill doubles, up to the whole block.
constexpr std::size_t kFirstFill = std::size_t{1} << 16;
constexpr std::size_t kConsoleChunk = std::size_t{1} << 16;
// A terminal gets what was shown at most this often (and at every pause and
// at the end): the tools show their progress after every row, and a write to
// a terminal per row made a run ten times slower there. The bytes are the
// same; only fewer writes carry them.
constexpr int64_t kTerminalIntervalNs = 25'000'000;

int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

constexpr std::size_t kPage = 4096;

// A page-aligned block of kChunk bytes. The kernel copies to and from user
// memory several times faster when the user side is page-aligned, which a
// plain vector's storage is not.
struct PageDeleter {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }
};
using Block = std::unique_ptr<uint8_t[], PageDeleter>;
Block new_block() { return Block(new (std::align_val_t{kPage}) uint8_t[kChunk]); }
constexpr std::size_t kSpareBlocks = 4; // enough for the files one tool has open at once

struct OpenFile {
  int fd = -1;
  bool writable = false;
  bool error = false;
  int64_t pos = 0;
  Block cache; // bytes of the file from cache_start
  int64_t cache_start = 0;
  std::size_t cache_len = 0;
  std::size_t fill = kFirstFill; // bytes the next fill asks for
  Block pending;                 // pending_len bytes to be written at pending_start
  int64_t pending_start = 0;
  std::size_t pending_len = 0;
  int64_t reserved = 0; // bytes set aside by reserve, perhaps past the end
};

bool write_all(int fd, const uint8_t* p, std::size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(at));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
    at += w;
  }
  return true;
}

// Bytes at offset at, as many as the file has up to n; -1 on error.
ssize_t read_at(int fd, uint8_t* p, std::size_t n, int64_t at) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(at) + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}

void flush_pending(OpenFile& f) {
  if (f.pending_len == 0) return;
  if (!write_all(f.fd, f.pending.get(), f.pending_len, f.pending_start)) f.error = true;
  f.pending_len = 0;
}

// What is pending reaches the file, and space set aside past its end, which
// stays allocated until the file is cut, is given back by cutting it to its
// own length.
void settle(OpenFile& f) {
  flush_pending(f);
  struct stat st {};
  if (f.reserved > 0 && ::fstat(f.fd, &st) == 0 && st.st_size < f.reserved)
    (void)::ftruncate(f.fd, st.st_size);
  f.reserved = 0;
}

// All of text to fd, as far as the system takes it: console failures are
// not reported.
void write_text(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
}

bool is_regular(const std::string& path, struct stat& st) {
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool read_only(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Directory listings by upper-cased name, kept for one run while the
// directory is unchanged: a batch that creates one output after another
// would otherwise read the whole directory again for every name it looks up.
class FoldedNames {
public:
  // The entry of dir whose name equals part without regard to ASCII case; the
  // first in byte order when several do. Empty if none.
  std::string find(const std::string& dir, const std::string& part) {
    Listing* l = current(dir);
    if (l == nullptr) return {};
    const auto it = l->names.find(text::upper_cased(part));
    return it == l->names.end() ? std::string{} : it->second;
  }

  // This process made name in dir: a listing still current takes it in.
  void created(const std::string& dir, const std::string& name) {
    const auto it = listings_.find(dir);
    if (it == listings_.end()) return;
    Listing& l = it->second;
    struct stat st {};
    if (::stat(dir_path(dir), &st) != 0) {
      listings_.erase(it);
      return;
    }
    auto [slot, fresh] = l.names.try_emplace(text::upper_cased(name), name);
    if (!fresh && name < slot->second) slot->second = name;
    l.stamp = Stamp::of(st);
  }

private:
  struct Stamp {
    dev_t dev{};
    ino_t ino{};
    timespec mtime{}, ctime{};
    static Stamp of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim}; }
    bool operator==(const Stamp& o) const {
      return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
             mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
             ctime.tv_nsec == o.ctime.tv_nsec;
    }
  };
  struct Listing {
    Stamp stamp;
    std::map<std::string, std::string> names; // upper-cased -> first such entry in byte order
  };

  static const char* dir_path(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

  Listing* current(const std::string& dir) {
    struct stat st {};
    if (::stat(dir_path(dir), &st) != 0) return nullptr;
    const Stamp stamp = Stamp::of(st);
    auto it = listings_.find(dir);
    if (it != listings_.end() && it->second.stamp == stamp) return &it->second;
    DIR* d = ::opendir(dir_path(dir));
    if (d == nullptr) return nullptr;
    Listing l;
    l.stamp = stamp;
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      auto [slot, fresh] = l.names.try_emplace(text::upper_cased(n), n);
      if (!fresh && n < slot->second) slot->second = n;
    }
    ::closedir(d);
    if (listings_.size() > 64) listings_.clear(); // a bound, not a policy
    return &(listings_[dir] = std::move(l));
  }

  std::map<std::string, Listing> listings_;
};

// Splits "a/b/c" into the folder with its slash ("a/b/") and the last part.
std::pair<std::string, std::string> split_last(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return {std::string{}, name};
  return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

// The folder part ("" or ending in '/') resolved without regard to case;
// nothing if a part of it is missing.
std::string resolve_existing(FoldedNames& names, const std::string& name);

std::optional<std::string> resolve_folder(FoldedNames& names, const std::string& folder) {
  if (folder.empty()) return std::string{};
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.size() == 1 && trimmed[0] == '/') return trimmed;
  std::string found = resolve_existing(names, trimmed);
  if (found.empty()) return std::nullopt;
  found.push_back('/');
  return found;
}

// The existing path that name denotes when each of its parts is matched
// without regard to ASCII letter case (an exact match first); empty if none.
std::string resolve_existing(FoldedNames& names, const std::string& name) {
  if (name.empty()) return {};
  std::string path;
  std::size_t i = 0;
  if (name[0] == '/') {
    path = "/";
    i = 1;
  }
  while (i <= name.size()) {
    std::size_t j = name.find('/', i);
    if (j == std::string::npos) j = name.size();
    const std::string part = name.substr(i, j - i);
    i = j + 1;
    if (part.empty()) continue;
    const std::string exact = path + part;
    struct stat st {};
    if (part == "." || part == ".." || ::lstat(exact.c_str(), &st) == 0) {
      path = exact;
    } else {
      const std::string found = names.find(path, part);
      if (found.empty()) return {};
      path += found;
    }
    if (j < name.size()) path += '/';
  }
  return path;
}

// --- what an interrupt removes ---
// Staged files that have a name are listed for the signal handler, which may
// neither allocate nor lock: fixed slots, each the folder's descriptor and
// the name in it, the descriptor published by an atomic store once the name
// is in place. Slots change only while the interrupts are held back, so the
// handler never meets one half made. Unnamed files need no slot: the system
// removes them when the process ends, however it ends.
constexpr std::array<int, 3> kInterrupts{SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSlots = 16;      // more than any tool stages at once
constexpr std::size_t kNameBytes = 256; // a name part (NAME_MAX) and its end
static_assert(std::atomic<int>::is_always_lock_free);

struct Slot {
  std::atomic<int> dir{-1}; // the folder, open; -1 while the slot is free
  std::array<char, kNameBytes> name{};
};
constinit std::array<Slot, kSlots> named_staged{};

// The interrupts held back while a staged file's name changes.
class HoldInterrupts {
public:
  HoldInterrupts() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : kInterrupts) ::sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~HoldInterrupts() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

private:
  sigset_t previous_{};
};

// Lists name in dir for the handler; nullptr when every slot is taken.
// Interrupts must be held back.
Slot* publish(int dir, const std::string& name) {
  if (name.size() >= kNameBytes) return nullptr;
  for (Slot& slot : named_staged) {
    if (slot.dir.load(std::memory_order_relaxed) >= 0) continue;
    std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
    slot.dir.store(dir, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

void withdraw(Slot* slot) {
  if (slot != nullptr) slot->dir.store(-1, std::memory_order_release);
}

// Removes every listed file, then ends the process as the signal's default
// action would, so that the caller sees it killed by that signal.
extern "C" void on_interrupt(int sig) {
  for (const Slot& slot : named_staged) {
    const int dir = slot.dir.load(std::memory_order_acquire);
    if (dir >= 0) ::unlinkat(dir, slot.name.data(), 0);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  (void)::raise(sig); // pending while the handler runs, delivered once it is let through
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A hidden name for a file that is to become last: a leading dot, so that no
// search finds it, part of the final name, so that a person who meets it
// knows what it is, and six letters that change with every call.
std::string hidden_name(const std::string& last) {
  constexpr std::size_t kKept = 200; // the whole stays within a name part's 255 bytes
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = static_cast<uint64_t>(monotonic_ns()) ^ (static_cast<uint64_t>(::getpid()) << 32);
  state += 0x9e3779b97f4a7c15u; // splitmix64
  uint64_t z = state;
  z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27u)) * 0x94d049bb133111ebu;
  z ^= z >> 31u;
  std::string name = "." + last.substr(0, kKept) + ".";
  for (int i = 0; i < 6; ++i, z /= kLetters.size()) name += kLetters[z % kLetters.size()];
  return name;
}

constexpr int kNameAttempts = 64; // hidden names tried before giving up

// A new file under a hidden name in dir, listed for the handler; -1 when
// none can be made. Its name goes to hidden, its slot to slot.
int create_hidden(int dir, const std::string& last, std::string& hidden, Slot*& slot) {
  const HoldInterrupts hold;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = hidden_name(last);
    const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    slot = publish(dir, name);
    if (slot == nullptr) {
      ::close(fd);
      ::unlinkat(dir, name.c_str(), 0);
      return -1;
    }
    hidden = name;
    return fd;
  }
  return -1;
}

// Gives the unnamed file open as fd a hidden name in dir; false when none can
// be had. Interrupts must be held back.
bool name_unnamed(int fd, int dir, const std::string& last, std::string& hidden) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = hidden_name(last);
    if (::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      hidden = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// The target of the symbolic link at path; empty if it cannot be read.
std::string link_target(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Where a staged output goes: the folder and last part of the file that name
// denotes (the name of a file that differs only in case; the end of a chain
// of links), and that file's status when it exists.
struct Place {
  std::string folder; // "" or ending in '/'
  std::string last;
  std::optional<struct stat> existing;
};

std::optional<Place> place_of(FoldedNames& names, const std::string& name) {
  constexpr int kMaxLinks = 40; // as the system itself follows
  const auto [folder, last] = split_last(name);
  const auto resolved = resolve_folder(names, folder);
  if (last.empty() || !resolved) return std::nullopt;
  Place p{*resolved, last, std::nullopt};
  struct stat st {};
  if (::lstat((p.folder + p.last).c_str(), &st) != 0) {
    const std::string found = names.find(p.folder, p.last);
    if (!found.empty()) p.last = found;
  }
  for (int links = 0;; ++links) {
    const std::string path = p.folder + p.last;
    // Nothing there yet; a name the folder cannot hold is refused now, not
    // at the commit.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::optional<Place>(p) : std::nullopt;
    if (!S_ISLNK(st.st_mode)) break;
    std::string target = link_target(path);
    if (target.empty() || links == kMaxLinks) return std::nullopt;
    if (target.front() != '/') target.insert(0, p.folder);
    std::tie(p.folder, p.last) = split_last(target);
    if (p.last.empty()) return std::nullopt;
  }
  p.existing = st;
  return p;
}

// A staged output's own state beside its open file: where it goes, and the
// hidden name it waits under, if it has one.
struct StagedFile {
  int dir = -1;         // the final name's folder, open
  std::string folder;   // the same folder as the case-folded lookups name it
  std::string last;     // the final name in it
  std::string hidden;   // empty while the file has no name
  Slot* slot = nullptr; // the handler's record of hidden
  bool finished = false;
  bool failed = false;
};

} // namespace

struct PosixSystem::Impl {
  FoldedNames names;
  std::vector<std::unique_ptr<OpenFile>> files; // index is the handle
  std::map<Handle, StagedFile> staged;          // the handles that are staged outputs
  bool unnamed = false;                         // staged files may go without a name
  std::string console;
  bool console_is_tty = false;
  int64_t console_written_ns = 0; // when the terminal was last written to; 0 before that

  std::vector<Block> spare; // blocks of closed files, reused by later ones

  Block take_block() {
    if (spare.empty()) return new_block();
    Block b = std::move(spare.back());
    spare.pop_back();
    return b;
  }
  void give_back(Block b) {
    if (b && spare.size() < kSpareBlocks) spare.push_back(std::move(b));
  }

  OpenFile* get(Handle h) {
    if (h < 0 || static_cast<std::size_t>(h) >= files.size()) return nullptr;
    return files[static_cast<std::size_t>(h)].get();
  }

  // The handle is free again, its blocks kept for later files; its
  // descriptor is closed if it still is open. False when that close fails.
  bool release(Handle h) {
    OpenFile& f = *files[static_cast<std::size_t>(h)];
    const bool closed = f.fd < 0 || ::close(f.fd) == 0;
    give_back(std::move(f.cache));
    give_back(std::move(f.pending));
    files[static_cast<std::size_t>(h)].reset();
    return closed;
  }

  Handle add(int fd, bool writable) {
    auto f = std::make_unique<OpenFile>();
    f->fd = fd;
    f->writable = writable;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!files[i]) {
        files[i] = std::move(f);
        return static_cast<Handle>(i);
      }
    }
    if (files.size() >= 0x7fff) {
      ::close(fd);
      return kBadHandle;
    }
    files.push_back(std::move(f));
    return static_cast<Handle>(files.size() - 1);
  }

  Handle open_existing(const std::string& name, bool for_update) {
    const std::string path = resolve_existing(names, name);
    struct stat st {};
    if (path.empty() || !is_regular(path, st)) return kBadHandle;
    if (for_update && read_only(st)) return kBadHandle;
    const int fd = ::open(path.c_str(), (for_update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return kBadHandle;
    return add(fd, for_update);
  }

  void write_console() {
    write_text(STDOUT_FILENO, console);
    console.clear();
    if (console_is_tty) console_written_ns = monotonic_ns();
  }
};

PosixSystem::PosixSystem(Staging staging) : impl_(std::make_unique<Impl>()) {
  impl_->console_is_tty = ::isatty(STDOUT_FILENO) == 1;
#if defined(O_TMPFILE)
  // An unnamed file can be given its name only through /proc.
  impl_->unnamed = staging == Staging::unnamed_where_possible && ::access("/proc/self/fd", X_OK) == 0;
#else
  (void)staging;
#endif
}

PosixSystem::~PosixSystem() {
  close_all();
  flush_console();
}

Handle PosixSystem::open_update(const std::string& name) { return impl_->open_existing(name, true); }

Handle PosixSystem::open_read(const std::string& name) { return impl_->open_existing(name, false); }

int PosixSystem::close(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  if (impl_->staged.contains(h)) {
    const bool bad = f->error;
    discard(h);
    return bad ? -1 : 0;
  }
  settle(*f);
  bool bad = f->error;
  const bool writable = f->writable;
  if (!impl_->release(h) && writable) bad = true;
  return bad ? -1 : 0;
}

int64_t PosixSystem::read(Handle h, std::span<uint8_t> out) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  flush_pending(*f);
  std::size_t done = 0;
  while (done < out.size()) {
    const int64_t at = f->pos;
    if (at >= f->cache_start && at < f->cache_start + static_cast<int64_t>(f->cache_len)) {
      const auto from = static_cast<std::size_t>(at - f->cache_start);
      const std::size_t n = std::min(out.size() - done, f->cache_len - from);
      std::memcpy(out.data() + done, f->cache.get() + from, n);
      done += n;
      f->pos += static_cast<int64_t>(n);
      continue;
    }
    // A large request takes what is cached and reads the rest straight into
    // the caller's memory.
    if (out.size() >= kDirect) {
      const ssize_t r = read_at(f->fd, out.data() + done, out.size() - done, at);
      if (r < 0) f->error = true;
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        f->pos += r;
      }
      break;
    }
    if (!f->cache) f->cache = impl_->take_block();
    // Whole pages of the file, so that later reads near this one hit.
    const int64_t start = at - at % static_cast<int64_t>(kPage);
    const ssize_t r = read_at(f->fd, f->cache.get(), f->fill, start);
    f->fill = std::min(kChunk, f->fill * 2);
    f->cache_start = start;
    f->cache_len = r > 0 ? static_cast<std::size_t>(r) : 0;
    if (r < 0) f->error = true;
    if (r <= at - start) break; // nothing at or after the position
  }
  return static_cast<int64_t>(done);
}

int64_t PosixSystem::write(Handle h, std::span<const uint8_t> data) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  if (data.empty()) return 0;
  if (!f->writable) {
    f->error = true;
    return -1;
  }
  f->cache_len = 0; // what was cached may now be stale
  if (f->pending_len != 0 && f->pos != f->pending_start + static_cast<int64_t>(f->pending_len))
    flush_pending(*f);
  if (data.size() >= kDirect) {
    flush_pending(*f);
    if (!write_all(f->fd, data.data(), data.size(), f->pos)) f->error = true;
    f->pos += static_cast<int64_t>(data.size());
    return static_cast<int64_t>(data.size());
  }
  if (!f->pending) f->pending = impl_->take_block();
  std::size_t done = 0;
  while (done < data.size()) {
    if (f->pending_len == 0) f->pending_start = f->pos;
    // Flushes end on page boundaries of the file, so the next one starts on one.
    const std::size_t room =
        kChunk - static_cast<std::size_t>(f->pending_start % static_cast<int64_t>(kPage)) - f->pending_len;
    const std::size_t n = std::min(room, data.size() - done);
    std::memcpy(f->pending.get() + f->pending_len, data.data() + done, n);
    f->pending_len += n;
    f->pos += static_cast<int64_t>(n);
    done += n;
    if (n == room) flush_pending(*f);
  }
  return static_cast<int64_t>(data.size());
}

int64_t PosixSystem::seek(Handle h, int64_t offset) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr || offset < 0) return -1;
  f->pos = offset;
  return offset;
}

void PosixSystem::reserve(Handle h, int64_t length) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr || !f->writable || length <= f->reserved) return;
#if defined(__linux__)
  // Allocating the blocks in one step spares the file system a step per page
  // written. The size stays as it is, so readers see no change; a refusal
  // (no space, no support) only means the writes allocate as they go. A
  // refusal for want of space may still have set part aside, so the close
  // gives back whatever is past the end either way.
  (void)::fallocate(f->fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  f->reserved = length;
#endif
}

int64_t PosixSystem::length(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  flush_pending(*f);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool PosixSystem::failed(Handle h) {
  OpenFile* f = impl_->get(h);
  return f == nullptr || f->error;
}

bool PosixSystem::is_same_file(const std::string& name, Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return false;
  const std::string path = resolve_existing(impl_->names, name);
  struct stat a {};
  struct stat b {};
  if (path.empty() || ::stat(path.c_str(), &a) != 0 || ::fstat(f->fd, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<FileId> PosixSystem::file_id(const std::string& name) {
  const std::string path = resolve_existing(impl_->names, name);
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Handle PosixSystem::stage(const std::string& name) {
  const auto place = place_of(impl_->names, name);
  if (!place) return kBadHandle;
  const auto& existing = place->existing;
  if (existing && (!S_ISREG(existing->st_mode) || read_only(*existing))) return kBadHandle;
#if defined(O_PATH)
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  const int dir = ::open(place->folder.empty() ? "." : place->folder.c_str(), kFolderFlags);
  if (dir < 0) return kBadHandle;
  StagedFile s{dir, place->folder, place->last, {}, nullptr, false, false};
  int fd = -1;
#if defined(O_TMPFILE)
  if (impl_->unnamed) fd = ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
  // Where the file system keeps no unnamed files.
  if (fd < 0) fd = create_hidden(dir, s.last, s.hidden, s.slot);
  // The old file's permission bits; not set-user-ID and the like, which
  // would now belong to whoever runs the tool.
  if (fd >= 0 && existing && ::fchmod(fd, existing->st_mode & 0777) != 0) {
    ::close(fd);
    fd = -1;
  }
  const Handle h = fd < 0 ? kBadHandle : impl_->add(fd, true);
  if (h < 0) {
    const HoldInterrupts hold;
    if (!s.hidden.empty()) ::unlinkat(dir, s.hidden.c_str(), 0);
    withdraw(s.slot);
    ::close(dir);
    return kBadHandle;
  }
  impl_->staged.emplace(h, std::move(s));
  return h;
}

int PosixSystem::finish(Handle h) {
  OpenFile* f = impl_->get(h);
  const auto it = impl_->staged.find(h);
  if (f == nullptr || it == impl_->staged.end()) return -1;
  StagedFile& s = it->second;
  if (!s.finished) {
    settle(*f);
    f->writable = false;
    s.finished = true;
    s.failed = f->error;
  }
  return s.failed ? -1 : 0;
}

int PosixSystem::commit(Handle h) {
  if (finish(h) != 0) {
    discard(h);
    return -1;
  }
  OpenFile& f = *impl_->get(h);
  const auto it = impl_->staged.find(h);
  StagedFile& s = it->second;
  bool placed = false;
  {
    const HoldInterrupts hold;
    const bool named = !s.hidden.empty() || name_unnamed(f.fd, s.dir, s.last, s.hidden);
    const bool closed = ::close(f.fd) == 0;
    f.fd = -1;
    placed = named && closed && ::renameat(s.dir, s.hidden.c_str(), s.dir, s.last.c_str()) == 0;
    if (named && !placed) ::unlinkat(s.dir, s.hidden.c_str(), 0);
    withdraw(s.slot);
  }
  if (placed) impl_->names.created(s.folder, s.last);
  ::close(s.dir);
  impl_->staged.erase(it);
  impl_->release(h);
  return placed ? 0 : -1;
}

void PosixSystem::discard(Handle h) {
  const auto it = impl_->staged.find(h);
  if (it == impl_->staged.end()) return;
  StagedFile& s = it->second;
  {
    const HoldInterrupts hold;
    if (!s.hidden.empty()) ::unlinkat(s.dir, s.hidden.c_str(), 0);
    withdraw(s.slot);
  }
  ::close(s.dir);
  impl_->staged.erase(it);
  impl_->release(h); // an unnamed file is gone with its last descriptor
}

int16_t PosixSystem::first_match(const std::string& mask, uint16_t /*attr: only ordinary files*/,
                                 SearchState& st) {
  st = SearchState{};
  const auto [folder, pattern] = split_last(mask);
  const auto resolved = resolve_folder(impl_->names, folder);
  if (pattern.empty() || !resolved) return -1;
  const std::string& dir = *resolved;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return -1;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    // Names that begin with a dot are this system's hidden files.
    if (n.empty() || n[0] == '.' || !text::wildcard_match(pattern, n)) continue;
    struct stat s {};
    if (!is_regular(dir + n, s)) continue;
    st.matches.push_back(n);
  }
  ::closedir(d);
  if (st.matches.empty()) return -1;
  std::sort(st.matches.begin(), st.matches.end());
  return next_match(st);
}

int16_t PosixSystem::next_match(SearchState& st) {
  if (st.next >= st.matches.size()) return -1;
  st.name = st.matches[st.next++];
  return 0;
}

void PosixSystem::show(std::string_view text) {
  Impl& m = *impl_;
  m.console.append(text);
  if (m.console.size() >= kConsoleChunk ||
      (m.console_is_tty &&
       (m.console_written_ns == 0 || monotonic_ns() - m.console_written_ns >= kTerminalIntervalNs)))
    m.write_console();
}

int PosixSystem::cursor_row() { return 1; }

// A carriage return puts the cursor at column 1 of whatever row it is on, on
// a terminal and in a captured log alike, so the row itself is not needed.
void PosixSystem::cursor_to_column1(int /*row*/) { show("\r"); }

void PosixSystem::pause(int seconds) {
  flush_console();
  timespec left{seconds, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

void PosixSystem::flush_console() { impl_->write_console(); }

void PosixSystem::note(std::string_view text) {
  flush_console();
  write_text(STDERR_FILENO, text);
}

std::optional<std::string> PosixSystem::environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int PosixSystem::close_all() {
  int result = 0;
  for (std::size_t i = 0; i < impl_->files.size(); ++i)
    if (impl_->files[i] && close(static_cast<Handle>(i)) != 0) result = -1;
  return result;
}

void prepare_process() {
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int sig : kInterrupts) {
    struct sigaction previous {};
    if (::sigaction(sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = on_interrupt;
    ::sigemptyset(&act.sa_mask);
    for (const int other : kInterrupts) ::sigaddset(&act.sa_mask, other);
    ::sigaction(sig, &act, nullptr);
  }
}

} // namespace platform
