// The parts of the host system that its files share (host_system.cpp, and
// staging.cpp, which stages the outputs): the open files and their buffers,
// the folders' listings and the case-folded lookup, and the host system's
// state. Private to the platform layer.
#pragma once

#include "os.hpp"
#include "system/host_system.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {
namespace host {

inline constexpr std::size_t kChunk = std::size_t{1} << 20;

// The first fill of a read buffer is small (a header is all many reads
// want, and a whole rotation input of 66614 bytes fits it); each further fill
// doubles, up to the whole block.
inline constexpr std::size_t kFirstFill = std::size_t{72} << 10;

inline constexpr std::size_t kPage = 4096;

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
};

// Passes what is pending on to the file.
void flush_pending(OpenFile& f);
// Passes what is pending on to the file, and gives back space set aside
// past its end.
void settle(OpenFile& f);

inline bool exists(os::Kind k) { return k != os::Kind::missing && k != os::Kind::unknown; }

// Keeps folders' entries as one pass of their listing gives them, for one run
// while a folder is unchanged: a batch that makes one output after another
// would otherwise read the whole folder again for every name it looks up, and
// in a folder of many thousands of files the reading is the cost. A lookup
// scans the names; a folder asked about many names (a batch's outputs) gets
// an index, built once.
class Folders {
public:
  struct Item {
    std::size_t at = 0; // where its name starts in the listing's names
    std::size_t size = 0;
    os::Kind kind = os::Kind::unknown;
    bool hidden = false;
  };
  struct Listing {
    os::Stamp stamp;
    std::string names; // every name, one after the other
    std::vector<Item> items;
    std::unordered_map<std::string, std::size_t> folded; // upper-cased name -> item, once built
    int scans = 0;
    [[nodiscard]] std::string_view name(const Item& i) const {
      return std::string_view(names).substr(i.at, i.size);
    }
  };

  // Returns the listing of folder as it is now; nullptr if it cannot be read.
  const Listing* listing(const std::string& folder) { return current(folder); }

  // Finds the entry of folder whose name equals part without regard to ASCII case;
  // the first in byte order when several do. Empty if none.
  std::string find(const std::string& folder, const std::string& part) {
    Listing* l = current(folder);
    if (l == nullptr) return {};
    if (l->folded.empty() && ++l->scans > kScansBeforeIndex) index(*l);
    if (!l->folded.empty()) {
      const auto it = l->folded.find(text::upper_cased(part));
      return it == l->folded.end() ? std::string{} : std::string(l->name(l->items[it->second]));
    }
    std::string_view best;
    bool found = false;
    for (const Item& i : l->items) {
      const std::string_view n = l->name(i);
      if (i.size == part.size() && text::equal_ignoring_case(n, part) && (!found || n < best)) {
        best = n;
        found = true;
      }
    }
    return std::string(best);
  }

  // This process made name in folder: a listing still kept takes it in.
  void created(const std::string& folder, const std::string& name) {
    const auto it = listings_.find(folder);
    if (it == listings_.end()) return;
    Listing& l = it->second;
    const auto stamp = os::folder_stamp(folder);
    if (!stamp) {
      listings_.erase(it);
      return;
    }
    l.stamp = *stamp;
    // A name no entry folds to is new; only one that some entry folds to
    // needs the listing searched (a batch of outputs would search it once for each).
    const bool folds_to_none = !l.folded.empty() && !l.folded.contains(text::upper_cased(name));
    if (!folds_to_none)
      for (const Item& i : l.items)
        if (l.name(i) == name) return;
    add(l, name, os::Kind::regular, false);
  }

private:
  static constexpr int kScansBeforeIndex = 8;

  static void add(Listing& l, std::string_view name, os::Kind kind, bool hidden) {
    l.items.push_back({l.names.size(), name.size(), kind, hidden});
    l.names.append(name);
    if (!l.folded.empty()) keep_first(l, l.items.size() - 1);
  }

  static void keep_first(Listing& l, std::size_t item) {
    const auto [slot, fresh] = l.folded.try_emplace(text::upper_cased(l.name(l.items[item])), item);
    if (!fresh && l.name(l.items[item]) < l.name(l.items[slot->second])) slot->second = item;
  }

  static void index(Listing& l) {
    l.folded.reserve(l.items.size());
    for (std::size_t i = 0; i < l.items.size(); ++i) keep_first(l, i);
  }

