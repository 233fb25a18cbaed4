/*
 * Serves files from two maps guarded by one mutex: one holds contents by upper-cased name, the
 * other what each handle has open. An opened handle shares its file's bytes, so a write shows at
 * once to others that opened the same file. A staged handle has bytes of its own, which reach the
 * file map only through a commit. The mutex is not recursive, so a method that calls another
 * locking method must first let go of it, and find_locked expects it to be held already.
 */
#include "memory_system.hpp"

#include "text/text.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace testing_support {

using platform::Handle;

// Replaces the contents with a new buffer instead of changing the old one, so handles already open
// go on reading the earlier bytes.
void MemorySystem::put(const std::string& name, Bytes bytes) {
  const std::lock_guard lock(m_);
  File& f = files_[text::upper_cased(name)];
  // Only a new entry has an empty name. After a put of Pic.bmp, a put of PIC.BMP changes the bytes
  // and the listing still says Pic.bmp.
  if (f.name.empty()) f.name = name;
  f.bytes = std::make_shared<Bytes>(std::move(bytes));
  // The new id makes it another file: is_same_file no longer matches a handle opened on the
  // earlier one.
  f.id = next_id_++;
}

std::optional<MemorySystem::Bytes> MemorySystem::get(const std::string& name) const {
  const std::lock_guard lock(m_);
  const auto it = files_.find(text::upper_cased(name));
  if (it == files_.end()) return std::nullopt;
  // Hands out a copy made under the lock, so later writes do not reach the caller.
  return *it->second.bytes;
}

void MemorySystem::remove(const std::string& name) {
  const std::lock_guard lock(m_);
  // Open handles share ownership of the bytes, so they can still read and write them after the
  // name is gone.
  files_.erase(text::upper_cased(name));
}

std::vector<std::string> MemorySystem::names() const {
  const std::lock_guard lock(m_);
  std::vector<std::string> all;
  for (const auto& [key, f] : files_) all.push_back(f.name);
  // The map is in order of upper-cased names, which is not the order as written: a and B come out
  // of it as a, B but sort as B, a.
  std::sort(all.begin(), all.end());
  return all;
}

Handle MemorySystem::open(const std::string& name, bool writable) {
  const std::lock_guard lock(m_);
  const auto it = files_.find(text::upper_cased(name));
  if (it == files_.end()) return platform::kBadHandle;
  // Takes the lowest free number, so a closed handle's number is soon given out again and must not
  // be used after the close.
  for (Handle h = 0; h < std::numeric_limits<Handle>::max(); ++h)
    if (!open_.contains(h)) {
      open_[h] = Open{it->second.bytes, it->second.id, 0, writable, false, std::nullopt, std::nullopt};
      return h;
    }
  return platform::kBadHandle;
}

Handle MemorySystem::open_update(const std::string& name) { return open(name, true); }
Handle MemorySystem::open_read(const std::string& name) { return open(name, false); }

// The caller must hold m_ while it uses the pointer. Inserting other handles does not move the
// entry, but erasing this one ends it.
MemorySystem::Open* MemorySystem::find_locked(Handle h) {
  const auto it = open_.find(h);
  return it == open_.end() ? nullptr : &it->second;
}

int MemorySystem::close(Handle h) {
  const std::lock_guard lock(m_);
  // Closing a handle twice gives -1. Closing a staged one drops its bytes, and the name stays as
  // it was.
  return open_.erase(h) == 1 ? 0 : -1;
}

int64_t MemorySystem::read(Handle h, std::span<uint8_t> into) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  if (o == nullptr) return -1;
  const auto size = static_cast<int64_t>(o->bytes->size());
  // A seek may have gone past the end, and this return keeps the count below from turning
  // negative.
  if (o->position >= size) return 0;
  // With 10 bytes, the position at 8 and room for 5, this gives 2.
  const auto n =
      static_cast<std::size_t>(std::min<int64_t>(size - o->position, static_cast<int64_t>(into.size())));
  std::memcpy(into.data(), o->bytes->data() + o->position, n);
  o->position += static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

int64_t MemorySystem::write(Handle h, std::span<const uint8_t> data) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  if (o == nullptr || !o->writable || o->finished) return -1;
  // Must come before the resize: after a seek past the end, an empty write would otherwise
  // lengthen the file.
  if (data.empty()) return 0;
  Bytes& b = *o->bytes;
  const auto end = static_cast<std::size_t>(o->position) + data.size();
  // Growing fills the gap with zeros. With 3 bytes and the position at 5, writing 2 bytes makes
  // the length 7, and bytes 3 and 4 are zero.
  if (b.size() < end) b.resize(end);
  std::memcpy(b.data() + o->position, data.data(), data.size());
  o->position = static_cast<int64_t>(end);
  return static_cast<int64_t>(data.size());
}

// Leaves the handle's position alone, so it can be mixed with read and seek on the same handle.
int64_t MemorySystem::read_at(Handle h, int64_t offset, std::span<uint8_t> into) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  if (o == nullptr || offset < 0) return -1;
  const auto size = static_cast<int64_t>(o->bytes->size());
  if (offset >= size) return 0;
  const auto n =
      static_cast<std::size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(into.size())));
  std::memcpy(into.data(), o->bytes->data() + offset, n);
  return static_cast<int64_t>(n);
}

// Follows the rules of write but takes its place from offset and does not move the position. An
// empty write succeeds without changing the length.
bool MemorySystem::write_at(Handle h, int64_t offset, std::span<const uint8_t> data) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  if (o == nullptr || !o->writable || o->finished || offset < 0) return false;
  Bytes& b = *o->bytes;
  const auto end = static_cast<std::size_t>(offset) + data.size();
  if (!data.empty() && b.size() < end) b.resize(end);
  if (!data.empty()) std::memcpy(b.data() + offset, data.data(), data.size());
  return true;
}

