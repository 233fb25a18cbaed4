// The row pass the smoothing and mixing tools share. With more than one
// thread, where every input's rows can be read by position (see run_pass),
// the outputs are cut into runs of bytes that begin at multiples of 256 KB
// in the files, and each thread takes the next run, reads the input rows it
// needs, makes them with a pure kernel and writes them: nothing is handed
// between threads. Otherwise the rows of the inputs are read in bands of up
// to a megabyte; the kernel makes each band's output rows on worker
// threads, while a thread for each input reads the next band and a thread
// for each output writes the one before. Either way the rows are reported
// in order to a hook (the progress line). Each handle is used from one
// thread at a time, and from several at once only by the calls that say
// where they read or write; the bytes, files and console text are those of
// a pass that reads, computes and writes one row after the other.
#pragma once

#include "format/record.hpp"
#include "format/standard_file.hpp"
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

// Holds what a pass uses unless told otherwise: korvane's kernels need about
// three threads to keep up with the one that reads and those that write
// bands; more only add wake-ups and, on a shared machine, take cores from
// others. (Runs of bytes take what their memory allows; see RowPass::memory.)
inline constexpr unsigned kDefaultThreads = 4;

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
  // Returns row r of input i as the tool reads it (the short-file rule applied), for
  // r from first() - 1 to first() + count(); those two only where they are
  // rows of the image.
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
// once for each band, in order, on whichever thread wrote the band last.
using AfterRows = std::function<void(int32_t first, int32_t count)>;

struct RowPassInput {
  platform::Handle handle = platform::kBadHandle;
  // Holds the tool's row buffer (width bytes): the first row takes from it what a
  // short read leaves unfilled, and each row read passes into it.
  std::span<uint8_t> row_buffer;
  // Tells where the rows come from instead, when set (a standard BMP's rows, the
  // bottom row of the picture first); the row buffer still carries the row
  // before each band.
  bmp::standard::RowSource* source = nullptr;
};

struct RowPass {
  uint16_t width = 0;
  int32_t rows = 0;
  std::vector<RowPassInput> inputs;      // read from offset 1078 on, row by row
  std::vector<platform::Handle> outputs; // written from offset 1078 on (after the record), row by row
  // Pads each output row with 0s to this many bytes, when above the width
  // (a standard BMP's rows); 0 writes rows of the width.
  std::size_t out_stride = 0;
  // Tells where the first output row lies in the outputs, after their headers.
  std::size_t out_offset = kHeaderSize;
  // Tells whether every output's first row lies at out_offset: only then may
  // threads write the outputs by position; otherwise each output is written
  // in order from where its header ends, and out_offset only tells where
  // the writes are split on pages (the speed).
  bool outputs_at_out_offset = true;
  std::size_t scratch_bytes = 0; // a kernel's working memory on each thread
  // Holds the threads the pass uses when BMPTOOLS_THREADS does not say.
  unsigned default_threads = kDefaultThreads;
  // Tells whether the kernel costs little beside a band's transfers: with more than one
  // thread, one reads every input and makes each band itself, and one for
  // each output writes; no others start. Every band handed between threads
  // costs wake-ups and a trip of its bytes between processors' caches.
  bool light_kernel = false;
  // Tells that the kernel may make its one output in place of the last
  // input's rows, reading each byte of them before it writes it (an
  // elementwise mean): the band's output rows are then those, with no
  // buffer of their own, a third less memory for the band to pass through
  // the caches. Taken only where the output rows have no padding.
  bool output_in_last_input = false;
  // Tells that the kernel makes each output byte from the input bytes at the same
  // place alone, whatever the row (an elementwise mean): runs of bytes (see
  // run_pass) may then begin and end anywhere in a row, and are given to the
  // kernel as bands of one row (the run) with no rows around it. Only where
  // the output is one file of unpadded rows after the record and the inputs'
  // rows lie where its rows do.
  bool bytewise = false;
  // Caps what the bands' buffers and the scratch may take, whatever the image:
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

// Reads every row of every input, makes each band's outputs with kernel and
// writes them, calling after_rows for the rows of each band in order, for
// rows 0 .. pass.rows - 1 (a width of 0 reads and writes nothing but still
// calls after_rows, once for them all). The results of the reads and writes are left to the handles'
// failed() and close(), as for a pass of single reads and writes.
// The pass goes by runs of bytes where it has more than one thread, every
// output's rows lie at out_offset, and every input either holds all of its
// rows in its file (the default layout) or has a source that reads them by
// position. An input that is cut short while the pass runs then reads as
// 0s from where it ends: each run is read on its own, without the rows
// before it.
void run_pass(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
              const AfterRows& after_rows);

} // namespace bmp
