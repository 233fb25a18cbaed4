// The test support's processes and scratch files on Windows: CreateProcessW
// with pipes, and what the file systems here can do.
#include "support.hpp"
#include "text/text.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <thread>

#include <windows.h>

namespace testing_support {
namespace {

std::wstring wide(std::string_view s) {
  const std::u16string u = text::utf16_from_utf8(s);
  return {u.begin(), u.end()};
}

// One word of a command line, written so that the C runtime and
// CommandLineToArgvW read it back as it is: in quotes when it holds a blank
// or a quote or is empty, a quote and the backslashes before it escaped.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring q = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    for (; i < word.size() && word[i] == L'\\'; ++i) ++backslashes;
    if (i == word.size()) {
      q.append(backslashes * 2, L'\\'); // before the closing quote
      break;
    }
    if (word[i] == L'"') {
      q.append(backslashes * 2 + 1, L'\\');
    } else {
      q.append(backslashes, L'\\');
    }
    q.push_back(word[i]);
  }
  q.push_back(L'"');
  return q;
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = quoted(wide(program));
  for (const std::string& a : args) line += L" " + quoted(wide(a));
  return line;
}

// This process's environment with the changes made, as CreateProcessW takes
// it: NAME=VALUE entries, each ended by a zero, then one more zero. Names
// are matched without regard to case, as Windows does.
std::wstring environment_block(const Environment& changes) {
  std::map<std::wstring, std::wstring> vars; // upper-cased name -> the whole entry
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      const std::wstring entry = e;
      const std::size_t eq = entry.find(L'=', 1); // "=C:=C:\dir" names the current folder of C:
      std::wstring key = entry.substr(0, eq);
      for (auto& c : key) c = static_cast<wchar_t>(std::towupper(c));
      vars[key] = entry;
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    std::wstring key = wide(name);
    for (auto& c : key) c = static_cast<wchar_t>(std::towupper(c));
    if (value)
      vars[key] = wide(name) + L"=" + wide(*value);
    else
      vars.erase(key);
  }
  std::wstring block;
  for (const auto& [key, entry] : vars) block += entry + L'\0';
  block += L'\0';
  return block;
}

HANDLE null_device() {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                       OPEN_EXISTING, 0, nullptr);
}

// An inheritable copy of one of this process's standard handles, for a
// child's; the null device where there is none.
HANDLE inheritable(DWORD which) {
  HANDLE copy = nullptr;
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS) == 0)
    return null_device();
  return copy;
}

// Starts the program with the three standard handles given (inheritable);
// returns the process handle. The handles stay the caller's to close.
HANDLE start(const std::string& program, const std::vector<std::string>& args,
             const std::filesystem::path& cwd, HANDLE in, HANDLE out, HANDLE err, const Environment& env,
             DWORD flags) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::wstring line = command_line(program, args);
  std::wstring block = environment_block(env);
  const std::wstring folder = cwd.wstring();
  // Wine's CreateProcess now and then fails with ERROR_INTERNAL_ERROR while
  // the machine is busy (once in a whole CI run of thousands of starts); a
  // start that fails so is tried again, a few times.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags | CREATE_UNICODE_ENVIRONMENT,
                         block.data(), folder.c_str(), &si, &pi) != 0)
      break;
    const DWORD error = ::GetLastError();
    if (error != ERROR_INTERNAL_ERROR || attempt == 3)
      throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::CloseHandle(pi.hThread);
  return pi.hProcess;
}

