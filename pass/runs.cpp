// The pass by runs of bytes: threads that each take the next run of bytes of
// the outputs left, read what it needs of every input by position, make it
// and write it. The runs begin and end at multiples of kRunBytes in the
// first output, so that the system fills its file cache in whole blocks of
// pages, which costs less than bands of whole rows that begin anywhere in a
// page. A run's bytes stay in the caches of the processor that read them
// until they are written, and no band is handed between threads, whose
// copies from another processor's caches cost the system more than a local
// one. A bytewise kernel whose inputs' rows lie where its output's do makes
// a run as one row of its bytes; any other makes the whole rows the run
// touches, from them and the rows around them, and only the run's bytes of
// them are written (a row cut by a run's end is made by both runs), to each
// output where its own rows lie. The rows are reported in order, once the
// runs that hold them are all written.
#include "engines.hpp"

#include "format/rows.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace bmp::engines {
namespace {

// The bytes of a run of the outputs: the system's file cache is made of
// pages it takes in blocks of up to this size, aligned to it, when a write
// fills such a block whole.
constexpr int64_t kRunBytes = int64_t{256} << 10;

// Tells whether the runs are runs of bytes to the kernel: a bytewise kernel's
// one output of unpadded rows, from inputs whose rows lie in their files where
// the output's do.
bool by_bytes(const RowPass& pass) {
  if (!pass.bytewise || pass.outputs.size() != 1 || out_row_bytes(pass) != pass.width) return false;
  const auto at = static_cast<int64_t>(pass.outputs[0].destination->rows_at());
  return std::all_of(pass.inputs.begin(), pass.inputs.end(),
                     [&](const RowSource* in) { return in->bytes_at() == at; });
}

// Returns the bytes a buffer of a run takes: the run's bytes alone, run by bytes;
// otherwise the whole rows it touches, of row_bytes each, and `around` rows
// more (the rows the kernel reads around them).
std::size_t buffer_bytes(const RowPass& pass, bool bytes, std::size_t row_bytes, std::size_t around) {
  const auto run = static_cast<std::size_t>(kRunBytes);
  if (bytes) return run + kPage;
  const std::size_t rows =
      (run - 1) / out_row_bytes(pass) + 2 + around; // a run may begin and end inside rows
  return round_up(rows * row_bytes + kPage, kPage);
}

// Tells whether the input's source hands its rows out in order only: the runs
// then read them in turn.
bool read_in_order(const RowSource& in) { return in.stored_stride() == 0; }

// Returns the bytes an input row takes in a run's buffer: those its file
// holds it in, where its source reads it there and closes it up.
std::size_t input_row_bytes(const RowPass& pass) {
  std::size_t most = pass.width;
  for (const RowSource* in : pass.inputs) most = std::max(most, in->stored_stride());
  return most;
}

class Runs {
public:
  Runs(platform::System& sys, const RowPass& pass, const BandKernel& kernel, const AfterRows& after_rows)
      : sys_(sys), pass_(pass), kernel_(kernel), after_rows_(after_rows), by_bytes_(by_bytes(pass)),
        around_(pass.bytewise ? 0 : 1), out_row_(static_cast<int64_t>(out_row_bytes(pass))),
        start_(static_cast<int64_t>(pass.outputs[0].destination->rows_at())),
        end_(start_ + out_row_ * pass.rows), runs_((end_ - 1) / kRunBytes + 1 - start_ / kRunBytes),
        in_stride_(buffer_bytes(pass, by_bytes_, input_row_bytes(pass), 2)),
        out_stride_(buffer_bytes(pass, by_bytes_, out_row_bytes(pass), 0)), in_order_(pass.inputs.size()),
        done_(static_cast<std::size_t>(runs_), 0) {
    for (std::size_t i = 0; i < pass.inputs.size(); ++i) {
      if (!read_in_order(*pass.inputs[i])) continue;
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
    on_threads(threads, [&](unsigned t) { work(memory[t]); });
  }

private:
  struct Memory {
    AlignedBytes buffers; // each input's bytes of a run, then each output's unless made in place
    std::vector<uint8_t> scratch;
  };

  // Returns the outputs with buffers of their own: a run of whole rows is never
  // made in place, as a kernel may read rows around those it makes.
  [[nodiscard]] std::size_t outputs_kept() const {
    return by_bytes_ && output_in_place(pass_) ? 0 : pass_.outputs.size();
  }

  // Returns the bytes of a thread's buffers.
  [[nodiscard]] std::size_t buffers_bytes() const {
    return in_stride_ * pass_.inputs.size() + out_stride_ * outputs_kept();
  }

  // Returns where run k begins in the first output: a multiple of kRunBytes, but for
  // the first run, which begins with the rows, and run runs_, which is their end.
  [[nodiscard]] int64_t run_start(int64_t k) const {
    return std::clamp((start_ / kRunBytes + k) * kRunBytes, start_, end_);
  }

  void work(Memory& memory) {
    for (int64_t k = 0; (k = next_++) < runs_;) {
      if (by_bytes_)
        make_bytes(memory, k);
      else
        make_rows(memory, k);
      written(k);
    }
  }

  // Makes run k as bytes: its bytes are one row to the kernel.
  void make_bytes(Memory& memory, int64_t k) {
    const std::size_t inputs = pass_.inputs.size();
    const int64_t from = run_start(k);
    const int64_t to = run_start(k + 1);
    const auto n = static_cast<std::size_t>(to - from);
    const auto at = static_cast<std::size_t>(from % static_cast<int64_t>(kPage));
    std::array<uint8_t*, kMaxInputs> in{};
    for (std::size_t i = 0; i < inputs; ++i) {
      in[i] = memory.buffers.data() + i * in_stride_ + at;
      pass_.inputs[i]->read_at(from, std::span(in[i], n));
    }
    const std::array<uint8_t*, 1> out{
        output_in_place(pass_) ? in[inputs - 1] : memory.buffers.data() + inputs * in_stride_ + at};
    kernel_(Band(0, 1, n, std::span(in).first(inputs), out, memory.scratch));
    (void)sys_.write_at(pass_.outputs[0].handle, from, std::span<const uint8_t>(out[0], n));
  }

  // Makes run k as rows: the rows it touches, from the input rows around them
  // too, and writes the run's bytes of them.
  void make_rows(Memory& memory, int64_t k) {
    const std::size_t w = pass_.width;
    const int64_t from = run_start(k);
    const int64_t to = run_start(k + 1);
    const auto first = static_cast<int32_t>((from - start_) / out_row_);  // the first row the run touches
    const auto last = static_cast<int32_t>((to - 1 - start_) / out_row_); // and the last
    const int32_t above = std::max(first - around_, 0);                   // the input rows the kernel reads
    const int32_t below = std::min(last + around_, pass_.rows - 1);
    const std::size_t rows_read = static_cast<std::size_t>(below - above) + 1;
    std::array<uint8_t*, kMaxInputs> in{};
    for (std::size_t i = 0; i < pass_.inputs.size(); ++i) {
      RowSource& source = *pass_.inputs[i];
      uint8_t* p = memory.buffers.data() + i * in_stride_;
      if (read_in_order(source)) {
        read_in_turn(i, k, above, rows_read, p);
      } else { // at the same offset within a page as in the file, where the source has one
        const std::size_t at = source.page_offset(above);
        p += at;
        source.read_rows(above, rows_read, std::span(p, in_stride_ - at), RowSource::Reading::by_position);
      }
      in[i] = p + static_cast<std::size_t>(first - above) * w;
    }
    const int64_t out_from = start_ + out_row_ * first; // where row `first` begins in the first output
    const std::size_t count = static_cast<std::size_t>(last - first) + 1;
    const auto row_bytes = static_cast<std::size_t>(out_row_);
    std::array<uint8_t*, kMaxOutputs> out{};
    uint8_t* const outputs = memory.buffers.data() + pass_.inputs.size() * in_stride_;
    for (std::size_t o = 0; o < pass_.outputs.size(); ++o) {
      const auto at = static_cast<std::size_t>((out_from + shift(o)) % static_cast<int64_t>(kPage));
      out[o] = outputs + o * out_stride_ + at;
    }
    kernel_(Band(first, static_cast<int32_t>(count), w, std::span(in).first(pass_.inputs.size()),
                 std::span(out).first(pass_.outputs.size()), memory.scratch, row_bytes));
    for (std::size_t o = 0; o < pass_.outputs.size(); ++o) {
      // Cleared for every run: the buffer's rows lie elsewhere from one run to the next.
      clear_padding(pass_, out[o], count);
      (void)sys_.write_at(
          pass_.outputs[o].handle, from + shift(o),
          std::span<const uint8_t>(out[o] + (from - out_from), static_cast<std::size_t>(to - from)));
    }
  }

  // Returns how far output o's rows lie from the first output's.
  [[nodiscard]] int64_t shift(std::size_t o) const {
    return static_cast<int64_t>(pass_.outputs[o].destination->rows_at()) - start_;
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
    pass_.inputs[i]->read(q.next, std::span(p + again * w, (count - again) * w));
    q.next = above + static_cast<int32_t>(count);
    q.kept_rows = std::min(count, kKeptRows);
    std::memcpy(q.kept.data(), p + (count - q.kept_rows) * w, q.kept_rows * w);
    if (i != last_in_order_) return; // the run's next input read in order takes the same turn
    ++turns_;
    lock.unlock();
    turn_passed_.notify_all();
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
  const bool by_bytes_;
  const int32_t around_;      // the rows read around those a run makes
  const int64_t out_row_;     // the bytes of an output row
  const int64_t start_, end_; // the output rows' bytes in the first output (and inputs, by bytes)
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

void run_by_runs(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
                 const AfterRows& after_rows, unsigned threads) {
  Runs(sys, pass, kernel, after_rows).run(threads);
}

} // namespace bmp::engines