int64_t MemorySystem::seek(Handle h, int64_t offset) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  if (o == nullptr || offset < 0) return -1;
  // The position may lie past the end. The length stays as it is until something is written there.
  o->position = offset;
  return offset;
}

int64_t MemorySystem::length(Handle h) {
  const std::lock_guard lock(m_);
  const Open* o = find_locked(h);
  return o == nullptr ? -1 : static_cast<int64_t>(o->bytes->size());
}

bool MemorySystem::failed(Handle /*h*/) { return false; }

bool MemorySystem::is_same_file(const std::string& name, Handle h) {
  const std::lock_guard lock(m_);
  const Open* o = find_locked(h);
  const auto it = files_.find(text::upper_cased(name));
  return o != nullptr && it != files_.end() && it->second.id == o->id;
}

std::optional<platform::FileId> MemorySystem::file_id(const std::string& name) {
  const std::lock_guard lock(m_);
  const auto it = files_.find(text::upper_cased(name));
  if (it == files_.end()) return std::nullopt;
  // The first part is the same 1 here and in replaced_file, so only the second part tells files
  // apart.
  return platform::FileId{1, it->second.id};
}

Handle MemorySystem::stage(const std::string& name) {
  const std::lock_guard lock(m_);
  for (Handle h = 0; h < std::numeric_limits<Handle>::max(); ++h)
    if (!open_.contains(h)) {
      // Looks up the file now under the name only to remember its id. The file map is not changed,
      // so the output stays invisible to get, names and searches.
      const auto existing = files_.find(text::upper_cased(name));
      open_[h] = Open{std::make_shared<Bytes>(),
                      next_id_++,
                      0,
                      true,
                      false,
                      name,
                      existing == files_.end() ? std::nullopt : std::optional<uint64_t>(existing->second.id)};
      return h;
    }
  return platform::kBadHandle;
}

// Answers from what was noted at the stage, even if the name has since got another file. A handle
// that was opened and not staged gives nothing.
std::optional<platform::FileId> MemorySystem::replaced_file(Handle h) {
  const std::lock_guard lock(m_);
  const Open* o = find_locked(h);
  if (o == nullptr || !o->replaces) return std::nullopt;
  return platform::FileId{1, *o->replaces};
}

int MemorySystem::finish(Handle h) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  if (o == nullptr) return -1;
  // From here write and write_at refuse the handle, while reading and the commit still work.
  o->finished = true;
  return 0;
}

int MemorySystem::commit(Handle h) {
  const std::lock_guard lock(m_);
  Open* o = find_locked(h);
  // A handle that was opened and not staged is refused and stays open.
  if (o == nullptr || !o->staged_for) return -1;
  File& f = files_[text::upper_cased(*o->staged_for)];
  if (f.name.empty()) f.name = *o->staged_for;
  // The entry takes over the staged buffer without copying it. Handles opened on the old file keep
  // the old buffer.
  f.bytes = o->bytes;
  f.id = o->id;
  // This comes last because o points into the entry being erased.
  open_.erase(h);
  return 0;
}

// Both staged, both placed: in memory a commit cannot fail once staged.
int MemorySystem::commit_both(Handle first, Handle second) {
  bool both_staged = false;
  {
    // The lock covers only the check and ends with this block, since commit and discard below take
    // the same mutex themselves.
    const std::lock_guard lock(m_);
    const Open* a = find_locked(first);
    const Open* b = find_locked(second);
    // Two handles staged for a.bmp and A.BMP are refused, because they would take the same name
    // and the second would replace the first.
    both_staged = a != nullptr && b != nullptr && a->staged_for && b->staged_for && first != second &&
                  text::upper_cased(*a->staged_for) != text::upper_cased(*b->staged_for);
  }
  if (!both_staged) {
    // On a refusal both handles are dropped. Discarding an unknown handle, or the same one twice,
    // does nothing.
    discard(first);
    discard(second);
    return -1;
  }
  return commit(first) == 0 && commit(second) == 0 ? 0 : -1;
}

void MemorySystem::discard(Handle h) {
  const std::lock_guard lock(m_);
  open_.erase(h);
}

int16_t MemorySystem::first_match(const std::string& mask, platform::SearchState& st) {
  // Clears what an earlier search left, so a state can be used again.
  st = platform::SearchState{};
  {
    const std::lock_guard lock(m_);
    // Copies the matching names into the state, so files added or removed later do not change a
    // search under way. Names that begin with a dot are passed over.
    for (const auto& [key, f] : files_)
      if (!f.name.empty() && f.name[0] != '.' && text::wildcard_match(mask, f.name))
        st.matches.push_back(f.name);
  }
  std::sort(st.matches.begin(), st.matches.end());
  return next_match(st);
}

int16_t MemorySystem::next_match(platform::SearchState& st) {
  if (st.next >= st.matches.size()) return -1;
  st.name = st.matches[st.next++];
  return 0;
}

void MemorySystem::show(std::string_view text) {
  // Threads may print at the same time, and the lock keeps each text in one piece.
  const std::lock_guard lock(m_);
  out += text;
}

void MemorySystem::note(std::string_view text) {
  const std::lock_guard lock(m_);
  err += text;
}

std::optional<std::string> MemorySystem::environment(const std::string& name) {
  const std::lock_guard lock(m_);
  // Unlike file names, these are matched with their case. A variable set to an empty text is still
  // found.
  const auto it = env.find(name);
  if (it == env.end()) return std::nullopt;
  return it->second;
}

} // namespace testing_support
