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

int finish_and_commit(platform::System& sys, std::initializer_list<File*> inputs,
                      std::initializer_list<Output*> outputs, const EndTexts& texts) {
  bool read_failed = false;
  for (File* input : inputs) {
    read_failed = read_failed || sys.failed(input->handle());
    input->close();
  }
  bool write_failed = false;
  for (Output* output : outputs) write_failed = output->finish() != 0 || write_failed;
  if (write_failed) return report_and_stop(sys, {texts.write_error}, Pause::two_seconds, 1);
  if (read_failed) return report_and_stop(sys, {texts.read_error}, Pause::two_seconds, 1);
  const int committed = outputs.size() == 2 ? commit_both(**outputs.begin(), *outputs.begin()[1])
                                            : (*outputs.begin())->commit();
  if (committed != 0) return report_and_stop(sys, {texts.access_error}, Pause::two_seconds, 1);
  return 0;
}

} // namespace conventions