  Listing* current(const std::string& folder) {
    const auto stamp = os::folder_stamp(folder);
    if (!stamp) return nullptr;
    auto it = listings_.find(folder);
    if (it != listings_.end() && it->second.stamp == *stamp) return &it->second;
    Listing l;
    l.stamp = *stamp;
    if (!os::list(folder, [&](const os::Entry& e) { add(l, e.name, e.kind, e.hidden); })) return nullptr;
    if (listings_.size() > 64) listings_.clear(); // a bound, not a policy
    return &(listings_[folder] = std::move(l));
  }

  std::map<std::string, Listing> listings_;
};

// Holds an existing path and what the last look at its last part saw.
struct Resolved {
  std::string path; // empty when there is no such file
  os::Status last;  // its last part, links kept; unknown where it was not looked at
};

// Finds the existing path that name denotes when each of its parts is matched
// without regard to ASCII letter case (an exact match first).
Resolved resolve(Folders& folders, const std::string& name);
std::string resolve_existing(Folders& folders, const std::string& name);
// Returns the status of what a resolved path leads to, links followed.
os::Status followed(const Resolved& r);
// Gives the identity of the file at path, whose status is st: from st where
// the look that gave it told it, otherwise asked of the system.
inline std::optional<FileId> identity_of(const os::Status& st, const std::string& path) {
  return st.id ? st.id : os::identity(path);
}
// Resolves the folder part (as split_last gives it) without regard to case;
// nothing if a part of it is missing.
std::optional<std::string> resolve_folder(Folders& folders, const std::string& folder);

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
  bool finished = false;
  bool failed = false;
};

// Returns text for the console, its line ends as the system's console wants them.
std::string console_text(std::string_view text);

} // namespace host

struct HostSystem::Impl {
  using Folders = host::Folders;
  using OpenFile = host::OpenFile;
  using StagedFile = host::StagedFile;
  using Block = host::Block;
  Folders folders;
  std::vector<std::unique_ptr<OpenFile>> files; // index is the handle
  std::map<Handle, StagedFile> staged;          // the handles that are staged outputs
  bool unnamed = false;                         // staged files may go without a name
  std::string console;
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

  Block take_block() {
    {
      const std::lock_guard lock(spare_lock);
      if (!spare.empty()) {
        Block b = std::move(spare.back());
        spare.pop_back();
        return b;
      }
    }
    return host::new_block();
  }
  void return_block(Block b) {
    const std::lock_guard lock(spare_lock);
    if (b && spare.size() < host::kSpareBlocks) spare.push_back(std::move(b));
  }

  OpenFile* get(Handle h) {
    if (h < 0 || static_cast<std::size_t>(h) >= files.size()) return nullptr;
    return files[static_cast<std::size_t>(h)].get();
  }

  // Frees the handle, its blocks kept for later files, and closes its file
  // if it still is open. False when that close fails.
  bool release(Handle h) {
    OpenFile& f = *files[static_cast<std::size_t>(h)];
    const bool closed = f.fd == os::kNoFile || os::close(f.fd);
    return_block(std::move(f.cache));
    return_block(std::move(f.pending));
    files[static_cast<std::size_t>(h)].reset();
    return closed;
  }

  // Returns a handle for fd; kBadHandle, fd left open, when all are taken.
  Handle add(os::File fd, bool writable) {
    auto f = std::make_unique<OpenFile>();
    f->fd = fd;
    f->writable = writable;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (!files[i]) {
        files[i] = std::move(f);
        return static_cast<Handle>(i);
      }
    }
    if (files.size() >= 0x7fff) return kBadHandle;
    files.push_back(std::move(f));
    return static_cast<Handle>(files.size() - 1);
  }

  Handle open_existing(const std::string& name, os::Access access) {
    const host::Resolved r = host::resolve(folders, name);
    const std::string& path = r.path;
    if (path.empty()) return kBadHandle;
    const os::Status st = host::followed(r);
    if (st.kind != os::Kind::regular) return kBadHandle;
    if (access == os::Access::update && st.read_only) return kBadHandle;
    const os::File fd = os::open(path, access);
    if (fd == os::kNoFile) return kBadHandle;
    const Handle h = add(fd, access == os::Access::update);
    if (h < 0)
      os::close(fd);
    else
      files[static_cast<std::size_t>(h)]->path = path;
    return h;
  }

  void write_console() {
    if (!console.empty()) os::write_out(host::console_text(console));
    console.clear();
    if (console_is_tty) console_written_ns = os::monotonic_ns();
  }
};

} // namespace platform
