// The operating system's calls on Windows, through the wide-character API:
// the one file that includes Windows headers. Names arrive as UTF-8 and go
// to the system as UTF-16; those too long for the system's old limit of 260
// characters go as full names with the "\\?\" prefix, which lifts it.
//
// A staged output waits under a hidden name (a leading dot, which keeps it
// from the tools' searches, and the hidden attribute, which keeps it from
// Explorer's and dir's) in a file the system itself removes when the file
// is closed, however the process ends, a kill included. Where the file
// system has hard links the file is made to be removed at its close, and
// placing it gives it a second hidden name, closes it (the first name goes)
// and renames the second over the final name; elsewhere it is marked for
// removal just after it is made, and placing it takes the mark back, closes
// it and renames it. The console's Ctrl-C, Ctrl-Break and close events wait
// for a staged file being made or placed, then end the process as those
// events do: the system removes every staged file with its handle.
#include "os.hpp"

#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <windows.h>

#include <shellapi.h>

namespace platform::os {
namespace {

// Convert between a File and the handle it holds itself, as the system gives it.
HANDLE handle_of(File f) { return reinterpret_cast<HANDLE>(f); } // NOLINT(performance-no-int-to-ptr)
File file_of(HANDLE h) { return reinterpret_cast<File>(h); }

std::wstring to_wide(std::string_view s) {
  const std::u16string u = text::utf16_from_utf8(s);
  return {u.begin(), u.end()};
}

std::string from_wide(std::wstring_view w) {
  return text::utf8_from_utf16(std::u16string(w.begin(), w.end()));
}

// Longer names than this go to the system as full "\\?\" names: 260 with
// room for the 12 characters that the folder calls keep back for an 8.3 name.
constexpr std::size_t kShortNameLimit = MAX_PATH - 12;
constexpr std::size_t kLongestNamePart = 255;

// Returns the name for the wide API: "" is the current folder.
std::wstring wide_path(const std::string& path) {
  if (path.empty()) return L".";
  std::wstring w = to_wide(path);
  if (w.size() < kShortNameLimit || w.starts_with(L"\\\\?\\") || w.starts_with(L"\\\\.\\")) return w;
  std::wstring full(w.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(w.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return w;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n);
  }
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
  return L"\\\\?\\" + full;
}

// Opens name for asking about it, not for its bytes: no sharing mode of
// another program's stands in the way, and a folder opens too.
HANDLE open_for_status(const std::string& path, Links links) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (links == Links::keep ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return ::CreateFileW(wide_path(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

Status status_of(HANDLE h, Links links) {
  Status s;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (::GetFileType(h) != FILE_TYPE_DISK ||
      ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) == 0) {
    s.kind = Kind::other; // a device (NUL, CON, COM1) or a pipe
    return s;
  }
  const DWORD a = info.FileAttributes;
  if (links == Links::keep && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      info.ReparseTag == IO_REPARSE_TAG_SYMLINK)
    s.kind = Kind::link;
  else if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
    s.kind = Kind::folder;
  else
    s.kind = Kind::regular;
  // On a folder the attribute means nothing to the files in it.
  s.read_only = s.kind != Kind::folder && (a & FILE_ATTRIBUTE_READONLY) != 0;
  s.hidden = (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
  return s;
}

// Returns the volume's serial number and the file's index on it, which hard links
// share.
std::optional<FileId> identity_of(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) == 0) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, (uint64_t{info.nFileIndexHigh} << 32u) | info.nFileIndexLow};
}

void write_text(DWORD which, std::string_view text) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  // A console shows characters, so the UTF-8 names become UTF-16 for it;
  // a file or a pipe gets the bytes.
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode) != 0) {
    const std::wstring w = to_wide(text);
    for (std::size_t done = 0; done < w.size();) {
      DWORD n = 0;
      // In pieces a console takes, none ending between the halves of a
      // surrogate pair.
      auto want = static_cast<DWORD>(std::min<std::size_t>(w.size() - done, 1u << 14));
      if (done + want < w.size() && w[done + want - 1] >= 0xd800 && w[done + want - 1] < 0xdc00) --want;
      if (::WriteConsoleW(h, w.data() + done, want, &n, nullptr) == 0 || n == 0) return;
      done += n;
    }
    return;
  }
  for (std::size_t done = 0; done < text.size();) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
    if (::WriteFile(h, text.data() + done, want, &n, nullptr) == 0 || n == 0) return; // not reported
    done += n;
  }
}

