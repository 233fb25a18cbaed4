// Every output of the built tools on fixed inputs (the shipped samples, an
// odd-sized image and a file cut short), known by its digest as an x86-64
// build writes it: any processor, either byte order, must write the same
// bytes. A deliberate change of output updates the table; the failure message
// gives the new digest.
#include "support.hpp"
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// FNV-1a, 64 bits: byte by byte, the same on every processor.
uint64_t digest(const Bytes& b) {
  uint64_t h = 0xcbf29ce484222325u;
  for (const uint8_t c : b) h = (h ^ c) * 0x100000001b3u;
  return h;
}

std::string hex(uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 15u];
  return s;
}

// The inputs, made the same way on every machine: the samples, a 37 x 23
// image of seeded random pixels and a copy of it cut short in its 11th row.
void put_inputs(const fs::path& dir) {
  for (const char* name : {"shapes.bmp", "colour.bmp"})
    fs::copy_file(fs::path(samples_dir()) / name, dir / name);
  const Bytes odd = image_file(37, 23, random_pixels(std::size_t{37} * 23, 1789));
  write_file(dir / "odd.bmp", odd);
  write_file(dir / "short.bmp", Bytes(odd.begin(), odd.begin() + (1078 + 37 * 10 + 5)));
}

TEST(SameBytesEverywhere, EveryOutputOfTheToolsOnFixedInputs) {
  Scratch dir;
  put_inputs(dir.path());
  fs::create_directory(dir / "turned");
  put_inputs(dir / "turned");
  std::map<std::string, std::string> got; // output name -> digest
  const auto take = [&](const fs::path& p) {
    got[fs::relative(p, dir.path()).generic_string()] = hex(digest(read_file(p)));
  };
  const auto run = [&](const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd) {
    const Outcome o = run_binary(tool_path(tool), args, cwd);
    ASSERT_EQ(o.status, 0) << tool << " " << args.front();
  };

  for (const char* stem : {"shapes", "colour", "odd", "short"})
    for (int mode = 1; mode <= 6; ++mode) {
      run("korvane", {std::to_string(mode), std::string(stem) + ".bmp"}, dir.path());
      // The edge map does not depend on the mode: one of the six will do.
      for (const char* ext : {".RLE", ".DIB"}) {
        if (std::string_view(ext) == ".RLE" && mode != 1) continue;
        const fs::path kept = dir / (text::upper_cased(stem) + std::to_string(mode) + ext);
        fs::rename(dir / (text::upper_cased(stem) + ext), kept);
        take(kept);
      }
    }
  run("talven", {"shapes.bmp", "colour.bmp", "mix.bmp"}, dir.path());
  take(dir / "MIX.BMP");
  run("talven", {"odd.bmp", "short.bmp", "mix2.bmp"}, dir.path());
  take(dir / "MIX2.BMP");
  for (const char* letter : {"L", "R", "H", "V"}) {
    run("mirtok", {letter, "*.bmp", letter}, dir / "turned");
    for (const char* stem : {"SHAPES", "COLOUR", "ODD", "SHORT"})
      take(dir / "turned" / (std::string(stem) + "." + letter));
  }

  const std::map<std::string, std::string> want{
      {"COLOUR1.DIB", "e4d8a5d7c7b614db"},     {"COLOUR1.RLE", "b1ee977a464689cd"},
      {"COLOUR2.DIB", "27a20d72e33169ec"},     {"COLOUR3.DIB", "7c61ec65455d2ed3"},
      {"COLOUR4.DIB", "7e873c2cf2c2a61f"},     {"COLOUR5.DIB", "b02017524164b0eb"},
      {"COLOUR6.DIB", "0020ff17317264e5"},     {"MIX.BMP", "21b7163ba2aac2b8"},
      {"MIX2.BMP", "da2f7566c6b95517"},        {"ODD1.DIB", "5a3dccef45db9cec"},
      {"ODD1.RLE", "2827b2676ed223a1"},        {"ODD2.DIB", "2fac9fb6457be340"},
      {"ODD3.DIB", "9a8178019dae73a0"},        {"ODD4.DIB", "cae49557fcdd0f79"},
      {"ODD5.DIB", "f4645998a7d8611f"},        {"ODD6.DIB", "07ac12a20bd3188a"},
      {"SHAPES1.DIB", "8250fe818876fe17"},     {"SHAPES1.RLE", "768deabeffcf1cb7"},
      {"SHAPES2.DIB", "fef60b201dddeb1b"},     {"SHAPES3.DIB", "64e3aeae5bb5ca73"},
      {"SHAPES4.DIB", "76566dc3168fcb1a"},     {"SHAPES5.DIB", "25848fdd491b8f18"},
      {"SHAPES6.DIB", "55c008b088824075"},     {"SHORT1.DIB", "5a8f0d19bcc69089"},
      {"SHORT1.RLE", "92aaa87b9f6b0a0c"},      {"SHORT2.DIB", "d1cd466ccd840587"},
      {"SHORT3.DIB", "460c168f3278872b"},      {"SHORT4.DIB", "8c943d8bb199391a"},
      {"SHORT5.DIB", "44f1bffd29e71c34"},      {"SHORT6.DIB", "134990ac5902f440"},
      {"turned/COLOUR.H", "14fcec822f85c2ca"}, {"turned/COLOUR.L", "b5894d26e96dbbec"},
      {"turned/COLOUR.R", "fd79728728cec968"}, {"turned/COLOUR.V", "194a2a227a8a5582"},
      {"turned/ODD.H", "8f09adda6ad85460"},    {"turned/ODD.L", "9d18c13e43e4d170"},
      {"turned/ODD.R", "e26bf8f6c66a1d48"},    {"turned/ODD.V", "e143154a3d395f30"},
      {"turned/SHAPES.H", "070b6b668b775909"}, {"turned/SHAPES.L", "e8762e4134fa7db9"},
      {"turned/SHAPES.R", "9e276456bc0d8c27"}, {"turned/SHAPES.V", "061254c338d2f467"},
      {"turned/SHORT.H", "a7a1f51415c445a8"},  {"turned/SHORT.L", "bd6bcdd8ad90eed0"},
      {"turned/SHORT.R", "eb6f67ea2ae4a430"},  {"turned/SHORT.V", "451009406bc6b370"},
  };
  std::string table;
  for (const auto& [name, d] : got)
    table.append("      {\"").append(name).append("\", \"").append(d).append("\"},\n");
  EXPECT_EQ(got, want) << "the outputs' digests here:\n" << table;
}

} // namespace
