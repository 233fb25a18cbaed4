#include "support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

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

bmp::BMPH make_header(int32_t width, int32_t height) {
  bmp::BMPH h;
  h.BM = 0x4d42;
  h.HZ = 1078;
  h.U2 = 40;
  h.PX = width;
  h.PY = height;
  h.U3 = 1;
  h.BP = 8;
  h.AP = static_cast<int32_t>(int64_t{width} * height);
  h.FZ = 1078 + h.AP;
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) h.PL[static_cast<std::size_t>(i * 4 + c)] = static_cast<uint8_t>(i);
  return h;
}

Bytes image_file(const bmp::BMPH& h, const Bytes& pixels) {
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
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

Bytes pixels_of(const Bytes& file) {
  if (file.size() <= bmp::kHeaderSize) return {};
  return Bytes(file.begin() + bmp::kHeaderSize, file.end());
}

Bytes header_of(const Bytes& file) {
  return Bytes(file.begin(),
               file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), bmp::kHeaderSize)));
}

Scratch::Scratch() : previous_(std::filesystem::current_path()) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "bmptools-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::filesystem::current_path(dir_);
}

Scratch::~Scratch() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  // Give back write permission so that read-only fixtures can be removed.
  for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
    std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir_, ec);
}

std::vector<std::string> Scratch::listing() const {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The words that run a built tool on this machine: none for a native build,
// the emulator and its options for a cross build.
std::vector<std::string> emulator() {
  std::vector<std::string> words;
#ifdef BMPTOOLS_TOOL_EMULATOR
  std::string w;
  for (const char c : std::string_view(BMPTOOLS_TOOL_EMULATOR)) {
    if (c != ' ') {
      w += c;
    } else if (!w.empty()) {
      words.push_back(std::move(w));
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(std::move(w));
#endif
  return words;
}

Outcome run_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd,
                   const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> words = emulator();
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    for (const auto& [name, value] : env)
      if (value ? ::setenv(name.c_str(), value->c_str(), 1) != 0 : ::unsetenv(name.c_str()) != 0)
        ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  Outcome o;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) o.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return o;
}

std::string tool_path(const std::string& name) {
#ifdef BMPTOOLS_TOOL_DIR
  return std::string(BMPTOOLS_TOOL_DIR) + "/" + name;
#else
  throw std::runtime_error("tool paths are not known to this test binary: " + name);
#endif
}

std::string samples_dir() { return BMPTOOLS_SAMPLES_DIR; }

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

} // namespace testing_support
