// A thousand small images through the three built tools at once with GNU
// parallel, as docs/many-files.md shows it, give exactly what runs one by one give.
#include "korvane.hpp"
#include "mirtok.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

// Builds 1000 small images in 8 folders, copies the tree, and runs the tools over one copy with
// GNU parallel and over the other in a plain loop, then compares the two trees. The three parallel
// jobs can share folders because no output name matches *.bmp, so none is picked up as an input by
// another job. Both trees must be equal before the first run, or the comparison means nothing.
constexpr int kFolders = 8;
constexpr int kPerFolder = 125; // mirtok takes at most 128 from one mask

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  for (std::string_view rest = path == nullptr ? "" : path; !rest.empty();) {
    // The last entry has no colon after it: find then gives npos, and min turns that into the
    // whole rest. The same bound below keeps remove_prefix within the text. From "/a:/b" the first
    // pass removes 3 characters, the second the remaining 2, which ends the loop.
    const std::size_t colon = std::min(rest.find(':'), rest.size());
    if (::access((std::string(rest.substr(0, colon)) + "/" + program).c_str(), X_OK) == 0) return true;
    rest.remove_prefix(std::min(colon + 1, rest.size()));
  }
  return false;
}

TEST(ManyFiles, ParallelRunsGiveWhatRunsOneByOneGive) {
  if (const auto why = testing_support::lacking(testing_support::Needs::posix_shell); !why.empty())
    GTEST_SKIP() << why;
  if (!on_path("parallel")) GTEST_SKIP() << "GNU parallel is not installed";
  testing_support::Scratch dir;
  fs::create_directory(dir / "together");
  testing_support::write_file(dir / "together" / "ref.bmp",
                              testing_support::image_file(32, 24, Bytes(768, 200)));
  for (int f = 0; f < kFolders; ++f) {
    const fs::path folder = dir / "together" / ("d" + std::to_string(f));
    fs::create_directory(folder);
    for (int i = 0; i < kPerFolder; ++i) {
      // A different seed for every image, 0 to 999, so that an output made from the wrong input
      // differs.
      const auto seed = static_cast<uint32_t>(f * kPerFolder + i);
      testing_support::write_file(
          folder / ("img" + std::to_string(i) + ".bmp"),
          testing_support::image_file(32, 24, testing_support::random_pixels(768, seed)));
    }
  }
  fs::copy(dir / "together", dir / "one_by_one", fs::copy_options::recursive);

  // The three jobs side by side in the same folders, 50 names a shell. Each
  // is waited for by its number: wait -n loses a job that ends together with
  // another and fails.
  const std::string script =
      "PATH='" + testing_support::tools_folder(dir.path()).string() + "':$PATH\n" +
      R"(printf '%s\0' d*/*.bmp | parallel --will-cite -0 -n 50 'for f in {}; do korvane 4 "$f"; done' &
korvane_job=$!
printf '%s\0' d*/*.bmp | parallel --will-cite -0 -n 50 'for f in {}; do talven "$f" ref.bmp "$f.mix"; done' &
talven_job=$!
parallel --will-cite 'cd {} && mirtok R "*.bmp" rot' ::: d*/ &
mirtok_job=$!
s=0; for job in $korvane_job $talven_job $mirtok_job; do wait $job || s=1; done; exit $s
)";
  const auto o = testing_support::run_host("/bin/bash", {"-c", script}, dir / "together");
  ASSERT_EQ(o.status, 0) << o.out;

  fs::current_path(dir / "one_by_one");
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "d" + std::to_string(f);
    for (int i = 0; i < kPerFolder; ++i) {
      const std::string name = folder + "/img" + std::to_string(i) + ".bmp";
      testing_support::TestSystem sys;
      ASSERT_EQ(testing_support::run_tool(korvane::run, sys, "korvane", {"4", name}), 0) << name;
      ASSERT_EQ(testing_support::run_tool(talven::run, sys, "talven", {name, "ref.bmp", name + ".mix"}), 0);
    }
    // mirtok writes its outputs to the current folder, so it must run inside the images' folder,
    // as the script's cd does. The way back below is needed because the other names start at the
    // top of the tree.
    fs::current_path(dir / "one_by_one" / folder);
    testing_support::TestSystem sys;
    ASSERT_EQ(testing_support::run_tool(mirtok::run, sys, "mirtok", {"R", "*.bmp", "rot"}), 0) << folder;
    fs::current_path(dir / "one_by_one");
  }
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir / "together"))
    files += e.is_regular_file() ? 1 : 0;
  // 8 * 125 * 5 + 1 = 5001. The count catches outputs lacking in both trees alike, which diff
  // would not report.
  EXPECT_EQ(files, kFolders * kPerFolder * 5 + 1) << "each image, its four outputs and ref.bmp";
  const auto diff = testing_support::run_host("/usr/bin/diff", {"-r", "together", "one_by_one"}, dir.path());
  EXPECT_EQ(diff.status, 0) << diff.out;
}

} // namespace
