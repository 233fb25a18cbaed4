#include "pass/bands.hpp"

#include "format/record.hpp"
#include "format/rows.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace bmp {
namespace {

constexpr std::size_t kPage = 4096;
// The most a file gives or takes in one transfer: larger transfers cost the
// system fewer calls, up to about this size, and much larger bands only cost
// memory.
constexpr std::size_t kTransferBytes = std::size_t{1} << 20;
// A smaller image has at least this many bands, each no smaller than
// kLeastBandBytes a file: every page of a band's buffers costs a page fault
// when it is first touched, which on a small image outweighs what a band
// costs.
constexpr std::size_t kBandsWanted = 32;
constexpr std::size_t kLeastBandBytes = std::size_t{64} << 10;
// A job reading less than this is done on one thread: starting and feeding
// the other threads costs more than they give on a smaller image (the
// benchmarks in bench/ show where they start to pay).
constexpr uint64_t kThreadedFrom = uint64_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Reads a whole number of decimal digits only, up to limit; nothing otherwise.
std::optional<unsigned> whole_number(const std::string& s, unsigned limit) {
  if (s.empty()) return std::nullopt;
  unsigned n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min(limit + 1, n * 10 + static_cast<unsigned>(c - '0'));
  }
  return std::min(n, limit);
}

// Returns the bytes from one output row to the next, in the bands and in the file.
std::size_t out_row_bytes(const RowPass& pass) { return std::max<std::size_t>(pass.out_stride, pass.width); }

// Sets the padding of `count` output rows from rows to 0: no kernel writes it.
void clear_padding(const RowPass& pass, uint8_t* rows, std::size_t count) {
  const std::size_t row_bytes = out_row_bytes(pass);
  if (row_bytes > pass.width)
    for (std::size_t r = 0; r < count; ++r)
      std::memset(rows + r * row_bytes + pass.width, 0, row_bytes - pass.width);
}

// Tells whether the band's output rows are the last input's rows.
bool output_in_place(const RowPass& pass) {
  return pass.output_in_last_input && pass.outputs.size() == 1 && !pass.inputs.empty() &&
         out_row_bytes(pass) == pass.width;
}

// Holds how a pass lays out its memory.
struct Plan {
  std::size_t band_rows = 1; // rows of a band
  std::size_t slots = 1;     // bands in flight: 1 on one thread, up to 3 (read, made, written)
  unsigned workers = 0;      // threads that make bands, besides the ones that read and write
};

Plan plan_for(const RowPass& pass, unsigned threads) {
  const std::size_t w = pass.width;
  Plan plan;
  // One thread: it reads, makes and writes. More: one reads, one writes each
  // output, and the others make the bands.
  plan.workers = threads - 1;
  // A light kernel is made by the thread that reads the band.
  if (pass.light_kernel) plan.workers = 0;
  if (pass.scratch_bytes > 0) // the scratch takes at most a quarter of the memory
    plan.workers = static_cast<unsigned>(
        std::min<std::size_t>(plan.workers, std::max<std::size_t>(1, pass.memory / 4 / pass.scratch_bytes)));
  // A band is read, one made and one written at once.
  plan.slots = threads == 1 ? 1 : 3;
  const std::size_t scratch = std::max<std::size_t>(plan.workers, 1) * pass.scratch_bytes;
  // Per slot: each input's row before the band, the row after it and two
  // pages of alignment, a page of alignment for each output, then a band row
  // of every file.
  const std::size_t own_outputs =
      output_in_place(pass) ? 0 : pass.outputs.size(); // with buffers of their own
  const std::size_t fixed = plan.slots * (pass.inputs.size() * (2 * kPage + 2 * w) + own_outputs * kPage);
  const std::size_t per_row = plan.slots * (pass.inputs.size() * w + own_outputs * out_row_bytes(pass));
  const std::size_t room = pass.memory > scratch + fixed ? pass.memory - scratch - fixed : 0;
  plan.band_rows = std::clamp<std::size_t>(room / per_row, 1, std::max<std::size_t>(1, kTransferBytes / w));
  const std::size_t least = std::max<std::size_t>(1, kLeastBandBytes / w);
  const std::size_t by_count = std::max(least, static_cast<std::size_t>(pass.rows) / kBandsWanted);
  plan.band_rows = std::min({plan.band_rows, by_count, static_cast<std::size_t>(pass.rows)});
  plan.workers = static_cast<unsigned>(std::min<std::size_t>(plan.workers, plan.band_rows));
  return plan;
}

