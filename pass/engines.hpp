// The pass's two ways to go (private): bands of rows on the calling thread
// (one_thread.cpp) and runs of bytes on threads (runs.cpp), and what both use.
#pragma once

#include "pass/bands.hpp"
#include "pass/threads.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>

namespace bmp::engines {

inline constexpr std::size_t kPage = 4096;

inline std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Returns the bytes from one output row to the next, in the buffers and in the files.
inline std::size_t out_row_bytes(const RowPass& pass) {
  const std::size_t stride = pass.outputs.empty() ? 0 : pass.outputs.front().destination->row_bytes();
  return std::max<std::size_t>(stride, pass.width);
}

// Sets the padding of `count` output rows from rows to 0: no kernel writes it.
inline void clear_padding(const RowPass& pass, uint8_t* rows, std::size_t count) {
  const std::size_t row_bytes = out_row_bytes(pass);
  if (row_bytes > pass.width)
    for (std::size_t r = 0; r < count; ++r)
      std::memset(rows + r * row_bytes + pass.width, 0, row_bytes - pass.width);
}

// Tells whether the output rows are made where the last input's rows are.
inline bool output_in_place(const RowPass& pass) {
  return pass.output_in_last_input && pass.outputs.size() == 1 && !pass.inputs.empty() &&
         out_row_bytes(pass) == pass.width;
}

using bmp::on_threads;

// Runs the pass by bands of rows on this thread.
void run_on_one_thread(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
                       const AfterRows& after_rows);

// Runs the pass by runs of bytes on up to `threads` threads, this one among them.
void run_by_runs(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
                 const AfterRows& after_rows, unsigned threads);

} // namespace bmp::engines
