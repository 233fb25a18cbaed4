// The shared row pass on real files: whatever the threads and however the
// rows fall into bands or runs, the outputs are what a pass of one row after
// the other makes from the rows as read (files cut short included, padded
// rows, outputs whose rows begin at different offsets, sources read in
// order), the rows are reported in order and only once written, and every
// platform call comes from the thread that runs the pass, but for the reads
// and writes by position of the runs. And the hint the platform gives for
// memory changes none of its bytes.
#include "format/rows.hpp"
#include "pass/bands.hpp"
#include "rows_reference.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

using platform::Handle;
using testing_support::Bytes;

// Counts the platform calls made from a thread they may not come from: the
// reads of one input, or the writes to one output, from more than one
// thread, anything else from any but the one that made it; and the bytes
// written to each handle.
class WatchedSystem : public testing_support::TestSystem {
public:
  int64_t read(Handle h, std::span<uint8_t> into) override {
    on_one_thread(h);
    return TestSystem::read(h, into);
  }
  int64_t write(Handle h, std::span<const uint8_t> data) override {
    const std::lock_guard lock(m_);
    on_one_thread_locked(h);
    written_[h] += data.size();
    return TestSystem::write(h, data);
  }
  // Any thread may read or write by position.
  int64_t read_at(Handle h, int64_t offset, std::span<uint8_t> into) override {
    off_the_thread();
    return TestSystem::read_at(h, offset, into);
  }
  bool write_at(Handle h, int64_t offset, std::span<const uint8_t> data) override {
    {
      const std::lock_guard lock(m_);
      count_off_the_thread_locked();
      placed_[h][offset] = data.size();
    }
    return TestSystem::write_at(h, offset, data);
  }
  std::optional<std::string> environment(const std::string& name) override {
    on_reading_thread();
    return TestSystem::environment(name);
  }
  // What was written before the pass is not the pass's.
  void start_pass() {
    const std::lock_guard lock(m_);
    written_.clear();
    placed_.clear();
    threads_.clear();
    off_the_calling_thread_ = 0;
  }
  // The bytes written to h one after the other, and then those written by
  // position without a gap from the first of them on.
  [[nodiscard]] std::size_t written_to(Handle h) {
    const std::lock_guard lock(m_);
    std::size_t n = written_[h];
    const auto& placed = placed_[h];
    if (!placed.empty()) {
      int64_t end = placed.begin()->first;
      for (const auto& [at, bytes] : placed) {
        if (at != end) break;
        end += static_cast<int64_t>(bytes);
      }
      n += static_cast<std::size_t>(end - placed.begin()->first);
    }
    return n;
  }
  // Reads and writes of the pass made on a thread other than the one that runs it.
  [[nodiscard]] int off_the_calling_thread() {
    const std::lock_guard lock(m_);
    return off_the_calling_thread_;
  }
  std::atomic<int> foreign_calls{0};

private:
  void on_reading_thread() {
    if (std::this_thread::get_id() != owner_) ++foreign_calls;
  }
  void off_the_thread() {
    const std::lock_guard lock(m_);
    count_off_the_thread_locked();
  }
  void count_off_the_thread_locked() {
    if (std::this_thread::get_id() != owner_) ++off_the_calling_thread_;
  }
  void on_one_thread(Handle h) {
    const std::lock_guard lock(m_);
    on_one_thread_locked(h);
  }
  void on_one_thread_locked(Handle h) {
    const auto [thread, first] = threads_.try_emplace(h, std::this_thread::get_id());
    if (!first && thread->second != std::this_thread::get_id()) ++foreign_calls;
    count_off_the_thread_locked();
  }
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex m_;
  std::map<Handle, std::size_t> written_;
  std::map<Handle, std::map<int64_t, std::size_t>> placed_; // by write_at: the bytes at each offset
  std::map<Handle, std::thread::id> threads_; // the one thread each handle is used from in a pass
  int off_the_calling_thread_ = 0;
};