std::string read_all(HANDLE h) {
  std::string text;
  std::array<char, 4096> buf{};
  DWORD n = 0;
  while (::ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) != 0 && n > 0)
    text.append(buf.data(), n);
  return text;
}

Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& cwd, const Environment& env) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (::CreatePipe(&out_read, &out_write, &sa, 0) == 0) throw std::runtime_error("CreatePipe failed");
  if (::CreatePipe(&err_read, &err_write, &sa, 0) == 0) {
    ::CloseHandle(out_read);
    ::CloseHandle(out_write);
    throw std::runtime_error("CreatePipe failed");
  }
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE in = null_device();
  const auto t0 = std::chrono::steady_clock::now();
  HANDLE process = nullptr;
  try {
    process = start(program, args, cwd, in, out_write, err_write, env, 0);
  } catch (...) {
    for (HANDLE h : {out_read, out_write, err_read, err_write, in}) ::CloseHandle(h);
    throw;
  }
  for (HANDLE h : {out_write, err_write, in}) ::CloseHandle(h);
  Outcome o;
  // Both pipes at once, so that neither fills up while the other is read.
  std::thread errors([&] { o.err = read_all(err_read); });
  o.out = read_all(out_read);
  errors.join();
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  o.status = wait_for(reinterpret_cast<Child>(process));
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  (void)std::fputs(o.err.c_str(), stderr); // a sanitizer's report still reaches the log
  return o;
}

bool makes_symbolic_links() {
  // Windows makes them only with a privilege or in developer mode; Wine
  // answers that it made one and makes none.
  Scratch probe;
  std::error_code ec;
  std::filesystem::create_symlink("target", probe / "link", ec);
  return !ec && std::filesystem::is_symlink(probe / "link", ec);
}

void remove_tree_at(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  if ((a & FILE_ATTRIBUTE_READONLY) != 0)
    ::SetFileAttributesW(path.c_str(), a & ~DWORD{FILE_ATTRIBUTE_READONLY});
  if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0 || (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
      ::RemoveDirectoryW(path.c_str());
    else
      ::DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring_view name = found.cFileName;
      if (name != L"." && name != L"..") remove_tree_at(path + L"\\" + found.cFileName);
    } while (::FindNextFileW(h, &found) != 0);
    ::FindClose(h);
  }
  ::RemoveDirectoryW(path.c_str());
}

} // namespace

namespace {

std::wstring full_long_form(const std::filesystem::path& p) {
  if (p.native().starts_with(L"\\\\?\\")) return p.native();
  std::filesystem::path full = std::filesystem::absolute(p).lexically_normal();
  full.make_preferred();
  return L"\\\\?\\" + full.native();
}

// The process a Child names: on Windows its handle, kept as a number.
HANDLE handle_of(Child child) {
  return reinterpret_cast<HANDLE>(child); // NOLINT(performance-no-int-to-ptr): the number is a handle
}

} // namespace

// Every name below the folder is long once the folder's is: all in full
// "\\?\" form.
void remove_tree(const std::filesystem::path& dir) { remove_tree_at(full_long_form(dir)); }

std::filesystem::path long_path(const std::filesystem::path& p) {
  return p.native().size() < MAX_PATH - 12 ? p : std::filesystem::path(full_long_form(p));
}

std::string lacking(Needs what) {
  switch (what) {
  case Needs::fork: return "Windows has no fork: the test runs the tools' code in a child of its own process";
  case Needs::file_size_limit:
    return "Windows has no limit on the size of the files a process writes (RLIMIT_FSIZE)";
  case Needs::signals:
    return "Windows has no POSIX signals (SIGINT, SIGTERM, SIGHUP); see the console events";
  case Needs::permission_bits:
    return "Windows files have no POSIX permission bits, only the read-only attribute";
  case Needs::symbolic_links: {
    static const bool can = makes_symbolic_links();
    return can ? ""
               : "no symbolic link can be made here (Windows: a privilege or developer mode; Wine: none)";
  }
  case Needs::case_twins:
    return "Windows file systems hold no two names in one folder that differ only in case";
  case Needs::posix_shell: return "no POSIX shell and GNU parallel run Windows programs here";
  case Needs::terminal:
    return "a Windows console is no pseudo-terminal; what it gets is written as characters";
  }
  return "unknown need";
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

std::optional<uint64_t> allocated_bytes(const std::filesystem::path& p) {
  const HANDLE h = ::CreateFileW(p.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FILE_STANDARD_INFO info{};
  const bool ok = ::GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info) != 0;
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  return static_cast<uint64_t>(info.AllocationSize.QuadPart);
}

StagingHere staging_in(const std::filesystem::path& dir) {
  // As the platform chooses: files the system removes at their close, placed
  // through a hard link, where the volume has hard links.
  DWORD flags = 0;
  std::array<wchar_t, MAX_PATH + 1> name{};
  const HANDLE h = ::CreateFileW(dir.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const bool known = ::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, name.data(),
                                                     static_cast<DWORD>(name.size())) != 0;
  ::CloseHandle(h);
  return {false,
          known && ((flags & FILE_SUPPORTS_HARD_LINKS) != 0 || std::wstring_view(name.data()) == L"NTFS")};
}

// Windows programs start Windows programs themselves, under Wine too.
std::vector<std::string> emulator() { return {}; }

Outcome run_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, const Environment& env) {
  return run_program(exe, args, cwd, env);
}