// Holds one band's buffers: for each input, the band's rows with the row
// before just in front of them and the row after behind; for each output,
// the band's rows. Where a band's rows lie in them follows the band (place_input,
// place_output): at the same offset within a page as in the file, so that
// the system copies between the file's pages and these whole pages to
// whole pages, which costs a tenth less than a copy that straddles them.
struct BandBuffers {
  BandBuffers(const RowPass& pass, std::size_t band_rows)
      : in_stride(round_up(round_up(pass.width, kPage) + kPage + (band_rows + 1) * pass.width, kPage)),
        out_stride(output_in_place(pass) ? 0 : round_up(band_rows * out_row_bytes(pass) + kPage, kPage)),
        in(in_stride * pass.inputs.size()), out(out_stride * pass.outputs.size()) {
    for (std::size_t i = 0; i < pass.inputs.size(); ++i)
      in_rows[i] = in.data() + i * in_stride + round_up(pass.width, kPage);
    for (std::size_t o = 0; o < pass.outputs.size(); ++o) out_rows[o] = out.data() + o * out_stride;
  }
  // Puts input i's rows of the band from row `from` where the file has them within a page.
  void place_input(const RowPass& pass, std::size_t i, int32_t from) {
    const std::size_t at = pass.inputs[i].source == nullptr
                               ? static_cast<std::size_t>(row_offset(from, pass.width)) % kPage
                               : 0; // rows a reader decodes come from no one place in the file
    in_rows[i] = in.data() + i * in_stride + round_up(pass.width, kPage) + at;
  }
  // Takes the band of up to `rows` rows from row `from`, each input's rows read
  // into place (place_input): its rows, and where its outputs' rows go.
  void take_band(const RowPass& pass, int32_t from, int32_t rows) {
    first = from;
    count = std::min(rows, pass.rows - from);
    place_output(pass, first, count);
  }
  // Puts each output's rows of the band from row `from` where the output has them
  // within a page, their padding 0: no kernel writes it.
  void place_output(const RowPass& pass, int32_t from, int32_t rows) {
    if (output_in_place(pass)) {
      out_rows[0] = in_rows[pass.inputs.size() - 1];
      return;
    }
    const std::size_t at = (pass.out_offset + static_cast<std::size_t>(from) * out_row_bytes(pass)) % kPage;
    for (std::size_t o = 0; o < pass.outputs.size(); ++o) {
      out_rows[o] = out.data() + o * out_stride + at;
      clear_padding(pass, out_rows[o], static_cast<std::size_t>(rows));
    }
  }
  std::size_t in_stride, out_stride;
  AlignedBytes in, out;
  std::array<uint8_t*, kMaxInputs> in_rows{};   // each input's row `first`
  std::array<uint8_t*, kMaxOutputs> out_rows{}; // each output's row `first`
  int32_t first = 0;
  int32_t count = 0;
  std::size_t pending = 0; // parts not yet made; guarded by the crew's lock
};

// Makes the buffers' pages present beforehand, a piece at a time, in the
// order the pass needs them, by threads that would be waiting anyway: fresh
// memory costs a page fault at its first touch, more when threads fault at
// once, and on a small image the first bands through the buffers would pay
// it between their read and their write, a large part of the run.
class Prefault {
public:
  Prefault(platform::System& sys, const std::vector<BandBuffers>& slots) : sys_(sys) {
    // The first band's read makes its own pages present as it goes.
    add(slots[0].out);
    for (std::size_t i = 1; i < slots.size(); ++i) {
      add(slots[i].in);
      add(slots[i].out);
    }
  }
  // Prefaults pieces for as long as more() is true and some are left; from any
  // number of threads at once.
  template <class More> void share_while(More more) {
    for (std::size_t p = 0; more() && (p = next_++) < pieces_.size();) sys_.prefault(pieces_[p]);
  }

private:
  static constexpr std::size_t kPiece = std::size_t{64} << 10; // a multiple of the page
  void add(const AlignedBytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      pieces_.emplace_back(bytes.data() + at, std::min(kPiece, bytes.size() - at));
  }
  platform::System& sys_;
  std::vector<std::span<uint8_t>> pieces_;
  std::atomic<std::size_t> next_{0};
};

// Runs the kernel on rows [first, first + count) of slot s as a band.
void run_band(const RowPass& pass, const BandKernel& kernel, const BandBuffers& s, int32_t first,
              int32_t count, std::span<uint8_t> scratch) {
  const std::size_t w = pass.width;
  const auto rows_in = static_cast<std::size_t>(first - s.first);
  std::array<uint8_t*, kMaxInputs> in{};
  std::array<uint8_t*, kMaxOutputs> out{};
  for (std::size_t i = 0; i < pass.inputs.size(); ++i) in[i] = s.in_rows[i] + rows_in * w;
  for (std::size_t o = 0; o < pass.outputs.size(); ++o)
    out[o] = s.out_rows[o] + rows_in * out_row_bytes(pass);
  kernel(Band(first, count, w, std::span(in).first(pass.inputs.size()),
              std::span(out).first(pass.outputs.size()), scratch, out_row_bytes(pass)));
}

