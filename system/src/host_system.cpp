// The platform as every system has it, built on the system calls of os.hpp:
// files, the search and the process. How names find their files is
// names.cpp's; how outputs are staged is told, and done, in staging.cpp; the
// console is console.cpp's.
//
// Reads and writes go through a per-handle buffer so that the tools' small
// row-sized transfers cost few system calls; the bytes a caller sees are
// exactly those an unbuffered read or write would give.
#include "system/host_system.hpp"

#include "host_parts.hpp"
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

namespace platform {

namespace host {

// Reads n bytes at offset at, fewer only at the end of the file; -1 on an error.
int64_t read_fully(os::File fd, uint8_t* p, std::size_t n, int64_t at) {
  std::size_t got = 0;
  while (got < n) {
    const int64_t r = os::read_some(fd, p + got, n - got, at + static_cast<int64_t>(got));
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<int64_t>(got);
}

void flush_pending(OpenFile& f) {
  if (f.pending_len == 0) return;
  if (!os::write_at(f.fd, f.pending.get(), f.pending_len, f.pending_start)) mark_failed(f);
  f.pending_len = 0;
}

// Passes what is pending on to the file, and gives back space set aside
// past its end.
void settle(OpenFile& f) {
  flush_pending(f);
  if (f.reserved > 0) {
    const int64_t length = os::size(f.fd);
    if (length >= 0 && length < f.reserved) os::release_reserved(f.fd, length);
  }
  f.reserved = 0;
}

} // namespace host

using namespace host;

namespace {

// Transfers at least this large bypass the buffers: copying them through
// would only cost a second copy.
constexpr std::size_t kDirect = std::size_t{1} << 16;
constexpr std::size_t kJoined = std::size_t{1} << 17;

} // namespace

HostSystem::Impl::Block HostSystem::Impl::take_block() {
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

void HostSystem::Impl::return_block(Block b) {
  const std::lock_guard lock(spare_lock);
  if (b && spare.size() < host::kSpareBlocks) spare.push_back(std::move(b));
}

host::FileTable::~FileTable() {
  for (std::atomic<Chunk*>& c : chunks_) {
    Chunk* chunk = c.load(std::memory_order_relaxed);
    if (chunk == nullptr) continue;
    for (std::atomic<OpenFile*>& slot : *chunk) delete slot.load(std::memory_order_relaxed);
    delete chunk;
  }
}

Handle host::FileTable::add(std::unique_ptr<OpenFile> f) {
  const std::lock_guard lock(lock_);
  for (std::size_t i = 0; i < kMost; ++i) {
    Chunk* c = chunks_[i / kSlots].load(std::memory_order_relaxed);
    if (c == nullptr) {
      c = new Chunk{};
      chunks_[i / kSlots].store(c, std::memory_order_release);
    }
    std::atomic<OpenFile*>& slot = (*c)[i % kSlots];
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    slot.store(f.release(), std::memory_order_release);
    end_ = std::max(end_, i + 1);
    return static_cast<Handle>(i);
  }
  return kBadHandle;
}

std::unique_ptr<OpenFile> host::FileTable::take(Handle h) {
  const std::lock_guard lock(lock_);
  const auto i = static_cast<std::size_t>(h);
  std::atomic<OpenFile*>& slot = (*chunks_[i / kSlots].load(std::memory_order_relaxed))[i % kSlots];
  return std::unique_ptr<OpenFile>(slot.exchange(nullptr, std::memory_order_acq_rel));
}

std::size_t host::FileTable::end() const {
  const std::lock_guard lock(lock_);
  return end_;
}

HostSystem::Impl::StagedFile* HostSystem::Impl::staged_file(Handle h) {
  const std::lock_guard lock(staged_lock);
  const auto it = staged.find(h);
  return it == staged.end() ? nullptr : &it->second;
}

void HostSystem::Impl::add_staged(Handle h, StagedFile s) {
  const std::lock_guard lock(staged_lock);
  staged.emplace(h, std::move(s));
}

void HostSystem::Impl::erase_staged(Handle h) {
  const std::lock_guard lock(staged_lock);
  staged.erase(h);
}

void HostSystem::Impl::set_why(std::string reason) {
  const std::lock_guard lock(why_lock);
  why[std::this_thread::get_id()] = std::move(reason);
}

std::string HostSystem::Impl::last_why() {
  const std::lock_guard lock(why_lock);
  const auto it = why.find(std::this_thread::get_id());
  return it == why.end() ? std::string{} : it->second;
}

bool HostSystem::Impl::release(Handle h) {
  const std::unique_ptr<OpenFile> f = files.take(h);
  const bool closed = f->fd == os::kNoFile || os::close(f->fd);
  return_block(std::move(f->cache));
  return_block(std::move(f->pending));
  return closed;
}

Handle HostSystem::Impl::add(os::File fd, bool writable) {
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->writable = writable;
  return files.add(std::move(f));
}

Handle HostSystem::Impl::open_existing(const std::string& name, os::Access access) {
  const host::Resolved r = host::resolve(folders, name);
  const std::string& path = r.path;
  if (path.empty()) return refuse(kNoSuchFile);
  const os::Status st = host::followed(r);
  if (st.kind != os::Kind::regular) return refuse(not_ordinary(st.kind));
  if (access == os::Access::update && st.read_only) return refuse(kReadOnly);
  const os::File fd = os::open(path, access);
  if (fd == os::kNoFile) return refuse(os::error_text());
  auto f = std::make_unique<OpenFile>();
  f->fd = fd;
  f->writable = access == os::Access::update;
  f->path = path;
  const Handle h = files.add(std::move(f));
  if (h < 0) {
    os::close(fd);
    set_why("too many open files");
  }
  return h;
}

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

Handle HostSystem::open_standard_input() {
  os::File fd = os::standard_input_file();
  if (fd == os::kNoFile) {
    // A pipe or a terminal: what it carries, kept in a file of its own, so
    // that it can be read at any offset as a file is.
    fd = os::temporary_file();
    if (fd == os::kNoFile) return impl_->refuse(os::error_text());
    const Block block = impl_->take_block();
    for (int64_t at = 0;;) {
      const int64_t got = os::read_standard_input(block.get(), kChunk);
      if (got == 0) break;
      if (got < 0 || !os::write_at(fd, block.get(), static_cast<std::size_t>(got), at)) {
        impl_->set_why(os::error_text());
        os::close(fd);
        return kBadHandle;
      }
      at += got;
    }
  }
  const Handle h = impl_->add(fd, false);
  if (h < 0) {
    os::close(fd);
    return impl_->refuse("too many open files");
  }
  return h;
}

int HostSystem::close(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  if (impl_->staged_file(h) != nullptr) {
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
      const int64_t r = read_fully(f->fd, out.data() + done, out.size() - done, at);
      if (r < 0) mark_failed(*f);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        f->pos += r;
      }
      break;
    }
    if (!f->cache) f->cache = impl_->take_block();
    // Whole pages of the file, so that later reads near this one hit. One
    // call: a fill that comes back short is the end of the file, or the loop
    // asks on from where it stopped, which spares a second call to find the
    // end of a file that fits one fill.
    const int64_t start = at - at % static_cast<int64_t>(kPage);
    const int64_t r = os::read_some(f->fd, f->cache.get(), f->fill, start);
    f->fill = std::min(kChunk, f->fill * 2);
    f->cache_start = start;
    f->cache_len = r > 0 ? static_cast<std::size_t>(r) : 0;
    if (r < 0) mark_failed(*f);
    if (r <= at - start) break; // nothing at or after the position
  }
  return static_cast<int64_t>(done);
}

int64_t HostSystem::write(Handle h, std::span<const uint8_t> data) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return -1;
  if (data.empty()) return 0;
  if (!f->writable) {
    mark_failed(*f, "not open for writing");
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
      if (!os::write_at(f->fd, data.data(), data.size(), f->pos)) mark_failed(*f);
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

int64_t HostSystem::read_at(Handle h, int64_t offset, std::span<uint8_t> out) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr || offset < 0) return -1;
  {
    const std::lock_guard lock(impl_->positioned_lock);
    flush_pending(*f); // what was written before is there to read
  }
  const int64_t r = read_fully(f->fd, out.data(), out.size(), offset);
  if (r < 0) {
    std::string why = os::error_text();
    const std::lock_guard lock(impl_->positioned_lock);
    mark_failed(*f, std::move(why));
  }
  return r;
}

