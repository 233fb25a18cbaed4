// The platform as every system has it, built on the system calls of os.hpp.
//
// Reads and writes go through a per-handle buffer so that the tools' small
// row-sized transfers cost few system calls; the bytes a caller sees are
// exactly those an unbuffered read or write would give.
//
// Names are matched without regard to ASCII letter case, as on the system
// the tools come from: where the file system does not do that itself, each
// part of a name that is not found as written is looked up in its folder's
// listing, which is read once and kept while the folder is unchanged.
#include "system/host_system.hpp"

#include "os.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <tuple>
#include <unordered_map>

namespace platform {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// Transfers at least this large bypass the buffers: copying them through
// would only cost a second copy.
constexpr std::size_t kDirect = std::size_t{1} << 16;
constexpr std::size_t kJoined = std::size_t{1} << 17;
// The first fill of a read buffer is small (a header is all many reads
// want, and a whole rotation input of 66614 bytes fits it); each further fill
// doubles, up to the whole block.
constexpr std::size_t kFirstFill = std::size_t{72} << 10;
constexpr std::size_t kConsoleChunk = std::size_t{1} << 16;
// A terminal gets what was shown at most this often (and at every pause and
// at the end): the tools show their progress after every row, and a write to
// a terminal per row costs far more than the row itself. The bytes are the
// same; only fewer writes carry them.
constexpr int64_t kTerminalIntervalNs = 25'000'000;

constexpr std::size_t kPage = 4096;

// A page-aligned block of kChunk bytes. The kernel copies to and from user
// memory faster when the user side is page-aligned, which a plain vector's
// storage is not.
struct PageDeleter {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }
};
using Block = std::unique_ptr<uint8_t[], PageDeleter>;
Block new_block() { return Block(new (std::align_val_t{kPage}) uint8_t[kChunk]); }
constexpr std::size_t kSpareBlocks = 4; // enough for the files one tool has open at once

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
};

void flush_pending(OpenFile& f) {
  if (f.pending_len == 0) return;
  if (!os::write_at(f.fd, f.pending.get(), f.pending_len, f.pending_start)) f.error = true;
  f.pending_len = 0;
}

// What is pending reaches the file, and space set aside past its end is
// given back.
void settle(OpenFile& f) {
  flush_pending(f);
  if (f.reserved > 0) {
    const int64_t length = os::size(f.fd);
    if (length >= 0 && length < f.reserved) os::give_back(f.fd, length);
  }
  f.reserved = 0;
}

bool exists(os::Kind k) { return k != os::Kind::missing && k != os::Kind::unknown; }

// Folders' entries as one pass of their listing gives them, kept for one run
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

  // The listing of folder as it is now; nullptr if it cannot be read.
  const Listing* listing(const std::string& folder) { return current(folder); }

  // The entry of folder whose name equals part without regard to ASCII case;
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

// An existing path and what the last look at its last part saw.
struct Resolved {
  std::string path; // empty when there is no such file
  os::Status last;  // its last part, links kept; unknown where it was not looked at
};

// The existing path that name denotes when each of its parts is matched
// without regard to ASCII letter case (an exact match first).
Resolved resolve(Folders& folders, const std::string& name) {
  if (name.empty()) return {};
  const std::size_t root = paths::root_length(name);
  Resolved r{name.substr(0, root), os::Status{os::Kind::unknown}};
  for (std::size_t i = root; i < name.size();) {
    std::size_t j = i;
    while (j < name.size() && !paths::is_separator(name[j])) ++j;
    const std::string part = name.substr(i, j - i);
    const bool more = j < name.size();
    i = j + 1;
    if (part.empty()) continue;
    const std::string exact = r.path + part;
    r.last = os::Status{os::Kind::unknown};
    if (part == "." || part == ".." || exists((r.last = os::status(exact, os::Links::keep)).kind)) {
      r.path = exact;
    } else {
      r.last = os::Status{os::Kind::unknown};
      if (os::kFoldsCase) return {};
      const std::string found = folders.find(r.path, part);
      if (found.empty()) return {};
      r.path += found;
    }
    if (more) r.path += name[j];
  }
  return r;
}