// Guards the steps of staging: held while a staged file is made and marked and while it takes its name,
// and by a console event before it ends the process, so that the event finds
// the file either to be removed by the system or already in place.
SRWLOCK staging_step = SRWLOCK_INIT;

class HoldConsoleEvents {
public:
  HoldConsoleEvents() { ::AcquireSRWLockExclusive(&staging_step); }
  ~HoldConsoleEvents() { ::ReleaseSRWLockExclusive(&staging_step); }
  HoldConsoleEvents(const HoldConsoleEvents&) = delete;
  HoldConsoleEvents& operator=(const HoldConsoleEvents&) = delete;
};

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  ::AcquireSRWLockExclusive(&staging_step); // never released: the process ends here
  // As the system's own handler ends the process, but at once: nothing of
  // the run's is to be finished on the way out.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

// Tells whether the folder's file system keeps hard links; NTFS always does,
// and reports itself by name where the flag is not given.
bool has_hard_links(const std::string& folder) {
  const HANDLE h = open_for_status(folder, Links::follow);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  std::array<wchar_t, MAX_PATH + 1> name{};
  const bool known = ::GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, name.data(),
                                                     static_cast<DWORD>(name.size())) != 0;
  ::CloseHandle(h);
  return known && ((flags & FILE_SUPPORTS_HARD_LINKS) != 0 || std::wstring_view(name.data()) == L"NTFS");
}

bool set_disposition(HANDLE h, bool remove) {
  FILE_DISPOSITION_INFO d{};
  d.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d) != 0;
}

bool clear_hidden(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  const DWORD rest = a & ~DWORD{FILE_ATTRIBUTE_HIDDEN};
  return ::SetFileAttributesW(path.c_str(), rest == 0 ? FILE_ATTRIBUTE_NORMAL : rest) != 0;
}

constexpr int kNameAttempts = 64; // hidden names tried before giving up

// Gives from the name to, replacing what was there in one step. A file that
// another program has open cannot be replaced on Windows; a reader, a
// search indexer or a virus scanner lets go within moments, so the step is
// tried again for about a second before it fails.
bool replace(const std::wstring& from, const std::wstring& to) {
  constexpr DWORD kLongestWaitMs = 512;
  for (DWORD wait = 1;; wait *= 2) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    const DWORD error = ::GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || wait > kLongestWaitMs)
      return false;
    ::Sleep(wait);
  }
}

bool name_taken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

} // namespace

Status status(const std::string& path, Links links) {
  // No Windows file system holds a name part of more than 255 UTF-16 units;
  // a name that cannot be made is no missing file (Wine says it is).
  const std::wstring w = to_wide(path);
  if (w.size() - std::min(w.size(), w.find_last_of(L"\\/") + 1) > kLongestNamePart)
    return status_of_kind(Kind::unknown);
  const HANDLE h = open_for_status(path, links);
  if (h == INVALID_HANDLE_VALUE) {
    Status s;
    s.kind = is_missing(::GetLastError()) ? Kind::missing : Kind::unknown;
    return s;
  }
  const Status s = status_of(h, links);
  ::CloseHandle(h);
  return s;
}

std::optional<FileId> identity(const std::string& path) {
  const HANDLE h = open_for_status(path, Links::follow);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto id = identity_of(h);
  ::CloseHandle(h);
  return id;
}

std::optional<FileId> identity(File f) { return identity_of(handle_of(f)); }

