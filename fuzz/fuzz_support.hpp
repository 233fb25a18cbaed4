// Shared by the fuzz targets: runs on the platform held in memory, a share
// of the inputs also on real files in a private scratch folder, and helpers
// to split one fuzz input into the parts a whole run needs.
#pragma once

#include "format/record.hpp"
#include "pass/bands.hpp"
#include "shared.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace fuzzing {

using Bytes = std::vector<uint8_t>;

// One input in kShare also runs on several threads and on real files, which
// must agree with its run in memory on one thread: the thread start and the
// file system cost far more than a run in memory. Chosen from the input's
// bytes, so that a finding reproduces. When the corpus runs as tests, every
// input takes every run.
#if defined(BMPTOOLS_FUZZ_EVERY_RUN)
inline constexpr uint32_t kShare = 1;
#else
inline constexpr uint32_t kShare = 16;
#endif
inline bool in_share(std::span<const uint8_t> input) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (const uint8_t b : input) hash = (hash ^ b) * 16777619u;
  return hash % kShare == 0;
}

// One folder per process, emptied for each input run on real files, and
// removed when the process ends (the corpus run as tests would otherwise
// leave one behind for every target at every run).
class ScratchFolder {
public:
  ScratchFolder() : path_(testing_support::new_folder("bmptools-fuzz-")) {}
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};
inline const std::filesystem::path& scratch() {
  static const ScratchFolder dir;
  return dir.path();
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

// The bytes of a file of the scratch folder; nothing when there is none. In
// one read: a character at a time is slow under the sanitizers.
inline std::optional<Bytes> get_file(const std::string& name) {
  std::ifstream f(scratch() / name, std::ios::binary | std::ios::ate);
  if (!f) return std::nullopt;
  Bytes b(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

// A run of a tool's run function on real files in the scratch folder, on one
// thread: its status and its text.
struct RealRun {
  int status = 0;
  std::string shown;
};
template <class Run> RealRun on_real_files(Run run, std::span<const char* const> argv) {
  const InScratch here;
  testing_support::TestSystem sys;
  sys.env.emplace(bmp::kThreadsVariable, testing_support::kThreadSettings[0]);
  const int status = run(argv, sys);
  return {status, sys.out};
}

// Keeps a fuzz input's sizes small enough that one run stays fast: the width and height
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
