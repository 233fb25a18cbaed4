// The calls of native.hpp on Linux: unnamed files (O_TMPFILE) named by their
// descriptor or through /proc, the exchange of two names (renameat2), access
// lists as extended attributes, the append-only and immutable marks, the
// fs.protected_symlinks rule, fallocate, MADV_POPULATE_WRITE, glibc's memory
// settings, and the C library's default size of a thread's stack.
#include "posix/native.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/xattr.h>
#include <unistd.h>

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
#if defined(_DIRENT_HAVE_D_TYPE)
  switch (e.d_type) {
  case DT_REG: return Kind::regular;
  case DT_DIR: return Kind::folder;
  case DT_LNK: return Kind::link;
  case DT_UNKNOWN: return Kind::unknown;
  default: return Kind::other;
  }
#else
  (void)e;
  return Kind::unknown;
#endif
}

int folder_flags() { return O_PATH | O_DIRECTORY | O_CLOEXEC; }

bool has_unnamed_files() {
  // Before Linux 6.10 an unnamed file can be given its name only through /proc.
  return ::access("/proc/self/fd", X_OK) == 0;
}

int open_unnamed(int dir) { return ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); }

bool name_unnamed(int fd, int dir, const char* name) {
  // Linux 6.10 and later link a file this process opened by its descriptor,
  // which spares the look-up through /proc; earlier ones ask a privilege
  // for that and say ENOENT, and are asked through /proc from then on.
  static std::atomic<bool> by_descriptor{true};
  const bool tried = by_descriptor.load(std::memory_order_relaxed);
  if (tried) {
    if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT) return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir, name, AT_SYMLINK_FOLLOW) != 0) return false;
  if (tried) by_descriptor.store(false, std::memory_order_relaxed);
  return true;
}

bool exchange(int dir, const char* a, const char* b) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(dir, a, dir, b, RENAME_EXCHANGE) == 0;
#else
  (void)dir;
  (void)a;
  (void)b;
  errno = ENOSYS;
  return false;
#endif
}

int copy_access_list(int fd, const char* path) {
  // The list as the kernel stores it: copied whole, it is the same list.
  constexpr const char* kAccessList = "system.posix_acl_access";
  std::string list(256, '\0');
  for (;;) {
    const ssize_t n = ::getxattr(path, kAccessList, list.data(), list.size());
    if (n >= 0) {
      list.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno == ENODATA) {
      // What the folder's default list gave the new file would outlive the
      // permission bits it is about to take.
      if (::fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != EOPNOTSUPP) return -1;
      return 0;
    }
    if (errno != ERANGE) return -1;
    const ssize_t needed = ::getxattr(path, kAccessList, nullptr, 0);
    if (needed < 0) return -1;
    list.resize(static_cast<std::size_t>(needed) + 64);
  }
  return ::fsetxattr(fd, kAccessList, list.data(), list.size(), 0) == 0 ? 1 : -1;
}

bool marked_unchangeable(const char* path) {
  // statx tells the marks in one call, where the file system reports them.
  struct statx st {};
  if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, 0, &st) != 0) return false;
  return (st.stx_attributes & st.stx_attributes_mask & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

bool may_follow(const char* path, const char* folder) {
  // The kernel's rule for links in shared folders, which it applies only to
  // the names it follows itself: the tools follow the links to outputs
  // themselves, so they ask the same.
  const int setting = ::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
  char value = '0';
  if (setting >= 0) {
    if (::read(setting, &value, 1) != 1) value = '0';
    ::close(setting);
  }
  if (value == '0') return true;
  struct stat link {};
  struct stat dir {};
  if (::lstat(path, &link) != 0 || ::stat(folder, &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

void reserve(int fd, int64_t length) {
  // Allocating the blocks in one step spares the file system a step per page
  // written. The size stays as it is; a refusal (no space, no support) only
  // means the writes allocate as they go.
  (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void prefault(uint8_t* p, std::size_t n) {
#if defined(MADV_POPULATE_WRITE)
  // Fails on systems before Linux 5.14, and then the first touch faults as usual.
  (void)::madvise(p, n, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

void tune_memory() {
#if defined(__GLIBC__)
  // The C library hands a freed block of more than 128 KB (a pass's bands)
  // back to the system at once, and once threads have used it that costs a
  // flush of their processors' address caches, which a short run feels.
  // The process's end gives it all back at once, for nothing.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void size_new_threads(std::size_t bytes) {
  // glibc gives a thread started without attributes a stack of the stack
  // limit (ulimit -s), however small; musl a small fixed one. Both take a
  // default from here.
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return;
  if (::pthread_attr_setstacksize(&attr, bytes) == 0) (void)::pthread_setattr_default_np(&attr);
  ::pthread_attr_destroy(&attr);
}

} // namespace platform::os::native