// Runs the worker threads: each takes parts of the bands it is given, one at a
// time, in the order they came. Waking a sleeping thread costs the waker a
// system call, and more on a virtual machine: this thread
// wakes one worker per band, and each worker that takes a part wakes the
// next while parts are left.
class Crew {
public:
  Crew(const RowPass& pass, const BandKernel& kernel, unsigned workers) : pass_(pass), kernel_(kernel) {
    scratch_.resize(workers, std::vector<uint8_t>(pass.scratch_bytes, 0));
    jobs_.reserve(2 * std::size_t{workers});
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        threads_.emplace_back(&Crew::work, this, i);
      } catch (const std::system_error&) {
        break; // the system gives no more: the pass goes on with those it has, or with none
      }
    }
  }
  ~Crew() {
    {
      const std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  [[nodiscard]] std::size_t size() const { return threads_.size(); }

  // Hands out the band in s, split into a part for each thread (fewer for fewer rows).
  // After the last band the workers end as soon as they are done with it,
  // beside the last writes rather than after them.
  enum class Last { no, yes };
  void start(BandBuffers& s, Last last) {
    const auto parts = std::min<std::size_t>(threads_.size(), static_cast<std::size_t>(s.count));
    {
      const std::lock_guard lock(m_);
      stop_ = last == Last::yes;
      s.pending = parts;
      for (std::size_t p = 0; p < parts; ++p) {
        const auto from = static_cast<int32_t>(static_cast<std::size_t>(s.count) * p / parts);
        const auto to = static_cast<int32_t>(static_cast<std::size_t>(s.count) * (p + 1) / parts);
        jobs_.push_back(Job{&s, s.first + from, to - from});
      }
    }
    if (last == Last::yes)
      wake_.notify_all(); // those with no part end too
    else
      wake_.notify_one();
  }

  // Tells whether every part of the band in s, once started, is made.
  [[nodiscard]] bool made(const BandBuffers& s) {
    const std::lock_guard lock(m_);
    return s.pending == 0;
  }

  // Waits until every part of the band in s is made.
  void wait(const BandBuffers& s) {
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return s.pending == 0; });
  }

private:
  struct Job {
    BandBuffers* slot;
    int32_t first;
    int32_t count;
  };

  void work(std::size_t index) {
    const std::span<uint8_t> scratch(scratch_[index]);
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || next_ < jobs_.size(); });
      if (next_ == jobs_.size()) return; // stopped, and every job is done
      const Job job = jobs_[next_++];
      const bool more = next_ < jobs_.size();
      if (!more) {
        jobs_.clear();
        next_ = 0;
      }
      lock.unlock();
      if (more) wake_.notify_one();
      run_band(pass_, kernel_, *job.slot, job.first, job.count, scratch);
      lock.lock();
      if (--job.slot->pending == 0) {
        lock.unlock();      // the waiters wake to a free lock
        done_.notify_all(); // each output's writer may wait for it
        lock.lock();
      }
    }
  }

  const RowPass& pass_;
  const BandKernel& kernel_;
  std::vector<std::vector<uint8_t>> scratch_;
  std::mutex m_;
  std::condition_variable wake_; // a job came, or the crew stops
  std::condition_variable done_; // a band is made
  std::vector<Job> jobs_;        // guarded by m_, as are the three below
  std::size_t next_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_; // last: they start once everything else is there
};

// Makes the pass's transfers, on one thread, or each input's reads and each
// output's writes on a thread of its own.
class Mover {
public:
  Mover(platform::System& sys, const RowPass& pass) : sys_(sys), pass_(pass) {}

  // Reads each input's rows of the band of up to `rows` rows from first into s.
  void read(BandBuffers& s, int32_t first, int32_t rows) const {
    for (std::size_t i = 0; i < pass_.inputs.size(); ++i) read_input(s, i, first, rows);
    s.take_band(pass_, first, rows);
  }

  // Reads input i's rows of the band of up to `rows` rows from first into s and,
  // where the image has them, the row before (from the row buffer, which
  // then takes the band's last row) and the row after (read again with the
  // next band).
  void read_input(BandBuffers& s, std::size_t i, int32_t first, int32_t rows) const {
    const std::size_t w = pass_.width;
    const int32_t count = std::min(rows, pass_.rows - first);
    const auto n = static_cast<std::size_t>(count) + (first + count < pass_.rows ? 1 : 0);
    const RowPassInput& in = pass_.inputs[i];
    s.place_input(pass_, i, first);
    uint8_t* const before = s.in_rows[i] - w;
    std::memcpy(before, in.row_buffer.data(), w);
    if (in.source != nullptr)
      in.source->read(first, std::span(s.in_rows[i], n * w));
    else
      read_rows(sys_, in.handle, first, w, std::span(before, (n + 1) * w));
    std::memcpy(in.row_buffer.data(), s.in_rows[i] + static_cast<std::size_t>(count - 1) * w, w);
  }

  // Writes every output's rows of the band in s, then calls after_rows for them.
  void write(const BandBuffers& s, const AfterRows& after_rows) const {
    for (std::size_t o = 0; o < pass_.outputs.size(); ++o) write_output(s, o);
    after_rows(s.first, s.count);
  }