std::string resolve_existing(Folders& folders, const std::string& name) {
  return resolve(folders, name).path;
}

// The status of what a resolved path leads to, links followed: the last look
// already saw it unless that was a link or nothing was seen.
os::Status followed(const Resolved& r) {
  if (r.last.kind == os::Kind::link || r.last.kind == os::Kind::unknown)
    return os::status(r.path, os::Links::follow);
  return r.last;
}

// The folder part (as split_last gives it) resolved without regard to case;
// nothing if a part of it is missing.
std::optional<std::string> resolve_folder(Folders& folders, const std::string& folder) {
  std::size_t end = folder.size();
  const std::size_t root = paths::root_length(folder);
  if (end <= root) return folder;
  while (end > root && paths::is_separator(folder[end - 1])) --end;
  std::string found = resolve_existing(folders, folder.substr(0, end));
  if (found.empty()) return std::nullopt;
  found.push_back(folder.back());
  return found;
}

// Where a staged output goes: the folder and last part of the file that name
// denotes (the name of a file that differs only in case; the end of a chain
// of links), and that file's status when it exists.
struct Place {
  std::string folder; // "" or ending in a separator
  std::string last;
  std::optional<os::Status> existing;
};

std::optional<Place> place_of(Folders& folders, const std::string& name) {
  constexpr int kMaxLinks = 40; // as the system itself follows
  const auto [folder, last] = paths::split_last(name);
  const auto resolved = resolve_folder(folders, folder);
  if (last.empty() || !resolved) return std::nullopt;
  Place p{*resolved, last, std::nullopt};
  // The name of a file there that differs only in case is kept; a system
  // that folds case itself would give the new file the case asked for.
  if (os::kFoldsCase) {
    const std::string stored = os::stored_name(p.folder + p.last);
    if (!stored.empty()) p.last = stored;
  }
  os::Status st = os::status(p.folder + p.last, os::Links::keep);
  if (!os::kFoldsCase && st.kind == os::Kind::missing) {
    const std::string found = folders.find(p.folder, p.last);
    if (!found.empty()) {
      p.last = found;
      st = os::status(p.folder + p.last, os::Links::keep);
    }
  }
  for (int links = 0;; ++links) {
    const std::string path = p.folder + p.last;
    if (links > 0) st = os::status(path, os::Links::keep);
    // Nothing there yet; a name the folder cannot hold is refused now, not
    // at the commit.
    if (st.kind == os::Kind::missing) return p;
    if (st.kind == os::Kind::unknown) return std::nullopt;
    if (st.kind != os::Kind::link) {
      p.existing = st;
      return p;
    }
    // Followed only where the system itself would follow it for this user.
    if (!os::may_follow(path, p.folder)) return std::nullopt;
    std::string target = os::link_target(path);
    if (target.empty() || links == kMaxLinks) return std::nullopt;
    if (paths::root_length(target) == 0) target.insert(0, p.folder);
    std::tie(p.folder, p.last) = paths::split_last(target);
    if (p.last.empty()) return std::nullopt;
  }
}

// A name for a file that is to become last, which no search finds (a
// leading dot), which tells a person who meets it what it is (part of last),
// and which changes with every call.
std::string hidden_name(const std::string& last) {
  constexpr std::size_t kKept = 200; // the whole stays within a name part's 255 bytes or characters
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static uint64_t state = static_cast<uint64_t>(os::monotonic_ns()) ^ (os::process_id() << 32);
  state += 0x9e3779b97f4a7c15u; // splitmix64
  uint64_t z = state;
  z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27u)) * 0x94d049bb133111ebu;
  z ^= z >> 31u;
  // Cut between characters, so that a system whose names are UTF-16 gets
  // the same characters.
  std::size_t kept = std::min(last.size(), kKept);
  while (kept > 0 && kept < last.size() && (static_cast<unsigned char>(last[kept]) & 0xc0u) == 0x80u) --kept;
  std::string name(1, '.');
  name.append(last, 0, kept).push_back('.');
  for (int i = 0; i < 6; ++i, z /= kLetters.size()) name += kLetters[z % kLetters.size()];
  return name;
}

