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
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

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

// The environment a child starts with: this process's own with env's
// changes (env alone where bare), made before the fork, as the child may call nothing but
// async-signal-safe functions until it execs.
std::vector<std::string> environment_with(const Environment& env, bool bare = false) {
  std::vector<std::string> out;
  for (char** e = bare ? nullptr : environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (!env.contains(name)) out.emplace_back(entry);
  }
  for (const auto& [name, value] : env)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

// The program a word names: as given when it holds a slash, else the first
// executable of that name on PATH.
std::string program_path(const std::string& word) {
  if (word.find('/') != std::string::npos) return word;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + word;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return word;
}

// Both ends of a pipe, closed with the object unless taken.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() {
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (const int e : ends)
      if (e >= 0) ::close(e);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void close(int end) {
    ::close(ends[end]);
    ends[end] = -1;
  }
};

// The child runs argv[0] (looked up on PATH) with the words that follow, in
// the environment env (this process's own when empty), its standard input
// on the null device; where is applied in the child before the exec.
Child start_words(std::vector<std::string> words, const std::filesystem::path& cwd, int out_fd,
                  const std::function<void()>& prepare, int err_fd, const Environment& env = {},
                  const Surroundings& where = {}) {
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const std::string program = program_path(words.front());
  std::vector<std::string> variables = environment_with(env, where.bare_environment);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, STDIN_FILENO);
  ::dup2(out_fd >= 0 ? out_fd : null, STDOUT_FILENO);
  if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
  if (::chdir(cwd.c_str()) != 0) ::_exit(127);
  const auto limit = [](int resource, std::optional<uint64_t> bytes) {
    if (!bytes) return;
    const rlimit l{static_cast<rlim_t>(*bytes), static_cast<rlim_t>(*bytes)};
    if (::setrlimit(resource, &l) != 0) ::_exit(126);
  };
  limit(RLIMIT_AS, where.memory_bytes);
  limit(RLIMIT_STACK, where.stack_bytes);
  limit(RLIMIT_NPROC, where.processes);
  if (where.other_user &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
    ::_exit(126);
  if (where.out_to_closed_pipe || where.out_to_terminal) ::dup2(out_fd, STDOUT_FILENO);
  if (where.err_to_terminal) ::dup2(err_fd, STDERR_FILENO);
  for (const int fd : where.closed) ::close(fd);
  if (prepare) prepare();
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

// A pseudo-terminal's two ends, raw: bytes pass unchanged. The parent reads
// ends[0], the child writes ends[1]; -1 when none can be had.
void open_terminal(int (&ends)[2]) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
    throw std::runtime_error("no pseudo-terminal");
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("no pseudo-terminal");
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  ends[0] = master;
  ends[1] = slave;
}

Outcome run_words(std::vector<std::string> words, const std::filesystem::path& cwd, const Environment& env,
                  const Surroundings& where = {}) {
  Pipe out;
  Pipe err;
  if (where.out_to_terminal) {
    ::close(out.ends[0]);
    ::close(out.ends[1]);
    open_terminal(out.ends);
  }
  if (where.err_to_terminal) {
    ::close(err.ends[0]);
    ::close(err.ends[1]);
    open_terminal(err.ends);
  }
  if (where.out_to_closed_pipe) out.close(0);
  const auto start = std::chrono::steady_clock::now();
  const Child pid = start_words(std::move(words), cwd, out.ends[1], {}, err.ends[1], env, where);
  out.close(1);
  err.close(1);
  Outcome o;
  // Both pipes at once, so that neither fills up while the other is read.
  pollfd fds[2] = {{out.ends[0], POLLIN, 0}, {err.ends[0], POLLIN, 0}};
  std::string* into[2] = {&o.out, &o.err};
  Pipe* pipes[2] = {&out, &err};
  int open_pipes = out.ends[0] >= 0 ? 2 : 1;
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
      pipes[i]->close(0);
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

namespace {

// True when every folder from the root down to dir may be searched by
// users other than its owner and group.
bool others_reach(const std::filesystem::path& dir) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::canonical(dir, ec);
  if (ec) return false;
  std::filesystem::path step;
  for (const auto& part : full) {
    step /= part;
    struct stat st {};
    if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// other_user_place(), or why there is none; removed at exit by the process
// that made it, never by a child that ends through exit().
struct OtherUserPlace {
  std::filesystem::path dir;
  std::string why_none;
  pid_t owner = ::getpid();
  OtherUserPlace() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec || !others_reach(base)) base = "/tmp";
    if (!others_reach(base)) {
      why_none = "another user can reach neither TMPDIR nor /tmp here";
      return;
    }
    dir = new_folder("bmptools-other-user-", base);
    std::filesystem::create_directory(dir / "tools");
    for (const auto& folder : {dir, dir / "tools"})
      if (::chmod(folder.c_str(), 0755) != 0)
        throw std::runtime_error("cannot set the mode of " + folder.string());
  }
  ~OtherUserPlace() {
    if (!dir.empty() && ::getpid() == owner) remove_tree(dir);
  }
  OtherUserPlace(const OtherUserPlace&) = delete;
  OtherUserPlace& operator=(const OtherUserPlace&) = delete;
};

OtherUserPlace& other_user_place_or_why() {
  static OtherUserPlace place;
  return place;
}

// The copy of a built executable that another user runs, made at its first
// run.
std::string other_user_copy(const std::string& exe) {
  if (other_user_place().empty()) throw std::runtime_error("no place another user can reach: " + exe);
  const std::filesystem::path copy = other_user_place() / "tools" / std::filesystem::path(exe).filename();
  if (!std::filesystem::exists(copy)) {
    std::filesystem::copy_file(exe, copy);
    if (::chmod(copy.c_str(), 0755) != 0) throw std::runtime_error("cannot set the mode of " + copy.string());
  }
  return copy.string();
}

} // namespace

std::filesystem::path other_user_place() {
  if (::geteuid() != 0) return {};
  return other_user_place_or_why().dir;
}

std::string surroundings_lacking(const Surroundings& where) {
  if (where.other_user && ::geteuid() != 0) return "running as another user needs the suite to run as root";
  if (where.other_user && other_user_place().empty()) return other_user_place_or_why().why_none;
  if (where.processes && ::geteuid() == 0 && !where.other_user)
    return "a limit on processes does not hold for root";
  return {};
}

Outcome run_in(const Surroundings& where, const std::string& exe, const std::vector<std::string>& args,
               const std::filesystem::path& cwd) {
  return run_words(built(where.other_user ? other_user_copy(exe) : exe, args), cwd, where.environment, where);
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
