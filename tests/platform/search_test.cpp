// The directory search: what it finds, how names come back, in which order.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::write_file;

// Collects the names in the order the search gives them, so the comparisons below check the order
// as well as the set. A first_match that finds nothing skips the loop and leaves the list empty.
std::vector<std::string> all_matches(platform::System& sys, const std::string& mask) {
  platform::SearchState st;
  std::vector<std::string> names;
  for (int16_t fl = sys.first_match(mask, st); fl == 0; fl = sys.next_match(st)) names.push_back(st.name);
  return names;
}

class Search : public ::testing::Test {
protected:
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

// Whole lists are compared, so a stray, missing or misplaced name fails. A.BMP comes first because
// the order is by character code, where capitals precede small letters.
TEST_F(Search, OrdinaryFilesOnlySortedAndBare) {
  for (const char* n : {"b.bmp", "A.BMP", "c.txt", ".hidden.bmp", "ro.bmp", "noext"})
    write_file(dir / n, {1});
  // A file that may only be read must still be listed, since finding it needs no right to write
  // it.
  fs::permissions(dir / "ro.bmp", fs::perms::owner_read);
  fs::create_directory(dir / "dir.bmp");
  // A link to a file is found as the file; one that leads nowhere is not.
  std::vector<std::string> links;
  // Where the host cannot make symbolic links, links stays empty and the same expectations hold
  // without them.
  if (testing_support::runs_here(testing_support::Needs::symbolic_links, "link.bmp and dangling.bmp")) {
    fs::create_symlink("b.bmp", dir / "link.bmp");
    // This name is not added to links, so finding it would make the comparisons fail.
    fs::create_symlink("nowhere", dir / "dangling.bmp");
    links.push_back("link.bmp");
  }
  // Adds the links that were made and sorts again, which puts link.bmp between b.bmp and ro.bmp.
  // It suits only masks that link.bmp itself matches.
  const auto with_links = [&](std::vector<std::string> names) {
    names.insert(names.end(), links.begin(), links.end());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(all_matches(sys, "*.bmp"), with_links({"A.BMP", "b.bmp", "ro.bmp"}));
  EXPECT_EQ(all_matches(sys, "*"), with_links({"A.BMP", "b.bmp", "c.txt", "noext", "ro.bmp"}));
  EXPECT_EQ(all_matches(sys, "*.*"), with_links({"A.BMP", "b.bmp", "c.txt", "ro.bmp"})) << "*.* needs a dot";
  // The question mark stands for one character, so ro.bmp and link.bmp drop out, and the capitals
  // in the mask still match b.bmp.
  EXPECT_EQ(all_matches(sys, "?.BMP"), (std::vector<std::string>{"A.BMP", "b.bmp"}));
  EXPECT_EQ(all_matches(sys, "b.bmp"), (std::vector<std::string>{"b.bmp"}));
}

TEST_F(Search, MaskWithAFolderGivesBareNames) {
  fs::create_directories(dir / "in" / "deep");
  write_file(dir / "in" / "x.bmp", {1});
  write_file(dir / "in" / "deep" / "y.bmp", {1});
  EXPECT_EQ(all_matches(sys, "in/*"), (std::vector<std::string>{"x.bmp"}));
  // The folder parts are matched without regard to case too, and the name comes back as it is on
  // disk.
  EXPECT_EQ(all_matches(sys, "IN/DEEP/*.BMP"), (std::vector<std::string>{"y.bmp"}));
  EXPECT_EQ(all_matches(sys, (dir / "in" / "*.bmp").string()), (std::vector<std::string>{"x.bmp"}));
}

#if defined(_WIN32)
// Windows marks entries hidden or system by attribute, and keeps short 8.3
// names beside long ones: a search passes over the marked entries, and
// matches long names only, by the tools' own rules, never the system's
// (whose "*.*" needs no dot, and whose masks also match the short names).
TEST_F(Search, MarkedEntriesAndShortNamesAreNotFound) {
  for (const char* n : {"shown.bmp", "hidden.bmp", "system.bmp", "both.bmp", "Long Picture Name.jpeg"})
    write_file(dir / n, {1});
  const struct {
    const char* name;
    DWORD attributes;
  } marks[] = {{"hidden.bmp", FILE_ATTRIBUTE_HIDDEN},
               {"system.bmp", FILE_ATTRIBUTE_SYSTEM},
               {"both.bmp", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY}};
  // The files are written before they are marked, because a read-only mark would refuse the write.
  for (const auto& m : marks)
    ASSERT_NE(::SetFileAttributesW((dir / m.name).c_str(), m.attributes), 0) << m.name;
  fs::create_directory(dir / "folder");
  EXPECT_EQ(all_matches(sys, "*"), (std::vector<std::string>{"Long Picture Name.jpeg", "shown.bmp"}));
  EXPECT_EQ(all_matches(sys, "*.*"), (std::vector<std::string>{"Long Picture Name.jpeg", "shown.bmp"}));
  EXPECT_EQ(all_matches(sys, "*.jpe"), std::vector<std::string>{})
      << "the short name LONGPI~1.JPE is no match";
  EXPECT_EQ(all_matches(sys, "LONGPI*"), std::vector<std::string>{});
  EXPECT_EQ(all_matches(sys, "F*"), std::vector<std::string>{}) << "a folder is no file";
  EXPECT_EQ(all_matches(sys, "hidden.bmp"), std::vector<std::string>{}) << "not even by its whole name";
  // The marks come off again because Windows refuses a plain delete of a read-only file such as
  // both.bmp.
  for (const auto& m : marks) ::SetFileAttributesW((dir / m.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

TEST_F(Search, NothingToFind) {
  fs::create_directory(dir / "only.bmp");
  write_file(dir / ".h.bmp", {1});
  platform::SearchState st;
  EXPECT_EQ(sys.first_match("*.bmp", st), -1) << "folders and hidden files";
  EXPECT_EQ(sys.first_match("missing/*", st), -1);
  // The mask ends at the slash, so no name is left to match, though the folder itself exists.
  EXPECT_EQ(sys.first_match("only.bmp/", st), -1);
  // After a failed first_match the same state must hold nothing to go on with.
  EXPECT_EQ(sys.next_match(st), -1);
}

} // namespace
