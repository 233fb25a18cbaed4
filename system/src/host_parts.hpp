// What the files of the host system share (host_system.cpp, the files and
// the search; staging.cpp, the staged outputs; console.cpp): the open files
// and their buffers, and the host system's state. The case-folded lookup is
// names.hpp's. Private to the platform layer.
#pragma once

#include "names.hpp"
#include "os.hpp"
#include "system/host_system.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {
namespace host {

inline constexpr std::size_t kChunk = std::size_t{1} << 20;

// The first fill of a read buffer is small (a header is all many reads
// want, and a whole rotation input of 66614 bytes fits it); each further fill
// doubles, up to the whole block.
inline constexpr std::size_t kFirstFill = std::size_t{72} << 10;

inline constexpr std::size_t kPage = 4096;

// Why a name finds no file to open, or one that may not be written, where
// the shared code finds it out itself, in the words the systems give.
inline constexpr std::string_view kNoSuchFile = "No such file or directory";
inline constexpr std::string_view kReadOnly = "Permission denied";
// Why a name that finds something other than an ordinary file is refused.
inline std::string not_ordinary(os::Kind kind) {
  return kind == os::Kind::folder ? "Is a directory" : "not an ordinary file";
}

// Allocates and frees page-aligned blocks of kChunk bytes. The kernel copies to and from user
// memory faster when the user side is page-aligned, which a plain vector's
// storage is not.
struct PageDeleter {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }
};
using Block = std::unique_ptr<uint8_t[], PageDeleter>;
inline Block new_block() { return Block(new (std::align_val_t{kPage}) uint8_t[kChunk]); }
inline constexpr std::size_t kSpareBlocks = 4; // enough for the files one tool has open at once

struct OpenFile {
  os::File fd = os::kNoFile;
  bool writable = false;
  bool error = false;
  int64_t pos = 0;
  Block cache; // bytes of the file from cache_start
  int64_t cache_start = 0;
  std::size_t cache_len = 0;
  std::size_t fill = kFirstFill; // bytes the next fill asks for
  Block pending;                 // pending_len bytes to be written at pending_start
  int64_t pending_start = 0;
  std::size_t pending_len = 0;
  int64_t reserved = 0; // bytes set aside by reserve, perhaps past the end
  std::string path;     // an existing file's name as it was found; empty for a staged one
  std::string why;      // why the first read or write that failed did
};

// Marks f as failed, with why for its first failure: the system's words,
// read just after the call that failed.
inline void mark_failed(OpenFile& f, std::string why) {
  if (!f.error) f.why = std::move(why);
  f.error = true;
}
inline void mark_failed(OpenFile& f) { mark_failed(f, os::error_text()); }

// Passes what is pending on to the file.
void flush_pending(OpenFile& f);
// Passes what is pending on to the file, and gives back space set aside
// past its end.
void settle(OpenFile& f);

// Tells whether the output name, placed as stage would place it, would take
// the place of the existing file at path: the same folder and a last part
// that differs at most in letter case, which finds the same file where
// names fold. A file system that folds case may give each case its own
// file number (fusefat), so the numbers alone do not tell.
[[nodiscard]] bool takes_place_of(Folders& folders, const std::string& name, const std::string& path);

// Holds a staged output's own state beside its open file.
struct StagedFile {
  os::Stage stage;
  std::string folder;             // the final name's folder, as the case-folded lookups name it
  std::string last;               // the final name in it
  std::optional<FileId> replaces; // the file under the final name when it was staged
  StagingNotes notes;
  bool to_standard_output = false; // copied there by the commit, from a file no name leads to
  bool finished = false;
  bool failed = false;
};

// Holds the open files by handle: a table whose slots never move, so that
// finding a handle's file needs no lock while other threads open and close
// theirs. Adding and releasing take the lock.
class FileTable {
public:
  static constexpr std::size_t kMost = 0x7fff; // handles are below this
  FileTable() = default;
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;
  ~FileTable();

  // Returns the open file of h; nullptr for a handle not open.
  [[nodiscard]] OpenFile* get(Handle h) const {
    if (h < 0 || static_cast<std::size_t>(h) >= kMost) return nullptr;
    const auto i = static_cast<std::size_t>(h);
    const Chunk* c = chunks_[i / kSlots].load(std::memory_order_acquire);
    return c == nullptr ? nullptr : (*c)[i % kSlots].load(std::memory_order_acquire);
  }
  // Takes f under the lowest free handle; kBadHandle when all are taken.
  Handle add(std::unique_ptr<OpenFile> f);
  // Gives back the file of h (which must be open) and frees the handle.
  std::unique_ptr<OpenFile> take(Handle h);
  // Returns one past the highest handle ever given.
  [[nodiscard]] std::size_t end() const;

private:
  static constexpr std::size_t kSlots = 256;
  using Chunk = std::array<std::atomic<OpenFile*>, kSlots>;
  mutable std::mutex lock_;
  std::array<std::atomic<Chunk*>, (kMost + kSlots - 1) / kSlots> chunks_{};
  std::size_t end_ = 0;
};

} // namespace host

struct HostSystem::Impl {
  using Folders = host::Folders;
  using OpenFile = host::OpenFile;
  using StagedFile = host::StagedFile;
  using Block = host::Block;
  // The folder listings, the staged outputs and the reasons each have a
  // lock of their own, so that threads may open, stage and commit different
  // files at once.
  Folders folders;
  host::FileTable files;
  std::mutex staged_lock;
  std::map<Handle, StagedFile> staged; // the handles that are staged outputs; nodes stay put
  bool unnamed = false;                // staged files may go without a name
  std::string console;
  std::mutex why_lock;
  std::map<std::thread::id, std::string> why; // each thread's last open, stage or commit that failed
  bool console_is_tty = false;
  int64_t console_written_ns = 0; // when the terminal was last written to; 0 before that

  // Blocks of closed files, reused by later ones. Reads and writes on
  // different handles may come from two threads at once, and both may take
  // a block.
  std::mutex spare_lock;
  std::vector<Block> spare;
  // Guards what read_at and write_at touch of a file's shared state (its
  // buffers, its failure), which threads reaching one handle at once share.
  std::mutex positioned_lock;

  // Returns a block of kChunk bytes, one a closed file gave back if any.
  Block take_block();
  // Keeps b for a later file, up to kSpareBlocks of them.
  void return_block(Block b);

  // Returns the open file of h; nullptr for a handle not open.
  OpenFile* get(Handle h) const { return files.get(h); }

  // Returns the staged output of h; nullptr for a handle that is not one.
  // The entry stays put until h's own thread erases it.
  StagedFile* staged_file(Handle h);
  void add_staged(Handle h, StagedFile s);
  void erase_staged(Handle h);

  // Keeps why as the calling thread's last failure; reads it.
  void set_why(std::string reason);
  std::string last_why();

  // Frees the handle, its blocks kept for later files, and closes its file
  // if it still is open. False when that close fails.
  bool release(Handle h);

  // Returns a handle for fd; kBadHandle, fd left open, when all are taken.
  Handle add(os::File fd, bool writable);

  // Opens the existing ordinary file that name denotes, matched as
  // resolve matches it; kBadHandle if none, or if it is read-only and
  // access asks to write.
  Handle open_existing(const std::string& name, os::Access access);
  // Returns kBadHandle, the reason kept for failure_reason.
  Handle refuse(std::string_view reason) {
    set_why(std::string(reason));
    return kBadHandle;
  }

  // Writes what is gathered for the console (console.cpp).
  void write_console();
};

} // namespace platform
