// The console: what the tools show, gathered and written in few writes, and
// the notes on the error stream, their line ends as the system wants them.
#include "host_parts.hpp"

namespace platform {

namespace {

constexpr std::size_t kConsoleChunk = std::size_t{1} << 16;
// A terminal gets what was shown at most this often (and at every pause and
// at the end): the tools show their progress after every row, and a write to
// a terminal per row costs far more than the row itself. The bytes are the
// same; only fewer writes carry them.
constexpr int64_t kTerminalIntervalNs = 25'000'000;

// Returns text for the console, its line ends as the system's console wants them.
std::string console_text(std::string_view text) {
  if constexpr (os::kLineEnd == "\n") {
    return std::string(text);
  } else {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
      if (c == '\n')
        out.append(os::kLineEnd);
      else
        out.push_back(c);
    }
    return out;
  }
}

} // namespace

void HostSystem::Impl::write_console() {
  if (!console.empty()) os::write_out(console_text(console));
  console.clear();
  if (console_is_tty) console_written_ns = os::monotonic_ns();
}

void HostSystem::show(std::string_view text) {
  Impl& m = *impl_;
  m.console.append(text);
  if (m.console.size() >= kConsoleChunk ||
      (m.console_is_tty &&
       (m.console_written_ns == 0 || os::monotonic_ns() - m.console_written_ns >= kTerminalIntervalNs)))
    m.write_console();
}

void HostSystem::show_name(std::string_view name) {
  if (!impl_->console_is_tty) return show(name);
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20u || byte == 0x7fu) {
      shown += '\\';
      shown += static_cast<char>('0' + (byte >> 6u));
      shown += static_cast<char>('0' + ((byte >> 3u) & 7u));
      shown += static_cast<char>('0' + (byte & 7u));
    } else {
      if (c == '\\') shown += '\\';
      shown += c;
    }
  }
  show(shown);
}

void HostSystem::pause(int seconds) {
  flush_console();
  os::sleep_seconds(seconds);
}

void HostSystem::flush_console() { impl_->write_console(); }

void HostSystem::note(std::string_view text) {
  flush_console();
  os::write_err(console_text(text));
}

bool HostSystem::note_is_terminal() { return os::err_is_terminal(); }

} // namespace platform