std::string stored_name(const std::string& path) {
  // A wildcard would make the lookup a search; no name holds one.
  const std::wstring w = wide_path(path);
  if (w.find_first_of(L"*?", w.starts_with(L"\\\\?\\") ? 4 : 0) != std::wstring::npos) return {};
  WIN32_FIND_DATAW found{};
  const HANDLE h = ::FindFirstFileExW(w.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return {};
  ::FindClose(h);
  return from_wide(found.cFileName);
}

std::string link_target(const std::string& path) {
  const HANDLE h = open_for_status(path, Links::follow);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED);
    if (n == 0) {
      name.clear();
      break;
    }
    if (n < name.size()) {
      name.resize(n);
      break;
    }
    name.resize(n);
  }
  ::CloseHandle(h);
  return from_wide(name);
}

// Returns true, as Windows guards no shared folder against links of others: its links need
// a privilege to make.
bool may_follow(const std::string& /*path*/, const std::string& /*folder*/) { return true; }

bool may_write(const std::string& path) {
  // Opened for writing its data and closed again, sharing everything, so
  // that only the access the system grants this user decides.
  const HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_WRITE_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(h);
  return true;
}

File open(const std::string& path, Access access) {
  // Others may read what the tools read, and write what they open for
  // update, as a second open of the same input does (talven a.bmp a.bmp);
  // a program that holds the file for itself alone, or writes one that the
  // tools only read, makes the open fail at once.
  const bool update = access == Access::update;
  const HANDLE h =
      ::CreateFileW(wide_path(path).c_str(), update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                    update ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoFile : file_of(h);
}

bool close(File f) { return ::CloseHandle(handle_of(f)) != 0; }

int64_t read_some(File f, uint8_t* p, std::size_t n, int64_t at) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<uint64_t>(at));
  where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32u);
  DWORD r = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (::ReadFile(handle_of(f), p, want, &r, &where) == 0)
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return static_cast<int64_t>(r);
}

bool write_at(File f, const uint8_t* p, std::size_t n, int64_t at) {
  while (n > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<uint64_t>(at));
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32u);
    DWORD w = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (::WriteFile(handle_of(f), p, want, &w, &where) == 0 || w == 0) return false; // a full disk, ...
    p += w;
    n -= w;
    at += w;
  }
  return true;
}

int64_t size(File f) {
  LARGE_INTEGER s{};
  return ::GetFileSizeEx(handle_of(f), &s) != 0 ? static_cast<int64_t>(s.QuadPart) : -1;
}

// Does nothing: the writes extend the file as they go. Setting its allocation ahead
// (FileAllocationInfo) is what NTFS offers, but no gain from it could be
// measured here, where Wine refuses it, and a hint may do nothing.
void reserve(File /*f*/, int64_t /*length*/) {}

void release_reserved(File /*f*/, int64_t /*length*/) {}

std::optional<Stamp> folder_stamp(const std::string& folder) {
  const HANDLE h = open_for_status(folder, Links::follow);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  // Its times: a folder made in its place has another creation time.
  FILE_BASIC_INFO info{};
  const bool ok = ::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) != 0;
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  const auto time = [](const LARGE_INTEGER& t) { return static_cast<uint64_t>(t.QuadPart); };
  Stamp stamp;
  stamp.created = time(info.CreationTime);
  stamp.modified = time(info.LastWriteTime);
  stamp.changed = time(info.ChangeTime);
  stamp.attributes = info.FileAttributes;
  return stamp;
}

