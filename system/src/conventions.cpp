#include "system/conventions.hpp"

#include "text/text.hpp"

#include <new>

namespace conventions {

int report_and_stop(platform::System& sys, std::span<const std::string_view> texts, Pause pause, int status) {
  for (std::string_view t : texts) sys.show(t);
  if (pause == Pause::two_seconds) sys.pause(2);
  return status;
}

void Progress::add(int32_t percent) {
  // One for every row: formatted in place, without printf.
  char buf[16];
  buf[0] = '\r';
  char* p = text::format_decimal(percent, buf + 1);
  *p++ = '%';
  *p++ = ' ';
  text_.append(buf, static_cast<std::size_t>(p - buf));
}

void Progress::show(platform::System& sys) {
  sys.show(text_);
  text_.clear(); // its storage kept for the next band
}

} // namespace conventions
