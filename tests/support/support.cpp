#include "support.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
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
  // In one read: a character at a time is slow in the sanitizer builds.
  std::ifstream f(p, std::ios::binary | std::ios::ate);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  Bytes b(static_cast<std::size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) throw std::runtime_error("cannot read " + p.string());
  return b;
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

std::vector<std::string> Scratch::hidden() const {
  std::vector<std::string> names = listing();
  std::erase_if(names, [](const std::string& n) { return !n.starts_with('.'); });
  return names;
}

bool keeps_unnamed_files(const std::filesystem::path& dir) {
#if defined(O_TMPFILE)
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return ::access("/proc/self/fd", X_OK) == 0;
#else
  (void)dir;
  return false;
#endif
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

namespace {

// The child runs argv[0] (looked up on PATH) with the words that follow.
pid_t start_words(std::vector<std::string> words, const std::filesystem::path& cwd, int out_fd,
                  const std::function<void()>& prepare, int err_fd) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  if (::chdir(cwd.c_str()) != 0) ::_exit(127);
  if (prepare) prepare();
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

Outcome run_words(std::vector<std::string> words, const std::filesystem::path& cwd, const Environment& env) {
  int out_fds[2];
  int err_fds[2];
  if (::pipe2(out_fds, O_CLOEXEC) != 0 || ::pipe2(err_fds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  const auto set_environment = [&] {
    for (const auto& [name, value] : env) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  };
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_words(std::move(words), cwd, out_fds[1], set_environment, err_fds[1]);
  ::close(out_fds[1]);
  ::close(err_fds[1]);
  Outcome o;
  // Both pipes at once, so that neither fills up while the other is read.
  pollfd fds[2] = {{out_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  std::string* into[2] = {&o.out, &o.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, static_cast<std::size_t>(n));
        continue;
      }
      ::close(fds[i].fd);
      fds[i].fd = -1;
      --open_pipes;
    }
  }
  o.status = wait_for(pid);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fputs(o.err.c_str(), stderr); // a sanitizer's report still reaches the log
  return o;
}

// The words that run a built executable: through the emulator in a cross build.
std::vector<std::string> built(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> words = emulator();
  words.push_back(exe);
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

} // namespace

Outcome run_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, const Environment& env) {
  return run_words(built(exe, args), cwd, env);
}

Outcome run_host(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  return run_words(std::move(words), cwd, {});
}

pid_t start_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, int out_fd, const std::function<void()>& prepare,
                   int err_fd) {
  return start_words(built(exe, args), cwd, out_fd, prepare, err_fd);
}

std::filesystem::path tools_folder(const std::filesystem::path& dir) {
  const std::filesystem::path own = std::filesystem::path(tool_path("korvane")).parent_path();
  const std::vector<std::string> run_with = emulator();
  if (run_with.empty()) return own;
  const std::filesystem::path folder = dir / "emulated-tools";
  std::filesystem::create_directories(folder);
  for (const char* tool : {"korvane", "talven", "mirtok"}) {
    std::string script = "#!/bin/sh\nexec";
    for (const std::string& w : run_with) script += " '" + w + "'";
    script += " '" + (own / tool).string() + "' \"$@\"\n";
    write_file(folder / tool, Bytes(script.begin(), script.end()));
    std::filesystem::permissions(folder / tool, std::filesystem::perms::owner_all);
  }
  return folder;
}

int wait_for(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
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