bool list(const std::string& folder, const std::function<void(const Entry&)>& each) {
  // Every entry, by its long name alone: the matching is the tools' own,
  // not the system's, which also matches the short 8.3 names.
  WIN32_FIND_DATAW found{};
  const std::wstring all = folder.empty() ? std::wstring(L"*") : wide_path(folder + "*");
  const HANDLE h = ::FindFirstFileExW(all.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND; // a root with nothing in it
  do {
    const std::wstring_view w = found.cFileName;
    if (w == L"." || w == L"..") continue;
    const std::string name = from_wide(w);
    Entry e{name};
    const DWORD a = found.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
      e.kind = Kind::folder;
    else if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      e.kind = found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ? Kind::link : Kind::unknown;
    else
      e.kind = Kind::regular;
    e.hidden = (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    each(e);
  } while (::FindNextFileW(h, &found) != 0);
  ::FindClose(h);
  return true;
}

bool can_stage_unnamed() { return true; }

bool stage_begin(const std::string& folder, const std::string& /*last*/, const Status* /*existing*/,
                 bool unnamed, std::function<std::string()> hidden_names, Stage& s) {
  s = Stage{};
  s.next_hidden = std::move(hidden_names);
  s.folder_name = folder;
  s.linked = unnamed && has_hard_links(folder);
  const DWORD flags = FILE_ATTRIBUTE_HIDDEN | (s.linked ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  const HoldConsoleEvents hold;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = s.next_hidden();
    const HANDLE h = ::CreateFileW(wide_path(folder + name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                   FILE_SHARE_READ, nullptr, CREATE_NEW, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (name_taken(::GetLastError())) continue;
      return false;
    }
    // Marked at once: only a kill in the instant between the two calls can
    // leave this file behind, and a console event waits for both.
    if (!s.linked && !set_disposition(h, true)) {
      ::CloseHandle(h);
      ::DeleteFileW(wide_path(folder + name).c_str());
      return false;
    }
    s.file = file_of(h);
    s.hidden = name;
    return true;
  }
  return false;
}

namespace {

// Places the staged file as stage_place does, with the console events already held back.
bool place_held(Stage& s, const std::string& last) {
  const HANDLE h = handle_of(s.file);
  std::wstring waiting = wide_path(s.folder_name + s.hidden);
  bool named = true;
  if (s.linked) {
    named = false;
    for (int attempt = 0; attempt < kNameAttempts && !named; ++attempt) {
      const std::wstring second = wide_path(s.folder_name + s.next_hidden());
      named = ::CreateHardLinkW(second.c_str(), waiting.c_str(), nullptr) != 0;
      if (named)
        waiting = second;
      else if (!name_taken(::GetLastError()))
        break;
    }
  } else {
    named = set_disposition(h, false);
  }
  const bool closed = ::CloseHandle(h) != 0; // a linked file keeps only its second name
  s.file = kNoFile;
  const bool placed =
      named && closed && clear_hidden(waiting) && replace(waiting, wide_path(s.folder_name + last));
  if (named && !placed) ::DeleteFileW(waiting.c_str());
  s = Stage{};
  return placed;
}

} // namespace

bool stage_place(Stage& s, const std::string& last) {
  const HoldConsoleEvents hold;
  return place_held(s, last);
}

bool stage_place_both(Stage& first, const std::string& first_last, Stage& second,
                      const std::string& second_last) {
  const HoldConsoleEvents hold;
  // What is under the first output's name keeps a second, hidden name until
  // the second output is in place, so that it can be put back; where the
  // file system has no hard links there is none, and nothing to put back.
  const std::wstring final_name = wide_path(first.folder_name + first_last);
  std::wstring kept;
  const bool existed = ::GetFileAttributesW(final_name.c_str()) != INVALID_FILE_ATTRIBUTES;
  for (int attempt = 0; existed && attempt < kNameAttempts && kept.empty(); ++attempt) {
    const std::wstring name = wide_path(first.folder_name + first.next_hidden());
    if (::CreateHardLinkW(name.c_str(), final_name.c_str(), nullptr) != 0)
      kept = name;
    else if (!name_taken(::GetLastError()))
      break;
  }
  if (!place_held(first, first_last)) {
    if (!kept.empty()) ::DeleteFileW(kept.c_str());
    if (second.file != kNoFile) ::CloseHandle(handle_of(second.file)); // removed with its handle
    second = Stage{};
    return false;
  }
  if (place_held(second, second_last)) {
    if (!kept.empty()) ::DeleteFileW(kept.c_str());
    return true;
  }
  if (!kept.empty())
    (void)replace(kept, final_name);
  else if (!existed)
    ::DeleteFileW(final_name.c_str());
  return false;
}

void stage_remove(Stage& s) {
  // The system removes it with its handle.
  if (s.file != kNoFile) ::CloseHandle(handle_of(s.file));
  s = Stage{};
}

bool remove_stray(const std::string& /*folder*/, const std::string& /*name*/) {
  // A staged file here is open only until just before its rename, so one
  // that no process holds may be a living run's, about to take its name:
  // nothing tells it from a stray, and none is removed. Only a kill in that
  // instant leaves one.
  return false;
}

File lock_folder(const std::string& folder) {
  // Folders cannot be locked as files are: a mutex named for the folder's
  // identity, which every process of the session sees, stands in.
  const auto id = identity(folder);
  if (!id) return kNoFile;
  const std::wstring name =
      L"Local\\bmptools-pair-" + std::to_wstring(id->device) + L"-" + std::to_wstring(id->inode);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return kNoFile;
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return kNoFile;
  }
  return file_of(mutex);
}

void unlock_folder(File lock) {
  if (lock == kNoFile) return;
  ::ReleaseMutex(handle_of(lock));
  ::CloseHandle(handle_of(lock));
}

void write_out(std::string_view text) { write_text(STD_OUTPUT_HANDLE, text); }

void write_err(std::string_view text) { write_text(STD_ERROR_HANDLE, text); }

File temporary_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t path[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH || ::GetTempFileNameW(folder, L"bmp", 0, path) == 0) return kNoFile;
  // Made anew over the name GetTempFileNameW reserved, to be removed at its close.
  const HANDLE h = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ::DeleteFileW(path);
    return kNoFile;
  }
  return file_of(h);
}

