#include "batch.hpp"

#include "pass/threads.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace mirtok::batch {
namespace {

// What a file's steps showed, in order, to be shown when the file is finished.
struct Shown {
  enum class Kind { text, name, note, flush, pause };
  Kind kind;
  std::string text;
  int seconds = 0;
};

// The system as one file's steps see it on a thread among others: the
// platform lets threads open, read, write, stage and commit their own
// files at once. What the file shows is kept for its turn, and why its last
// call failed is kept with it, as its two steps may run on different
// threads.
class FileSystem final : public platform::System {
public:
  using Handle = platform::Handle;
  explicit FileSystem(platform::System& sys) : sys_(sys) {}

private:
  // Makes a call that may fail for a reason failure_reason() tells, and
  // keeps that reason, which the system keeps for the calling thread.
  template <typename Call> auto keeping_why(Call&& call) {
    auto result = call();
    why_ = sys_.failure_reason();
    return result;
  }
  // Makes any other call.
  template <typename Call> auto passed(Call&& call) { return call(); }

public:
  // Shows what the file's steps showed, after everything shown before.
  // Forgets what a first step that is to be made again showed.
  void forget_kept() {
    shown_.clear();
    why_.clear();
  }

  void show_kept() {
    for (const Shown& s : shown_) {
      switch (s.kind) {
      case Shown::Kind::text: sys_.show(s.text); break;
      case Shown::Kind::name: sys_.show_name(s.text); break;
      case Shown::Kind::note: sys_.note(s.text); break;
      case Shown::Kind::flush: sys_.flush_console(); break;
      case Shown::Kind::pause: sys_.pause(s.seconds); break;
      }
    }
    shown_.clear();
  }

  Handle open_update(const std::string& name) override {
    return keeping_why([&] { return sys_.open_update(name); });
  }
  Handle open_read(const std::string& name) override {
    return keeping_why([&] { return sys_.open_read(name); });
  }
  int close(Handle h) override {
    return keeping_why([&] { return sys_.close(h); });
  }
  int64_t read(Handle h, std::span<uint8_t> out) override {
    return passed([&] { return sys_.read(h, out); });
  }
  int64_t write(Handle h, std::span<const uint8_t> data) override {
    return passed([&] { return sys_.write(h, data); });
  }
  int64_t seek(Handle h, int64_t offset) override {
    return passed([&] { return sys_.seek(h, offset); });
  }
  int64_t read_at(Handle h, int64_t offset, std::span<uint8_t> out) override {
    return passed([&] { return sys_.read_at(h, offset, out); });
  }
  bool write_at(Handle h, int64_t offset, std::span<const uint8_t> data) override {
    return passed([&] { return sys_.write_at(h, offset, data); });
  }
  void reserve(Handle h, int64_t length) override {
    passed([&] {
      sys_.reserve(h, length);
      return 0;
    });
  }
  int64_t length(Handle h) override {
    return passed([&] { return sys_.length(h); });
  }
  bool failed(Handle h) override {
    return passed([&] { return sys_.failed(h); });
  }
  bool is_same_file(const std::string& name, Handle h) override {
    return keeping_why([&] { return sys_.is_same_file(name, h); });
  }
  std::optional<platform::FileId> file_id(const std::string& name) override {
    return keeping_why([&] { return sys_.file_id(name); });
  }
  Handle stage(const std::string& name) override {
    return keeping_why([&] { return sys_.stage(name); });
  }
  std::optional<platform::FileId> replaced_file(Handle h) override {
    return keeping_why([&] { return sys_.replaced_file(h); });
  }
  platform::StagingNotes staging_notes(Handle h) override {
    return keeping_why([&] { return sys_.staging_notes(h); });
  }
  int finish(Handle h) override {
    return keeping_why([&] { return sys_.finish(h); });
  }
  int commit(Handle h) override {
    return keeping_why([&] { return sys_.commit(h); });
  }
  int commit_both(Handle first, Handle second) override {
    return keeping_why([&] { return sys_.commit_both(first, second); });
  }
  void discard(Handle h) override {
    keeping_why([&] {
      sys_.discard(h);
      return 0;
    });
  }
  std::string failure_reason() override { return why_; }
  std::string failure_reason(Handle h) override {
    return passed([&] { return sys_.failure_reason(h); });
  }
  std::vector<std::string> other_case_names(const std::string& name) override {
    return keeping_why([&] { return sys_.other_case_names(name); });
  }
  bool note_is_terminal() override {
    return passed([&] { return sys_.note_is_terminal(); });
  }
  int16_t first_match(const std::string& mask, platform::SearchState& st) override {
    return keeping_why([&] { return sys_.first_match(mask, st); });
  }
  int16_t next_match(platform::SearchState& st) override {
    return keeping_why([&] { return sys_.next_match(st); });
  }
  void show(std::string_view text) override { shown_.push_back({Shown::Kind::text, std::string(text)}); }
  void show_name(std::string_view name) override { shown_.push_back({Shown::Kind::name, std::string(name)}); }
  void pause(int seconds) override { shown_.push_back({Shown::Kind::pause, {}, seconds}); }
  void flush_console() override { shown_.push_back({Shown::Kind::flush, {}}); }
  void note(std::string_view text) override { shown_.push_back({Shown::Kind::note, std::string(text)}); }
  std::optional<std::string> environment(const std::string& name) override {
    return passed([&] { return sys_.environment(name); });
  }
  void prefault(std::span<uint8_t> memory) override { sys_.prefault(memory); }

private:
  platform::System& sys_;
  std::vector<Shown> shown_;
  std::string why_; // what the system said of the last call that may have failed
};

// A file in flight: its system, and what its first step left.
struct Slot {
  enum class State { free, preparing, prepared };
  State state = State::free;
  std::unique_ptr<FileSystem> sys;
  std::unique_ptr<Prepared> prepared;
  uint64_t bytes = 0; // the memory its first step was given
};

class Batch {
public:
  Batch(platform::System& sys, std::size_t count, unsigned threads, uint64_t memory, const Steps& steps)
      : sys_(sys), count_(count), memory_(memory), steps_(steps), slots_(std::size_t{threads} + 1) {}