  // Writes output o's rows of the band in s. They go to the platform in up to three
  // writes: up to the first page boundary of the file, whole pages, and the
  // rest; the platform's buffer joins the short ends of neighbouring bands
  // into whole pages, so that no write the system sees begins inside a page,
  // which makes the writes cheaper (ext4).
  void write_output(const BandBuffers& s, std::size_t o) const {
    const std::size_t row_bytes = out_row_bytes(pass_);
    const std::size_t bytes = static_cast<std::size_t>(s.count) * row_bytes;
    const std::size_t start = pass_.out_offset + static_cast<std::size_t>(s.first) * row_bytes;
    const std::size_t head = std::min(bytes, round_up(start, kPage) - start);
    const std::size_t pages = (bytes - head) / kPage * kPage;
    const uint8_t* const p = s.out_rows[o];
    for (const auto& [from, n] : {std::pair{std::size_t{0}, head}, std::pair{head, pages},
                                  std::pair{head + pages, bytes - head - pages}})
      if (n > 0) sys_.write(pass_.outputs[o], std::span<const uint8_t>(p + from, n));
  }

private:
  platform::System& sys_;
  const RowPass& pass_;
};

// Orders the bands between the threads that read them, one for each
// input, and those that write them, one for each output: a slot is read
// again only once the band before in it is written to every output; the
// last input read of a band passes it on (the workers make it, or that
// reader does); a band is written once it is passed on (and, with workers,
// made); and the rows of the bands are reported in order, each band once
// every output has it. Abandoned, every wait gives up.
class Handoff {
public:
  Handoff(std::size_t slots, std::size_t inputs, std::size_t outputs)
      : slots_(static_cast<int32_t>(slots)), inputs_(inputs), reads_(slots, 0), written_(outputs, 0) {}

  [[nodiscard]] bool wait_free(int32_t k) {
    std::unique_lock lock(m_);
    freed_.wait(lock, [&] { return abandoned_ || all_written() > k - slots_; });
    return !abandoned_;
  }
  // Counts one input of band k as read: true for the last of them.
  [[nodiscard]] bool input_read(int32_t k) {
    const std::lock_guard lock(m_);
    std::size_t& n = reads_[static_cast<std::size_t>(k % slots_)];
    if (++n < inputs_) return false;
    n = 0;
    return true;
  }
  void ready(int32_t k) {
    {
      const std::lock_guard lock(m_);
      ready_ = k + 1;
    }
    passed_.notify_all();
  }
  [[nodiscard]] bool is_ready(int32_t k) {
    const std::lock_guard lock(m_);
    return ready_ > k;
  }
  [[nodiscard]] bool wait_ready(int32_t k) {
    std::unique_lock lock(m_);
    passed_.wait(lock, [&] { return abandoned_ || ready_ > k; });
    return !abandoned_;
  }
  // Records that output o has band k. The rows of every band that all outputs now have
  // and that is not yet reported go to report, in order; the slots they free
  // are given back after that.
  template <class Report> void written(std::size_t o, int32_t k, Report report) {
    bool freed = false;
    {
      const std::lock_guard lock(m_);
      written_[o] = k + 1;
      while (reported_ < all_written()) {
        report(reported_++);
        freed = true;
      }
    }
    if (freed) freed_.notify_all();
  }
  void abandon() {
    {
      const std::lock_guard lock(m_);
      abandoned_ = true;
    }
    freed_.notify_all();
    passed_.notify_all();
  }

private:
  [[nodiscard]] int32_t all_written() const { return *std::min_element(written_.begin(), written_.end()); }
  const int32_t slots_;
  const std::size_t inputs_;
  std::mutex m_;
  // Each wakes only those that may go on: the readers when a slot is free,
  // the writers when a band is passed on.
  std::condition_variable freed_;
  std::condition_variable passed_;
  std::vector<std::size_t> reads_; // inputs read of the band in each slot
  int32_t ready_ = 0;              // bands passed on, in order
  std::vector<int32_t> written_;   // bands written, in order, to each output
  int32_t reported_ = 0;           // bands whose rows are reported
  bool abandoned_ = false;
};

} // namespace

unsigned pass_threads(platform::System& sys, uint64_t input_bytes, unsigned most_threads) {
  if (const auto value = sys.environment(kThreadsVariable)) {
    const auto n = whole_number(*value, kMostThreads);
    if (n && *n >= 1) return *n;
  }
  if (input_bytes < kThreadedFrom) return 1;
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min(machine, most_threads));
}

