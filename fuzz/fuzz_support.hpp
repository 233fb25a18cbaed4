// Shared by the fuzz targets: a platform on real files in a private scratch
// folder, with the console and notes discarded and no pause, and helpers to
// split one fuzz input into the parts a whole run needs.
#pragma once

#include "format/record.hpp"
#include "pass/bands.hpp"
#include "system/host_system.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace fuzzing {

using Bytes = std::vector<uint8_t>;

class QuietSystem : public platform::HostSystem {
public:
  explicit QuietSystem(std::string threads_setting = "1") : threads(std::move(threads_setting)) {}
  void show(std::string_view text) override { shown += text; }
  void pause(int /*seconds*/) override {}
  void flush_console() override {}
  void note(std::string_view /*text*/) override {}
  // Only the threads of the row pass are set; nothing else is.
  std::optional<std::string> environment(const std::string& name) override {
    if (name == bmp::kThreadsVariable) return threads;
    return std::nullopt;
  }
  std::string shown;
  std::string threads;
};

// The settings a run of the smoothing and mixing tools is made under, whose
// outputs and text must agree byte for byte: one thread, and the threaded
// pass with two workers.
inline constexpr const char* kThreadSettings[] = {"1", "3"};

// One folder per process, emptied for each input, in the system's folder
// for temporary files (TMPDIR).
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path dir = [] {
    std::random_device seed;
    std::mt19937_64 rng((uint64_t{seed()} << 32u) ^ seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("bmptools-fuzz-" + std::to_string(rng() % 1'000'000'000));
      if (std::filesystem::create_directory(candidate)) return candidate;
    }
    std::abort();
  }();
  return dir;
}

// The scratch folder is the working directory while a run lasts, so that the
// tools see plain relative names, as a user's shell gives them.
class InScratch {
public:
  InScratch() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(scratch()); }
  ~InScratch() { std::filesystem::current_path(previous_); }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

private:
  std::filesystem::path previous_;
};

inline void clear_scratch() {
  for (const auto& e : std::filesystem::directory_iterator(scratch())) std::filesystem::remove_all(e.path());
}

inline void put_file(const std::string& name, std::span<const uint8_t> bytes) {
  std::ofstream f(scratch() / name, std::ios::binary | std::ios::trunc);
  if (!f) std::abort();
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes get_file(const std::string& name) {
  std::ifstream f(scratch() / name, std::ios::binary);
  if (!f) return {};
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

inline bool exists(const std::string& name) { return std::filesystem::exists(scratch() / name); }

// Gone before a run, an output it leaves is the run's own.
inline void remove_file(const std::string& name) { std::filesystem::remove(scratch() / name); }

// Keeps a fuzz input's sizes small enough that one run stays fast: PX and PY
// of a header are folded into [-bound, bound].
inline void tame_header(Bytes& file, int32_t bound) {
  if (file.size() < bmp::kHeaderSize) return;
  auto rec = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(file.data(), bmp::kHeaderSize));
  rec.width = rec.width % (bound + 1);
  rec.height = rec.height % (bound + 1);
  const auto raw = bmp::encode(rec);
  std::copy(raw.begin(), raw.end(), file.begin());
}

[[noreturn]] inline void fail(const char* what) {
  (void)std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

} // namespace fuzzing
