// How an output is staged, from its name to its place: the whole story in
// one file.
//
// 1. The place (place_of). The output's name is resolved as inputs are: each
//    folder part as typed, else in any letter case; the last part likewise,
//    so that an earlier "pic.dib" keeps its name. A symbolic link under the
//    name is followed, to the file at the end of its chain, but only where
//    the system itself would follow it for this user (os::may_follow: Linux
//    refuses another user's link in a shared sticky folder). A name the
//    folder cannot hold is refused now, not at the commit.
// 2. The checks (stage). An earlier file there must be an ordinary file, not
//    marked read-only, and one this user may open for writing as the system
//    judges it (os::may_write): a rename needs only the folder, so without
//    this a file of another user would be replaced.
// 3. The new file (os::stage_begin). It is made in the final name's folder,
//    with the earlier file's permission bits: unnamed where the system can
//    keep such a file (Linux's O_TMPFILE; on Windows one the system removes
//    at its close), otherwise under a hidden name (hidden_name:
//    ".PIC.DIB.staged-" and six random letters) that an interrupt's handler
//    removes. Where the earlier file's permissions cannot be kept (a file
//    system without them) the staging goes on, and says so. The new file is
//    locked while its process lives. Before it is made, files under the
//    output's hidden names whose lock is free, which a run killed between
//    the two steps of its commit left, are removed (remove_strays). The tool
//    writes it through its handle.
// 4. The finish (finish). Every buffered byte reaches the file; a write
//    that failed shows here, and nothing takes a name.
// 5. The commit (commit; os::stage_place). Where the final name is free, the
//    unnamed file is linked straight to it: there is no moment in which it
//    is complete under another name, nor one at which an interrupt would
//    find something to remove. Where it replaces a file (one stood there at
//    the staging, or the link finds one), it gets a hidden name and is at
//    once renamed over the final name, which is the one step that replaces
//    a name whole; nothing stands between the link and the rename, and
//    interrupts wait for the two. replaced_file tells what stood there at
//    the staging.
// 6. Two outputs as one (commit_both; os::stage_place_both), for korvane's
//    pair. What can be checked before any name changes is checked: each
//    earlier file may still be replaced, and the two names are not one file.
//    The first takes its name keeping what it replaced under a hidden name
//    (on Linux by exchanging the two names in one step; elsewhere by a
//    second link); then the second; if the second fails, the first is put
//    back (exchanged back) and both names hold what they held before. The
//    folder is locked meanwhile, so that two runs that write one pair never
//    leave it mixed.
// 7. A discard (discard, close, the end of the run, an interrupt) removes
//    the new file; the final name is untouched.
#include "host_parts.hpp"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <utility>

namespace platform {

using namespace host;

namespace {

// Holds where a staged output goes: the folder and last part of the file that name
// denotes (the name of a file that differs only in case; the end of a chain
// of links), and that file's status when it exists.
struct Place {
  std::string folder; // "" or ending in a separator
  std::string last;
  std::optional<os::Status> existing;
  bool listed = false; // the folder's listing was just read or checked, to find last in it
  bool free = false;   // nothing stands under the name itself, not even a link
};

// Returns p with the end of the chain of links that starts at its name, whose
// status is st; nothing where a link may not be followed or leads nowhere.
std::optional<Place> follow_links(Place p, os::Status st) {
  constexpr int kMaxLinks = 40; // as the system itself follows
  for (int links = 0;; ++links) {
    const std::string path = p.folder + p.last;
    if (links > 0) st = os::status(path, os::Links::keep);
    // Nothing there yet; a name the folder cannot hold is refused now, not
    // at the commit.
    if (st.kind == os::Kind::missing) {
      p.free = links == 0;
      return p;
    }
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
    p.listed = false;
    if (p.last.empty()) return std::nullopt;
  }
}

std::optional<Place> place_of(Folders& folders, const std::string& name) {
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
    p.listed = true;
    if (!found.empty()) {
      p.last = found;
      st = os::status(p.folder + p.last, os::Links::keep);
    }
  }
  return follow_links(std::move(p), st);
}

// Of last, a hidden name carries at most kKept bytes: the whole stays
// within a name part's 255 bytes or characters, and no longer than the
// hidden names runs have always had, for folders whose paths are near the
// system's limit.
constexpr std::size_t kKept = 193;
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::string_view kStaged = ".staged-";
constexpr std::size_t kRandomLetters = 6;

// Gives the part of last that its hidden names carry: cut between
// characters, so that a system whose names are UTF-16 gets the same
// characters.
std::string_view carried(const std::string& last) {
  std::size_t kept = std::min(last.size(), kKept);
  while (kept > 0 && kept < last.size() && (static_cast<unsigned char>(last[kept]) & 0xc0u) == 0x80u) --kept;
  return std::string_view(last).substr(0, kept);
}

// Makes a name for a file that is to become last, which no search finds (a
// leading dot), which tells a person who meets it what it is and for which
// output (".PIC.DIB.staged-" and six letters), and which changes with every
// call.
std::string hidden_name(const std::string& last) {
  static std::atomic<uint64_t> state = static_cast<uint64_t>(os::monotonic_ns()) ^ (os::process_id() << 32);
  uint64_t z = state.fetch_add(0x9e3779b97f4a7c15u) + 0x9e3779b97f4a7c15u; // splitmix64
  z = (z ^ (z >> 30u)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27u)) * 0x94d049bb133111ebu;
  z ^= z >> 31u;
  std::string name(1, '.');
  name.append(carried(last)).append(kStaged);
  for (std::size_t i = 0; i < kRandomLetters; ++i, z /= kLetters.size())
    name += kLetters[static_cast<std::size_t>(z % kLetters.size())];
  return name;
}