File standard_input_file() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE || ::GetFileType(in) != FILE_TYPE_DISK) return kNoFile;
  HANDLE copy = nullptr;
  if (::DuplicateHandle(::GetCurrentProcess(), in, ::GetCurrentProcess(), &copy, GENERIC_READ, FALSE, 0) == 0)
    return kNoFile;
  return file_of(copy);
}

int64_t read_standard_input(uint8_t* p, std::size_t n) {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (::ReadFile(in, p, want, &got, nullptr) == 0)
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1; // a pipe's writer gone: its end
  return got;
}

bool write_standard_output(const uint8_t* p, std::size_t n) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  for (std::size_t done = 0; done < n;) {
    DWORD put = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
    if (::WriteFile(out, p + done, want, &put, nullptr) == 0 || put == 0) return false;
    done += put;
  }
  return true;
}

bool out_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool err_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string error_text() {
  const DWORD code = ::GetLastError();
  char text[512];
  DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
    --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(text, n);
}

int64_t monotonic_ns() {
  // The counter's frequency is fixed at boot: asked once.
  static const int64_t f = [] {
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
  }();
  LARGE_INTEGER count{};
  ::QueryPerformanceCounter(&count);
  return count.QuadPart / f * 1'000'000'000 + count.QuadPart % f * 1'000'000'000 / f;
}

void sleep_seconds(int seconds) { ::Sleep(static_cast<DWORD>(seconds) * 1000u); }

std::optional<std::string> environment(const std::string& name) {
  const std::wstring w = to_wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(w.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string{}; // set, and empty
    }
    if (n < value.size()) {
      value.resize(n);
      return from_wide(value);
    }
    value.resize(n);
  }
}

uint64_t process_id() { return ::GetCurrentProcessId(); }

// Reads the words from the UTF-16 command line: argv holds them in the ANSI code page, which cannot show
// every character of a name; the system keeps the command line in UTF-16, which can, and splits it much as
// the C runtime splits argv.
std::vector<std::string> arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(from_wide(words[i]));
  ::LocalFree(words);
  return out;
}

// Does nothing: nothing cheaper than the first touch is to be had here.
void prefault(uint8_t* /*p*/, std::size_t /*n*/) {}

// Runs the run on this thread: its stack is the one the executable asks
// for, reserved whole at start, which no limit of the user's makes smaller.
// The threads started later get that size too.
int run_on_own_stack(const std::function<int()>& run) { return run(); }

void prepare_process() {
  // A standard handle the process was started without is the null device,
  // so that what is written to it is lost, as with a stream closed on POSIX.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE h = ::GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
  // No dialog box ever: a batch left to run alone must never wait for a
  // click, for a missing disk, a crash or an abort.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  (void)_set_error_mode(_OUT_TO_STDERR);
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

} // namespace platform::os