// A staged output's own state beside its open file.
struct StagedFile {
  os::Stage stage;
  std::string folder; // the final name's folder, as the case-folded lookups name it
  std::string last;   // the final name in it
  bool finished = false;
  bool failed = false;
};

// Text for the console, its line ends as the system's console wants them.
std::string console_text(std::string_view text) {
  if constexpr (os::kLineEnd == "\n") {
    return std::string(text);
  } else {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
      if (c == '\n')
        out.append(os::kLineEnd);
      else
        out.push_back(c);
    }
    return out;
  }
}

} // namespace

struct HostSystem::Impl {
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

  Block take_block() {
    {
      const std::lock_guard lock(spare_lock);
      if (!spare.empty()) {
        Block b = std::move(spare.back());
        spare.pop_back();
        return b;
      }
    }
    return new_block();
  }
  void give_back(Block b) {
    const std::lock_guard lock(spare_lock);
    if (b && spare.size() < kSpareBlocks) spare.push_back(std::move(b));
  }

  OpenFile* get(Handle h) {
    if (h < 0 || static_cast<std::size_t>(h) >= files.size()) return nullptr;
    return files[static_cast<std::size_t>(h)].get();
  }

  // The handle is free again, its blocks kept for later files; its file is
  // closed if it still is open. False when that close fails.
  bool release(Handle h) {
    OpenFile& f = *files[static_cast<std::size_t>(h)];
    const bool closed = f.fd == os::kNoFile || os::close(f.fd);
    give_back(std::move(f.cache));
    give_back(std::move(f.pending));
    files[static_cast<std::size_t>(h)].reset();
    return closed;
  }

  // A handle for fd; kBadHandle, fd left open, when all are taken.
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
    const Resolved r = resolve(folders, name);
    const std::string& path = r.path;
    if (path.empty()) return kBadHandle;
    const os::Status st = followed(r);
    if (st.kind != os::Kind::regular) return kBadHandle;
    if (access == os::Access::update && st.read_only) return kBadHandle;
    const os::File fd = os::open(path, access);
    if (fd == os::kNoFile) return kBadHandle;
    const Handle h = add(fd, access == os::Access::update);
    if (h < 0) os::close(fd);
    return h;
  }

  void write_console() {
    if (!console.empty()) os::write_out(console_text(console));
    console.clear();
    if (console_is_tty) console_written_ns = os::monotonic_ns();
  }
};

HostSystem::HostSystem(Staging staging) : impl_(std::make_unique<Impl>()) {
  impl_->console_is_tty = os::out_is_terminal();
  impl_->unnamed = staging == Staging::unnamed_where_possible && os::can_stage_unnamed();
}

HostSystem::~HostSystem() {
  close_all();
  flush_console();
}

Handle HostSystem::open_update(const std::string& name) {
  return impl_->open_existing(name, os::Access::update);
}

Handle HostSystem::open_read(const std::string& name) { return impl_->open_existing(name, os::Access::read); }

int HostSystem::close(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  if (impl_->staged.contains(h)) {
    const bool bad = f->error;
    discard(h);
    return bad ? -1 : 0;
  }
  settle(*f);
  bool bad = f->error;
  const bool writable = f->writable;
  if (!impl_->release(h) && writable) bad = true;
  return bad ? -1 : 0;
}

