/*
 * Builds the messages, progress text and final steps of a run on the calls of System. Progress
 * gathers displays in text_ until show sends them, while last_ outlives each show, so repeats are
 * recognised across bands. finish_and_commit checks and closes the inputs, finishes the outputs,
 * and commits if neither step failed.
 */
#include "system/conventions.hpp"

#include "text/text.hpp"

#include <new>
#include <optional>

namespace conventions {

int report_and_stop(platform::System& sys, std::span<const std::string_view> texts, Pause pause, int status) {
  for (std::string_view t : texts) sys.show(t);
  if (pause == Pause::two_seconds) sys.pause(2);
  return status;
}

bool asks_for_quiet(platform::System& sys) {
  const auto quiet = sys.environment(std::string(kQuietVariable));
  // Unset, empty and "0" give false; other text, even "00" or "no", gives true.
  return quiet && !quiet->empty() && *quiet != "0";
}

void Progress::add(int32_t percent) {
  if (where_ == Where::nowhere) return;
  // On standard error a value shown once is not shown again: a terminal
  // line needs no more.
  if (where_ == Where::standard_error && percent == last_) return;
  last_ = percent;
  // One for every row: formatted in place, without printf.
  char buf[16];
  buf[0] = '\r';
  // The longest int32_t, -2147483648, takes 11 characters, so with the carriage return and "% " 14
  // of the 16 bytes are used.
  char* p = text::format_decimal(percent, buf + 1);
  *p++ = '%';
  *p++ = ' ';
  text_.append(buf, static_cast<std::size_t>(p - buf));
}

void Progress::show(platform::System& sys) {
  if (text_.empty()) return;
  if (where_ == Where::standard_error)
    sys.note(text_);
  else
    sys.show(text_);
  text_.clear(); // its storage kept for the next band
}

void Progress::end(platform::System& sys) {
  if (where_ != Where::standard_error) return;
  // last_ starts at -1, so a run that added nothing still shows 100.
  if (last_ != 100) add(100);
  text_ += "\n";
  show(sys);
}

Ending finish_and_commit(platform::System& sys, std::initializer_list<File*> inputs,
                         std::initializer_list<Output*> outputs) {
  using What = Ending::What;
  std::optional<Ending> read_failed;
  std::size_t k = 0;
  for (File* input : inputs) {
    // Asked before close(), which gives up the handle that failed() and failure_reason() need.
    if (!read_failed && sys.failed(input->handle()))
      read_failed = Ending{What::read_failed, k, sys.failure_reason(input->handle())};
    input->close();
    ++k;
  }
  std::optional<Ending> write_failed;
  k = 0;
  for (Output* output : outputs) {
    // Later outputs are finished even after a failure, but the first failure is the one kept.
    if (output->finish() != 0 && !write_failed)
      write_failed = Ending{What::write_failed, k, sys.failure_reason(output->handle())};
    ++k;
  }
  // Returning before the commit leaves the outputs staged, for their owners to discard.
  if (write_failed) return *write_failed;
  if (read_failed) return *read_failed;
  const int committed = outputs.size() == 2 ? commit_both(**outputs.begin(), *outputs.begin()[1])
                                            : (*outputs.begin())->commit();
  if (committed != 0) return {What::not_named, 0, sys.failure_reason()};
  return {};
}

} // namespace conventions
