// The System of the machine the tools run on: real files, standard output,
// the wall clock. One implementation for every system, built on the system
// calls of os.hpp. Tests derive from it to capture the console or skip the
// pause while still working on real files.
#pragma once

#include "system/system.hpp"

#include <memory>

namespace platform {

// Tells where a staged output waits for its commit: unnamed where the file system
// can keep a file without a name (Linux's O_TMPFILE), so that not even a kill
// leaves it behind; otherwise, and always when hidden_name is asked for (the
// tests try that way on any system), under a hidden name of its own.
enum class Staging { unnamed_where_possible, hidden_name };

class HostSystem : public System {
public:
  explicit HostSystem(Staging staging = Staging::unnamed_where_possible);
  ~HostSystem() override;
  HostSystem(const HostSystem&) = delete;
  HostSystem& operator=(const HostSystem&) = delete;

  Handle open_update(const std::string& name) override;
  Handle open_read(const std::string& name) override;
  int close(Handle h) override;
  int64_t read(Handle h, std::span<uint8_t> out) override;
  int64_t write(Handle h, std::span<const uint8_t> data) override;
  int64_t seek(Handle h, int64_t offset) override;
  int64_t read_at(Handle h, int64_t offset, std::span<uint8_t> out) override;
  bool write_at(Handle h, int64_t offset, std::span<const uint8_t> data) override;
  void reserve(Handle h, int64_t length) override;
  int64_t length(Handle h) override;
  bool failed(Handle h) override;
  bool is_same_file(const std::string& name, Handle h) override;
  std::optional<FileId> file_id(const std::string& name) override;
  std::string failure_reason() override;
  std::string failure_reason(Handle h) override;
  void match_names_exactly(bool exactly) override;
  std::vector<std::string> other_case_names(const std::string& name) override;
  Handle stage(const std::string& name) override;
  std::optional<FileId> replaced_file(Handle h) override;
  StagingNotes staging_notes(Handle h) override;
  int finish(Handle h) override;
  int commit(Handle h) override;
  int commit_both(Handle first, Handle second) override;
  void discard(Handle h) override;
  Handle open_standard_input() override;
  Handle stage_standard_output() override;

  int16_t first_match(const std::string& mask, SearchState& st) override;
  int16_t next_match(SearchState& st) override;

  void show(std::string_view text) override;
  void show_name(std::string_view name) override;
  void pause(int seconds) override;
  void flush_console() override;
  void note(std::string_view text) override;
  bool note_is_terminal() override;

  std::optional<std::string> environment(const std::string& name) override;
  void prefault(std::span<uint8_t> memory) override;

  // Closes every handle still open, as the end of a process would, and
  // discards what is staged; returns -1 if any of them had a failed write.
  int close_all();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