namespace {

// Runs the bands of the pass, one after the other on this thread: read, made
// and written.
void run_on_one_thread(const RowPass& pass, const BandKernel& kernel, const Mover& mover, const Plan& plan,
                       BandBuffers& slot, const AfterRows& after_rows) {
  std::vector<uint8_t> scratch(pass.scratch_bytes, 0);
  const auto step = static_cast<int32_t>(plan.band_rows);
  const int32_t bands = (pass.rows - 1) / step + 1;
  for (int32_t k = 0; k < bands; ++k) {
    mover.read(slot, k * step, step);
    run_band(pass, kernel, slot, slot.first, slot.count, scratch);
    mover.write(slot, after_rows);
  }
}

// Runs a pass on threads: each input is read, and each output written, by a thread of its own (the
// one that runs the pass reads the first input), while the workers make the
// bands in between: the reads, the arithmetic and the writes all go on at
// once. A light kernel's bands are read, every input, and made by the
// thread that runs the pass, and only the writes go on beside it.
class Threaded {
public:
  Threaded(platform::System& sys, const RowPass& pass, const BandKernel& kernel, const Mover& mover,
           std::vector<BandBuffers>& slots, const Plan& plan, const AfterRows& after_rows)
      : pass_(pass), kernel_(kernel), mover_(mover), slots_(slots), after_rows_(after_rows),
        prefault_(sys, slots), step_(static_cast<int32_t>(plan.band_rows)),
        bands_((pass.rows - 1) / step_ + 1), crew_(pass, kernel, plan.workers),
        scratch_(crew_.size() == 0 ? pass.scratch_bytes : 0, 0),
        handoff_(slots.size(), pass.inputs.size(), pass.outputs.size()) {}

  // Runs the pass; false, with nothing read or written, when the system gives no threads.
  [[nodiscard]] bool run() {
    std::vector<std::thread> threads;
    try {
      for (std::size_t o = 0; o < pass_.outputs.size(); ++o) threads.emplace_back([this, o] { write(o); });
      if (!pass_.light_kernel)
        for (std::size_t i = 1; i < pass_.inputs.size(); ++i) threads.emplace_back([this, i] { read(i); });
    } catch (const std::system_error&) {
      // Those there stop before their first band.
      handoff_.abandon();
      for (auto& t : threads) t.join();
      return false;
    }
    if (pass_.light_kernel)
      read_all();
    else
      read(0);
    for (auto& t : threads) t.join();
    return true;
  }

private:
  BandBuffers& slot(int32_t k) { return slots_[static_cast<std::size_t>(k) % slots_.size()]; }

  void read(std::size_t i) {
    for (int32_t k = 0; k < bands_; ++k) {
      if (!handoff_.wait_free(k)) return;
      mover_.read_input(slot(k), i, k * step_, step_);
      if (handoff_.input_read(k)) pass_on(k);
    }
  }

  // Reads every input of each band on this thread, which then makes it.
  void read_all() {
    for (int32_t k = 0; k < bands_; ++k) {
      if (!handoff_.wait_free(k)) return;
      for (std::size_t i = 0; i < pass_.inputs.size(); ++i) {
        mover_.read_input(slot(k), i, k * step_, step_);
        if (handoff_.input_read(k)) pass_on(k);
      }
    }
  }

  // Passes band k, read whole, on to the workers, or makes it here.
  void pass_on(int32_t k) {
    BandBuffers& s = slot(k);
    s.take_band(pass_, k * step_, step_);
    if (crew_.size() > 0)
      crew_.start(s, k + 1 < bands_ ? Crew::Last::no : Crew::Last::yes);
    else
      run_band(pass_, kernel_, s, s.first, s.count, scratch_);
    handoff_.ready(k);
  }

  void write(std::size_t o) {
    // The writers start last and are idle until the first band is made;
    // what is left then faults in as it is first touched.
    prefault_.share_while(
        [&] { return !(handoff_.is_ready(0) && (crew_.size() == 0 || crew_.made(slot(0)))); });
    for (int32_t k = 0; k < bands_; ++k) {
      if (!handoff_.wait_ready(k)) return;
      if (crew_.size() > 0) crew_.wait(slot(k));
      mover_.write_output(slot(k), o);
      handoff_.written(o, k, [&](int32_t done) { after_rows_(slot(done).first, slot(done).count); });
    }
  }

