// The operating-system services the tools need, behind one interface so that
// tests can substitute parts of it (console capture, no pause) and another
// system can sit behind it. Declarations only; the host system's files
// (host_system.cpp, names.cpp, console.cpp and staging.cpp) implement it for
// every system over the system calls of os.hpp
// (posix/, linux/, win32/ under system/src: the only files that include
// system headers).
//
// Results, never exceptions: a failed open or create gives a negative handle,
// other failures -1. Nothing here prints a message.
//
// Threads: calls on different handles and different names may come from
// several threads at once: opens, reads, writes, stages, finishes, commits,
// discards, closes and look-ups (file_id, is_same_file, other_case_names),
// as the row pass reads each input and writes each output on a thread of
// its own and a batch opens, writes and stages its files side by side.
// failure_reason() tells of the calling thread's last call that failed.
// All calls on one handle come from one thread at a time (read_at and
// write_at excepted, as told there); the console (show, note, pause,
// flush_console), the searches and close_all from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Names an open file; negative when an open or create failed.
using Handle = int;
inline constexpr Handle kBadHandle = -1;

// Holds the state of one directory search, owned by the caller and handed to each step.
struct SearchState {
  std::string name;                 // the found name of the last successful step
  std::vector<std::string> matches; // every match, sorted by name
  std::size_t next = 0;             // index of the next match to deliver
};

// Holds the identity of a file: the same for every name of it, links included.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// What staging an output did beyond its plain course, for the tool to note.
struct StagingNotes {
  bool permissions_not_kept = false; // the file system keeps no permissions: the earlier file's are not kept
  std::vector<std::string> strays_removed; // files a killed run left under the output's hidden names, removed
  // Nothing at all stood under the name, not even a link: only a name made
  // since that matches it can change what it leads to.
  bool name_was_free = false;
};

class System {
public:
  virtual ~System() = default;

  // --- files, by handle, as raw bytes ---
  // Opens an existing file for reading and writing, at position 0; negative when it is
  // missing, marked read-only (no write permission bit at all) or cannot be
  // opened. Never creates. Names are matched without regard to ASCII case.
  [[nodiscard]] virtual Handle open_update(const std::string& name) = 0;
  // Opens an existing file for reading only, at position 0.
  [[nodiscard]] virtual Handle open_read(const std::string& name) = 0;
  // Closes h: 0, or -1 when the handle is not open or any write through it failed (the
  // failure is remembered from the first failing write up to the close).
  virtual int close(Handle h) = 0;
  // Reads up to out.size() bytes from the current position into the front of out;
  // bytes of out beyond those read keep their contents. Returns the count
  // (0 at or past the end), -1 for a handle that is not open.
  virtual int64_t read(Handle h, std::span<uint8_t> out) = 0;
  // Writes all of data at the current position; a count of 0 changes nothing.
  // Returns the count accepted, -1 for a handle that is not open.
  virtual int64_t write(Handle h, std::span<const uint8_t> data) = 0;
  // Moves to a position from the start of the file; it may lie past the end.
  virtual int64_t seek(Handle h, int64_t offset) = 0;
  // Reads up to out.size() bytes from offset into the front of out, fewer only at
  // the end of the file, leaving the position as it is. Returns the count; -1 for
  // a handle that is not open, or a failed read, which failed() then tells. Any
  // number of threads may read and write one handle at once by read_at and
  // write_at, none of them by the calls that use the position.
  virtual int64_t read_at(Handle h, int64_t offset, std::span<uint8_t> out) = 0;
  // Writes all of data at offset, leaving the position as it is; true when the
  // whole of it is accepted. A failure is remembered as a failed write.
  virtual bool write_at(Handle h, int64_t offset, std::span<const uint8_t> data) = 0;
  // Tells the system that the file open as h is about to be written up to length bytes: it
  // may set the space aside in one step, which makes the writes cheaper.
  // Only a hint: nothing a caller sees changes, whether it is taken or not,
  // and what is set aside past the file's end is given back at the close.
  virtual void reserve(Handle h, int64_t length) = 0;
  // Gives the length in bytes, the position left alone; -1 if it cannot be found.
  [[nodiscard]] virtual int64_t length(Handle h) = 0;
  // Tells whether a read or write on h has failed (not a short read at the end).
  [[nodiscard]] virtual bool failed(Handle h) = 0;
  // Tells whether name (matched as open_update would) is the very file open as h,
  // also through a hard or symbolic link.
  [[nodiscard]] virtual bool is_same_file(const std::string& name, Handle h) = 0;
  // Gives the identity of the file name denotes (matched as open_update would);
  // nothing when there is no such file.
  [[nodiscard]] virtual std::optional<FileId> file_id(const std::string& name) = 0;
  // Gives why the last open, stage or commit that failed did, in the
  // system's words ("No such file or directory"); empty when none has failed
  // or the system does not tell.
  [[nodiscard]] virtual std::string failure_reason() { return {}; }
  // Gives why the first read or write through h that failed did, as failed()
  // tells it; empty when none has, or the system does not tell.
  [[nodiscard]] virtual std::string failure_reason(Handle /*h*/) { return {}; }

