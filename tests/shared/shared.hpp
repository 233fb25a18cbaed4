// What the tests and the fuzz targets share: the thread settings whole runs
// are compared under, a platform on real files with a captured console and
// no pause, a fresh folder of one's own, and a platform held in memory.
#pragma once

#include "system/host_system.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// The thread settings every whole-run property runs under, whose outputs and
// text must agree byte for byte: one thread, and the threaded pass with two
// workers beside the reading thread.
inline constexpr const char* kThreadSettings[] = {"1", "3"};

// Real files, captured console, pauses counted instead of waited, and an
// environment of the test's own instead of the process's.
class TestSystem : public platform::HostSystem {
public:
  using HostSystem::HostSystem;
  void show(std::string_view text) override { out += text; }
  void pause(int seconds) override { paused_seconds += seconds; }
  void flush_console() override {}
  void note(std::string_view text) override { err += text; }
  bool note_is_terminal() override { return err_is_terminal; }
  std::optional<std::string> environment(const std::string& name) override {
    const auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  }
  std::string out;              // standard output
  std::string err;              // standard error: the notes
  bool err_is_terminal = false; // standard error taken for a terminal
  int paused_seconds = 0;
  std::map<std::string, std::string> env;
};

// Makes a new, empty folder in the system's folder for temporary files
// (TMPDIR), under a name that begins with prefix and no other folder has;
// throws std::runtime_error when none can be made.
[[nodiscard]] std::filesystem::path new_folder(std::string_view prefix);
// The same in the folder base.
[[nodiscard]] std::filesystem::path new_folder(std::string_view prefix, const std::filesystem::path& base);

} // namespace testing_support
