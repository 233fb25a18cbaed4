// POSIX implementation of the platform layer. The only file that includes
// operating-system headers.
//
// Reads and writes go through a per-handle buffer so that the tools' small
// row-sized transfers cost few system calls; the bytes a caller sees are
// exactly those an unbuffered read or write would give.
#include "platform_posix.hpp"

#include "text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <optional>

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

// Space set aside past the end of a file stays allocated until the file is
// cut; cutting it to its own length frees just that.
void give_back_reserve(int fd, int64_t reserved) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size < reserved) (void)::ftruncate(fd, st.st_size);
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

} // namespace

struct PosixSystem::Impl {
  FoldedNames names;
  std::vector<std::unique_ptr<OpenFile>> files; // index is the handle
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
    std::size_t done = 0;
    while (done < console.size()) {
      const ssize_t w = ::write(STDOUT_FILENO, console.data() + done, console.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break; // console failures are not reported
      done += static_cast<std::size_t>(w);
    }
    console.clear();
    if (console_is_tty) console_written_ns = monotonic_ns();
  }
};

PosixSystem::PosixSystem() : impl_(std::make_unique<Impl>()) {
  impl_->console_is_tty = ::isatty(STDOUT_FILENO) == 1;
}

PosixSystem::~PosixSystem() {
  close_all();
  flush_console();
}

Handle PosixSystem::open_update(const std::string& name) { return impl_->open_existing(name, true); }

Handle PosixSystem::open_read(const std::string& name) { return impl_->open_existing(name, false); }

Handle PosixSystem::create(const std::string& name) {
  const auto [folder, last] = split_last(name);
  const auto resolved = resolve_folder(impl_->names, folder);
  if (last.empty() || !resolved) return kBadHandle;
  const std::string& dir = *resolved;
  // Reuse a file whose name differs only in case rather than making a twin.
  std::string path = dir + last;
  struct stat st {};
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (!exists) {
    const std::string found = impl_->names.find(dir, last);
    if (!found.empty()) {
      path = dir + found;
      exists = true;
    }
  }
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || read_only(st)) return kBadHandle;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return kBadHandle;
  if (!exists) impl_->names.created(dir, last);
  return impl_->add(fd, true);
}

int PosixSystem::close(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  flush_pending(*f);
  bool bad = f->error;
  if (f->reserved > 0) give_back_reserve(f->fd, f->reserved);
  if (::close(f->fd) != 0 && f->writable) bad = true;
  impl_->give_back(std::move(f->cache));
  impl_->give_back(std::move(f->pending));
  impl_->files[static_cast<std::size_t>(h)].reset();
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

Handle PosixSystem::create_beside(const std::string& beside, std::string& made) {
  const std::string path = resolve_existing(impl_->names, beside);
  struct stat st {};
  if (path.empty() || !is_regular(path, st)) return kBadHandle;
  const auto [folder, last] = split_last(path);
  std::string name = folder + "." + last + ".XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return kBadHandle;
  // The new contents keep the old file's permissions, not mkstemp's 0600.
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    ::close(fd);
    ::unlink(name.c_str());
    return kBadHandle;
  }
  made = name;
  return impl_->add(fd, true);
}

int PosixSystem::replace(const std::string& made, const std::string& name) {
  const std::string path = resolve_existing(impl_->names, name);
  if (path.empty() || ::rename(made.c_str(), path.c_str()) != 0) {
    ::unlink(made.c_str());
    return -1;
  }
  return 0;
}

int PosixSystem::remove(const std::string& made) { return ::unlink(made.c_str()) == 0 ? 0 : -1; }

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

void prepare_process() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace platform
