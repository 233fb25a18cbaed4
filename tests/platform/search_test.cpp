// The directory search: what it finds, how names come back, in which order.
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;

std::vector<std::string> all_matches(platform::System& sys, const std::string& mask) {
  platform::SearchState st;
  std::vector<std::string> names;
  for (int16_t fl = sys.first_match(mask, platform::kNormalFiles, st); fl == 0; fl = sys.next_match(st))
    names.push_back(st.name);
  return names;
}

class Search : public ::testing::Test {
protected:
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

TEST_F(Search, OrdinaryFilesOnlySortedAndBare) {
  for (const char* n : {"b.bmp", "A.BMP", "c.txt", ".hidden.bmp", "ro.bmp", "noext"})
    write_file(dir / n, {1});
  fs::permissions(dir / "ro.bmp", fs::perms::owner_read);
  fs::create_directory(dir / "dir.bmp");
  fs::create_symlink("b.bmp", dir / "link.bmp");
  fs::create_symlink("nowhere", dir / "dangling.bmp");
  EXPECT_EQ(all_matches(sys, "*.bmp"), (std::vector<std::string>{"A.BMP", "b.bmp", "link.bmp", "ro.bmp"}));
  EXPECT_EQ(all_matches(sys, "*"),
            (std::vector<std::string>{"A.BMP", "b.bmp", "c.txt", "link.bmp", "noext", "ro.bmp"}));
  EXPECT_EQ(all_matches(sys, "*.*").size(), 5u) << "*.* needs a dot";
  EXPECT_EQ(all_matches(sys, "?.BMP"), (std::vector<std::string>{"A.BMP", "b.bmp"}));
  EXPECT_EQ(all_matches(sys, "b.bmp"), (std::vector<std::string>{"b.bmp"}));
}

TEST_F(Search, MaskWithAFolderGivesBareNames) {
  fs::create_directories(dir / "in" / "deep");
  write_file(dir / "in" / "x.bmp", {1});
  write_file(dir / "in" / "deep" / "y.bmp", {1});
  EXPECT_EQ(all_matches(sys, "in/*"), (std::vector<std::string>{"x.bmp"}));
  EXPECT_EQ(all_matches(sys, "IN/DEEP/*.BMP"), (std::vector<std::string>{"y.bmp"}));
  EXPECT_EQ(all_matches(sys, (dir / "in" / "*.bmp").string()), (std::vector<std::string>{"x.bmp"}));
}

TEST_F(Search, NothingToFind) {
  fs::create_directory(dir / "only.bmp");
  write_file(dir / ".h.bmp", {1});
  platform::SearchState st;
  EXPECT_EQ(sys.first_match("*.bmp", platform::kNormalFiles, st), -1) << "folders and hidden files";
  EXPECT_EQ(sys.first_match("missing/*", platform::kNormalFiles, st), -1);
  EXPECT_EQ(sys.first_match("only.bmp/", platform::kNormalFiles, st), -1);
  EXPECT_EQ(sys.next_match(st), -1);
}

} // namespace
