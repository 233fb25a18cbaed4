// A platform held entirely in memory: files by name in one folder, staged
// outputs that take their names at the commit, a captured console, pauses
// counted, and an environment of the caller's own. Runs on it touch no disk,
// so a fuzz target can try hundreds of whole runs a second. It keeps what
// the tools rely on: names matched without regard to ASCII case, a staged
// output invisible until its commit, each file's identity across its names.
// Folder parts of names and read-only files are not modelled.
#pragma once

#include "system/system.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class MemorySystem : public platform::System {
public:
  using Bytes = std::vector<uint8_t>;

  // The file under name (matched without regard to case) is now bytes: a new
  // file in place of any earlier one, which keeps its name as it is written.
  void put(const std::string& name, Bytes bytes);
  // The bytes of the file under name; nothing when there is none.
  [[nodiscard]] std::optional<Bytes> get(const std::string& name) const;
  // Removes the file under name, if there is one.
  void remove(const std::string& name);
  // The names of the folder's files as written, sorted.
  [[nodiscard]] std::vector<std::string> names() const;

  platform::Handle open_update(const std::string& name) override;
  platform::Handle open_read(const std::string& name) override;
  int close(platform::Handle h) override;
  int64_t read(platform::Handle h, std::span<uint8_t> into) override;
  int64_t write(platform::Handle h, std::span<const uint8_t> data) override;
  int64_t seek(platform::Handle h, int64_t offset) override;
  int64_t read_at(platform::Handle h, int64_t offset, std::span<uint8_t> into) override;
  bool write_at(platform::Handle h, int64_t offset, std::span<const uint8_t> data) override;
  void reserve(platform::Handle /*h*/, int64_t /*length*/) override {}
  int64_t length(platform::Handle h) override;
  bool failed(platform::Handle h) override;
  bool is_same_file(const std::string& name, platform::Handle h) override;
  std::optional<platform::FileId> file_id(const std::string& name) override;
  platform::Handle stage(const std::string& name) override;
  std::optional<platform::FileId> replaced_file(platform::Handle h) override;
  int finish(platform::Handle h) override;
  int commit(platform::Handle h) override;
  int commit_both(platform::Handle first, platform::Handle second) override;
  void discard(platform::Handle h) override;

  int16_t first_match(const std::string& mask, platform::SearchState& st) override;
  int16_t next_match(platform::SearchState& st) override;

  void show(std::string_view text) override;
  void show_name(std::string_view name) override { show(name); } // no terminal here
  void pause(int seconds) override { paused_seconds += seconds; }
  void flush_console() override {}
  void note(std::string_view text) override;

  std::optional<std::string> environment(const std::string& name) override;
  void prefault(std::span<uint8_t> /*memory*/) override {}

  std::string out; // standard output
  std::string err; // standard error: the notes
  int paused_seconds = 0;
  std::map<std::string, std::string> env;

private:
  struct File {
    std::string name; // as written
    std::shared_ptr<Bytes> bytes;
    uint64_t id = 0;
  };
  struct Open {
    std::shared_ptr<Bytes> bytes;
    uint64_t id = 0;
    int64_t position = 0;
    bool writable = false;
    bool finished = false;
    std::optional<std::string> staged_for; // the name a staged output is to take
    std::optional<uint64_t> replaces;      // the file under that name when it was staged
  };
  platform::Handle open(const std::string& name, bool writable);
  Open* find_locked(platform::Handle h);

  mutable std::mutex m_;              // reads, writes and the console come from the threads of a pass
  std::map<std::string, File> files_; // by upper-cased name
  std::map<platform::Handle, Open> open_;
  uint64_t next_id_ = 1;
};

} // namespace testing_support