using testing_support::pick;

// Output 0 from the rows above, at and below each row (0 outside the
// image), output 1 from both inputs at the row: every byte depends on where
// it is and on the neighbours a band must be given.
uint8_t from_column(uint8_t above, uint8_t at, uint8_t below) {
  return static_cast<uint8_t>(3u * above + 5u * at + 7u * below + 1u);
}
void toy_kernel(const bmp::Band& band, int32_t rows, std::size_t inputs, std::size_t outputs) {
  for (int32_t r = band.first(); r < band.first() + band.count(); ++r) {
    const auto at = band.in_row(0, r);
    const auto out = band.out_row(0, r);
    for (std::size_t c = 0; c < out.size(); ++c)
      out[c] = from_column(r > 0 ? band.in_row(0, r - 1)[c] : uint8_t{0}, at[c],
                           r + 1 < rows ? band.in_row(0, r + 1)[c] : uint8_t{0});
    if (outputs < 2) continue;
    const auto other = band.in_row(inputs - 1, r);
    const auto second = band.out_row(1, r);
    for (std::size_t c = 0; c < second.size(); ++c) second[c] = static_cast<uint8_t>(other[c] - at[c]);
  }
}

// A bytewise kernel's one output: each byte from the inputs' bytes at its
// place alone, whatever rows the band has (a run of bytes as one row, too).
uint8_t from_place(uint8_t first, uint8_t last) { return static_cast<uint8_t>(first * 5u + last); }
void bytewise_toy_kernel(const bmp::Band& band, std::size_t inputs) {
  for (int32_t r = band.first(); r < band.first() + band.count(); ++r) { // padded rows
    const auto a = band.in_row(0, r);
    const auto b = band.in_row(inputs - 1, r);
    const auto out = band.out_row(0, r);
    for (std::size_t c = 0; c < out.size(); ++c) out[c] = from_place(a[c], b[c]);
  }
}

Bytes toy_model(const std::vector<Bytes>& rows_as_read, std::size_t width, std::size_t rows, std::size_t out,
                bool bytewise) {
  const Bytes& a = rows_as_read.front();
  const Bytes& b = rows_as_read.back();
  Bytes want(width * rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < width; ++c) {
      const std::size_t i = r * width + c;
      if (bytewise) {
        want[i] = from_place(a[i], b[i]);
        continue;
      }
      want[i] = out == 0 ? from_column(r > 0 ? a[i - width] : uint8_t{0}, a[i],
                                       r + 1 < rows ? a[i + width] : uint8_t{0})
                         : static_cast<uint8_t>(b[i] - a[i]);
    }
  return want;
}

// A row count for a random image: now and then none to two, mostly more,
// fewer for a wide image.
std::size_t random_rows(std::mt19937& rng, std::size_t width) {
  if (pick(rng, 0, 3) == 0) return pick(rng, 0, 2);
  return pick(rng, 3, width > 100 ? 60 : 300);
}

// Where a case's output rows go: after a header of any length (as a standard
// BMP's, whose palette sets it), each row padded to row_bytes.
class TestDestination final : public bmp::Destination {
public:
  TestDestination(std::size_t rows_at, std::size_t row_bytes) : rows_at_(rows_at), row_bytes_(row_bytes) {}
  void start(platform::System& /*sys*/, Handle /*h*/) const override {}
  [[nodiscard]] std::size_t rows_at() const override { return rows_at_; }
  [[nodiscard]] std::size_t row_bytes() const override { return row_bytes_; }

private:
  std::size_t rows_at_, row_bytes_;
};

// Hands out another source's rows in order only, as a decoder does: the pass's
// threads then read it in turn.
class InOrder final : public bmp::RowSource {
public:
  InOrder(std::unique_ptr<bmp::RowSource> rows, std::size_t width) : rows_(std::move(rows)), width_(width) {}
  void read(int64_t first, std::span<uint8_t> rows) override {
    rows_->read_rows(first, rows.size() / width_, rows, Reading::by_position);
  }

private:
  std::unique_ptr<bmp::RowSource> rows_;
  std::size_t width_;
};

