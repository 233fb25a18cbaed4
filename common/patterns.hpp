// The patterns every tool builds from the platform operations: report and
// stop, create an output, the progress line, and an owner that closes a file
// when a run ends early.
#pragma once

#include "platform.hpp"

#include <initializer_list>
#include <string>
#include <string_view>

namespace patterns {

enum class Pause { none, two_seconds };

// Shows the texts in order, exactly as given, pauses when asked, and gives
// back status for the run to return: "stop" is a return to main, closing
// files on the way.
[[nodiscard]] int report_and_stop(platform::System& sys, std::initializer_list<std::string_view> texts,
                                  Pause pause, int status);

// Create, close, open for update: the handle the output is written through.
// An existing file of that name has lost its contents once this has run.
[[nodiscard]] platform::Handle create_output(platform::System& sys, const std::string& name);

// Column 1 of the cursor's row, then the value and "% ", no line end.
void show_progress(platform::System& sys, int32_t percent);

// Owns an open handle and closes it when the run leaves its scope, as the
// end of the process closes what is left open.
class File {
public:
  File(platform::System& sys, platform::Handle h) : sys_(&sys), h_(h) {}
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] platform::Handle handle() const { return h_; }
  [[nodiscard]] bool is_open() const { return h_ >= 0; }
  // 0, or -1 when a write through it failed or it was not open.
  int close() {
    if (h_ < 0) return -1;
    const int r = sys_->close(h_);
    h_ = platform::kBadHandle;
    return r;
  }

private:
  platform::System* sys_;
  platform::Handle h_;
};

} // namespace patterns