bool HostSystem::write_at(Handle h, int64_t offset, std::span<const uint8_t> data) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr || offset < 0) return false;
  {
    const std::lock_guard lock(impl_->positioned_lock);
    if (!f->writable) {
      mark_failed(*f, "not open for writing");
      return false;
    }
    flush_pending(*f); // the earlier bytes go first, never over these
    f->cache_len = 0;  // what was cached may now be stale
  }
  if (data.empty() || os::write_at(f->fd, data.data(), data.size(), offset)) return true;
  std::string why = os::error_text();
  const std::lock_guard lock(impl_->positioned_lock);
  mark_failed(*f, std::move(why));
  return false;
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

std::string HostSystem::failure_reason() { return impl_->last_why(); }

std::string HostSystem::failure_reason(Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return {};
  const std::lock_guard lock(impl_->positioned_lock);
  return f->why;
}

void HostSystem::match_names_exactly(bool exactly) { impl_->folders.match_exactly(exactly); }

std::vector<std::string> HostSystem::other_case_names(const std::string& name) {
  const auto [folder, last] = paths::split_last(name);
  std::vector<std::string> names;
  const auto hold = impl_->folders.hold();
  const Folders::Listing* listing = last.empty() ? nullptr : impl_->folders.listing(folder);
  if (listing == nullptr) return names;
  for (const Folders::Item& item : listing->items) {
    const std::string_view entry = listing->name(item);
    if (!item.hidden && entry != last && entry.size() == last.size() &&
        text::equal_ignoring_case(entry, last))
      names.push_back(folder + std::string(entry));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HostSystem::is_same_file(const std::string& name, Handle h) {
  OpenFile* f = impl_->get(h);
  if (f == nullptr) return false;
  if (!f->path.empty() && takes_place_of(impl_->folders, name, f->path)) return true;
  const auto a = HostSystem::file_id(name);
  const auto b = os::identity(f->fd);
  return a && b && *a == *b;
}

std::optional<FileId> HostSystem::file_id(const std::string& name) {
  const Resolved r = resolve(impl_->folders, name);
  if (r.path.empty()) return std::nullopt;
  return identity_of(followed(r), r.path);
}

int16_t HostSystem::first_match(const std::string& mask, SearchState& st) {
  st = SearchState{};
  const auto [folder, pattern] = paths::split_last(mask);
  const auto resolved = resolve_folder(impl_->folders, folder);
  if (pattern.empty() || !resolved) return -1;
  const std::string& dir = *resolved;
  const auto hold = impl_->folders.hold();
  const auto* listing = impl_->folders.listing(dir);
  if (listing == nullptr) return -1;
  for (const auto& item : listing->items) {
    const std::string_view n = listing->name(item);
    // Names that begin with a dot are hidden on POSIX systems, and passed
    // over everywhere, as are the entries a system marks hidden.
    if (n.empty() || n[0] == '.' || item.hidden ||
        !text::wildcard_match(pattern, n, impl_->folders.letter_case()))
      continue;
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

std::optional<std::string> HostSystem::environment(const std::string& name) { return os::environment(name); }

int HostSystem::close_all() {
  int result = 0;
  const std::size_t end = impl_->files.end();
  for (std::size_t i = 0; i < end; ++i)
    if (impl_->files.get(static_cast<Handle>(i)) != nullptr && close(static_cast<Handle>(i)) != 0)
      result = -1;
  return result;
}

void HostSystem::prefault(std::span<uint8_t> memory) { os::prefault(memory.data(), memory.size()); }

void prepare_process() { os::prepare_process(); }

int run_on_own_stack(const std::function<int()>& run) { return os::run_on_own_stack(run); }

CommandLine::CommandLine(int argc, char** argv) : words_(os::arguments(argc, argv)) {
  for (const std::string& w : words_) pointers_.push_back(w.c_str());
}

} // namespace platform
