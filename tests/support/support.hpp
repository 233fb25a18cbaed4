// Test support: images built in code, scratch folders and a runner for the
// built tools; the platforms of the tests are in shared.hpp and
// memory_system.hpp, which the fuzz targets share.
#pragma once

#include "format/record.hpp"
#include "shared.hpp"
#include "system/host_system.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// What some tests need that a system may lack. lacking() gives the reason a
// test that needs it skips with, or nothing where the system has it.
enum class Needs {
  fork,            // a child of this very process, running the tools' code
  file_size_limit, // a limit on the size of the files a process writes (RLIMIT_FSIZE)
  signals,         // POSIX signals: SIGINT, SIGTERM, SIGHUP
  permission_bits, // POSIX permission bits beyond "read-only"
  symbolic_links,  // symbolic links made by a test, in the scratch folders
  case_twins,      // names in one folder that differ only in letter case
  posix_shell,     // a POSIX shell and GNU parallel that run the built tools
  terminal,        // a pseudo-terminal as standard output
};
[[nodiscard]] std::string lacking(Needs what);
// For a row of a table that needs what: true where it can run; otherwise
// false, with the row and the reason on standard output, as a test that
// skips gives them.
[[nodiscard]] bool runs_here(Needs what, std::string_view row);

// The bytes the file system has set aside for the file at p; nothing when
// that cannot be found.
[[nodiscard]] std::optional<uint64_t> allocated_bytes(const std::filesystem::path& p);

// The line end of the text the built tools write: CR LF on Windows.
#if defined(_WIN32)
inline constexpr std::string_view kConsoleLineEnd = "\r\n";
#else
inline constexpr std::string_view kConsoleLineEnd = "\n";
#endif
// Text as a built tool writes it: every "\n" as kConsoleLineEnd.
[[nodiscard]] std::string on_console(std::string_view text);

using Bytes = std::vector<uint8_t>;

// n pixels start, start + step, start + 2 step, ... modulo 256.
Bytes ramp(std::size_t n, int start = 0, int step = 7);

// n pixels from a generator seeded with seed: the same for every run.
Bytes random_pixels(std::size_t n, uint32_t seed);

// A number from lo to hi, both included, drawn from rng.
inline uint32_t pick(std::mt19937& rng, uint32_t lo, uint32_t hi) {
  return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}

// A valid record for a width x height 8-bit image with a grey palette.
bmp::Record make_header(int32_t width, int32_t height);
// The record followed by pixels, as the tools lay files out.
Bytes image_file(const bmp::Record& h, const Bytes& pixels);
// width x height image whose pixel i is pixels[i].
Bytes image_file(int32_t width, int32_t height, const Bytes& pixels);

Bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const Bytes& b);
// The files of a folder by name, with their bytes.
using Files = std::map<std::string, Bytes>;
Files files_in(const std::filesystem::path& dir);
// Empties dir and writes files into it.
void lay_out(const std::filesystem::path& dir, const Files& files);
// Pixels from offset 1078 on.
Bytes pixels_of(const Bytes& file);
Bytes header_of(const Bytes& file);

// p as this system's calls take it whatever its length: on Windows, in its
// full "\\?\" form when it is longer than the system's old limit.
[[nodiscard]] std::filesystem::path long_path(const std::filesystem::path& p);

// Removes dir and everything in it, read-only files and names of any length
// included, as far as it can.
void remove_tree(const std::filesystem::path& dir);

struct Surroundings;

// A fresh folder, made the working directory while the object lives.
class Scratch {
public:
  Scratch();
  // One for runs in the surroundings: for another user, in other_user_place().
  explicit Scratch(const Surroundings& where);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return dir_ / name; }
  // Names of the folder's entries, sorted.
  std::vector<std::string> listing() const;
  // The entries that no search finds: names that begin with a dot.
  std::vector<std::string> hidden() const;

private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// How outputs staged in dir wait, where the system may choose how
// (Staging::unnamed_where_possible).
struct StagingHere {
  bool nameless = false;        // without any name (Linux's O_TMPFILE): no listing shows them
  bool gone_after_kill = false; // a kill leaves none of them, but in the instant of a commit's rename
};
[[nodiscard]] StagingHere staging_in(const std::filesystem::path& dir);

// Runs a tool's run function in-process with argv {name, args...}.
template <class Run>
int run_tool(Run run, TestSystem& sys, const char* name, const std::vector<std::string>& args) {
  std::vector<const char*> argv{name};
  for (const auto& a : args) argv.push_back(a.c_str());
  return run(std::span<const char* const>(argv.data(), argv.size()), sys);
}

