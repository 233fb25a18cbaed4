/*
 * Builds 8-bit BMP images in memory, moves them to and from disk, and gives tests a temporary
 * working folder and a way to read tool output. File reads and writes go through long_path, where
 * the platform code can adapt the path. A Scratch moves the working directory of the whole
 * process, so nested ones must end in reverse order. What the platform or build lacks is told as a
 * reason in text, empty when nothing is lacking; runs_here turns that into a yes or no.
 */
#include "support.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

namespace testing_support {

// Values wrap modulo 256: ramp(4, 250, 3) gives 250, 253, 0, 3.
Bytes ramp(std::size_t n, int start, int step) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + step * static_cast<int>(i));
  return b;
}

Bytes random_pixels(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& p : b) p = static_cast<uint8_t>(rng());
  return b;
}

// The palette is a grey ramp, entry i holding i in its first three bytes. Sizes count unpadded
// rows: 5 x 3 gives an image_size of 15 and a file_size of 1093.
bmp::Record make_header(int32_t width, int32_t height) {
  bmp::Record h;
  h.signature = 0x4d42;
  h.data_offset = 1078;
  h.info_size = 40;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bits_per_pixel = 8;
  h.image_size = static_cast<int32_t>(int64_t{width} * height);
  h.file_size = 1078 + h.image_size;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      h.palette[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(c)] = static_cast<uint8_t>(i);
  return h;
}

// The pixel count is not checked against the header, so a file shorter or longer than its header
// says can be built.
Bytes image_file(const bmp::Record& h, const Bytes& pixels) {
  const auto rec = bmp::encode(h);
  Bytes b(rec.size() + pixels.size());
  std::copy(rec.begin(), rec.end(), b.begin());
  std::copy(pixels.begin(), pixels.end(), b.begin() + static_cast<std::ptrdiff_t>(rec.size()));
  return b;
}

Bytes image_file(int32_t width, int32_t height, const Bytes& pixels) {
  return image_file(make_header(width, height), pixels);
}

Bytes read_file(const std::filesystem::path& p) {
  // In one read: a character at a time is slow in the sanitizer builds.
  std::ifstream f(long_path(p), std::ios::binary | std::ios::ate);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  // The stream was opened at its end, so its position is the file's size.
  Bytes b(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return b;
}

void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(long_path(p), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

Files files_in(const std::filesystem::path& dir) {
  Files files;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    files[e.path().filename().string()] = read_file(e.path());
  return files;
}

// Empties the folder first, so nothing from an earlier layout is left beside the new files; the
// folder must already exist.
void lay_out(const std::filesystem::path& dir, const Files& files) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
  for (const auto& [name, bytes] : files) write_file(dir / name, bytes);
}

// A file no longer than the header has no pixels and gives an empty result.
Bytes pixels_of(const Bytes& file) {
  if (file.size() <= bmp::kHeaderSize) return {};
  return Bytes(file.begin() + bmp::kHeaderSize, file.end());
}

Bytes header_of(const Bytes& file) {
  return Bytes(file.begin(),
               file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), bmp::kHeaderSize)));
}

Scratch::Scratch() : dir_(new_folder("bmptools-test-")), previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir_);
}

Scratch::Scratch(const Surroundings& where)
    : dir_(where.other_user && !other_user_place().empty() ? new_folder("bmptools-test-", other_user_place())
                                                           : new_folder("bmptools-test-")),
      previous_(std::filesystem::current_path()) {
  // Whatever the umask, the other user may enter it.
  if (where.other_user) std::filesystem::permissions(dir_, std::filesystem::perms{0755});
  std::filesystem::current_path(dir_);
}

// Leaves the folder before removing it, since Windows does not remove a process's current
// directory. The error code keeps a vanished previous folder from throwing out of the destructor.
Scratch::~Scratch() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  remove_tree(dir_);
}

std::vector<std::string> Scratch::listing() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Scratch::hidden() const {
  std::vector<std::string> names = listing();
  std::erase_if(names, [](const std::string& n) { return !n.starts_with('.'); });
  return names;
}

std::string tool_path(const std::string& name) {
#ifdef BMPTOOLS_TOOL_DIR
  return std::string(BMPTOOLS_TOOL_DIR) + "/" + name + BMPTOOLS_TOOL_SUFFIX;
#else
  throw std::runtime_error("tool paths are not known to this test binary: " + name);
#endif
}

std::string samples_dir() { return BMPTOOLS_SAMPLES_DIR; }

std::string hooks_lacking() {
#ifdef BMPTOOLS_SYSTEM_HOOKS
  return {};
#else
  return "the hooks are preloaded only into native Linux builds";
#endif
}

// Replaces any LD_PRELOAD or ASAN_OPTIONS the caller set; without hooks in the build the
// environment comes back unchanged.
Environment with_hooks(Environment hooks) {
#ifdef BMPTOOLS_SYSTEM_HOOKS
  hooks["LD_PRELOAD"] = BMPTOOLS_SYSTEM_HOOKS;
  // AddressSanitizer wants its own library first, and needs nothing of the hooks'.
  hooks["ASAN_OPTIONS"] = "verify_asan_link_order=0";
#endif
  return hooks;
}

// Takes the text after each carriage return up to the next line control, less a closing "% ". "\r
// 5% \r10% \r\n" gives " 5", "10" and an empty string for the last return; text before the first
// return is ignored.
std::vector<std::string> progress_values(const std::string& out) {
  std::vector<std::string> v;
  std::size_t i = 0;
  while ((i = out.find('\r', i)) != std::string::npos) {
    ++i;
    const std::size_t end = out.find_first_of("\r\n", i);
    std::string d = out.substr(i, end == std::string::npos ? std::string::npos : end - i);
    if (d.size() >= 2 && d.ends_with("% ")) d.resize(d.size() - 2);
    v.push_back(d);
  }
  return v;
}

bool runs_here(Needs what, std::string_view row) {
  const std::string why = lacking(what);
  if (why.empty()) return true;
  std::printf("[ LEFT OUT ] %.*s: %s\n", static_cast<int>(row.size()), row.data(), why.c_str());
  return false;
}

// With a two-character line end, a carriage return goes before every newline, even one that
// already has it.
std::string on_console(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n' && kConsoleLineEnd.size() == 2) out += '\r';
    out += c;
  }
  return out;
}

} // namespace testing_support