struct Case {
  std::size_t width, rows, inputs, outputs;
  unsigned threads;
  std::size_t memory;
  bool in_place, bytewise;
  std::size_t padding;                     // bytes after each output row
  std::array<std::size_t, 2> header_extra; // each output's header beyond 1078 bytes
  std::array<bool, 2> in_order;            // each input's source
};
std::string case_name(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.rows) + ", " + std::to_string(c.inputs) + " in, " +
         std::to_string(c.outputs) + " out, " + std::to_string(c.threads) + " threads, memory " +
         std::to_string(c.memory) + (c.in_place ? ", output in place" : "") +
         (c.bytewise ? ", bytewise" : "") + ", padding " + std::to_string(c.padding) + ", headers +" +
         std::to_string(c.header_extra[0]) + " +" + std::to_string(c.header_extra[1]) +
         (c.in_order[0] || c.in_order[1] ? ", inputs in order" : "");
}

// A random case: widths, threads, band sizes and kernels of every kind.
Case random_case(std::mt19937& rng) {
  const std::size_t widths[] = {1, 2, 5, 17, 64, 1000, 2049, 4096};
  // Memory for one-row bands, a few rows, dozens, and the tools' own.
  const std::size_t memories[] = {1, std::size_t{24} << 10, std::size_t{200} << 10, bmp::RowPass{}.memory};
  Case c{};
  c.width = widths[pick(rng, 0, std::size(widths) - 1)];
  c.inputs = pick(rng, 1, 2);
  c.outputs = pick(rng, 1, 2);
  c.threads = pick(rng, 1, 5);
  c.memory = memories[pick(rng, 0, std::size(memories) - 1)];
  // The toy's one output reads no byte of the second input: it may go in
  // place of that input's rows.
  c.in_place = c.inputs == 2 && c.outputs == 1 && pick(rng, 0, 1) == 1;
  c.bytewise = c.outputs == 1 && pick(rng, 0, 2) == 0;
  // Now and then an image large enough for several runs of bytes on threads
  // of their own, which cut rows anywhere.
  c.rows = pick(rng, 0, 3) == 0 ? pick(rng, 50, 700) : random_rows(rng, c.width);
  // Now and then the layouts of other programs' files: padded rows, headers of
  // other lengths (one output's longer than the other's), rows decoded in order.
  if (pick(rng, 0, 3) == 0) {
    c.padding = pick(rng, 0, 3);
    for (auto& extra : c.header_extra) extra = pick(rng, 0, 1) == 0 ? 0 : pick(rng, 1, 5000);
    for (auto& in_order : c.in_order) in_order = pick(rng, 0, 1) == 1;
  }
  return c;
}

// Returns what output o of case c holds: its header, then the toy's rows, padded.
Bytes want_output(const Case& c, const std::vector<Bytes>& as_read, std::size_t o) {
  Bytes want(1078 + c.header_extra[o], 9);
  const Bytes made = toy_model(as_read, c.width, c.rows, o, c.bytewise);
  for (std::size_t r = 0; r < c.rows; ++r) {
    want.insert(want.end(), made.begin() + static_cast<std::ptrdiff_t>(r * c.width),
                made.begin() + static_cast<std::ptrdiff_t>((r + 1) * c.width));
    want.insert(want.end(), c.padding, 0);
  }
  return want;
}

void case_kernel(const bmp::Band& band, const Case& c) {
  if (c.bytewise)
    bytewise_toy_kernel(band, c.inputs);
  else
    toy_kernel(band, static_cast<int32_t>(c.rows), c.inputs, c.outputs);
}

