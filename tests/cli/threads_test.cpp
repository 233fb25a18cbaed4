// The built smoothing and mixing tools under every kind of BMPTOOLS_THREADS:
// unset, one thread, several, more than there are rows in a band, and text
// that is no number. The outputs, the text shown and the status are the
// same byte for byte, on images of many bands cut short inside a row.
#include "support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using testing_support::Bytes;
using testing_support::read_file;
using testing_support::write_file;

const std::optional<std::string> kSettings[] = {std::nullopt, "1", "2", "7", "40", "many"};

struct Tool {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> outputs;
};

TEST(Threads, EverySettingGivesTheSameBytesAndText) {
  testing_support::Scratch dir;
  const auto image = [](int32_t w, int32_t h, uint32_t seed, std::size_t cut) {
    Bytes file = testing_support::image_file(
        w, h, testing_support::random_pixels(std::size_t(w) * std::size_t(h), seed));
    file.resize(cut);
    return file;
  };
  write_file(dir / "PIC.BMP", image(2048, 300, 1, 1078 + 2048 * 170 + 1000));
  write_file(dir / "ONE.BMP", image(1024, 700, 2, 1078 + 1024 * 700));
  write_file(dir / "TWO.BMP", image(1024, 700, 3, 1078 + 1024 * 333 + 77));
  const Tool tools[] = {{"korvane", {"6", "pic.bmp"}, {"PIC.DIB", "PIC.RLE"}},
                        {"talven", {"one.bmp", "two.bmp", "mix.bmp"}, {"MIX.BMP"}}};
  for (const Tool& tool : tools) {
    std::optional<testing_support::Outcome> first;
    std::vector<Bytes> first_outputs;
    for (const auto& setting : kSettings) {
      const std::string what = std::string(tool.name) + " with BMPTOOLS_THREADS " + setting.value_or("unset");
      for (const auto& name : tool.outputs) std::filesystem::remove(dir / name); // each run's own outputs
      const auto o = testing_support::run_binary(testing_support::tool_path(tool.name), tool.args, dir.path(),
                                                 {{"BMPTOOLS_THREADS", setting}});
      std::vector<Bytes> outputs;
      for (const auto& name : tool.outputs) outputs.push_back(read_file(dir / name));
      ASSERT_EQ(o.status, 0) << what;
      if (!first) {
        first = o;
        first_outputs = outputs;
        continue;
      }
      EXPECT_EQ(o.out, first->out) << what;
      for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], first_outputs[i]) << tool.outputs[i] << ", " << what;
    }
  }
}

} // namespace
