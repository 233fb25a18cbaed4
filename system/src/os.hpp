// The operating system's own calls, from which host_system.cpp, names.cpp,
// console.cpp and staging.cpp build the platform: posix/os_posix.cpp (with the calls of each
// POSIX system beneath it, posix/native.hpp: linux/os_linux.cpp) and
// win32/os_win32.cpp implement them and hold nothing else. What is not a system call (the buffering,
// the case-folded lookup and its cache, the mask matching and sorting, the
// console's batching) lives once, in the shared code above this layer.
//
// Names are UTF-8 (a system whose names are UTF-16 converts at this layer),
// and a path is given as the shared code built it: a folder part, if any,
// ends in a separator, and "" is the current folder. Failures are results:
// kNoFile, false, -1 or an empty value; nothing here prints.
#pragma once

#include "system/system.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::os {

// Names an open file as the system names it: a descriptor, or a Windows handle.
using File = std::intptr_t;
inline constexpr File kNoFile = -1;

#if defined(_WIN32)
// The file systems match names without regard to letter case themselves.
inline constexpr bool kFoldsCase = true;
// A console and a text file end a line with CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr bool kFoldsCase = false;
inline constexpr std::string_view kLineEnd = "\n";
#endif

enum class Kind : uint8_t {
  missing, // no such name
  regular, // an ordinary file
  folder,
  link,   // a symbolic link, when it is not followed
  other,  // a device, a pipe, ...
  unknown // the name could not be looked at (too long, no access, ...)
};

struct Status {
  Kind kind = Kind::missing;
  bool read_only = false;   // may not be written: no write permission bit at all, or the read-only attribute
  bool hidden = false;      // marked hidden or system (Windows; POSIX hides by a leading dot)
  uint32_t mode = 0;        // the permission bits a replacement takes over; 0 where there are none
  std::optional<FileId> id; // its identity, where the same look tells it (POSIX); empty elsewhere
};
// Returns a status that tells only the kind.
inline Status status_of_kind(Kind kind) {
  Status s;
  s.kind = kind;
  return s;
}

enum class Links { follow, keep };

[[nodiscard]] Status status(const std::string& path, Links links);
// Gives the identity of the file path leads to (links followed), or of the file
// open as f: the same for every name of it. Nothing when it cannot be found.
// Apart from status, as some systems take longer to tell it.
[[nodiscard]] std::optional<FileId> identity(const std::string& path);
[[nodiscard]] std::optional<FileId> identity(File f);
// Gives the last part of the name of an existing entry as its folder holds it,
// where the system finds names in any letter case itself (Windows): "PIC.DIB"
// may be held as "pic.dib". Empty when there is no such entry, and where
// names are found only as they are held.
[[nodiscard]] std::string stored_name(const std::string& path);
// Reads the name a symbolic link leads to: as written in it (POSIX), or the full
// name of the file at the end of its chain, which must exist (Windows, whose
// links are rare and need privileges to make); empty if path is none.
[[nodiscard]] std::string link_target(const std::string& path);

// Tells whether the system itself follows the symbolic link at path when this
// user opens the name: not where it guards a shared folder against links
// planted by others (Linux's fs.protected_symlinks: in a sticky folder that
// every user may write, only a link of this user's own or of the folder's
// owner). folder is the link's folder.
[[nodiscard]] bool may_follow(const std::string& path, const std::string& folder);
// Tells whether this user may open the existing file at path for writing, as the
// system judges it (permissions, owner, read-only and immutable marks).
[[nodiscard]] bool may_write(const std::string& path);

enum class Access { read, update };
// Opens an existing file, never one made; kNoFile when it cannot be opened.
[[nodiscard]] File open(const std::string& path, Access access);
// Closes f; false when the system reports a failure (a write it could not complete).
bool close(File f);
// Reads up to n bytes at offset at in one call: fewer at the end of the file,
// or where the system gives fewer at once (asking again gives the rest); 0
// at or past the end, -1 on an error.
[[nodiscard]] int64_t read_some(File f, uint8_t* p, std::size_t n, int64_t at);
// Writes all n bytes at offset at; false when they could not all be written.
[[nodiscard]] bool write_at(File f, const uint8_t* p, std::size_t n, int64_t at);
[[nodiscard]] int64_t size(File f);
// Sets space aside for a file of length bytes without changing its size: a
// hint, which the system may ignore.
void reserve(File f, int64_t length);
// Frees what reserve set aside past the file's end, length being the
// file's size.
void release_reserved(File f, int64_t length);

