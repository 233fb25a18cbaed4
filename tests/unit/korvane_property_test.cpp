// Whole korvane runs on thousands of seeded random images of every shape
// class (widths 0, 1, 2, odd and far above 2048; heights 0, 1, 2; every mode)
// in files whole, longer or cut short, with one thread and with several,
// against the per-pixel model fed with the rows as the short-file rule gives
// them, each run by one variant of the kernels in turn; and every variant the
// processor has on the same rows.
#include "kernels/edge_smooth.hpp"
#include "korvane.hpp"
#include "korvane_passes.hpp"
#include "korvane_reference.hpp"
#include "pass/bands.hpp"
#include "rows_reference.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using testing_support::Bytes;

using testing_support::pick;

struct Shape {
  std::size_t width = 0, height = 0;
};

Shape random_shape(std::mt19937& rng) {
  const auto h = [&](uint32_t most) -> std::size_t {
    return pick(rng, 0, 3) == 0 ? pick(rng, 0, 2) : pick(rng, 3, most);
  };
  switch (pick(rng, 0, 15)) {
  case 0:
  case 1: return {pick(rng, 0, 2), h(30)};
  case 2:
  case 3: return {2 * pick(rng, 1, 40) + 1, h(20)}; // odd
  case 4:
  case 5: return {pick(rng, 2049, 5000), h(4)}; // wider than the old rows
  case 6: return {pick(rng, 60000, 65535), pick(rng, 0, 2)};
  default: return {pick(rng, 3, 70), h(20)};
  }
}

// Pixels drawn from all 256 values or, to reach the wrapped squares often,
// from 0 and 255 only.
Bytes random_pixels(std::mt19937& rng, std::size_t n) {
  const bool two_level = pick(rng, 0, 3) == 0;
  Bytes b(n);
  for (auto& p : b) p = static_cast<uint8_t>(two_level ? (rng() & 1u) * 255u : rng());
  return b;
}

// The per-pixel model of mode fed with the rows of file as the short-file
// rule gives them.
korvane_reference::Outputs model_of(const Bytes& file, std::size_t w, std::size_t h, int mode) {
  return korvane_reference::process(rows_reference::rows_as_read(file, w, h), static_cast<int>(w),
                                    static_cast<int>(h), mode);
}

// A whole run on file as P.BMP, one thread and several, against the model:
// outputs, progress, and the input left as it was.
void expect_run_as_model(const testing_support::Scratch& dir, const Bytes& file, std::size_t h, int mode,
                         const korvane_reference::Outputs& model, const std::string& what) {
  testing_support::write_file(dir / "P.BMP", file);
  Bytes edge = testing_support::header_of(file), smoothed = edge;
  edge.insert(edge.end(), model.edge.begin(), model.edge.end());
  smoothed.insert(smoothed.end(), model.smoothed.begin(), model.smoothed.end());
  std::vector<std::string> progress;
  for (std::size_t row = 1; row <= h; ++row) progress.push_back(std::to_string(row * 100 / h));

  for (const char* threads : testing_support::kThreadSettings) {
    testing_support::TestSystem sys;
    sys.env[bmp::kThreadsVariable] = threads;
    const std::string run = what + ", " + threads + " threads";
    // Gone before each run, the outputs compared are that run's own.
    std::filesystem::remove(dir / "P.RLE");
    std::filesystem::remove(dir / "P.DIB");
    ASSERT_EQ(testing_support::run_tool(korvane::run, sys, "korvane", {std::to_string(mode), "p.bmp"}), 0)
        << run;
    ASSERT_EQ(testing_support::read_file(dir / "P.RLE"), edge) << run;
    ASSERT_EQ(testing_support::read_file(dir / "P.DIB"), smoothed) << run;
    ASSERT_EQ(testing_support::progress_values(sys.out), progress) << run;
    ASSERT_EQ(testing_support::read_file(dir / "P.BMP"), file) << run;
  }
}

TEST(KorvaneProperty, WholeRunsEqualTheModelOfTheShortFileRule) {
  std::mt19937 rng(60205);
  testing_support::Scratch dir;
  const auto variants = korvane_passes::variants();
  for (int round = 0; round < 2500; ++round) {
    const auto [w, h] = random_shape(rng);
    const int mode = static_cast<int>(pick(rng, 1, 6));
    bmp::Record rec = testing_support::make_header(0, 0);
    // The high 16 bits of the width and height do not count; nor do the file
    // size, the image size or the resolution and colour counts.
    rec.width = static_cast<int32_t>(static_cast<uint32_t>(w) | pick(rng, 0, 2) << 16);
    rec.height = static_cast<int32_t>(static_cast<uint32_t>(h) | pick(rng, 0, 2) << 16);
    rec.file_size = static_cast<int32_t>(rng());
    rec.image_size = static_cast<int32_t>(rng());
    for (auto& b : rec.resolution_and_counts) b = static_cast<uint8_t>(rng());
    Bytes file = testing_support::image_file(rec, random_pixels(rng, w * h + pick(rng, 0, 2)));
    if (file.size() < 1079) file.push_back(static_cast<uint8_t>(rng()));
    if (pick(rng, 0, 1) == 0) file.resize(pick(rng, 1079, static_cast<uint32_t>(file.size())));
    const std::string what = std::to_string(w) + "x" + std::to_string(h) + " mode " + std::to_string(mode) +
                             ", " + std::to_string(file.size()) + " bytes, round " + std::to_string(round);
    const Bytes rows = rows_reference::rows_as_read(file, w, h);
    const auto model = model_of(file, w, h, mode);
    for (const auto& variant : variants) {
      const auto got =
          korvane_passes::run_kernels(rows, static_cast<int>(w), static_cast<int>(h), mode, variant);
      ASSERT_EQ(got.edge, model.edge) << variant.name << ", " << what;
      ASSERT_EQ(got.smoothed, model.smoothed) << variant.name << ", " << what;
    }
    const auto& variant = variants[static_cast<std::size_t>(round) % variants.size()];
    korvane::kernels().choose(std::string(variant.name));
    ASSERT_NO_FATAL_FAILURE(
        expect_run_as_model(dir, file, h, mode, model, what + ", " + std::string(variant.name)));
  }
  korvane::kernels().choose(std::nullopt);
}

// Taller images, whose rows fall into several bands, cut short anywhere: in
// the band where the file ends, the bands before and after it.
TEST(KorvaneProperty, ImagesOfManyBandsEqualTheModel) {
  std::mt19937 rng(60206);
  testing_support::Scratch dir;
  for (int round = 0; round < 12; ++round) {
    const std::size_t w = pick(rng, 0, 1) == 0 ? 2048 : pick(rng, 1000, 4000);
    const std::size_t h = pick(rng, 40, 400);
    const int mode = static_cast<int>(pick(rng, 1, 6));
    Bytes file = testing_support::image_file(
        testing_support::make_header(static_cast<int32_t>(w), static_cast<int32_t>(h)),
        random_pixels(rng, w * h));
    if (round % 3 != 0) file.resize(pick(rng, 1079, static_cast<uint32_t>(file.size())));
    const std::string what = std::to_string(w) + "x" + std::to_string(h) + " mode " + std::to_string(mode) +
                             ", " + std::to_string(file.size()) + " bytes, round " + std::to_string(round);
    ASSERT_NO_FATAL_FAILURE(expect_run_as_model(dir, file, h, mode, model_of(file, w, h, mode), what));
  }
}

} // namespace
