// korvane's row kernels driven over a whole image, without files, by each
// variant of the kernel table that the processor runs: shared by the
// kernels' unit tests and the whole-run property test.
#pragma once

#include "cpu/features.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/smoothing.hpp"
#include "korvane_reference.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvane_passes {

using Bytes = std::vector<uint8_t>;

// The weights of mode 1..6, from the model's statement of the usage screen's
// matrices, not from the tool's own table.
inline korvane::Weights weights_of(int mode) {
  return {static_cast<uint16_t>(korvane_reference::centre_weight_of(mode)),
          static_cast<uint16_t>(korvane_reference::edge_weight_of(mode))};
}

struct Variant {
  std::string_view name; // as BMPTOOLS_KERNELS names it
  korvane::EdgeAndSmoothRow* row = nullptr;
};

// Every variant this processor runs, plain first.
inline std::vector<Variant> variants() {
  std::vector<Variant> found;
  for (const auto& v : korvane::kernels().runnable())
    found.push_back({cpu::name_of(v.set), v.table.edge_and_smooth_row});
  return found;
}

// Drives a variant over a whole image with a rolling three-row window, as
// the tool does, without files.
inline korvane_reference::Outputs run_kernels(const Bytes& pixels, int width, int height, int mode,
                                              const Variant& variant) {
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
    variant.row(rows[i - 1], rows[i], rows[i + 1], place, weights_of(mode), edge, smoothed);
    o.edge.insert(o.edge.end(), edge.begin(), edge.end());
    o.smoothed.insert(o.smoothed.end(), smoothed.begin(), smoothed.end());
  }
  return o;
}

} // namespace korvane_passes
