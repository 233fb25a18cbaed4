// Names matched without regard to ASCII letter case: where the file system
// does not do that itself, each part of a name that is not found as written
// is looked up in its folder's listing, which is read once and kept while
// the folder is unchanged.
#include "names.hpp"

#include "text/paths.hpp"
#include "text/text.hpp"

#include <utility>

namespace platform::host {

std::string Folders::find(const std::string& folder, const std::string& part) {
  // The folder is looked at before the lock, so that threads do not queue
  // behind one another's look; a name this process made after the look
  // changed the folder since, so it is looked at again. While a name is
  // being made, the listing kept serves as it is.
  const uint64_t changes = changes_.load(std::memory_order_acquire);
  std::optional<os::Stamp> stamp = os::folder_stamp(folder);
  const std::lock_guard lock(lock_);
  Listing* l = nullptr;
  if (const auto kept = listings_.find(folder); making_ > 0 && kept != listings_.end()) {
    l = &kept->second;
  } else {
    if (changes_.load(std::memory_order_acquire) != changes) stamp = os::folder_stamp(folder);
    l = current(folder, stamp); // read all the same: callers reuse it (kept_listing)
  }
  if (l == nullptr || exact_) return {};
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

void Folders::take_in(const std::string& folder, const std::string& name) {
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

void Folders::add(Listing& l, std::string_view name, os::Kind kind, bool hidden) {
  l.items.push_back({l.names.size(), name.size(), kind, hidden});
  l.names.append(name);
  if (name.starts_with('.')) ++l.dot_names;
  if (!l.folded.empty()) keep_first(l, l.items.size() - 1);
}

void Folders::keep_first(Listing& l, std::size_t item) {
  const auto [slot, fresh] = l.folded.try_emplace(text::upper_cased(l.name(l.items[item])), item);
  if (!fresh && l.name(l.items[item]) < l.name(l.items[slot->second])) slot->second = item;
}

void Folders::index(Listing& l) {
  l.folded.reserve(l.items.size());
  for (std::size_t i = 0; i < l.items.size(); ++i) keep_first(l, i);
}

Folders::Listing* Folders::current(const std::string& folder) {
  return current(folder, os::folder_stamp(folder));
}

Folders::Listing* Folders::current(const std::string& folder, const std::optional<os::Stamp>& stamp) {
  if (!stamp) return nullptr;
  auto it = listings_.find(folder);
  if (it != listings_.end() && it->second.stamp == *stamp) return &it->second;
  Listing l;
  l.stamp = *stamp;
  if (!os::list(folder, [&](const os::Entry& e) { add(l, e.name, e.kind, e.hidden); })) return nullptr;
  if (listings_.size() > 64) listings_.clear(); // a bound, not a policy
  return &(listings_[folder] = std::move(l));
}

// Finds the existing path that name denotes when each of its parts is matched
// without regard to ASCII letter case (an exact match first).
Resolved resolve(Folders& folders, const std::string& name) {
  if (name.empty()) return {};
  const std::size_t root = paths::root_length(name);
  Resolved r{name.substr(0, root), os::status_of_kind(os::Kind::unknown)};
  for (std::size_t i = root; i < name.size();) {
    std::size_t j = i;
    while (j < name.size() && !paths::is_separator(name[j])) ++j;
    const std::string part = name.substr(i, j - i);
    const bool more = j < name.size();
    i = j + 1;
    if (part.empty()) continue;
    const std::string exact = r.path + part;
    r.last = os::status_of_kind(os::Kind::unknown);
    if (part == "." || part == ".." || exists((r.last = os::status(exact, os::Links::keep)).kind)) {
      r.path = exact;
    } else {
      r.last = os::status_of_kind(os::Kind::unknown);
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

// Returns the status of what a resolved path leads to, links followed: the last look
// already saw it unless that was a link or nothing was seen.
os::Status followed(const Resolved& r) {
  if (r.last.kind == os::Kind::link || r.last.kind == os::Kind::unknown)
    return os::status(r.path, os::Links::follow);
  return r.last;
}

// Resolves the folder part (as split_last gives it) without regard to case;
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

} // namespace platform::host
