// What only Windows has, through the built tools: its names (either
// separator, drive letters, the long "\\?\" form, every character), its
// attributes (hidden, system, read-only), files that another program holds
// open, and the CR LF that ends its text lines.
#if defined(_WIN32)

#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::vector<std::string> listing_utf8(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::u8string n = e.path().filename().u8string();
    names.emplace_back(n.begin(), n.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file held open by this process for itself alone, as another program
// may hold one: no other open of it succeeds, nor may it be replaced.
class Held {
public:
  explicit Held(const fs::path& p)
      : h_(::CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Held() {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  [[nodiscard]] bool holds() const { return h_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE h_;
};

struct Job {
  std::string what;
  std::string tool;
  std::vector<std::string> args;
};

Outcome run(const Job& j, const Scratch& dir) { return run_binary(tool_path(j.tool), j.args, dir.path()); }

TEST(WindowsNames, EitherSeparatorAndDriveLettersInNamesAndMasks) {
  Scratch dir;
  fs::create_directory(dir / "in");
  const Bytes img = image_file(2, 1, {10, 20});
  write_file(dir / "in" / "pic.bmp", img);
  const std::string here = dir.path().string(); // C:\...\bmptools-test-...
  const std::string drive = dir.path().root_name().string();
  ASSERT_EQ(here.find('.'), std::string::npos) << "a full stop in the folder would end korvane's stem there";
  const std::vector<std::string> beside{"PIC.DIB", "PIC.RLE", "pic.bmp"};
  const struct {
    Job job;
    std::vector<std::string> in_folder, here_too; // afterwards, besides the scratch folder's "in"
  } rows[] = {
      {{"backslash", "korvane", {"1", "in\\pic.bmp"}}, beside, {}},
      {{"slash", "korvane", {"1", "IN/PIC.BMP"}}, beside, {}},
      {{"full name", "korvane", {"1", here + "\\in\\pic.bmp"}}, beside, {}},
      {{"full name in the long form", "korvane", {"1", "\\\\?\\" + here + "\\in\\pic.bmp"}}, beside, {}},
      {{"drive, then the name from its current folder", "korvane", {"1", drive + "in\\pic.bmp"}}, beside, {}},
      {{"both inputs and the target", "talven", {"in\\pic.bmp", "IN/PIC.BMP", drive + "in\\mix.bmp"}},
       {"MIX.BMP", "pic.bmp"},
       {}},
      {{"mask with a backslash", "mirtok", {"R", "in\\*.BMP", "dib"}}, {"pic.bmp"}, {"PIC.dib"}},
      {{"mask with a full name", "mirtok", {"R", here + "\\IN\\p?c.bmp", "dib"}}, {"pic.bmp"}, {"PIC.dib"}},
      {{"mask with a drive", "mirtok", {"R", drive + "in\\*", "dib"}}, {"pic.bmp"}, {"PIC.dib"}},
      {{"mask in the long form", "mirtok", {"R", "\\\\?\\" + here + "\\in\\*.bmp", "dib"}},
       {"pic.bmp"},
       {"PIC.dib"}},
  };
  for (const auto& row : rows) {
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename() != "in") fs::remove(e.path());
    for (const auto& e : fs::directory_iterator(dir / "in"))
      if (e.path().filename() != "pic.bmp") fs::remove(e.path());
    const Outcome o = run(row.job, dir);
    EXPECT_EQ(o.status, 0) << row.job.what << ": " << o.out;
    EXPECT_EQ(listing_utf8(dir / "in"), row.in_folder) << row.job.what;
    std::vector<std::string> expected_here = row.here_too;
    expected_here.push_back("in");
    std::sort(expected_here.begin(), expected_here.end());
    EXPECT_EQ(listing_utf8(dir.path()), expected_here) << row.job.what;
    EXPECT_EQ(read_file(dir / "in" / "pic.bmp"), img) << row.job.what;
  }
}

// The command line reaches the tools as the system keeps it, in UTF-16, and
// the names go to the system through its wide-character calls: letters of
// any script, and characters beyond the 16-bit range, come through whole.
// Only the ASCII letters of a stem are upper-cased.
TEST(WindowsNames, NamesInAnyCharacters) {
  Scratch dir;
  const std::string stem = "Gr\xc3\xbc\xc3\x9f"
                           "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"; // Grüße 日本 😀
  const std::string upper = "GR\xc3\xbc\xc3\x9f"
                            "E \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
  const Bytes img = image_file(2, 1, {10, 20});
  write_file(dir / from_utf8(stem + ".bmp"), img);
  const struct {
    Job job;
    std::vector<std::string> made;
  } rows[] = {
      {{"korvane", "korvane", {"1", stem + ".bmp"}}, {upper + ".DIB", upper + ".RLE"}},
      {{"talven", "talven", {stem + ".bmp", stem + ".BMP", stem + "2.bmp"}}, {upper + "2.BMP"}},
      {{"mirtok, by a mask", "mirtok", {"L", "Gr*", "dib"}}, {upper + ".dib"}},
  };
  for (const auto& row : rows) {
    const Outcome o = run(row.job, dir);
    EXPECT_EQ(o.status, 0) << row.job.what << ": " << o.out;
    std::vector<std::string> expected = row.made;
    expected.push_back(stem + ".bmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing_utf8(dir.path()), expected) << row.job.what;
    for (const auto& name : row.made) fs::remove(dir / from_utf8(name));
  }
  // A name in a message reaches a file or a pipe as the UTF-8 bytes it is.
  const Held held(dir / from_utf8(stem + ".bmp"));
  ASSERT_TRUE(held.holds());
  const Outcome o = run({"", "mirtok", {"L", "*.bmp", "dib"}}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\r\nCannot read " + stem + ".bmp\r\n");
}

// What another program holds open for itself alone can be neither read nor
// replaced: the tool says so at once, as for a file it may not open, and
// what it could not replace stays as it was. Nothing is left behind.
TEST(WindowsFiles, AFileThatAnotherProgramHoldsIsReportedAndKept) {
  Scratch dir;
  const Bytes img = image_file(2, 2, {1, 2, 3, 4});
  const Bytes earlier{7, 7};
  const struct {
    Job job;
    const char* held;
    std::string out;
  } rows[] = {
      {{"korvane's input", "korvane", {"1", "a.bmp"}}, "a.bmp", "Access error!\r\n"},
      {{"korvane's earlier output", "korvane", {"1", "a.bmp"}}, "A.DIB", "\r50% \r100% Access error!\r\n"},
      {{"talven's second input", "talven", {"a.bmp", "b.bmp", "t.bmp"}}, "b.bmp", "Access error!\r\n"},
      {{"talven's earlier target", "talven", {"a.bmp", "b.bmp", "t.bmp"}},
       "T.BMP",
       "\r0% \r50% Access error!\r\n"}, // written in full, it cannot take its name
      {{"one file of mirtok's batch", "mirtok", {"H", "*.bmp", "out"}}, "b.bmp", "\r\nCannot read b.bmp\r\n"},
      {{"mirtok's turn in place", "mirtok", {"H", "b.bmp", "bmp"}}, "b.bmp", "\r\nCannot read b.bmp\r\n"},
  };
  for (const auto& row : rows) {
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove(e.path());
    for (const char* name : {"a.bmp", "b.bmp"}) write_file(dir / name, img);
    for (const char* name : {"A.DIB", "T.BMP"}) write_file(dir / name, earlier);
    Outcome o;
    {
      const Held held(dir / row.held);
      ASSERT_TRUE(held.holds()) << row.job.what;
      o = run(row.job, dir);
    }
    EXPECT_EQ(o.status, 1) << row.job.what;
    EXPECT_EQ(o.out, row.out) << row.job.what;
    const bool input = std::string(row.held).ends_with(".bmp");
    EXPECT_EQ(read_file(dir / row.held), input ? img : earlier) << row.job.what;
    for (const auto& name : dir.listing())
      EXPECT_FALSE(name.starts_with('.')) << row.job.what << ": " << name << " left behind";
  }
}

// Entries marked hidden or system are never found; a file marked read-only
// is read, but never replaced.
TEST(WindowsFiles, AttributesDecideWhatIsFoundAndWhatMayBeReplaced) {
  Scratch dir;
  const Bytes img = image_file(2, 1, {1, 2});
  for (const char* name : {"shown.bmp", "hidden.bmp", "system.bmp", "ro.bmp"}) write_file(dir / name, img);
  ASSERT_NE(::SetFileAttributesW((dir / "hidden.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN), 0);
  ASSERT_NE(::SetFileAttributesW((dir / "system.bmp").c_str(), FILE_ATTRIBUTE_SYSTEM), 0);
  ASSERT_NE(::SetFileAttributesW((dir / "ro.bmp").c_str(), FILE_ATTRIBUTE_READONLY), 0);
  const Outcome o = run({"", "mirtok", {"H", "*.bmp", "bmp"}}, dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\r\nCannot write RO.bmp\r\n");
  EXPECT_EQ(read_file(dir / "shown.bmp"), image_file(2, 1, {2, 1})) << "turned in place";
  for (const char* name : {"hidden.bmp", "system.bmp", "ro.bmp"})
    EXPECT_EQ(read_file(dir / name), img) << name;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"hidden.bmp", "ro.bmp", "shown.bmp", "system.bmp"}));
  const Outcome k = run({"", "korvane", {"1", "ro.bmp"}}, dir);
  EXPECT_EQ(k.out, "Access error!\r\n") << "read-only: not to be opened for update";
  for (const char* name : {"hidden.bmp", "system.bmp", "ro.bmp"})
    ::SetFileAttributesW((dir / name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Text lines end in CR LF, as Windows programs write them; a carriage
// return alone still returns to the line's start.
TEST(WindowsConsole, TextLinesEndInCarriageReturnAndLineFeed) {
  Scratch dir;
  write_file(dir / "pic.bmp", image_file(2, 3, {1, 2, 3, 4, 5, 6}));
  write_file(dir / "short.bmp", Bytes(1078, 0));
  const struct {
    Job job;
    std::string out;
  } rows[] = {
      {{"no match", "mirtok", {"R", "none*", "dib"}}, "\r\nAccess error\r\n"},
      {{"format error", "korvane", {"1", "short.bmp"}}, "\r\nFormat/data error in file"},
      {{"invalid mode", "korvane", {"9", "pic.bmp"}}, "Invalid command line"},
      {{"progress", "korvane", {"1", "pic.bmp"}}, "\r33% \r66% \r100% "},
      {{"progress", "talven", {"pic.bmp", "pic.bmp", "mix.bmp"}}, "\r0% \r33% \r66% "},
  };
  for (const auto& row : rows) EXPECT_EQ(run(row.job, dir).out, row.out) << row.job.what;
  const Outcome usage = run({"", "mirtok", {}}, dir);
  EXPECT_TRUE(usage.out.starts_with(" MIRTOK.EXE - program for a rotate the image in a 256-colours\r\n"
                                    " BMP-file; valid image size not more of 65536 pixels.\r\n"))
      << usage.out;
}

} // namespace

#endif