  // --- names as typed ---
  // From now on, where exactly is asked for, a name finds only the file of
  // exactly that name (where the file system itself matches names so), in
  // every call above and below that takes a name, and a mask's letters match
  // only themselves; otherwise (as at the start) each part of a name, and a
  // mask, is matched without regard to ASCII case. A run sets it once, at
  // its start.
  virtual void match_names_exactly(bool /*exactly*/) {}
  // Gives the names of the existing entries in name's folder whose last part
  // differs from name's only in ASCII letter case, each with name's folder
  // part, sorted; the name itself is not among them.
  [[nodiscard]] virtual std::vector<std::string> other_case_names(const std::string& /*name*/) { return {}; }

  // --- outputs, whole or not at all ---
  // An output is staged: written into a new file beside its final name,
  // which no directory search finds, then put in place whole and at once by
  // commit, or discarded. Until the commit the final name holds exactly what
  // it held before, or nothing: a reader sees the old file or the new one.
  // A staged file that is never committed is removed on every way out the
  // process controls (discard, close, the end of the run, an interrupt;
  // see prepare_process); where the system can keep a file without a name,
  // it is left behind by no way out at all, a kill included.
  //
  // Makes a new empty file for update that is to take the place of name. The name
  // is matched as open_update matches it: an existing file whose name
  // differs only in letter case keeps its name, and a symbolic link stays a
  // link, the file it leads to being the one replaced. The new file has the
  // existing file's permissions (its access list, where it has one), or
  // those of any new file; where the file system keeps no permissions, the
  // staging goes on without them (staging_notes tells). Files that a killed
  // run left staged for the same name are removed first. Negative when
  // the existing file may not be written (marked read-only, not an ordinary
  // file, or one this user could not open for writing), the folder is
  // missing, a link stands under the name that the system itself would not
  // follow for this user (a link another user planted in a shared folder),
  // or no new file can be made in it.
  [[nodiscard]] virtual Handle stage(const std::string& name) = 0;
  // Gives the identity of the file that the staged output h is to replace, as
  // stage found it under the name (at the end of a chain of links); nothing
  // when the name was free, or h is not staged. Asking here spares a second
  // look-up of the name.
  [[nodiscard]] virtual std::optional<FileId> replaced_file(Handle h) = 0;
  // Tells what staging h did beyond its plain course; nothing for a handle
  // that is not staged, and on systems that never do more.
  [[nodiscard]] virtual StagingNotes staging_notes(Handle /*h*/) { return {}; }
  // Makes sure every byte written through h has reached the staged file, which takes
  // no more writes. 0, or -1 when a write through h failed or this step did;
  // asked again, the same answer.
  [[nodiscard]] virtual int finish(Handle h) = 0;
  // Finishes h if that is not done yet, closes it, and the staged file takes
  // its final name, whole and at once. 0; or -1 with the staged file gone
  // and the final name untouched. h is closed either way.
  [[nodiscard]] virtual int commit(Handle h) = 0;
  // Commits first and second as one: both staged files take their final
  // names, or, when either cannot, neither does and both final names hold
  // what they held before. 0; or -1 with both staged files gone. Two
  // outputs whose final names are one file (through a link) are refused.
  // Both are closed either way.
  [[nodiscard]] virtual int commit_both(Handle first, Handle second) = 0;
  // Closes h and removes its staged file; the final name is untouched.
  // close does the same to a staged handle.
  virtual void discard(Handle h) = 0;

