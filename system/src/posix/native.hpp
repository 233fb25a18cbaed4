// The calls in which POSIX systems differ, beneath os_posix.cpp: one file
// per system implements them (linux/os_linux.cpp), holding only its system
// calls. A system that lacks a feature answers as the comments say, and the
// plain POSIX way is taken instead.
#pragma once

#include "os.hpp"

#include <cstddef>
#include <cstdint>

#include <dirent.h>
#include <sys/stat.h>

namespace platform::os::native {

// Returns the last change of st's contents and of its entry, in nanoseconds.
[[nodiscard]] uint64_t modified_ns(const struct stat& st);
[[nodiscard]] uint64_t changed_ns(const struct stat& st);
// Returns the kind of a listed entry as the listing tells it; unknown where it does not.
[[nodiscard]] Kind entry_kind(const dirent& e);
// Flags that open a folder only for naming files in it.
[[nodiscard]] int folder_flags();

// Tells whether new files can be made without a name and named later.
[[nodiscard]] bool has_unnamed_files();
// Opens a new file without a name in the folder dir, for update; -1 where none
// can be made.
[[nodiscard]] int open_unnamed(int dir);
// Gives the unnamed file fd the name in dir; false (errno set, EEXIST when
// the name is taken) when it cannot.
[[nodiscard]] bool name_unnamed(int fd, int dir, const char* name);
// Exchanges the files under the names a and b of dir in one step; false
// (errno set) where it cannot, on systems without such a call too.
[[nodiscard]] bool exchange(int dir, const char* a, const char* b);

// Gives the new file fd the access list (ACL) of the file at path, as cp -p
// does: 1 when path has one, and fd took it; 0 when path has none, any list
// fd inherited from its folder then removed, so that its permission bits say
// all; -1 (errno set, EOPNOTSUPP where the system keeps no such lists) when
// it could not.
[[nodiscard]] int copy_access_list(int fd, const char* path);
// Tells whether the file at path is marked so that no name of it may change
// (append-only, immutable), which the permissions do not show.
[[nodiscard]] bool marked_unchangeable(const char* path);

// Tells whether the system follows the link at path, in folder, for this user:
// see os::may_follow.
[[nodiscard]] bool may_follow(const char* path, const char* folder);

// Serve os::reserve and os::prefault: hints, nothing where there is no call.
void reserve(int fd, int64_t length);
void prefault(uint8_t* p, std::size_t n);
// Tunes the C library's memory for short runs, once at start.
void tune_memory();
// Gives every thread started later without a stack size of its own (a
// std::thread's) a stack of bytes, not the process's stack limit; once at
// start. Nothing where the C library has no such default to set.
void size_new_threads(std::size_t bytes);

} // namespace platform::os::native
