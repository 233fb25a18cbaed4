// The test support's processes and scratch files on POSIX systems: fork and
// exec with pipes, and what the file systems here can do.
#include "support.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::string lacking(Needs /*what*/) { return {}; }

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::filesystem::path long_path(const std::filesystem::path& p) { return p; }

void remove_tree(const std::filesystem::path& dir) {
  std::error_code ec;
  // Write permission back, so that read-only fixtures can be removed.
  std::filesystem::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(dir, ec);
}

std::optional<uint64_t> allocated_bytes(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_blocks) * 512u;
}

StagingHere staging_in(const std::filesystem::path& dir) {
#if defined(O_TMPFILE)
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return {};
  ::close(fd);
  const bool unnamed = ::access("/proc/self/fd", X_OK) == 0;
  return {unnamed, unnamed};
#else
  (void)dir;
  return {};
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
Child start_words(std::vector<std::string> words, const std::filesystem::path& cwd, int out_fd,
                  const std::function<void()>& prepare, int err_fd) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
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
  const auto set_every_variable = [&] {
    for (const auto& [name, value] : env) set_environment(name, value);
  };
  const auto start = std::chrono::steady_clock::now();
  const Child pid = start_words(std::move(words), cwd, out_fds[1], set_every_variable, err_fds[1]);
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
  (void)std::fputs(o.err.c_str(), stderr); // a sanitizer's report still reaches the log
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

Child start_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, int out_fd, const std::function<void()>& prepare,
                   int err_fd) {
  return start_words(built(exe, args), cwd, out_fd, prepare, err_fd);
}

std::filesystem::path tools_folder(const std::filesystem::path& dir) {
  std::filesystem::path own = std::filesystem::path(tool_path("korvane")).parent_path();
  const std::vector<std::string> run_with = emulator();
  if (run_with.empty()) return own;
  std::filesystem::path folder = dir / "emulated-tools";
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

int wait_for(Child child) {
  if (child <= 0) return -1; // no child: never any process but one of ours
  int st = 0;
  pid_t r = 0;
  while ((r = ::waitpid(static_cast<pid_t>(child), &st, 0)) < 0 && errno == EINTR) {}
  if (r < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A child of 0 or less would name a process group or every process.
void kill(Child child) {
  if (child > 0) ::kill(static_cast<pid_t>(child), SIGKILL);
}

std::string console_break_lacking() { return "the console's Ctrl-Break is a Windows event; see the signals"; }

void console_break(Child /*child*/) {}

} // namespace testing_support
