// The operating system's calls shared by POSIX hosts: plain POSIX, with the
// calls in which the systems differ (unnamed files, exchanging two names,
// the rules for links in shared folders, hints) in one file per system
// beneath it (native.hpp; linux/os_linux.cpp). How an output is staged and
// put in place is told in full in staging.cpp; this file holds the
// steps: a new file in the final name's folder, unnamed where the system
// can keep one (otherwise under a hidden name), and at the commit either
// linked straight to its final name where that is free, or given a hidden
// name and at once renamed over it. Interrupts are held back for those few
// calls, so their handler finds the file either still unnamed or already
// in place.
#include "os.hpp"
#include "posix/native.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// A 32-bit build reaches files past 2 GB, and lists folders whose inode
// numbers take 64 bits, only with the large-file interface (CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "off_t must hold 64 bits: build with _FILE_OFFSET_BITS=64");

namespace platform::os {
namespace {

Kind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return Kind::regular;
  if (S_ISDIR(mode)) return Kind::folder;
  if (S_ISLNK(mode)) return Kind::link;
  return Kind::other;
}

FileId id_of(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

Status status_of(const struct stat& st) {
  Status s;
  s.kind = kind_of(st.st_mode);
  s.read_only = (st.st_mode & 0222) == 0;
  // Not set-user-ID and the like, which would belong to whoever runs the tool.
  s.mode = static_cast<uint32_t>(st.st_mode & 0777);
  s.id = id_of(st);
  return s;
}

int fd_of(File f) { return static_cast<int>(f); }

const char* folder_path(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

void write_text(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break; // console failures are not reported
    done += static_cast<std::size_t>(w);
  }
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

constexpr int kFree = -1;  // a slot's folder while it lists nothing
constexpr int kTaken = -2; // while a thread fills it in

struct ListedName {
  std::atomic<int> dir{kFree}; // the folder, open, or AT_FDCWD
  std::array<char, kNameBytes> name{};
};
constinit std::array<ListedName, kSlots> named_staged{};

// The threads holding the interrupts back now, and whether the handler has
// begun: the handler waits for the holders, whose work it cannot see half
// done (a file made but not yet listed), and a thread that would hold them
// once the handler has begun makes nothing more. Each side announces
// itself before it looks at the other, so that one of them always sees the
// other.
constinit std::atomic<int> holding{0};
constexpr int kHolderWaits = 1000; // milliseconds
constinit std::atomic<bool> ending{false};

// Holds the interrupts back on this thread while a staged file's name
// changes, and, for a handler running on another thread, until it is done.
class HoldInterrupts {
public:
  HoldInterrupts() {
    sigset_t set;
    ::sigemptyset(&set);
    for (const int sig : kInterrupts) ::sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    holding.fetch_add(1);
    if (ending.load()) {
      holding.fetch_sub(1);
      for (;;) ::pause(); // the process ends from the handler's thread
    }
  }
  ~HoldInterrupts() {
    holding.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HoldInterrupts(const HoldInterrupts&) = delete;
  HoldInterrupts& operator=(const HoldInterrupts&) = delete;

private:
  sigset_t previous_{};
};

// Lists name in dir for the handler; -1 when every slot is taken.
// Interrupts must be held back.
int publish(int dir, const std::string& name) {
  if (name.size() >= kNameBytes) return -1;
  for (std::size_t i = 0; i < named_staged.size(); ++i) {
    ListedName& slot = named_staged[i];
    // Claimed first: two threads may stage at once.
    int free = kFree;
    if (!slot.dir.compare_exchange_strong(free, kTaken, std::memory_order_acquire)) continue;
    std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
    slot.dir.store(dir, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void withdraw(int& slot) {
  if (slot >= 0) named_staged[static_cast<std::size_t>(slot)].dir.store(kFree, std::memory_order_release);
  slot = -1;
}

// Removes every listed file, then ends the process as the signal's default
// action would, so that the caller sees it killed by that signal.
extern "C" void on_interrupt(int sig) {
  // Waits for the threads holding the interrupts back, for a while only: a
  // holder stuck behind a lock this thread held would otherwise never end.
  ending.store(true);
  for (int waits = 0; holding.load() != 0 && waits < kHolderWaits; ++waits) (void)::poll(nullptr, 0, 1);
  for (const ListedName& slot : named_staged) {
    const int dir = slot.dir.load(std::memory_order_acquire);
    if (dir != kFree && dir != kTaken) ::unlinkat(dir, slot.name.data(), 0);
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

constexpr int kNameAttempts = 64; // hidden names tried before giving up

// Locks the staged file fd for as long as this process lives: a run that
// finds it under a hidden name after a kill sees the lock free. False only
// where another process holds it; a system that cannot lock (an error) does
// not stop the staging, and the file is then never taken for a stray.
bool lock_staged(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// Creates a new file under a hidden name in the folder, locked, listed for the
// handler; -1 when none can be made.
int create_hidden(Stage& s) {
  const HoldInterrupts hold;
  const int dir = fd_of(s.folder);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = s.next_hidden();
    const int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Before the lock another run may take the new file for a stray and
    // remove it: such a file is left, and another name tried.
    struct stat st {};
    if (!lock_staged(fd) || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    s.slot = publish(dir, name);
    if (s.slot < 0) {
      ::close(fd);
      ::unlinkat(dir, name.c_str(), 0);
      return -1;
    }
    s.hidden = name;
    return fd;
  }
  return -1;
}

// Gives the unnamed file of s a hidden name; false when none can be had.
// Interrupts must be held back.
bool name_unnamed(Stage& s) {
  // Locked before it has a name that another run could see; an unnamed file
  // linked straight to its final name never needs the lock.
  (void)lock_staged(fd_of(s.file));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = s.next_hidden();
    if (native::name_unnamed(fd_of(s.file), fd_of(s.folder), name.c_str())) {
      s.hidden = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Gives the unnamed file of s the name last, when that is free: the file is
// then whole under its final name at once, without a moment under another.
// Interrupts must be held back.
bool link_unnamed(Stage& s, const std::string& last) {
  return native::name_unnamed(fd_of(s.file), fd_of(s.folder), last.c_str());
}

// Puts the staged file of s under last, replacing what is there: linked
// straight to last where the name is free, otherwise given a hidden name
// and renamed over last at once. The file stays open; s.hidden is empty
// after, the file placed or gone. Interrupts must be held back.
bool put_in_place(Stage& s, const std::string& last) {
  const int dir = fd_of(s.folder);
  if (s.hidden.empty()) {
    // A name that held a file when this one was made is not tried for a
    // link that would only fail.
    if (!s.replaces && link_unnamed(s, last)) return true;
    if ((!s.replaces && errno != EEXIST) || !name_unnamed(s)) return false;
  }
  const bool renamed = ::renameat(dir, s.hidden.c_str(), dir, last.c_str()) == 0;
  if (!renamed) ::unlinkat(dir, s.hidden.c_str(), 0);
  s.hidden.clear();
  return renamed;
}

// Keeps what a first output of two replaced, until the second is in place.
struct Kept {
  int folder = AT_FDCWD;
  std::string last;       // the first output's final name
  std::string old;        // the name the replaced file waits under; empty when there was none
  bool fresh = false;     // last was free: putting back removes it
  bool exchanged = false; // old holds the replaced file by an exchange of names, not by a second link
};

// Lets the replaced file go: the first output stays.
void forget(Kept& kept) {
  if (!kept.old.empty()) ::unlinkat(kept.folder, kept.old.c_str(), 0);
}

// Puts what was under the first output's name back under it.
void put_back(Kept& kept) {
  if (kept.old.empty()) {
    if (kept.fresh) ::unlinkat(kept.folder, kept.last.c_str(), 0);
    return;
  }
  if (kept.exchanged) {
    if (native::exchange(kept.folder, kept.old.c_str(), kept.last.c_str()))
      ::unlinkat(kept.folder, kept.old.c_str(), 0);
    return;
  }
  ::renameat(kept.folder, kept.old.c_str(), kept.folder, kept.last.c_str());
}

// Does as put_in_place, but what was under last stays, under a hidden name in
// kept, until forget or put_back. Interrupts must be held back.
bool put_in_place_keeping(Stage& s, const std::string& last, Kept& kept) {
  const int dir = fd_of(s.folder);
  kept = Kept{};
  kept.folder = dir;
  kept.last = last;
  if (s.hidden.empty()) {
    if (!s.replaces && link_unnamed(s, last)) {
      kept.fresh = true;
      return true;
    }
    if ((!s.replaces && errno != EEXIST) || !name_unnamed(s)) return false;
  }
  // The two names trade files in one step: the old file waits under the
  // hidden name, and trading back restores it.
  if (native::exchange(dir, s.hidden.c_str(), last.c_str())) {
    kept.old = s.hidden;
    kept.exchanged = true;
    s.hidden.clear();
    return true;
  }
  // Where names cannot be exchanged: a second link to the old file first.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = s.next_hidden();
    if (::linkat(dir, last.c_str(), dir, name.c_str(), 0) == 0) {
      kept.old = name;
      break;
    }
    if (errno == ENOENT) {
      kept.fresh = true;
      break;
    }
    if (errno != EEXIST) break; // no second link to be had: nothing to put back
  }
  if (put_in_place(s, last)) return true;
  forget(kept);
  return false;
}

// Leaves of s what stage_place and stage_remove leave: nothing open.
void spend(Stage& s) {
  if (s.file != kNoFile) ::close(fd_of(s.file));
  if (s.folder != kNoFile && s.folder != AT_FDCWD) ::close(fd_of(s.folder));
  s = Stage{};
}

} // namespace

Status status(const std::string& path, Links links) {
  struct stat st {};
  const int r = links == Links::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) {
    Status s;
    s.kind = errno == ENOENT ? Kind::missing : Kind::unknown;
    return s;
  }
  return status_of(st);
}

std::optional<FileId> identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return id_of(st);
}

std::optional<FileId> identity(File f) {
  struct stat st {};
  if (::fstat(fd_of(f), &st) != 0) return std::nullopt;
  return id_of(st);
}

// Returns nothing: POSIX file systems keep a name as it is given, and find it only so.
std::string stored_name(const std::string& /*path*/) { return {}; }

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

bool may_follow(const std::string& path, const std::string& folder) {
  return native::may_follow(path.c_str(), folder_path(folder));
}

bool may_write(const std::string& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
         !native::marked_unchangeable(path.c_str());
}

File open(const std::string& path, Access access) {
  const int fd = ::open(path.c_str(), (access == Access::update ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  return fd < 0 ? kNoFile : File{fd};
}

bool close(File f) { return ::close(fd_of(f)) == 0; }

int64_t read_some(File f, uint8_t* p, std::size_t n, int64_t at) {
  for (;;) {
    const ssize_t r = ::pread(fd_of(f), p, n, static_cast<off_t>(at));
    if (r >= 0) return static_cast<int64_t>(r);
    if (errno != EINTR) return -1;
  }
}

bool write_at(File f, const uint8_t* p, std::size_t n, int64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd_of(f), p, n, static_cast<off_t>(at));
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

int64_t size(File f) {
  struct stat st {};
  if (::fstat(fd_of(f), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

void reserve(File f, int64_t length) { native::reserve(fd_of(f), length); }

void release_reserved(File f, int64_t length) {
  // Space set aside past the end stays allocated until the file is cut;
  // cutting it to its own length frees just that. Where it fails the space
  // stays set aside, no harm done (a cast to void does not quiet the
  // warning of a fortified build).
  if (::ftruncate(fd_of(f), static_cast<off_t>(length)) != 0) return;
}

std::optional<Stamp> folder_stamp(const std::string& folder) {
  struct stat st {};
  if (::stat(folder_path(folder), &st) != 0) return std::nullopt;
  Stamp stamp;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.modified = native::modified_ns(st);
  stamp.changed = native::changed_ns(st);
  stamp.size = static_cast<uint64_t>(st.st_size);
  return stamp;
}

bool list(const std::string& folder, const std::function<void(const Entry&)>& each) {
  DIR* d = ::opendir(folder_path(folder));
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    Entry entry{name};
    entry.kind = native::entry_kind(*e);
    each(entry);
  }
  ::closedir(d);
  return true;
}

bool can_stage_unnamed() { return native::has_unnamed_files(); }

namespace {

// Tells whether a failure to set permissions means that the file system keeps
// none (FUSE file systems such as fusefat, some network file systems).
bool keeps_no_permissions(int error) { return error == ENOSYS || error == EPERM || error == EOPNOTSUPP; }

enum class Permissions { kept, not_kept, failed };

// Gives the new file fd the permissions of the earlier file at path, whose
// permission bits are mode: its access list where it has one, as cp -p does.
Permissions keep_permissions(int fd, const std::string& path, mode_t mode) {
  const int listed = native::copy_access_list(fd, path.c_str());
  if (listed > 0) return Permissions::kept;
  if (listed < 0 && !keeps_no_permissions(errno)) return Permissions::failed;
  if (::fchmod(fd, mode) == 0) return Permissions::kept;
  return keeps_no_permissions(errno) ? Permissions::not_kept : Permissions::failed;
}

} // namespace

bool stage_begin(const std::string& folder, const std::string& last, const Status* existing, bool unnamed,
                 std::function<std::string()> hidden_names, Stage& s) {
  s = Stage{};
  s.next_hidden = std::move(hidden_names);
  // The current folder needs no descriptor of its own: the calls take it by
  // AT_FDCWD, which saves two calls for each of a batch's outputs.
  const int dir = folder.empty() ? AT_FDCWD : ::open(folder.c_str(), native::folder_flags());
  if (dir == -1) return false;
  s.folder = dir;
  int fd = -1;
  if (unnamed) fd = native::open_unnamed(dir);
  // Where the file system keeps no unnamed files.
  if (fd < 0) fd = create_hidden(s);
  if (fd >= 0 && existing != nullptr) {
    const Permissions kept = keep_permissions(fd, folder + last, static_cast<mode_t>(existing->mode));
    s.kept_permissions = kept == Permissions::kept;
    if (kept == Permissions::failed) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    stage_remove(s);
    return false;
  }
  s.file = fd;
  s.replaces = existing != nullptr;
  return true;
}

bool stage_place(Stage& s, const std::string& last) {
  bool placed = false;
  bool done = false;
  if (s.hidden.empty() && !s.replaces) {
    // An unnamed file and a free name: one link, with nothing for an
    // interrupt to remove at any moment, so the interrupts need not wait.
    placed = link_unnamed(s, last);
    done = placed || errno != EEXIST;
    s.replaces = !done; // the name was taken meanwhile
  }
  if (!done) {
    const HoldInterrupts hold;
    placed = put_in_place(s, last);
    withdraw(s.slot);
  }
  // Closed after the rename, so that nothing stands between the link and
  // the rename: every write reached the file at the finish.
  spend(s);
  return placed;
}

bool stage_place_both(Stage& first, const std::string& first_last, Stage& second,
                      const std::string& second_last) {
  bool placed = false;
  {
    const HoldInterrupts hold;
    Kept kept;
    if (put_in_place_keeping(first, first_last, kept)) {
      placed = put_in_place(second, second_last);
      if (placed)
        forget(kept);
      else
        put_back(kept);
    } else if (!second.hidden.empty()) {
      ::unlinkat(fd_of(second.folder), second.hidden.c_str(), 0);
    }
    withdraw(first.slot);
    withdraw(second.slot);
  }
  spend(first);
  spend(second);
  return placed;
}

void stage_remove(Stage& s) {
  {
    const HoldInterrupts hold;
    if (!s.hidden.empty()) ::unlinkat(fd_of(s.folder), s.hidden.c_str(), 0);
    withdraw(s.slot);
  }
  spend(s); // an unnamed file is gone with its last descriptor
}

bool remove_stray(const std::string& folder, const std::string& name) {
  const int dir = folder.empty() ? AT_FDCWD : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir == -1) return false;
  bool removed = false;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  struct stat named {};
  // A free lock is a writer gone; the name must still be that file when it
  // is removed.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == st.st_dev && named.st_ino == st.st_ino)
    removed = ::unlinkat(dir, name.c_str(), 0) == 0;
  if (fd >= 0) ::close(fd);
  if (dir != AT_FDCWD) ::close(dir);
  return removed;
}

File lock_folder(const std::string& folder) {
  // flock needs a descriptor opened for reading, which a folder's O_PATH one is not.
  const int fd = ::open(folder_path(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return kNoFile;
  }
  return File{fd};
}

void unlock_folder(File lock) {
  if (lock != kNoFile) ::close(fd_of(lock)); // the lock goes with its descriptor
}

File temporary_file() {
  const char* folder = std::getenv("TMPDIR");
  std::string path =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/.bmptools-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return kNoFile;
  ::unlink(path.c_str()); // nameless from now on: the close removes it
  (void)::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

File standard_input_file() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return kNoFile;
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kNoFile : fd;
}

int64_t read_standard_input(uint8_t* p, std::size_t n) {
  for (;;) {
    const ssize_t r = ::read(STDIN_FILENO, p, n);
    if (r >= 0) return r;
    if (errno != EINTR) return -1;
  }
}

bool write_standard_output(const uint8_t* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(STDOUT_FILENO, p + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

void write_out(std::string_view text) { write_text(STDOUT_FILENO, text); }

void write_err(std::string_view text) { write_text(STDERR_FILENO, text); }

bool out_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool err_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::string error_text() { return std::strerror(errno); }

int64_t monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void sleep_seconds(int seconds) {
  timespec left{seconds, 0};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

std::optional<std::string> environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

uint64_t process_id() { return static_cast<uint64_t>(::getpid()); }

// Returns the words as the system handed them over, in the bytes of their names.
std::vector<std::string> arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prefault(uint8_t* p, std::size_t n) { native::prefault(p, n); }

namespace {

// The stack of every thread the tools start, the run's own among them: fixed,
// where threads would otherwise get a stack of the process's stack limit
// (ulimit -s), and far more than a run or a pass's worker needs.
constexpr std::size_t kThreadStack = std::size_t{1} << 20;

struct OwnStackRun {
  const std::function<int()>& run;
  sigset_t mask{}; // the signal mask of the thread that started it
  int status = 0;
};

extern "C" void* run_with_mask(void* job) {
  OwnStackRun& r = *static_cast<OwnStackRun*>(job);
  ::pthread_sigmask(SIG_SETMASK, &r.mask, nullptr);
  r.status = r.run();
  return nullptr;
}

} // namespace

int run_on_own_stack(const std::function<int()>& run) {
  // The waiting thread holds the interrupts back, so that their handler
  // runs on the run's threads only, where they are held back while a
  // staged file's name changes; the run's thread lets them through again.
  OwnStackRun job{run};
  sigset_t interrupts;
  ::sigemptyset(&interrupts);
  for (const int sig : kInterrupts) ::sigaddset(&interrupts, sig);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &job.mask);
  bool started = false;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) == 0) {
    pthread_t thread{};
    started = ::pthread_attr_setstacksize(&attr, kThreadStack) == 0 &&
              ::pthread_create(&thread, &attr, run_with_mask, &job) == 0;
    ::pthread_attr_destroy(&attr);
    if (started) ::pthread_join(thread, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &job.mask, nullptr);
  // No thread to be had (a limit on processes or memory): the run goes on here.
  return started ? job.status : run();
}

void prepare_process() {
  // A standard stream the process was started without is opened on the null
  // device first of all: otherwise the next file opened takes its number, and
  // the progress, the messages and the notes go into that file.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  native::tune_memory();
  native::size_new_threads(kThreadStack);
  std::signal(SIGXFSZ, SIG_IGN);
  // A reader of standard output that goes away costs the run its text, not
  // its outputs: the write fails, as console writes may, and the job is
  // finished.
  std::signal(SIGPIPE, SIG_IGN);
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

} // namespace platform::os