struct Outcome {
  int status = -1;
  std::string out; // standard output
  std::string err; // standard error
  double seconds = 0;
};
// The words in front of a built tool's path that run it here: empty natively,
// the emulator in a cross build.
std::vector<std::string> emulator();
// Sets a variable of this process's environment, or removes it (nothing).
void set_environment(const std::string& name, const std::optional<std::string>& value);
// Changes to the environment a run gets: a value sets the variable, nothing
// removes it; every other variable is the test's own.
using Environment = std::map<std::string, std::optional<std::string>>;
// Runs a built executable in folder cwd, stdout and stderr captured apart,
// stdin empty. What it wrote to stderr also goes to the test's own, so that a
// sanitizer's report still reaches the log.
Outcome run_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, const Environment& env = {});

// The environment that preloads the tests' hooks (tests/hooks/system_hooks.c)
// into a built tool, with the hooks' own variables added; why the hooks
// cannot be had here (a cross build, Windows), or nothing.
[[nodiscard]] std::string hooks_lacking();
[[nodiscard]] Environment with_hooks(Environment hooks);

// Hostile surroundings a built tool can be started in.
struct Surroundings {
  std::vector<int> closed;              // standard streams (0, 1, 2) the tool starts without
  std::optional<uint64_t> memory_bytes; // a limit on its address space (RLIMIT_AS)
  std::optional<uint64_t> stack_bytes;  // a limit on its stack (RLIMIT_STACK), threads' default too
  std::optional<uint64_t> processes;    // a limit on its user's processes and threads (RLIMIT_NPROC)
  bool other_user = false;              // runs as kOtherUser, not as the suite's user
  bool out_to_closed_pipe = false;      // standard output is a pipe whose reading end is closed
  bool out_to_terminal = false;         // standard output is a pseudo-terminal, read into out
  bool err_to_terminal = false;         // standard error is a pseudo-terminal, read into err
  Environment environment;              // changes to its environment, as run_binary takes them
  bool bare_environment = false;        // its environment is environment alone, none of the suite's
};
// The unprivileged user other_user runs as: nobody on most systems.
inline constexpr unsigned kOtherUser = 65534;
// Why a tool cannot be run in these surroundings here: empty where it can.
// Another user needs the suite to run as root and a place it can reach,
// limits need POSIX rlimits.
[[nodiscard]] std::string surroundings_lacking(const Surroundings& where);
// Where runs as another user find their copies of the built tools and their
// scratch folders: the build and the suite's temporary folder may lie under
// a folder of mode 0700, as a home folder is. A fresh folder of mode 0755
// in the system's temporary folder (TMPDIR, or /tmp where other users cannot
// reach TMPDIR), every folder above it searchable by others; made at the
// first call of a test process and removed when the process ends. Empty
// where there is none (surroundings_lacking says why).
[[nodiscard]] std::filesystem::path other_user_place();
// Runs a built executable as run_binary does, in the surroundings: the
// output of a closed stream is empty. Another user runs a copy of the
// executable in other_user_place().
Outcome run_in(const Surroundings& where, const std::string& exe, const std::vector<std::string>& args,
               const std::filesystem::path& cwd);

// Runs a program of this machine (a shell, diff) as run_binary does, but
// never through the emulator of a cross build.
Outcome run_host(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd);

// A folder from which a shell runs the built tools by their names: the
// build's own, or for a cross build scripts made in dir that run each
// through the emulator.
std::filesystem::path tools_folder(const std::filesystem::path& dir);

// A started child: its process id on POSIX systems, a handle on Windows.
using Child = std::intptr_t;
// Starts a built executable in folder cwd (through the emulator of a cross
// build), stdin empty, stdout going to out_fd (thrown away when it is -1) and
// stderr to err_fd (the test's own when it is -1); the child runs prepare,
// when given, just before the executable takes its place. On Windows only
// the defaults are taken: stdout thrown away, stderr the test's own, and no
// prepare; the child gets a process group of its own, for console events.
// For a cross build the child is the emulator, which passes signals on.
Child start_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, int out_fd = -1,
                   const std::function<void()>& prepare = {}, int err_fd = -1);
// Waits for a child to end: its exit status, or 128 + the number of the
// signal that ended it, as a shell shows it; on Windows the exit code.
int wait_for(Child child);
// Ends a child at once, as a kill does (SIGKILL; TerminateProcess on
// Windows, with the code kKilled).
void kill(Child child);
#if defined(_WIN32)
inline constexpr int kKilled = 0x4b1; // any code a tool never gives
// How a console event ends a process: STATUS_CONTROL_C_EXIT.
inline constexpr int kConsoleEventStatus = static_cast<int>(0xC000013Au);
#else
inline constexpr int kKilled = 128 + 9;
inline constexpr int kConsoleEventStatus = -1; // no such event
#endif
// Sends the console's Ctrl-Break to a child started by start_binary, which
// has a process group of its own. Why it cannot be sent here, or nothing.
[[nodiscard]] std::string console_break_lacking();
void console_break(Child child);

// The path of a built tool ("talven", "korvane", "mirtok"), known from the build.
std::string tool_path(const std::string& name);

// The folder of the shipped sample images.
std::string samples_dir();

// Splits carriage-return overprinted progress output into its displays.
std::vector<std::string> progress_values(const std::string& out);

} // namespace testing_support
