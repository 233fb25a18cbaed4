// The System for POSIX hosts: real files, standard output, the wall clock.
// Tests derive from it to capture the console or skip the pause while still
// working on real files.
#pragma once

#include "platform.hpp"

#include <memory>

namespace platform {

class PosixSystem : public System {
public:
  PosixSystem();
  ~PosixSystem() override;
  PosixSystem(const PosixSystem&) = delete;
  PosixSystem& operator=(const PosixSystem&) = delete;

  Handle open_update(const std::string& name) override;
  Handle open_read(const std::string& name) override;
  Handle create(const std::string& name) override;
  int close(Handle h) override;
  int64_t read(Handle h, std::span<uint8_t> out) override;
  int64_t write(Handle h, std::span<const uint8_t> data) override;
  int64_t seek(Handle h, int64_t offset) override;
  void reserve(Handle h, int64_t length) override;
  int64_t length(Handle h) override;
  bool failed(Handle h) override;
  bool is_same_file(const std::string& name, Handle h) override;
  std::optional<FileId> file_id(const std::string& name) override;
  Handle create_beside(const std::string& beside, std::string& made) override;
  int replace(const std::string& made, const std::string& name) override;
  int remove(const std::string& made) override;

  int16_t first_match(const std::string& mask, uint16_t attr, SearchState& st) override;
  int16_t next_match(SearchState& st) override;

  void show(std::string_view text) override;
  int cursor_row() override;
  void cursor_to_column1(int row) override;
  void pause(int seconds) override;
  void flush_console() override;

  std::optional<std::string> environment(const std::string& name) override;

  // Closes every handle still open, as the end of a process would; returns
  // -1 if any of them had a failed write.
  int close_all();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
