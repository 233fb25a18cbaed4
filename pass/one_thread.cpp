// The pass by bands of rows on the calling thread: each band's rows are
// read from every input's source, made and written, one band after the
// other. A build without threads goes so.
#include "engines.hpp"

#include "format/rows.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace bmp::engines {
namespace {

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

// Returns the rows of a band: as many as the memory holds with every file's
// rows of them, within the bounds above.
std::size_t band_rows_for(const RowPass& pass) {
  const std::size_t w = pass.width;
  const std::size_t scratch = pass.scratch_bytes;
  // Each input's row before the band, the row after it and two pages of
  // alignment, a page of alignment for each output, then a band row of
  // every file.
  const std::size_t own_outputs =
      output_in_place(pass) ? 0 : pass.outputs.size(); // with buffers of their own
  const std::size_t fixed = pass.inputs.size() * (2 * kPage + 2 * w) + own_outputs * kPage;
  const std::size_t per_row = pass.inputs.size() * w + own_outputs * out_row_bytes(pass);
  const std::size_t room = pass.memory > scratch + fixed ? pass.memory - scratch - fixed : 0;
  std::size_t rows = std::clamp<std::size_t>(room / per_row, 1, std::max<std::size_t>(1, kTransferBytes / w));
  const std::size_t least = std::max<std::size_t>(1, kLeastBandBytes / w);
  const std::size_t by_count = std::max(least, static_cast<std::size_t>(pass.rows) / kBandsWanted);
  return std::min({rows, by_count, static_cast<std::size_t>(pass.rows)});
}

// Holds the band's buffers: for each input, the band's rows with the row
// before just in front of them and the row after behind; for each output,
// the band's rows. Where a band's rows lie in them follows the band: at the
// same offset within a page as in the file, so that the system copies
// between the file's pages and these whole pages to whole pages, which
// costs less than a copy that straddles them.
struct BandBuffers {
  BandBuffers(const RowPass& pass, std::size_t band_rows)
      : in_stride(round_up(round_up(pass.width, kPage) + kPage + (band_rows + 1) * pass.width, kPage)),
        out_stride(output_in_place(pass) ? 0 : round_up(band_rows * out_row_bytes(pass) + kPage, kPage)),
        in(in_stride * pass.inputs.size()), out(out_stride * pass.outputs.size()) {
    for (std::size_t i = 0; i < pass.inputs.size(); ++i)
      in_rows[i] = in.data() + i * in_stride + round_up(pass.width, kPage);
    for (std::size_t o = 0; o < pass.outputs.size(); ++o) out_rows[o] = out.data() + o * out_stride;
  }
  std::size_t in_stride, out_stride;
  AlignedBytes in, out;
  std::array<uint8_t*, kMaxInputs> in_rows{};   // each input's row `first`
  std::array<uint8_t*, kMaxOutputs> out_rows{}; // each output's row `first`
  int32_t first = 0;
  int32_t count = 0;
};

class OneThread {
public:
  OneThread(platform::System& sys, const RowPass& pass, const BandKernel& kernel, const AfterRows& after_rows)
      : sys_(sys), pass_(pass), kernel_(kernel), after_rows_(after_rows), band_rows_(band_rows_for(pass)),
        s_(pass, band_rows_), scratch_(pass.scratch_bytes, 0) {}

  void run() {
    const auto step = static_cast<int32_t>(band_rows_);
    for (int32_t first = 0; first < pass_.rows; first += step) {
      const int32_t count = std::min(step, pass_.rows - first);
      for (std::size_t i = 0; i < pass_.inputs.size(); ++i) read_input(i, first, count);
      s_.first = first;
      s_.count = count;
      place_outputs();
      make();
      for (std::size_t o = 0; o < pass_.outputs.size(); ++o) write_output(o);
      after_rows_(first, count);
    }
  }

private:
  // Reads input i's rows of the band of `count` rows from first and, where the
  // image has them, the row before (the last band's last row, moved in
  // front of this band's) and the row after (asked again with the next band).
  void read_input(std::size_t i, int32_t first, int32_t count) {
    const std::size_t w = pass_.width;
    const auto n = static_cast<std::size_t>(count) + (first + count < pass_.rows ? 1 : 0);
    RowSource& source = *pass_.inputs[i];
    const uint8_t* const last = s_.in_rows[i] + static_cast<std::size_t>(std::max(s_.count - 1, 0)) * w;
    s_.in_rows[i] = s_.in.data() + i * s_.in_stride + round_up(w, kPage) + source.page_offset(first);
    if (first > 0) std::memmove(s_.in_rows[i] - w, last, w);
    source.read(first, std::span(s_.in_rows[i], n * w));
  }

  // Puts each output's rows of the band where the output has them within a
  // page, their padding 0: no kernel writes it.
  void place_outputs() {
    if (output_in_place(pass_)) {
      s_.out_rows[0] = s_.in_rows[pass_.inputs.size() - 1];
      return;
    }
    for (std::size_t o = 0; o < pass_.outputs.size(); ++o) {
      const std::size_t at = (pass_.outputs[o].destination->rows_at() +
                              static_cast<std::size_t>(s_.first) * out_row_bytes(pass_)) %
                             kPage;
      s_.out_rows[o] = s_.out.data() + o * s_.out_stride + at;
      clear_padding(pass_, s_.out_rows[o], static_cast<std::size_t>(s_.count));
    }
  }

  void make() {
    std::array<uint8_t*, kMaxInputs> in{};
    std::array<uint8_t*, kMaxOutputs> out{};
    std::copy_n(s_.in_rows.begin(), pass_.inputs.size(), in.begin());
    std::copy_n(s_.out_rows.begin(), pass_.outputs.size(), out.begin());
    kernel_(Band(s_.first, s_.count, pass_.width, std::span(in).first(pass_.inputs.size()),
                 std::span(out).first(pass_.outputs.size()), scratch_, out_row_bytes(pass_)));
  }

  // Writes output o's rows of the band. They go to the platform in up to three
  // writes: up to the first page boundary of the file, whole pages, and the
  // rest; the platform's buffer joins the short ends of neighbouring bands
  // into whole pages, so that no write the system sees begins inside a page,
  // which makes the writes cheaper (ext4).
  void write_output(std::size_t o) {
    const std::size_t row_bytes = out_row_bytes(pass_);
    const std::size_t bytes = static_cast<std::size_t>(s_.count) * row_bytes;
    const std::size_t start =
        pass_.outputs[o].destination->rows_at() + static_cast<std::size_t>(s_.first) * row_bytes;
    const std::size_t head = std::min(bytes, round_up(start, kPage) - start);
    const std::size_t pages = (bytes - head) / kPage * kPage;
    const uint8_t* const p = s_.out_rows[o];
    for (const auto& [from, n] : {std::pair{std::size_t{0}, head}, std::pair{head, pages},
                                  std::pair{head + pages, bytes - head - pages}})
      if (n > 0) sys_.write(pass_.outputs[o].handle, std::span<const uint8_t>(p + from, n));
  }

  platform::System& sys_;
  const RowPass& pass_;
  const BandKernel& kernel_;
  const AfterRows& after_rows_;
  const std::size_t band_rows_;
  BandBuffers s_;
  std::vector<uint8_t> scratch_;
};

} // namespace

void run_on_one_thread(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
                       const AfterRows& after_rows) {
  OneThread(sys, pass, kernel, after_rows).run();
}

} // namespace bmp::engines
