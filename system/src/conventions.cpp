#include "system/conventions.hpp"

#include "text/text.hpp"

#include <new>

namespace conventions {

int report_and_stop(platform::System& sys, std::initializer_list<std::string_view> texts, Pause pause,
                    int status) {
  for (std::string_view t : texts) sys.show(t);
  if (pause == Pause::two_seconds) sys.pause(2);
  return status;
}

void show_progress(platform::System& sys, int32_t percent) {
  sys.return_to_line_start();
  // Shown after every row: formatted in place, without printf or allocation.
  char buf[16];
  char* p = text::format_decimal(percent, buf);
  *p++ = '%';
  *p++ = ' ';
  sys.show(std::string_view(buf, static_cast<std::size_t>(p - buf)));
}

} // namespace conventions