int64_t HostSystem::read(Handle h, std::span<uint8_t> out) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  flush_pending(*f);
  std::size_t done = 0;
  while (done < out.size()) {
    const int64_t at = f->pos;
    if (at >= f->cache_start && at < f->cache_start + static_cast<int64_t>(f->cache_len)) {
      const auto from = static_cast<std::size_t>(at - f->cache_start);
      const std::size_t n = std::min(out.size() - done, f->cache_len - from);
      std::memcpy(out.data() + done, f->cache.get() + from, n);
      done += n;
      f->pos += static_cast<int64_t>(n);
      continue;
    }
    // A large request takes what is cached and reads the rest straight into
    // the caller's memory.
    if (out.size() >= kDirect) {
      const int64_t r = os::read_at(f->fd, out.data() + done, out.size() - done, at);
      if (r < 0) f->error = true;
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        f->pos += r;
      }
      break;
    }
    if (!f->cache) f->cache = impl_->take_block();
    // Whole pages of the file, so that later reads near this one hit.
    const int64_t start = at - at % static_cast<int64_t>(kPage);
    const int64_t r = os::read_at(f->fd, f->cache.get(), f->fill, start);
    f->fill = std::min(kChunk, f->fill * 2);
    f->cache_start = start;
    f->cache_len = r > 0 ? static_cast<std::size_t>(r) : 0;
    if (r < 0) f->error = true;
    if (r <= at - start) break; // nothing at or after the position
  }
  return static_cast<int64_t>(done);
}

int64_t HostSystem::write(Handle h, std::span<const uint8_t> data) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  if (data.empty()) return 0;
  if (!f->writable) {
    f->error = true;
    return -1;
  }
  f->cache_len = 0; // what was cached may now be stale
  if (f->pending_len != 0 && f->pos != f->pending_start + static_cast<int64_t>(f->pending_len))
    flush_pending(*f);
  if (data.size() >= kDirect) {
    // A large write goes straight to the file. One of up to kJoined bytes
    // that follows small ones (a whole rotation output after its header)
    // goes out with them, in one call instead of two: copying it costs less
    // than the call it saves, which is not so for larger ones.
    const std::size_t room =
        kChunk - static_cast<std::size_t>(f->pending_start % static_cast<int64_t>(kPage)) - f->pending_len;
    if (f->pending_len != 0 && data.size() <= std::min(kJoined, room)) {
      std::memcpy(f->pending.get() + f->pending_len, data.data(), data.size());
      f->pending_len += data.size();
    } else {
      flush_pending(*f);
      if (!os::write_at(f->fd, data.data(), data.size(), f->pos)) f->error = true;
    }
    flush_pending(*f);
    f->pos += static_cast<int64_t>(data.size());
    return static_cast<int64_t>(data.size());
  }
  if (!f->pending) f->pending = impl_->take_block();
  std::size_t done = 0;
  while (done < data.size()) {
    if (f->pending_len == 0) f->pending_start = f->pos;
    // Flushes end on page boundaries of the file, so the next one starts on one.
    const std::size_t room =
        kChunk - static_cast<std::size_t>(f->pending_start % static_cast<int64_t>(kPage)) - f->pending_len;
    const std::size_t n = std::min(room, data.size() - done);
    std::memcpy(f->pending.get() + f->pending_len, data.data() + done, n);
    f->pending_len += n;
    f->pos += static_cast<int64_t>(n);
    done += n;
    if (n == room) flush_pending(*f);
  }
  return static_cast<int64_t>(data.size());
}

int64_t HostSystem::seek(Handle h, int64_t offset) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr || offset < 0) return -1;
  f->pos = offset;
  return offset;
}

void HostSystem::reserve(Handle h, int64_t length) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr || !f->writable || length <= f->reserved) return;
  // A refusal for want of space may still have set part aside, so the close
  // gives back whatever is past the end either way.
  os::reserve(f->fd, length);
  f->reserved = length;
}

int64_t HostSystem::length(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  flush_pending(*f);
  return os::size(f->fd);
}

bool HostSystem::failed(Handle h) {
  OpenFile* f = impl_->get(h);
  return f == nullptr || f->error;
}

