// The calls of native.hpp under Emscripten, whose file systems (a page's
// memory, node's folders) keep no unnamed files, no exchange of names, no
// access lists and no marks, and whose programs share the host's one
// thread. Each answer is the one native.hpp gives for a system without the
// feature, and the plain POSIX way is taken instead. Calls of its own: room
// for an output in memory at once (reserve), and the pause, where the host
// decides how to wait (see nanosleep below).
#include "posix/native.hpp"

#include <cerrno>
#include <ctime>

#include <emscripten.h>
#include <fcntl.h>

namespace platform::os::native {

uint64_t modified_ns(const struct stat& st) {
  return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
         static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

uint64_t changed_ns(const struct stat& st) {
  return static_cast<uint64_t>(st.st_ctim.tv_sec) * 1'000'000'000u +
         static_cast<uint64_t>(st.st_ctim.tv_nsec);
}

Kind entry_kind(const dirent& e) {
  switch (e.d_type) {
  case DT_REG: return Kind::regular;
  case DT_DIR: return Kind::folder;
  case DT_LNK: return Kind::link;
  case DT_UNKNOWN: return Kind::unknown;
  default: return Kind::other;
  }
}

// Emscripten's file systems open a folder for reading, not by O_PATH.
int folder_flags() { return O_RDONLY | O_DIRECTORY | O_CLOEXEC; }

bool has_unnamed_files() { return false; }

int open_unnamed(int dir) {
  (void)dir;
  errno = EOPNOTSUPP;
  return -1;
}

bool name_unnamed(int fd, int dir, const char* name) {
  (void)fd;
  (void)dir;
  (void)name;
  errno = EOPNOTSUPP;
  return false;
}

bool exchange(int dir, const char* a, const char* b) {
  (void)dir;
  (void)a;
  (void)b;
  errno = ENOSYS;
  return false;
}

int copy_access_list(int fd, const char* path) {
  (void)fd;
  (void)path;
  errno = EOPNOTSUPP;
  return -1;
}

bool marked_unchangeable(const char* path) {
  (void)path;
  return false;
}

bool may_follow(const char* path, const char* folder) {
  (void)path;
  (void)folder;
  return true;
}

namespace {

// Gives a file in memory (a page's) room for length bytes at once, its size
// unchanged. The file system grows such a file by an eighth whenever a write
// passes its end, copying it each time, which for a large output costs as
// much as the run itself; and its first write replaces whatever room was
// there before. So the room is noted on the file, and every growth of the
// file goes to it at once. Files elsewhere (node's) are left alone.
// (JavaScript, which clang-format would take apart.)
// clang-format off
EM_JS(void, reserve_in_memory, (int fd, double length), {
  var stream = FS.getStream(fd);
  var node = stream && stream.node;
  if (!node || node.node_ops != MEMFS.ops_table.file.node) return;
  if (!MEMFS.growsToReserved) {
    var grow = MEMFS.expandFileStorage;
    MEMFS.expandFileStorage = function(file, capacity) { grow(file, Math.max(capacity, file.reserved || 0)); };
    MEMFS.growsToReserved = true;
  }
  node.reserved = length;
  MEMFS.expandFileStorage(node, length);
});
// clang-format on

} // namespace

void reserve(int fd, int64_t length) { reserve_in_memory(fd, static_cast<double>(length)); }

// NOLINTNEXTLINE(readability-non-const-parameter): as native.hpp declares it
void prefault(uint8_t* p, std::size_t n) {
  (void)p;
  (void)n;
}

void tune_memory() {}

// A module without threads starts none.
void size_new_threads(std::size_t /*bytes*/) {}

} // namespace platform::os::native

namespace {

// Waits as the host's sleep(ms) does, where it gives one (the node runner:
// a real wait); a page gives none, and the tool goes on at once: its
// messages stay on the page, where no one needs a pause to read them.
// Emscripten's own sleep without threads would spin the processor instead.
// (JavaScript, which clang-format would take apart.)
// clang-format off
EM_JS(void, host_sleep, (double ms), {
  if (Module['sleep']) Module['sleep'](ms);
});
// clang-format on

} // namespace

// The C library's nanosleep, which this file stands in for (the link takes
// it from here, and not from the library).
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
  if (req == nullptr || req->tv_sec < 0 || req->tv_nsec < 0 || req->tv_nsec > 999'999'999L) {
    errno = EINVAL;
    return -1;
  }
  host_sleep(static_cast<double>(req->tv_sec) * 1000.0 + static_cast<double>(req->tv_nsec) / 1e6);
  if (rem != nullptr) *rem = timespec{};
  return 0;
}