TEST(Bands, EveryThreadCountAndBandSizeGivesTheRowByRowResult) {
  std::mt19937 rng(1501);
  testing_support::Scratch dir;
  for (int round = 0; round < 500; ++round) {
    const Case c = random_case(rng);
    const std::size_t width = c.width, rows = c.rows, inputs = c.inputs, outputs = c.outputs;
    const std::string what = case_name(c) + ", round " + std::to_string(round);

    WatchedSystem sys;
    sys.env[bmp::kThreadsVariable] = std::to_string(c.threads);
    bmp::RowPass pass;
    pass.width = static_cast<uint16_t>(width);
    pass.rows = static_cast<int32_t>(rows);
    pass.memory = c.memory;
    pass.output_in_last_input = c.in_place;
    pass.bytewise = c.bytewise;
    std::vector<Bytes> as_read;
    std::vector<Handle> ins, outs;
    std::vector<std::unique_ptr<bmp::RowSource>> sources;
    std::vector<std::unique_ptr<bmp::Destination>> destinations;
    const std::size_t row_bytes = width + c.padding;
    for (std::size_t i = 0; i < inputs; ++i) {
      Bytes file =
          testing_support::random_pixels(1078 + width * rows + pick(rng, 0, 3), pick(rng, 0, 1u << 30));
      if (pick(rng, 0, 1) == 0) file.resize(pick(rng, 1078, static_cast<uint32_t>(file.size())));
      const std::string name = "IN" + std::to_string(i);
      testing_support::write_file(dir / name, file);
      as_read.push_back(rows_reference::rows_as_read(file, width, rows));
      ins.push_back(sys.open_read(name));
      sources.push_back(bmp::record_rows(sys, ins.back(), pass.width, pass.rows));
      if (c.in_order[i]) sources.back() = std::make_unique<InOrder>(std::move(sources.back()), width);
      pass.inputs.push_back(sources.back().get());
    }
    for (std::size_t o = 0; o < outputs; ++o) {
      outs.push_back(sys.stage("OUT" + std::to_string(o)));
      const std::size_t header = 1078 + c.header_extra[o];
      sys.write(outs.back(), Bytes(header, 9)); // the header: what came before stays before
      destinations.push_back(std::make_unique<TestDestination>(header, row_bytes));
      pass.outputs.push_back({outs.back(), destinations.back().get()});
    }
    sys.start_pass();

    std::vector<int32_t> reported;
    bmp::run_pass(
        sys, pass, [&](const bmp::Band& band) { case_kernel(band, c); },
        [&](int32_t first, int32_t count) {
          for (int32_t r = first; r < first + count; ++r) reported.push_back(r);
          for (const Handle h : outs)
            ASSERT_GE(sys.written_to(h), row_bytes * static_cast<std::size_t>(first + count))
                << "rows to " << first + count - 1 << " not yet written, " << what;
        });

    std::vector<int32_t> every_row(rows);
    for (std::size_t r = 0; r < rows; ++r) every_row[r] = static_cast<int32_t>(r);
    ASSERT_EQ(reported, every_row) << what;
    ASSERT_EQ(sys.foreign_calls, 0) << what;
    // One thread, where asked, is the calling thread alone.
    ASSERT_EQ(c.threads == 1 ? sys.off_the_calling_thread() : 0, 0) << what;
    for (const Handle h : ins) sys.close(h);
    for (std::size_t o = 0; o < outputs; ++o) {
      ASSERT_EQ(sys.commit(outs[o]), 0) << what;
      const Bytes want = want_output(c, as_read, o);
      ASSERT_EQ(testing_support::read_file(dir / ("OUT" + std::to_string(o))), want)
          << "output " << o << ", " << what;
    }
  }
}