  // --- standard input and output ---
  // Opens standard input as an input, for reading, at position 0: the file it
  // comes from, where it is an ordinary file; otherwise all it carries, read
  // to its end now into a file of its own that no name leads to. Negative
  // when it cannot be read.
  [[nodiscard]] virtual Handle open_standard_input() { return kBadHandle; }
  // Stages an output for standard output: written as any staged output, and
  // by commit copied to standard output whole, so that one never committed
  // writes nothing there. It commits only alone, never by commit_both.
  [[nodiscard]] virtual Handle stage_standard_output() { return kBadHandle; }

  // --- directory search ---
  // Starts a search for the ordinary files whose names match mask (folders
  // and hidden entries are skipped). mask may carry a directory part; its
  // last part may hold '*' (any run of characters) and '?' (any one). 0
  // with the first found name in st.name, or
  // -1 when nothing matches or the mask cannot be searched. Found names are
  // bare: no directory part.
  [[nodiscard]] virtual int16_t first_match(const std::string& mask, SearchState& st) = 0;
  // Steps on: 0 with the next found name, -1 when none is left.
  virtual int16_t next_match(SearchState& st) = 0;

  // --- console and clock ---
  // Puts the characters on standard output, nothing added.
  virtual void show(std::string_view text) = 0;
  // Puts a name found on the disk on standard output as show puts text: on a
  // terminal its control characters are shown escaped, as ls -b shows them
  // ("\033" for an escape, "\\" for a backslash), so that a name cannot
  // drive the terminal; elsewhere its bytes as they are.
  virtual void show_name(std::string_view name) = 0;
  // Returns after the given seconds of wall-clock time.
  virtual void pause(int seconds) = 0;
  // Passes pending console output on to the system.
  virtual void flush_console() = 0;
  // Puts the characters on standard error, nothing added, at once: they are not
  // held back as standard output may be. Standard output still pending goes
  // out first, so that where both reach one terminal they keep their order.
  // Failures are not reported.
  virtual void note(std::string_view text) = 0;
  // Tells whether standard error is a terminal, where a line that keeps
  // changing may be shown.
  [[nodiscard]] virtual bool note_is_terminal() { return false; }

  // --- process ---
  // Returns the value of the environment variable name as the process received it;
  // nothing when it is not set (an empty value is a value).
  [[nodiscard]] virtual std::optional<std::string> environment(const std::string& name) = 0;
  // Makes the pages of memory (which starts on a page) present now, their
  // contents unchanged, so that first touching them later costs no fault.
  // Only a hint; safe from any thread, while other threads use the memory.
  virtual void prefault(std::span<uint8_t> memory) = 0;
};

// Sets up the process, once, from a tool's main: a write past a file-size
// limit must fail as a write, not kill the process; an interrupt (SIGINT,
// SIGTERM, SIGHUP, or the console's break and close where those are the
// system's) removes what is staged and then ends the process as that
// interrupt would have. One that the process was started to ignore (nohup)
// stays ignored. Memory the process frees stays with it until it ends.
// Every thread started later gets a stack of a fixed size, never that of
// the process's stack limit (ulimit -s), however small.
void prepare_process();

// Runs run, a tool's whole run, to its end and returns its status: on a
// thread of its own, whose stack has that fixed size, where the first
// thread's stack is bounded by the stack limit (POSIX); on this thread
// where no other can be started (a limit on processes or memory), and on
// Windows, whose first thread has the stack the program asks for. An
// interrupt reaches the run's thread, never the one that waits for it.
int run_on_own_stack(const std::function<int()>& run);

// Holds the words of the command line as UTF-8, the program's name first,
// for the run: argv as given on POSIX systems; on Windows the system's own
// UTF-16 command line, which holds every character, where argv holds only
// those of the ANSI code page.
class CommandLine {
public:
  CommandLine(int argc, char** argv);
  [[nodiscard]] std::span<const char* const> words() const { return pointers_; }

private:
  std::vector<std::string> words_;
  std::vector<const char*> pointers_;
};

} // namespace platform