// Holds a folder's state that changes with every change of its entries. Each
// system fills the fields it has and leaves the others 0.
struct Stamp {
  uint64_t device = 0;     // the folder's device (POSIX)
  uint64_t inode = 0;      // the folder's number on its device (POSIX)
  uint64_t created = 0;    // when the folder was made, so that one made in its place differs (Windows)
  uint64_t modified = 0;   // when its entries last changed
  uint64_t changed = 0;    // when its entries or its own state last changed
  uint64_t size = 0;       // the folder's own size (POSIX)
  uint64_t attributes = 0; // the folder's attributes (Windows)
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
[[nodiscard]] std::optional<Stamp> folder_stamp(const std::string& folder);

// Holds one entry of a folder as a listing gives it, without a further call:
// kind is unknown where the listing does not tell it.
struct Entry {
  std::string_view name;
  Kind kind = Kind::unknown;
  bool hidden = false;
};
// Calls each for every entry of folder, "." and ".." left out; false when
// the folder cannot be read.
bool list(const std::string& folder, const std::function<void(const Entry&)>& each);

// --- staged outputs ---
// Holds a new file in a folder that is to take the name last there, whole: what
// the system needs to keep of it between its making and its placing.
struct Stage {
  File file = kNoFile;          // open for update
  File folder = kNoFile;        // the folder, open, where names change through it
  std::string folder_name;      // the folder as named, where names change by name
  std::string hidden;           // the hidden name it waits under; empty while it has none
  int slot = -1;                // its entry in the list an interrupt removes
  bool linked = false;          // placed through a second name, as the system removes the first at the close
  bool replaces = false;        // a file stood under the final name when this one was made
  bool kept_permissions = true; // it took the earlier file's permissions, or there was none
  // Gives a fresh hidden name for the file, from the shared code, at each call: it
  // is no search's find (a leading dot), and it tells a person who meets it
  // what it is to become.
  std::function<std::string()> next_hidden;
};
// Tells whether a staged file can wait where no way out, a kill included,
// leaves it behind: without any name (Linux), or under one that the system
// removes when the file is closed (Windows).
[[nodiscard]] bool can_stage_unnamed();
// Makes the new file in folder, unnamed when asked and possible, with the
// permissions of existing when there is one (its access list, where the
// system keeps one, else its permission bits). A file system that keeps no
// permissions leaves the new file with its own, kept_permissions false.
// The file is locked while this process lives, so that a run after a kill can
// tell a file left behind from one still being written. False when none can
// be made. hidden_names gives the hidden names the file may wait under.
[[nodiscard]] bool stage_begin(const std::string& folder, const std::string& last, const Status* existing,
                               bool unnamed, std::function<std::string()> hidden_names, Stage& s);
// Closes the file and gives it the name last, replacing what was there in
// one step. False, with the file gone and last untouched, when any step
// failed. s is spent either way.
[[nodiscard]] bool stage_place(Stage& s, const std::string& last);
// Places first under first_last and second under second_last as one step:
// both, or, when either cannot be placed, neither, what was under the two
// names being put back. Both stages are spent either way.
[[nodiscard]] bool stage_place_both(Stage& first, const std::string& first_last, Stage& second,
                                    const std::string& second_last);
// Closes the file and removes it; last is untouched.
void stage_remove(Stage& s);
// Removes the file name in folder where it is one that a staging process
// left behind when it was killed: an ordinary file of this user's whose lock
// no process holds. True when it was removed.
[[nodiscard]] bool remove_stray(const std::string& folder, const std::string& name);

// Takes the lock that every process of these tools takes on folder while it
// puts a pair of outputs in place there, waiting while another holds it, so
// that two runs that write one pair do not mix their files. kNoFile where the
// system cannot lock: the commit then goes on without.
[[nodiscard]] File lock_folder(const std::string& folder);
void unlock_folder(File lock);

// --- standard input and output as files ---
// Makes a new empty file for update that no name leads to (in the system's
// temporary folder), gone once it is closed; kNoFile when none can be made.
[[nodiscard]] File temporary_file();
// Opens the file standard input comes from, for reading, where it is an
// ordinary file; kNoFile where it is not (a pipe, a terminal) or is closed.
[[nodiscard]] File standard_input_file();
// Reads up to n bytes of standard input as it comes: 0 at its end, -1 on an error.
[[nodiscard]] int64_t read_standard_input(uint8_t* p, std::size_t n);
// Writes all n bytes to standard output as they are; false when they could
// not all be written.
[[nodiscard]] bool write_standard_output(const uint8_t* p, std::size_t n);

// --- console, clock, process ---
void write_out(std::string_view text); // standard output, as far as it takes it
void write_err(std::string_view text); // standard error
[[nodiscard]] bool out_is_terminal();
[[nodiscard]] bool err_is_terminal();
// Gives why the system call just made failed, in the system's own words
// ("No such file or directory"), read before any other call can change it.
[[nodiscard]] std::string error_text();
[[nodiscard]] int64_t monotonic_ns();
void sleep_seconds(int seconds);
[[nodiscard]] std::optional<std::string> environment(const std::string& name);
[[nodiscard]] uint64_t process_id();
// Gives the words of the command line as UTF-8, the program's name first.
[[nodiscard]] std::vector<std::string> arguments(int argc, char** argv);
// Makes memory present as System::prefault does.
void prefault(uint8_t* p, std::size_t n);
// Sets up the process once, at start: see platform::prepare_process.
void prepare_process();
// Runs a tool's run as platform::run_on_own_stack does.
int run_on_own_stack(const std::function<int()>& run);

} // namespace platform::os