TEST(Bands, ZeroWidthRowsAreReportedAndMoveNoBytes) {
  testing_support::Scratch dir;
  for (const char* threads : {"1", "4"}) {
    WatchedSystem sys;
    sys.env[bmp::kThreadsVariable] = threads;
    testing_support::write_file(dir / "IN", Bytes(1080, 7));
    bmp::RowPass pass;
    pass.rows = 3;
    const Handle in = sys.open_read("IN");
    const auto source = bmp::record_rows(sys, in, 0, pass.rows);
    const Handle out = sys.stage("OUT");
    const auto destination = bmp::record_destination({});
    pass.inputs = {source.get()};
    pass.outputs = {{out, destination.get()}};
    std::vector<int32_t> reported;
    bmp::run_pass(
        sys, pass, [](const bmp::Band&) { FAIL() << "a band of no bytes was made"; },
        [&](int32_t first, int32_t count) {
          for (int32_t r = first; r < first + count; ++r) reported.push_back(r);
        });
    EXPECT_EQ(reported, (std::vector<int32_t>{0, 1, 2})) << threads;
    EXPECT_EQ(sys.written_to(out), 0u) << threads;
    sys.close(in);
    EXPECT_EQ(sys.commit(out), 0) << threads;
  }
}

TEST(PassThreads, TheVariableSetsThemAndAnythingElseLeavesTheChoiceToThePass) {
  struct Row {
    const char* value;
    unsigned want; // 0: the pass's own choice
  };
  const Row rows[] = {{"1", 1},  {"4", 4}, {"64", 64}, {"65", 64}, {"99999999999999999999", 64},
                      {"0", 0},  {"", 0},  {"x", 0},   {"-2", 0},  {"4x", 0},
                      {" 4", 0}, {"+4", 0}};
  constexpr uint64_t kLargeJob = uint64_t{1} << 30;
  constexpr uint64_t kSmallJob = uint64_t{64} * 64;
  testing_support::TestSystem sys;
  // The pass's own choice, without the variable: at least one thread and no
  // more than it is allowed, whatever the machine has.
  const unsigned own = bmp::pass_threads(sys, kLargeJob, bmp::kDefaultThreads);
  EXPECT_GE(own, 1u);
  EXPECT_LE(own, bmp::kDefaultThreads);
  EXPECT_EQ(bmp::pass_threads(sys, kLargeJob, 1), 1u);
  for (const auto& r : rows) {
    sys.env[bmp::kThreadsVariable] = r.value;
    EXPECT_EQ(bmp::pass_threads(sys, kLargeJob, bmp::kDefaultThreads), r.want != 0 ? r.want : own)
        << '"' << r.value << '"';
    // A pass that would choose one thread is still given what the variable says.
    EXPECT_EQ(bmp::pass_threads(sys, kLargeJob, 1), r.want != 0 ? r.want : 1) << '"' << r.value << '"';
    // So is a small job.
    EXPECT_EQ(bmp::pass_threads(sys, kSmallJob, bmp::kDefaultThreads), r.want != 0 ? r.want : 1)
        << '"' << r.value << '"';
  }
  sys.env.clear();
  // A small job is done at once on the calling thread.
  EXPECT_EQ(bmp::pass_threads(sys, uint64_t{64} * 64, bmp::kDefaultThreads), 1u);
}

// The pass has its buffers' pages made present while other threads fill
// them: bytes already there, and bytes written meanwhile, stay as they are.
TEST(Prefault, LeavesEveryByteAsItIs) {
  testing_support::TestSystem sys;
  constexpr std::size_t kHalf = std::size_t{2} << 20;
  bmp::AlignedBytes memory(2 * kHalf);
  uint8_t* const p = memory.data();
  const auto first = [](std::size_t i) { return static_cast<uint8_t>(i * 7 + 1); };
  const auto second = [](std::size_t i) { return static_cast<uint8_t>(i * 13 + 5); };
  for (std::size_t i = 0; i < kHalf; ++i) p[i] = first(i);
  std::thread writer([&] {
    for (std::size_t i = kHalf; i < 2 * kHalf; ++i) p[i] = second(i);
  });
  sys.prefault(std::span(p, 2 * kHalf));
  writer.join();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < 2 * kHalf; ++i)
    if (p[i] != (i < kHalf ? first(i) : second(i))) ++changed;
  EXPECT_EQ(changed, 0u);
}

} // namespace