  void work() {
    std::unique_lock lock(m_);
    while (next_finish_ < std::min(count_, stop_at_)) {
      Slot& oldest = slot(next_finish_);
      if (!finishing_ && oldest.state == Slot::State::prepared) {
        finish_oldest(lock, oldest);
        continue;
      }
      if (!again_ && next_prepare_ < stop_at_ && next_prepare_ < count_ &&
          next_prepare_ - next_finish_ < slots_.size()) {
        prepare_next(lock);
        continue;
      }
      changed_.wait(lock);
    }
    changed_.notify_all();
  }

  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

private:
  class SlotRoom final : public Room {
  public:
    SlotRoom(Batch& batch, std::size_t number) : batch_(batch), number_(number) {}
    bool ask(uint64_t bytes) override { return batch_.ask(number_, bytes); }

  private:
    Batch& batch_;
    std::size_t number_;
  };

  class LaterFiles final : public Later {
  public:
    LaterFiles(Batch& batch, std::size_t number) : batch_(batch), number_(number) {}
    void prepare_again() override { batch_.prepare_again(number_); }

  private:
    Batch& batch_;
    std::size_t number_;
  };

  Slot& slot(std::size_t number) { return slots_[number % slots_.size()]; }

  // Drops what the first steps of the files after number left, once those
  // running have ended, and lets them run again.
  void prepare_again(std::size_t number) {
    std::unique_lock lock(m_);
    again_ = true;
    changed_.notify_all(); // a first step waiting for memory drops its file
    changed_.wait(lock, [&] {
      for (std::size_t n = number + 1; n < next_prepare_; ++n)
        if (slot(n).state == Slot::State::preparing) return false;
      return true;
    });
    for (std::size_t n = number + 1; n < next_prepare_; ++n) {
      Slot& s = slot(n);
      s.prepared.reset();
      in_flight_ -= s.bytes;
      s.bytes = 0;
      if (s.sys) s.sys->forget_kept();
      s.state = Slot::State::free;
    }
    next_prepare_ = number + 1;
    // A dropped first step's failure is met again, where it is one.
    if (stop_at_ > number && stop_at_ != kNone) {
      stop_at_ = kNone;
      failure_ = nullptr;
    }
    again_ = false;
    changed_.notify_all();
  }

