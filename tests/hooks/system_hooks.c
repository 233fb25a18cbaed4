/* A library the tests preload into a built tool (LD_PRELOAD) to put it in
 * surroundings that are hard to make otherwise: stopped at one moment of a
 * commit, just before the tool's k-th rename (rename, renameat and
 * renameat2 counted together), or on a file system that keeps no
 * permissions. The tools themselves carry no hook; this one exists only in
 * the tests' build.
 *   BMPTOOLS_HOOK_RENAME=k:pause:MS:MARKER  makes the file MARKER, then waits MS milliseconds
 *   BMPTOOLS_HOOK_RENAME=k:kill             ends the process with SIGKILL
 *   BMPTOOLS_HOOK_NO_PERMISSIONS=1          fchmod fails with EPERM, access lists with EOPNOTSUPP (fusefat)
 *   BMPTOOLS_HOOK_FILE_NUMBERS=1            fstat gives another file number than stat gives for the
 *                                           same file, as fusefat gives each letter case of a name its own
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static atomic_long renames;

static void before_rename(void) {
  const char* hook = getenv("BMPTOOLS_HOOK_RENAME");
  if (hook == NULL) return;
  char* rest = NULL;
  const long at = strtol(hook, &rest, 10);
  if (atomic_fetch_add(&renames, 1) + 1 != at || *rest != ':') return;
  ++rest;
  if (strncmp(rest, "kill", 4) == 0) {
    kill(getpid(), SIGKILL);
    return;
  }
  if (strncmp(rest, "pause:", 6) != 0) return;
  const long ms = strtol(rest + 6, &rest, 10);
  if (*rest == ':') {
    const int fd = open(rest + 1, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);

int rename(const char* from, const char* to) {
  before_rename();
  return ((rename_fn)dlsym(RTLD_NEXT, "rename"))(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  before_rename();
  return ((renameat_fn)dlsym(RTLD_NEXT, "renameat"))(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  before_rename();
  return ((renameat2_fn)dlsym(RTLD_NEXT, "renameat2"))(from_dir, from, to_dir, to, flags);
}

static int no_permissions(void) { return getenv("BMPTOOLS_HOOK_NO_PERMISSIONS") != NULL; }

typedef int (*fchmod_fn)(int, mode_t);
typedef int (*fsetxattr_fn)(int, const char*, const void*, size_t, int);
typedef int (*fremovexattr_fn)(int, const char*);

int fchmod(int fd, mode_t mode) {
  if (no_permissions()) {
    errno = EPERM;
    return -1;
  }
  return ((fchmod_fn)dlsym(RTLD_NEXT, "fchmod"))(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  if (no_permissions()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ((fsetxattr_fn)dlsym(RTLD_NEXT, "fsetxattr"))(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
  if (no_permissions()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ((fremovexattr_fn)dlsym(RTLD_NEXT, "fremovexattr"))(fd, name);
}

typedef int (*fstat_fn)(int, struct stat*);

int fstat(int fd, struct stat* st) {
  const int r = ((fstat_fn)dlsym(RTLD_NEXT, "fstat"))(fd, st);
  if (r == 0 && getenv("BMPTOOLS_HOOK_FILE_NUMBERS") != NULL) st->st_ino += 1;
  return r;
}