  const RowPass& pass_;
  const BandKernel& kernel_;
  const Mover& mover_;
  std::vector<BandBuffers>& slots_;
  const AfterRows& after_rows_;
  Prefault prefault_;
  const int32_t step_;
  const int32_t bands_;
  Crew crew_;
  std::vector<uint8_t> scratch_;
  Handoff handoff_;
};

// The bytes of a run of the outputs: the system's file cache is made of
// pages it takes in blocks of up to this size, aligned to it, when a write
// fills such a block whole.
constexpr int64_t kRunBytes = int64_t{256} << 10;

// Tells whether the pass may go by runs of bytes: every output's rows lie
// at out_offset, and every input of the default layout holds all of its
// rows (a short file's missing rows take after the rows read before them,
// one band after the other); an input with a source may have any. A
// bytewise kernel makes its one output, in place if it may, from inputs
// whose rows lie where the output's do.
bool by_runs(platform::System& sys, const RowPass& pass) {
  if (!pass.outputs_at_out_offset) return false;
  const int64_t end = row_offset(pass.rows, pass.width);
  if (pass.bytewise)
    return pass.outputs.size() == 1 && pass.out_offset == kHeaderSize && out_row_bytes(pass) == pass.width &&
           std::all_of(pass.inputs.begin(), pass.inputs.end(), [&](const RowPassInput& in) {
             return in.source == nullptr && sys.length(in.handle) >= end;
           });
  return std::all_of(pass.inputs.begin(), pass.inputs.end(), [&](const RowPassInput& in) {
    return in.source != nullptr || sys.length(in.handle) >= end;
  });
}

// Returns the bytes a buffer of a run takes: the run's bytes alone for a
// bytewise kernel; otherwise the whole rows it touches, of row_bytes each, and
// `around` rows more (the rows the kernel reads around them).
std::size_t buffer_bytes(const RowPass& pass, std::size_t row_bytes, std::size_t around) {
  const auto run = static_cast<std::size_t>(kRunBytes);
  if (pass.bytewise) return run + kPage;
  const std::size_t rows =
      (run - 1) / out_row_bytes(pass) + 2 + around; // a run may begin and end inside rows
  return round_up(rows * row_bytes + kPage, kPage);
}

// Tells whether the input's source hands its rows out in order only: the runs
// then read them in turn.
bool read_in_order(const RowPassInput& in) { return in.source != nullptr && in.source->stored_stride() == 0; }

// Returns the bytes an input row takes in a run's buffer: those its file
// holds it in, where its source reads it there and closes it up.
std::size_t input_row_bytes(const RowPass& pass) {
  std::size_t most = pass.width;
  for (const RowPassInput& in : pass.inputs)
    if (in.source != nullptr) most = std::max(most, in.source->stored_stride());
  return most;
}

// Runs a pass on threads that each take the next run of bytes of the
// outputs left, read what it needs of every input, make it and write it. The
// runs begin and end at multiples of kRunBytes in the files, so that the
// system fills its file cache in whole blocks of pages: a fifth cheaper than
// bands of whole rows, which begin anywhere in a page. A run's bytes stay in
// the caches of the processor that read them until they are written, and no
// band is handed between threads, whose copies from another processor's
// caches cost the system several times a local one. A bytewise kernel makes
// a run as one row of its bytes; any other makes the whole rows the run
// touches, from them and the rows around them, and only the run's bytes of
// them are written (a row cut by a run's end is made by both runs). The
// rows are reported in order, once the runs that hold them are all written.
class Runs {
public:
  Runs(platform::System& sys, const RowPass& pass, const BandKernel& kernel, const AfterRows& after_rows)
      : sys_(sys), pass_(pass), kernel_(kernel), after_rows_(after_rows),
        out_row_(static_cast<int64_t>(out_row_bytes(pass))), start_(static_cast<int64_t>(pass.out_offset)),
        end_(start_ + out_row_ * pass.rows), runs_((end_ - 1) / kRunBytes + 1 - start_ / kRunBytes),
        in_stride_(buffer_bytes(pass, input_row_bytes(pass), 2)),
        out_stride_(buffer_bytes(pass, out_row_bytes(pass), 0)), in_order_(pass.inputs.size()),
        done_(static_cast<std::size_t>(runs_), 0) {
    for (std::size_t i = 0; i < pass.inputs.size(); ++i) {
      if (!read_in_order(pass.inputs[i])) continue;
      in_order_[i].kept.resize(kKeptRows * pass.width);
      last_in_order_ = i;
    }
  }

  // Runs the pass on up to `threads` threads, this one among them.
  void run(unsigned threads) {
    const std::size_t per_thread = buffers_bytes() + pass_.scratch_bytes;
    threads = static_cast<unsigned>(std::clamp<int64_t>(
        std::min<int64_t>(threads, static_cast<int64_t>(pass_.memory / per_thread)), 1, runs_));
    // Every thread's memory is had here, where a want of it reaches the caller.
    std::vector<Memory> memory;
    memory.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
      memory.push_back({AlignedBytes(buffers_bytes()), std::vector<uint8_t>(pass_.scratch_bytes, 0)});
    std::vector<std::thread> others;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        others.emplace_back([this, &memory, t] { work(memory[t]); });
      } catch (const std::system_error&) {
        break; // the system gives no more: those there, and this one, take every run
      }
    }
    work(memory[0]);
    for (auto& t : others) t.join();
  }

