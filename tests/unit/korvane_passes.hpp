// korvane's row kernels driven over a whole image, without files, by each of
// the row codes the tool has: shared by the kernels' unit tests and the
// whole-run property test.
#pragma once

#include "edge.hpp"
#include "korvane_reference.hpp"
#include "row_pass.hpp"
#include "smoothing.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvane_passes {

using Bytes = std::vector<uint8_t>;

inline constexpr korvane::Weights kModes[7] = {{0, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {4, 2}};

// Which row code drives the image: the two kernels apart, the single pass
// the tool uses, or the plain twins, which other processors run and which
// every build must keep right.
enum class Pass { separate, fused, plain };
inline constexpr Pass kPasses[] = {Pass::separate, Pass::fused, Pass::plain};
inline const char* name_of(Pass p) {
  return p == Pass::separate ? "separate" : p == Pass::fused ? "fused" : "plain";
}

// Drives the row kernels over a whole image with a rolling three-row window,
// as the tool does, without files.
inline korvane_reference::Outputs run_kernels(const Bytes& pixels, int width, int height, int mode,
                                              Pass pass = Pass::separate) {
  const auto w = static_cast<std::size_t>(width);
  std::vector<Bytes> rows(static_cast<std::size_t>(height) + 2,
                          Bytes(w + 2, 0)); // zero rows around the image
  for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r)
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(r * w), w, rows[r + 1].begin() + 1);
  korvane_reference::Outputs o;
  Bytes edge(w), smoothed(w);
  for (int r = 1; r <= height; ++r) {
    const auto i = static_cast<std::size_t>(r);
    const korvane::RowPlace place{r > 1, r < height};
    if (pass == Pass::fused) {
      korvane::edge_and_smooth_row(rows[i - 1], rows[i], rows[i + 1], place, kModes[mode], edge, smoothed);
    } else if (pass == Pass::plain) {
      korvane::plain::edge_and_smooth_row(rows[i - 1], rows[i], rows[i + 1], place, kModes[mode], edge,
                                          smoothed);
    } else {
      korvane::edge_row(rows[i - 1], rows[i], rows[i + 1], edge);
      korvane::smooth_row(rows[i - 1], rows[i], rows[i + 1], place, kModes[mode], smoothed);
    }
    o.edge.insert(o.edge.end(), edge.begin(), edge.end());
    o.smoothed.insert(o.smoothed.end(), smoothed.begin(), smoothed.end());
  }
  return o;
}

} // namespace korvane_passes