  void prepare_next(std::unique_lock<std::mutex>& lock) {
    const std::size_t number = next_prepare_++;
    Slot& s = slot(number);
    s.state = Slot::State::preparing;
    if (!s.sys) s.sys = std::make_unique<FileSystem>(sys_);
    lock.unlock();
    std::unique_ptr<Prepared> prepared;
    std::exception_ptr failure;
    try {
      SlotRoom room(*this, number);
      prepared = steps_.prepare(number, *s.sys, room);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    s.prepared = std::move(prepared);
    s.state = Slot::State::prepared;
    if (failure) fail(number, failure);
    changed_.notify_all();
  }

  void finish_oldest(std::unique_lock<std::mutex>& lock, Slot& s) {
    finishing_ = true;
    const std::size_t number = next_finish_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      LaterFiles later(*this, number);
      steps_.finish(number, *s.sys, s.prepared.get(), later);
      s.prepared.reset();
    } catch (...) {
      failure = std::current_exception();
    }
    s.sys->show_kept();
    lock.lock();
    s.prepared.reset();
    in_flight_ -= s.bytes;
    s.bytes = 0;
    s.state = Slot::State::free;
    ++next_finish_;
    finishing_ = false;
    if (failure) fail(number, failure);
    changed_.notify_all();
  }

  // Ends the batch at file number: the files before it are still finished.
  void fail(std::size_t number, std::exception_ptr failure) {
    if (number < stop_at_) {
      stop_at_ = number;
      failure_ = std::move(failure);
    }
  }

  // A later file takes what is left of memory whenever it asks: the oldest,
  // which may always take its own, then comes on top of it, as no more
  // than memory is ever held beyond the oldest's.
  bool ask(std::size_t number, uint64_t bytes) {
    std::unique_lock lock(m_);
    changed_.wait(lock, [&] {
      return again_ || number >= stop_at_ || number == next_finish_ || (in_flight_ + bytes <= memory_);
    });
    if (again_ || number >= stop_at_) return false;
    in_flight_ += bytes;
    slot(number).bytes += bytes;
    return true;
  }

  platform::System& sys_;
  const std::size_t count_;
  const uint64_t memory_;
  const Steps& steps_;
  std::mutex m_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t next_prepare_ = 0;
  std::size_t next_finish_ = 0;
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t stop_at_ = kNone;
  bool again_ = false; // a second step is having the later first steps made again
  bool finishing_ = false;
  uint64_t in_flight_ = 0;
  std::exception_ptr failure_;
};

// On one thread no later file is prepared before a file is finished.
class NoLaterFiles final : public Later {
public:
  void prepare_again() override {}
};

// Lets the one thread prepare as much as it asks: it holds one file at a time.
class AnyRoom final : public Room {
public:
  bool ask(uint64_t /*bytes*/) override { return true; }
};

} // namespace

void run(platform::System& sys, std::size_t count, unsigned threads, uint64_t memory, const Steps& steps) {
  if (threads <= 1 || count <= 1) {
    AnyRoom room;
    NoLaterFiles later;
    for (std::size_t number = 0; number < count; ++number) {
      const std::unique_ptr<Prepared> prepared = steps.prepare(number, sys, room);
      steps.finish(number, sys, prepared.get(), later);
    }
    return;
  }
  Batch batch(sys, count, threads, memory, steps);
  bmp::on_threads(threads, [&](unsigned /*thread*/) { batch.work(); });
  batch.rethrow();
}

} // namespace mirtok::batch