bool HostSystem::is_same_file(const std::string& name, Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return false;
  const std::string path = resolve_existing(impl_->folders, name);
  if (path.empty()) return false;
  const auto a = os::identity(path);
  const auto b = os::identity(f->fd);
  return a && b && *a == *b;
}

std::optional<FileId> HostSystem::file_id(const std::string& name) {
  const std::string path = resolve_existing(impl_->folders, name);
  if (path.empty()) return std::nullopt;
  return os::identity(path);
}

Handle HostSystem::stage(const std::string& name) {
  const auto place = place_of(impl_->folders, name);
  if (!place) return kBadHandle;
  const os::Status* existing = place->existing ? &*place->existing : nullptr;
  if (existing != nullptr && (existing->kind != os::Kind::regular || existing->read_only ||
                              !os::may_write(place->folder + place->last)))
    return kBadHandle;
  StagedFile s;
  s.folder = place->folder;
  s.last = place->last;
  if (!os::stage_begin(s.folder, s.last, existing, impl_->unnamed, [last = s.last] { return hidden_name(last); },
                       s.stage))
    return kBadHandle;
  const Handle h = impl_->add(s.stage.file, true);
  if (h < 0) {
    os::stage_remove(s.stage);
    return kBadHandle;
  }
  impl_->staged.emplace(h, std::move(s));
  return h;
}

int HostSystem::finish(Handle h) {
  OpenFile* f = impl_->get(h);
  const auto it = impl_->staged.find(h);
  if (f == nullptr || it == impl_->staged.end()) return -1;
  StagedFile& s = it->second;
  if (!s.finished) {
    settle(*f);
    f->writable = false;
    s.finished = true;
    s.failed = f->error;
  }
  return s.failed ? -1 : 0;
}

int HostSystem::commit(Handle h) {
  if (finish(h) != 0) {
    discard(h);
    return -1;
  }
  const auto it = impl_->staged.find(h);
  StagedFile& s = it->second;
  impl_->get(h)->fd = os::kNoFile; // the stage closes it
  const bool placed = os::stage_place(s.stage, s.last);
  if (placed) impl_->folders.created(s.folder, s.last);
  impl_->staged.erase(it);
  impl_->release(h);
  return placed ? 0 : -1;
}

int HostSystem::commit_both(Handle first, Handle second) {
  const bool finished = finish(first) == 0 && finish(second) == 0;
  const auto a = impl_->staged.find(first);
  const auto b = impl_->staged.find(second);
  if (!finished || a == impl_->staged.end() || b == impl_->staged.end() || first == second) {
    discard(first);
    discard(second);
    return -1;
  }
  // What can be known before either name changes is checked first: that
  // each final name may still be replaced, and that the two are not one
  // file.
  const auto replaceable = [](const StagedFile& s) {
    const std::string path = s.folder + s.last;
    const os::Status st = os::status(path, os::Links::keep);
    return st.kind == os::Kind::missing ||
           (st.kind == os::Kind::regular && !st.read_only && os::may_write(path));
  };
  const StagedFile& sa = a->second;
  const StagedFile& sb = b->second;
  const auto id_a = os::identity(sa.folder + sa.last);
  const auto id_b = os::identity(sb.folder + sb.last);
  const bool same_name =
      sa.folder == sb.folder && (os::kFoldsCase ? text::equal_ignoring_case(sa.last, sb.last) : sa.last == sb.last);
  const bool one_file = same_name ||
                        (id_a && id_b && *id_a == *id_b);
  if (one_file || !replaceable(sa) || !replaceable(sb)) {
    discard(first);
    discard(second);
    return -1;
  }
  impl_->get(first)->fd = os::kNoFile; // the stages close them
  impl_->get(second)->fd = os::kNoFile;
  const bool placed = os::stage_place_both(a->second.stage, a->second.last, b->second.stage, b->second.last);
  if (placed) {
    impl_->folders.created(a->second.folder, a->second.last);
    impl_->folders.created(b->second.folder, b->second.last);
  }
  impl_->staged.erase(a);
  impl_->staged.erase(b);
  impl_->release(first);
  impl_->release(second);
  return placed ? 0 : -1;
}

