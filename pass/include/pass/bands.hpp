// The row pass the smoothing and mixing tools share: it reads the rows of
// its inputs from their sources, makes the outputs' rows with a pure kernel
// and writes them where the destinations put them, reporting the rows in
// order to a hook (the progress line). The bytes, files and console text
// are those of a pass that reads, computes and writes one row after the
// other, whatever the threads (see run_pass).
#pragma once

#include "format/destination.hpp"
#include "format/row_source.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace bmp {

inline constexpr std::size_t kMaxInputs = 2;
inline constexpr std::size_t kMaxOutputs = 2;

// Names the environment variable that sets the threads of a pass: a whole number
// from 1 on (1 computes on the calling thread alone). Anything else, or
// nothing, lets the pass choose.
inline constexpr const char* kThreadsVariable = "BMPTOOLS_THREADS";

// Holds what a pass uses unless told otherwise. The writes to one file go
// one at a time in the system, so a pass whose kernel costs as much as
// korvane's needs enough threads making rows for a write to be ready
// whenever a file is free; more threads than that only add wake-ups and,
// on a shared machine, take cores from others. (Runs of bytes take what
// their memory allows; see RowPass::memory.)
inline constexpr unsigned kDefaultThreads = 5;

// Holds rows first() .. first() + count() - 1 of the image, as a kernel sees them.
class Band {
public:
  // Takes out_stride, the bytes from one output row to the next (0: the width).
  Band(int32_t first, int32_t count, std::size_t width, std::span<uint8_t* const> in,
       std::span<uint8_t* const> out, std::span<uint8_t> scratch, std::size_t out_stride = 0)
      : first_(first), count_(count), width_(width), out_stride_(out_stride > width ? out_stride : width),
        in_(in), out_(out), scratch_(scratch) {}

  [[nodiscard]] int32_t first() const { return first_; }
  [[nodiscard]] int32_t count() const { return count_; }
  // Returns row r of input i as its source gives it, for r from first() - 1
  // to first() + count(); those two only where they are rows of the image.
  [[nodiscard]] std::span<const uint8_t> in_row(std::size_t i, int32_t r) const {
    return {in_[i] + offset(r), width_};
  }
  // Returns the band's rows of input i, one after the other.
  [[nodiscard]] std::span<const uint8_t> in_rows(std::size_t i) const {
    return {in_[i] + offset(first_), width_ * static_cast<std::size_t>(count_)};
  }
  // Returns where row r of output o goes, for r of the band.
  [[nodiscard]] std::span<uint8_t> out_row(std::size_t o, int32_t r) const {
    return {out_[o] + out_offset(r), width_};
  }
  // Returns the band's rows of output o, one after the other, when they have no
  // padding between them (out_stride() is the width).
  [[nodiscard]] std::span<uint8_t> out_rows(std::size_t o) const {
    return {out_[o], width_ * static_cast<std::size_t>(count_)};
  }
  [[nodiscard]] std::size_t out_stride() const { return out_stride_; }
  // Returns the kernel's own working memory: zero at first, then as the kernel left
  // it in the last band it ran on the same thread.
  [[nodiscard]] std::span<uint8_t> scratch() const { return scratch_; }

private:
  // in_ and out_ point at the row of first_.
  [[nodiscard]] std::ptrdiff_t offset(int32_t r) const {
    return static_cast<std::ptrdiff_t>(r - first_) * static_cast<std::ptrdiff_t>(width_);
  }
  [[nodiscard]] std::ptrdiff_t out_offset(int32_t r) const {
    return static_cast<std::ptrdiff_t>(r - first_) * static_cast<std::ptrdiff_t>(out_stride_);
  }
  int32_t first_;
  int32_t count_;
  std::size_t width_;
  std::size_t out_stride_;
  std::span<uint8_t* const> in_;
  std::span<uint8_t* const> out_;
  std::span<uint8_t> scratch_;
};

// Makes the output rows of a band from its input rows; runs on any thread,
// several bands at once, so it must touch nothing but the band.
using BandKernel = std::function<void(const Band&)>;
// Runs after rows first .. first + count - 1 are written to every output:
// in order, once for each row, on whichever thread wrote them last.
using AfterRows = std::function<void(int32_t first, int32_t count)>;

// Holds an output: its handle, its headers written (Destination::start), and where its rows go.
struct RowPassOutput {
  platform::Handle handle = platform::kBadHandle;
  const Destination* destination = nullptr;
};

struct RowPass {
  uint16_t width = 0;
  int32_t rows = 0;
  std::vector<RowSource*> inputs; // each read from its first row on
  // Every output's rows take the same bytes (Destination::row_bytes), padded with 0s.
  std::vector<RowPassOutput> outputs;
  std::size_t scratch_bytes = 0; // a kernel's working memory on each thread
  // Holds the threads the pass uses when BMPTOOLS_THREADS does not say.
  unsigned default_threads = kDefaultThreads;
  // Tells that the kernel may make its one output in place of the last
  // input's rows, reading each byte of them before it writes it (an
  // elementwise mean): the band's output rows are then those, with no
  // buffer of their own, a third less memory for the band to pass through
  // the caches. Taken only where the output rows have no padding.
  bool output_in_last_input = false;
  // Tells that the kernel makes each output byte from the input bytes at the same
  // place alone, whatever the row (an elementwise mean): a band then needs
  // no rows around it, and where every input's rows lie in its file where
  // the one output's do (RowSource::bytes_at), runs of bytes may begin and
  // end anywhere in a row, and are given to the kernel as bands of one row
  // (the run).
  bool bytewise = false;
  // Caps what the buffers and the scratch may take, whatever the image:
  // with the program itself a run stays well under 8 MB. Every page of it
  // costs a page fault when first touched, so more only costs time.
  std::size_t memory = std::size_t{4} << 20;
};

// Returns the threads a pass may use: BMPTOOLS_THREADS when it holds a whole number
// from 1 on (at most kMostThreads); otherwise as many as the machine has, at
// most most_threads, and one for a small job (input_bytes to read), where
// starting them would cost more than they give.
inline constexpr unsigned kMostThreads = 64;
[[nodiscard]] unsigned pass_threads(platform::System& sys, uint64_t input_bytes, unsigned most_threads);

// Reads every row of every input, makes the outputs' rows with kernel and
// writes them after the headers, calling after_rows for the rows in order,
// for rows 0 .. pass.rows - 1 (a width of 0 reads and writes nothing but
// still calls after_rows, once for them all). The results of the reads and
// writes are left to the handles' failed() and close(), as for a pass of
// single reads and writes. On one thread the pass goes by bands of rows, read
// through the handles; on more, by runs of bytes that each thread reads by
// position, makes and writes (runs.cpp).
void run_pass(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
              const AfterRows& after_rows);

} // namespace bmp