// Tells whether name has the form of a hidden name of last's.
bool is_hidden_name_of(std::string_view name, const std::string& last) {
  const std::string_view part = carried(last);
  if (name.size() != 1 + part.size() + kStaged.size() + kRandomLetters || name[0] != '.') return false;
  name.remove_prefix(1);
  if (!name.starts_with(part)) return false;
  name.remove_prefix(part.size());
  if (!name.starts_with(kStaged)) return false;
  name.remove_prefix(kStaged.size());
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return kLetters.find(c) != std::string_view::npos; });
}

// Removes what a killed run left staged for last in folder (a file under one
// of its hidden names whose writer is gone), and gives their names.
std::vector<std::string> remove_strays(Folders& folders, const Place& place) {
  const std::string& folder = place.folder;
  const std::string& last = place.last;
  std::vector<std::string> strays;
  // A listing the place's lookup has just checked is as it is now.
  const Folders::Listing* listing = place.listed ? folders.kept_listing(folder) : folders.listing(folder);
  // Every hidden name begins with a full stop: a folder with none such has
  // no strays, and its names need not be read one by one.
  if (listing == nullptr || listing->dot_names == 0) return strays;
  for (const auto& item : listing->items) {
    const std::string_view name = listing->name(item);
    if (is_hidden_name_of(name, last)) strays.emplace_back(name);
  }
  std::erase_if(strays, [&](const std::string& name) { return !os::remove_stray(folder, name); });
  return strays;
}

} // namespace

bool host::takes_place_of(Folders& folders, const std::string& name, const std::string& path) {
  const auto place = place_of(folders, name);
  if (!place) return false;
  const auto [folder, last] = paths::split_last(path);
  if (!text::equal_ignoring_case(place->last, last)) return false;
  if (place->folder == folder) return true;
  const auto a = os::identity(place->folder.empty() ? "." : place->folder);
  const auto b = os::identity(folder.empty() ? "." : folder);
  return a && b && *a == *b;
}

Handle HostSystem::stage(const std::string& name) {
  const auto place = place_of(impl_->folders, name);
  if (!place) return impl_->refuse(kNoSuchFile);
  const os::Status* existing = place->existing ? &*place->existing : nullptr;
  if (existing != nullptr && existing->kind != os::Kind::regular)
    return impl_->refuse(not_ordinary(existing->kind));
  if (existing != nullptr && (existing->read_only || !os::may_write(place->folder + place->last)))
    return impl_->refuse(kReadOnly);
  StagedFile s;
  s.folder = place->folder;
  s.last = place->last;
  if (existing != nullptr) s.replaces = identity_of(*existing, s.folder + s.last);
  {
    const auto hold = impl_->folders.hold();
    s.notes.strays_removed = remove_strays(impl_->folders, *place);
  }
  if (!os::stage_begin(
          s.folder, s.last, existing, impl_->unnamed, [last = s.last] { return hidden_name(last); }, s.stage))
    return impl_->refuse(os::error_text());
  s.notes.permissions_not_kept = !s.stage.kept_permissions;
  s.notes.name_was_free = place->free;
  const Handle h = impl_->add(s.stage.file, true);
  if (h < 0) {
    os::stage_remove(s.stage);
    return impl_->refuse("too many open files");
  }
  impl_->add_staged(h, std::move(s));
  return h;
}

StagingNotes HostSystem::staging_notes(Handle h) {
  const StagedFile* s = impl_->staged_file(h);
  return s == nullptr ? StagingNotes{} : s->notes;
}