void HostSystem::discard(Handle h) {
  const auto it = impl_->staged.find(h);
  if (it == impl_->staged.end()) return;
  impl_->get(h)->fd = os::kNoFile; // the stage closes it
  os::stage_remove(it->second.stage);
  impl_->staged.erase(it);
  impl_->release(h);
}

int16_t HostSystem::first_match(const std::string& mask, uint16_t /*attr: only ordinary files*/,
                                SearchState& st) {
  st = SearchState{};
  const auto [folder, pattern] = paths::split_last(mask);
  const auto resolved = resolve_folder(impl_->folders, folder);
  if (pattern.empty() || !resolved) return -1;
  const std::string& dir = *resolved;
  const auto* listing = impl_->folders.listing(dir);
  if (listing == nullptr) return -1;
  for (const auto& item : listing->items) {
    const std::string_view n = listing->name(item);
    // Names that begin with a dot are hidden on POSIX systems, and passed
    // over everywhere, as are the entries a system marks hidden.
    if (n.empty() || n[0] == '.' || item.hidden || !text::wildcard_match(pattern, n)) continue;
    os::Kind kind = item.kind;
    if (kind == os::Kind::link || kind == os::Kind::unknown)
      kind = os::status(dir + std::string(n), os::Links::follow).kind;
    if (kind == os::Kind::regular) st.matches.emplace_back(n);
  }
  if (st.matches.empty()) return -1;
  std::sort(st.matches.begin(), st.matches.end());
  return next_match(st);
}

int16_t HostSystem::next_match(SearchState& st) {
  if (st.next >= st.matches.size()) return -1;
  st.name = st.matches[st.next++];
  return 0;
}

void HostSystem::show(std::string_view text) {
  Impl& m = *impl_;
  m.console.append(text);
  if (m.console.size() >= kConsoleChunk ||
      (m.console_is_tty &&
       (m.console_written_ns == 0 || os::monotonic_ns() - m.console_written_ns >= kTerminalIntervalNs)))
    m.write_console();
}

void HostSystem::show_name(std::string_view name) {
  if (!impl_->console_is_tty) return show(name);
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20u || byte == 0x7fu) {
      shown += '\\';
      shown += static_cast<char>('0' + (byte >> 6u));
      shown += static_cast<char>('0' + ((byte >> 3u) & 7u));
      shown += static_cast<char>('0' + (byte & 7u));
    } else {
      if (c == '\\') shown += '\\';
      shown += c;
    }
  }
  show(shown);
}

int HostSystem::cursor_row() { return 1; }

// A carriage return puts the cursor at column 1 of whatever row it is on, on
// a terminal and in a captured log alike, so the row itself is not needed.
void HostSystem::cursor_to_column1(int /*row*/) { show("\r"); }

void HostSystem::pause(int seconds) {
  flush_console();
  os::sleep_seconds(seconds);
}

void HostSystem::flush_console() { impl_->write_console(); }

void HostSystem::note(std::string_view text) {
  flush_console();
  os::write_err(console_text(text));
}

std::optional<std::string> HostSystem::environment(const std::string& name) { return os::environment(name); }

int HostSystem::close_all() {
  int result = 0;
  for (std::size_t i = 0; i < impl_->files.size(); ++i)
    if (impl_->files[i] && close(static_cast<Handle>(i)) != 0) result = -1;
  return result;
}

void HostSystem::prefault(std::span<uint8_t> memory) { os::prefault(memory.data(), memory.size()); }

void prepare_process() { os::prepare_process(); }

CommandLine::CommandLine(int argc, char** argv) : words_(os::arguments(argc, argv)) {
  for (const std::string& w : words_) pointers_.push_back(w.c_str());
}

} // namespace platform
