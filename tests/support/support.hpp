// Test support: images built in code, scratch folders, a platform that
// captures the console and skips the pause, and a runner for the built tools.
#pragma once

#include "bmph.hpp"
#include "host_system.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// n pixels start, start + step, start + 2 step, ... modulo 256.
Bytes ramp(std::size_t n, int start = 0, int step = 7);

// n pixels from a generator seeded with seed: the same for every run.
Bytes random_pixels(std::size_t n, uint32_t seed);

// A valid record for a width x height 8-bit image with a grey palette.
bmp::BMPH make_header(int32_t width, int32_t height);
// The record followed by pixels, as the tools lay files out.
Bytes image_file(const bmp::BMPH& h, const Bytes& pixels);
// width x height image whose pixel i is pixels[i].
Bytes image_file(int32_t width, int32_t height, const Bytes& pixels);

Bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const Bytes& b);
// Pixels from offset 1078 on.
Bytes pixels_of(const Bytes& file);
Bytes header_of(const Bytes& file);

// A fresh folder, made the working directory while the object lives.
class Scratch {
public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // Names of the folder's entries, sorted.
  std::vector<std::string> listing() const;
  // The entries that no search finds: names that begin with a dot.
  std::vector<std::string> hidden() const;

private:
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// Real files, captured console, pauses counted instead of waited, and an
// environment of the test's own instead of the process's.
class TestSystem : public platform::HostSystem {
public:
  using HostSystem::HostSystem;
  void show(std::string_view text) override { out += text; }
  void pause(int seconds) override { paused_seconds += seconds; }
  void flush_console() override {}
  void note(std::string_view text) override { err += text; }
  std::optional<std::string> environment(const std::string& name) override {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  std::string out; // standard output
  std::string err; // standard error: the notes
  int paused_seconds = 0;
  std::map<std::string, std::string> env;
};

// True when the file system of dir can hold a file without a name
// (O_TMPFILE), so that staged outputs there leave nothing behind a kill.
bool keeps_unnamed_files(const std::filesystem::path& dir);

// The thread settings every whole-run property test runs under: one thread,
// and the threaded pass with two workers beside the reading thread.
inline constexpr const char* kThreadSettings[] = {"1", "3"};

// Runs a tool's run function in-process with argv {name, args...}.
template <class Run> int run_tool(Run run, TestSystem& sys, const char* name, std::vector<std::string> args) {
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
// Changes to the environment a run gets: a value sets the variable, nothing
// removes it; every other variable is the test's own.
using Environment = std::map<std::string, std::optional<std::string>>;
// Runs a built executable in folder cwd, stdout and stderr captured apart,
// stdin empty. What it wrote to stderr also goes to the test's own, so that a
// sanitizer's report still reaches the log.
Outcome run_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, const Environment& env = {});

// Runs a program of this machine (a shell, diff) as run_binary does, but
// never through the emulator of a cross build.
Outcome run_host(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd);

// A folder from which a shell runs the built tools by their names: the
// build's own, or for a cross build scripts made in dir that run each
// through the emulator.
std::filesystem::path tools_folder(const std::filesystem::path& dir);

// Starts a built executable in folder cwd (through the emulator of a cross
// build), stdin empty, stdout going to out_fd (thrown away when it is -1) and
// stderr to err_fd (the test's own when it is -1); the child runs prepare,
// when given, just before the executable takes its place. Returns the
// child's id: for a cross build, the emulator's, which passes signals on.
pid_t start_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, int out_fd = -1,
                   const std::function<void()>& prepare = {}, int err_fd = -1);
// Waits for a child to end: its exit status, or 128 + the number of the
// signal that ended it, as a shell shows it.
int wait_for(pid_t pid);

// The path of a built tool ("talven", "korvane", "mirtok"), known from the build.
std::string tool_path(const std::string& name);

// The folder of the shipped sample images.
std::string samples_dir();

// Splits carriage-return overprinted progress output into its displays.
std::vector<std::string> progress_values(const std::string& out);

} // namespace testing_support
