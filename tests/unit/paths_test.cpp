/*
 * Checks how a path is cut into its root, its folder and its last part, by POSIX rules and by
 * Windows rules. One table feeds both functions: root_length gives the size of the root, and
 * split_last gives the folder, root included, and the name after it. In each row the folder and
 * the last part joined give the path back unchanged, separators included.
 */
#include "text/paths.hpp"

#include <gtest/gtest.h>

namespace {

using paths::Style;

TEST(Paths, RootsAndLastParts) {
  const struct {
    const char* path;
    Style style;
    // Characters in the root, with the separator that ends it if there is one: "D:" counts 2,
    // "C:\" 3, and "\\server\share\" 15, but 14 without its last backslash.
    std::size_t root;
    const char* folder;
    const char* last;
  } rows[] = {
      {"pic.bmp", Style::posix, 0, "", "pic.bmp"},
      {"a/b/pic.bmp", Style::posix, 0, "a/b/", "pic.bmp"},
      {"/pic.bmp", Style::posix, 1, "/", "pic.bmp"},
      {"/", Style::posix, 1, "/", ""},
      {"a\\pic.bmp", Style::posix, 0, "", "a\\pic.bmp"}, // a backslash is a name's own character here
      {"dir/", Style::posix, 0, "dir/", ""},
      {"pic.bmp", Style::windows, 0, "", "pic.bmp"},
      {"a\\b/pic.bmp", Style::windows, 0, "a\\b/", "pic.bmp"},
      {"C:\\pics\\a.bmp", Style::windows, 3, "C:\\pics\\", "a.bmp"},
      {"c:/pics/a.bmp", Style::windows, 3, "c:/pics/", "a.bmp"},
      {"D:a.bmp", Style::windows, 2, "D:", "a.bmp"},
      {"D:sub\\a.bmp", Style::windows, 2, "D:sub\\", "a.bmp"},
      {"C:\\", Style::windows, 3, "C:\\", ""},
      {"\\a.bmp", Style::windows, 1, "\\", "a.bmp"},
      {"\\\\server\\share\\a.bmp", Style::windows, 15, "\\\\server\\share\\", "a.bmp"},
      {"//server/share/d/a.bmp", Style::windows, 15, "//server/share/d/", "a.bmp"},
      {"\\\\server\\share", Style::windows, 14, "\\\\server\\share", ""},
      {"\\\\?\\C:\\x\\a.bmp", Style::windows, 7, "\\\\?\\C:\\x\\", "a.bmp"},
      {"\\\\?\\UNC\\srv\\sh\\a.bmp", Style::windows, 15, "\\\\?\\UNC\\srv\\sh\\", "a.bmp"},
      {"\\\\?\\Unc\\srv\\sh\\a.bmp", Style::windows, 15, "\\\\?\\Unc\\srv\\sh\\", "a.bmp"},
      {"*.bmp", Style::windows, 0, "", "*.bmp"},
      {"C:\\scans\\*.bmp", Style::windows, 3, "C:\\scans\\", "*.bmp"},
  };
  // The path is streamed into each check because many rows expect equal numbers.
  for (const auto& r : rows) {
    EXPECT_EQ(paths::root_length(r.path, r.style), r.root) << r.path;
    const auto [folder, last] = paths::split_last(r.path, r.style);
    EXPECT_EQ(folder, r.folder) << r.path;
    EXPECT_EQ(last, r.last) << r.path;
  }
}

} // namespace