private:
  struct Memory {
    AlignedBytes buffers; // each input's bytes of a run, then each output's unless made in place
    std::vector<uint8_t> scratch;
  };

  // Returns the outputs with buffers of their own: a kernel that is not bytewise
  // reads rows around those it makes, so it never makes them in place.
  [[nodiscard]] std::size_t outputs_kept() const {
    return pass_.bytewise && output_in_place(pass_) ? 0 : pass_.outputs.size();
  }

  // Returns the bytes of a thread's buffers.
  [[nodiscard]] std::size_t buffers_bytes() const {
    return in_stride_ * pass_.inputs.size() + out_stride_ * outputs_kept();
  }

  // Returns where run k begins in the files: a multiple of kRunBytes, but for the
  // first run, which begins with the rows, and run runs_, which is their end.
  [[nodiscard]] int64_t run_start(int64_t k) const {
    return std::clamp((start_ / kRunBytes + k) * kRunBytes, start_, end_);
  }

  void work(Memory& memory) {
    for (int64_t k = 0; (k = next_++) < runs_;) {
      if (pass_.bytewise)
        make_bytes(memory, k);
      else
        make_rows(memory, k);
      written(k);
    }
  }

  // Reads input i's bytes [from, to) to p. A file cut short since the pass began: what it
  // no longer holds reads as 0.
  void read(std::size_t i, int64_t from, int64_t to, uint8_t* p) const {
    read_at_or_zeros(sys_, pass_.inputs[i].handle, from, std::span(p, static_cast<std::size_t>(to - from)));
  }

  // Makes run k of a bytewise pass: its bytes are one row to the kernel.
  void make_bytes(Memory& memory, int64_t k) {
    const std::size_t inputs = pass_.inputs.size();
    const int64_t from = run_start(k);
    const int64_t to = run_start(k + 1);
    const auto n = static_cast<std::size_t>(to - from);
    const auto at = static_cast<std::size_t>(from % static_cast<int64_t>(kPage));
    std::array<uint8_t*, kMaxInputs> in{};
    for (std::size_t i = 0; i < inputs; ++i) {
      in[i] = memory.buffers.data() + i * in_stride_ + at;
      read(i, from, to, in[i]);
    }
    keep_last_row(in, from, to);
    const std::array<uint8_t*, 1> out{
        output_in_place(pass_) ? in[inputs - 1] : memory.buffers.data() + inputs * in_stride_ + at};
    kernel_(Band(0, 1, n, std::span(in).first(inputs), out, memory.scratch));
    (void)sys_.write_at(pass_.outputs[0], from, std::span<const uint8_t>(out[0], n));
  }

  // Makes run k of any other pass: the rows it touches, from the input rows
  // around them too, and writes the run's bytes of them.
  void make_rows(Memory& memory, int64_t k) {
    const std::size_t w = pass_.width;
    const int64_t from = run_start(k);
    const int64_t to = run_start(k + 1);
    const auto first = static_cast<int32_t>((from - start_) / out_row_);  // the first row the run touches
    const auto last = static_cast<int32_t>((to - 1 - start_) / out_row_); // and the last
    const int32_t above = std::max(first - 1, 0);                         // the input rows the kernel reads
    const int32_t below = std::min(last + 1, pass_.rows - 1);
    const std::size_t rows_read = static_cast<std::size_t>(below - above) + 1;
    std::array<uint8_t*, kMaxInputs> in{};
    for (std::size_t i = 0; i < pass_.inputs.size(); ++i) {
      const RowPassInput& input = pass_.inputs[i];
      uint8_t* p = memory.buffers.data() + i * in_stride_;
      if (read_in_order(input)) {
        read_in_turn(i, k, above, rows_read, p);
      } else if (input.source != nullptr) {
        input.source->read_rows(above, rows_read, std::span(p, in_stride_),
                                bmp::standard::RowSource::Reading::by_position);
      } else { // at the same offset within a page as in the file
        const int64_t at = row_offset(above, pass_.width);
        p += static_cast<std::size_t>(at % static_cast<int64_t>(kPage));
        read(i, at, row_offset(below + 1, pass_.width), p);
      }
      in[i] = p + static_cast<std::size_t>(first - above) * w;
      // The pass ends with each row buffer holding the input's last row, as
      // reading one row after the other leaves it; the last run reads it whole.
      if (k == runs_ - 1) std::memcpy(input.row_buffer.data(), p + (rows_read - 1) * w, w);
    }
    const int64_t out_from = start_ + out_row_ * first; // where row `first` begins in the outputs
    const auto out_at = static_cast<std::size_t>(out_from % static_cast<int64_t>(kPage));
    const std::size_t count = static_cast<std::size_t>(last - first) + 1;
    const auto row_bytes = static_cast<std::size_t>(out_row_);
    std::array<uint8_t*, kMaxOutputs> out{};
    uint8_t* const outputs = memory.buffers.data() + pass_.inputs.size() * in_stride_;
    for (std::size_t o = 0; o < pass_.outputs.size(); ++o) out[o] = outputs + o * out_stride_ + out_at;
    kernel_(Band(first, static_cast<int32_t>(count), w, std::span(in).first(pass_.inputs.size()),
                 std::span(out).first(pass_.outputs.size()), memory.scratch, row_bytes));
    for (std::size_t o = 0; o < pass_.outputs.size(); ++o) {
      // Cleared for every run: the buffer's rows lie elsewhere from one run to the next.
      clear_padding(pass_, out[o], count);
      (void)sys_.write_at(
          pass_.outputs[o], from,
          std::span<const uint8_t>(out[o] + (from - out_from), static_cast<std::size_t>(to - from)));
    }
  }

  // Puts rows [above, above + count) of input i, whose source hands its rows out in
  // order only, at p. The runs take their turns in order, and the rows a run
  // shares with the one before (at most kKeptRows) come from those kept.
  void read_in_turn(std::size_t i, int64_t k, int32_t above, std::size_t count, uint8_t* p) {
    const std::size_t w = pass_.width;
    std::unique_lock lock(turn_m_);
    turn_passed_.wait(lock, [&] { return turns_ == k; });
    InOrder& q = in_order_[i];
    const auto again = static_cast<std::size_t>(std::max(q.next - above, 0)); // rows read before
    std::memcpy(p, q.kept.data() + (q.kept_rows - again) * w, again * w);
    pass_.inputs[i].source->read(q.next, std::span(p + again * w, (count - again) * w));
    q.next = above + static_cast<int32_t>(count);
    q.kept_rows = std::min(count, kKeptRows);
    std::memcpy(q.kept.data(), p + (count - q.kept_rows) * w, q.kept_rows * w);
    if (i != last_in_order_) return; // the run's next input read in order takes the same turn
    ++turns_;
    lock.unlock();
    turn_passed_.notify_all();
  }

  // Copies what the run [from, to) holds of each input's last row into its row
  // buffer, which then ends as a pass of one row after the other leaves it.
  // The runs hold parts of the row that do not overlap.
  void keep_last_row(const std::array<uint8_t*, kMaxInputs>& in, int64_t from, int64_t to) const {
    const int64_t row = end_ - int64_t{pass_.width};
    const int64_t a = std::max(from, row);
    if (a >= to) return;
    for (std::size_t i = 0; i < pass_.inputs.size(); ++i)
      std::memcpy(pass_.inputs[i].row_buffer.data() + (a - row), in[i] + (a - from),
                  static_cast<std::size_t>(to - a));
  }

  // Records that run k is written, and reports the rows that every run up to
  // them now holds.
  void written(int64_t k) {
    const std::lock_guard lock(m_);
    done_[static_cast<std::size_t>(k)] = 1;
    while (written_runs_ < runs_ && done_[static_cast<std::size_t>(written_runs_)] != 0) ++written_runs_;
    const auto rows = static_cast<int32_t>((run_start(written_runs_) - start_) / out_row_);
    if (rows <= reported_rows_) return;
    after_rows_(reported_rows_, rows - reported_rows_);
    reported_rows_ = rows;
  }

  platform::System& sys_;
  const RowPass& pass_;
  const BandKernel& kernel_;
  const AfterRows& after_rows_;
  const int64_t out_row_;     // the bytes of an output row
  const int64_t start_, end_; // the output rows' bytes in every output (and input, bytewise)
  const int64_t runs_;
  // The bytes of each buffer of a thread: a run's bytes lie in it at their
  // offset within a page of the files.
  const std::size_t in_stride_, out_stride_;
  std::atomic<int64_t> next_{0}; // the next run to take
  // Where the rows of an input read in order stand: the next row its source
  // gives, and the last rows it gave (a run reads the row above its first,
  // and its last may be cut by the run's end: the next run reads up to
  // three of them again).
  static constexpr std::size_t kKeptRows = 3;
  struct InOrder {
    int32_t next = 0;
    std::vector<uint8_t> kept;
    std::size_t kept_rows = 0;
  };
  std::vector<InOrder> in_order_;
  std::size_t last_in_order_ = 0; // the last input read in order
  std::mutex turn_m_;
  std::condition_variable turn_passed_;
  int64_t turns_ = 0; // the runs whose inputs read in order are read; guarded by turn_m_
  std::mutex m_;
  std::vector<char> done_;    // the runs written; guarded by m_, as are the two below
  int64_t written_runs_ = 0;  // runs written, every one before them too
  int32_t reported_rows_ = 0; // rows reported to after_rows
};

} // namespace

void run_pass(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
              const AfterRows& after_rows) {
  if (pass.rows <= 0) return;
  if (pass.width == 0) { // no bytes to move or make
    after_rows(0, pass.rows);
    return;
  }
  const uint64_t input_bytes = uint64_t{pass.width} * static_cast<uint64_t>(pass.rows) * pass.inputs.size();
  const unsigned threads = pass_threads(sys, input_bytes, pass.default_threads);
  if (threads > 1 && by_runs(sys, pass)) {
    Runs(sys, pass, kernel, after_rows).run(threads);
    return;
  }
  const Plan plan = plan_for(pass, threads);
  std::vector<BandBuffers> slots;
  slots.reserve(plan.slots);
  slots.emplace_back(pass, plan.band_rows);
  for (std::size_t i = 1; i < plan.slots; ++i) slots.emplace_back(pass, plan.band_rows);
  const Mover mover(sys, pass);
  // Without threads to be had, this one does the whole pass.
  if (plan.slots > 1 && Threaded(sys, pass, kernel, mover, slots, plan, after_rows).run()) return;
  run_on_one_thread(pass, kernel, mover, plan, slots[0], after_rows);
}

} // namespace bmp