std::optional<FileId> HostSystem::replaced_file(Handle h) {
  const StagedFile* s = impl_->staged_file(h);
  return s == nullptr ? std::nullopt : s->replaces;
}

int HostSystem::finish(Handle h) {
  OpenFile* f = impl_->get(h);
  StagedFile* staged = impl_->staged_file(h);
  if (f == nullptr || staged == nullptr) return -1;
  StagedFile& s = *staged;
  if (!s.finished) {
    settle(*f);
    f->writable = false;
    s.finished = true;
    s.failed = f->error;
  }
  return s.failed ? -1 : 0;
}

Handle HostSystem::stage_standard_output() {
  StagedFile s;
  s.stage.file = os::temporary_file();
  if (s.stage.file == os::kNoFile) return impl_->refuse(os::error_text());
  s.to_standard_output = true;
  const Handle h = impl_->add(s.stage.file, true);
  if (h < 0) {
    os::stage_remove(s.stage);
    return impl_->refuse("too many open files");
  }
  impl_->add_staged(h, std::move(s));
  return h;
}

namespace {

// Copies the whole of a finished file to standard output; false, with why,
// when a read or a write failed.
bool copy_to_standard_output(os::File fd, uint8_t* block, std::string& why) {
  for (int64_t at = 0;;) {
    const int64_t got = os::read_some(fd, block, kChunk, at);
    if (got == 0) return true;
    if (got < 0 || !os::write_standard_output(block, static_cast<std::size_t>(got))) {
      why = os::error_text();
      return false;
    }
    at += got;
  }
}

} // namespace

int HostSystem::commit(Handle h) {
  if (finish(h) != 0) {
    discard(h);
    return -1;
  }
  StagedFile& s = *impl_->staged_file(h);
  if (s.to_standard_output) {
    flush_console(); // what was shown before comes first
    const Block block = impl_->take_block();
    std::string why;
    const bool copied = copy_to_standard_output(s.stage.file, block.get(), why);
    if (!copied) impl_->set_why(std::move(why));
    discard(h);
    return copied ? 0 : -1;
  }
  impl_->get(h)->fd = os::kNoFile; // the stage closes it
  const bool placed =
      impl_->folders.create(s.folder, s.last, [&] { return os::stage_place(s.stage, s.last); });
  if (!placed) impl_->set_why(os::error_text());
  impl_->erase_staged(h);
  impl_->release(h);
  return placed ? 0 : -1;
}

int HostSystem::commit_both(Handle first, Handle second) {
  const bool finished = finish(first) == 0 && finish(second) == 0;
  StagedFile* const a = impl_->staged_file(first);
  StagedFile* const b = impl_->staged_file(second);
  if (!finished || a == nullptr || b == nullptr || first == second || a->to_standard_output ||
      b->to_standard_output) {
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
  const StagedFile& sa = *a;
  const StagedFile& sb = *b;
  const auto id_a = os::identity(sa.folder + sa.last);
  const auto id_b = os::identity(sb.folder + sb.last);
  const bool same_name = sa.folder == sb.folder &&
                         (os::kFoldsCase ? text::equal_ignoring_case(sa.last, sb.last) : sa.last == sb.last);
  const bool one_file = same_name || (id_a && id_b && *id_a == *id_b);
  if (one_file || !replaceable(sa) || !replaceable(sb)) {
    impl_->set_why(one_file ? "both outputs are one file" : std::string(kReadOnly));
    discard(first);
    discard(second);
    return -1;
  }
  impl_->get(first)->fd = os::kNoFile; // the stages close them
  impl_->get(second)->fd = os::kNoFile;
  // Another run that writes the same pair waits, so that the two names never
  // end up holding one run's file and the other's. Where the outputs' folders
  // differ, the first's stands for the pair.
  const os::File lock = os::lock_folder(sa.folder);
  const bool placed = os::stage_place_both(a->stage, a->last, b->stage, b->last);
  if (!placed) impl_->set_why(os::error_text());
  os::unlock_folder(lock);
  if (placed) {
    impl_->folders.created(a->folder, a->last);
    impl_->folders.created(b->folder, b->last);
  }
  impl_->erase_staged(first);
  impl_->erase_staged(second);
  impl_->release(first);
  impl_->release(second);
  return placed ? 0 : -1;
}

void HostSystem::discard(Handle h) {
  StagedFile* const s = impl_->staged_file(h);
  if (s == nullptr) return;
  impl_->get(h)->fd = os::kNoFile; // the stage closes it
  os::stage_remove(s->stage);
  impl_->erase_staged(h);
  impl_->release(h);
}

} // namespace platform
