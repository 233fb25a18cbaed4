// The calls of native.hpp under Emscripten, whose file systems (a page's
// memory, node's folders) keep no unnamed files, no exchange of names, no
// access lists and no marks, and whose programs share the host's one
// thread. Each answer is the one native.hpp gives for a system without the
// feature, and the plain POSIX way is taken instead. The one call of its
// own is the pause: the host decides how to wait (see nanosleep below).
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

void reserve(int fd, int64_t length) {
  (void)fd;
  (void)length;
}

// NOLINTNEXTLINE(readability-non-const-parameter): as native.hpp declares it
void prefault(uint8_t* p, std::size_t n) {
  (void)p;
  (void)n;
}

void tune_memory() {}

} // namespace platform::os::native

namespace {

// Waits as the host's sleep(ms) does, where it gives one (the node runner:
// a real wait); a page gives none, and the tool goes on at once: its
// messages stay on the page, where no one needs a pause to read them.
// Emscripten's own sleep without threads would spin the processor instead.
EM_JS(void, host_sleep, (double ms), {
  if (Module['sleep']) Module['sleep'](ms);
});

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