std::string surroundings_lacking(const Surroundings& where) {
  if (!where.closed.empty()) return "a child without standard handles is not made by this runner on Windows";
  if (where.memory_bytes || where.stack_bytes || where.processes) return "Windows has no rlimits";
  if (where.other_user) return "running as another user needs POSIX set-user calls";
  if (where.out_to_terminal || where.err_to_terminal) return lacking(Needs::terminal);
  if (where.bare_environment)
    return "a child with an environment of its own alone is not made by this runner on Windows";
  return {};
}

std::filesystem::path other_user_place() { return {}; }

Outcome run_in(const Surroundings& where, const std::string& exe, const std::vector<std::string>& args,
               const std::filesystem::path& cwd) {
  return run_program(exe, args, cwd, where.environment);
}

Outcome run_host(const std::string& program, const std::vector<std::string>& args,
                 const std::filesystem::path& cwd) {
  return run_program(program, args, cwd, {});
}

Child start_binary(const std::string& exe, const std::vector<std::string>& args,
                   const std::filesystem::path& cwd, int out_fd, const std::function<void()>& prepare,
                   int err_fd) {
  if (out_fd != -1 || err_fd != -1 || prepare)
    throw std::runtime_error("start_binary: Windows takes only the default streams and no prepare");
  const HANDLE none = null_device();
  const HANDLE err = inheritable(STD_ERROR_HANDLE);
  HANDLE process = nullptr;
  try {
    process = start(exe, args, cwd, none, none, err, {}, CREATE_NEW_PROCESS_GROUP);
  } catch (...) {
    ::CloseHandle(none);
    ::CloseHandle(err);
    throw;
  }
  ::CloseHandle(none);
  ::CloseHandle(err);
  return reinterpret_cast<Child>(process);
}

int wait_for(Child child) {
  const HANDLE h = handle_of(child);
  DWORD code = 0;
  // A wait or a code that cannot be had is no status at all, never 0.
  const bool ended =
      ::WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(h, &code) != 0;
  ::CloseHandle(h);
  return ended ? static_cast<int>(code) : -1;
}

void kill(Child child) { ::TerminateProcess(handle_of(child), kKilled); }

std::string console_break_lacking() {
  // A child of a console that can send the event to its group: only a real
  // console passes it on, and Wine's refuses to send it at all.
  static const std::string why = [] {
    // A run that lasts: an access error and its two-second pause.
    const Child child =
        start_binary(tool_path("korvane"), {"1", "missing.bmp"}, std::filesystem::current_path());
    const bool sent = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetProcessId(handle_of(child))) != 0;
    const DWORD error = ::GetLastError();
    wait_for(child);
    return sent ? std::string{}
                : "this process's console cannot send Ctrl-Break (error " + std::to_string(error) +
                      "): it has none, or it is Wine's, which sends none";
  }();
  return why;
}

void console_break(Child child) {
  ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ::GetProcessId(handle_of(child)));
}

std::filesystem::path tools_folder(const std::filesystem::path& /*dir*/) {
  return std::filesystem::path(tool_path("korvane")).parent_path();
}

} // namespace testing_support
