// How a name finds its file: each part matched without regard to ASCII
// letter case, as on the system the tools come from, where the file system
// does not do that itself; and the folders' listings that the lookups read,
// kept while a folder is unchanged. Private to the platform layer.
#pragma once

#include "os.hpp"
#include "system/system.hpp"
#include "text/text.hpp"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::host {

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
    std::size_t dot_names = 0; // names that begin with a full stop, as hidden ones do
    [[nodiscard]] std::string_view name(const Item& i) const {
      return std::string_view(names).substr(i.at, i.size);
    }
  };

  // Holds the listings still while a caller reads one: listing and
  // kept_listing are called, and what they return read, only under it;
  // find and created take it themselves.
  [[nodiscard]] std::unique_lock<std::mutex> hold() { return std::unique_lock(lock_); }

  // Returns the listing of folder as it is now; nullptr if it cannot be read.
  const Listing* listing(const std::string& folder) { return current(folder); }
  // Returns the listing of folder as it was last read or checked, without
  // asking the system whether it changed since: for a caller that has just
  // looked it up. nullptr if there is none.
  const Listing* kept_listing(const std::string& folder) const {
    const auto it = listings_.find(folder);
    return it == listings_.end() ? nullptr : &it->second;
  }

  // Finds the entry of folder whose name equals part without regard to ASCII case;
  // the first in byte order when several do. Empty if none.
  std::string find(const std::string& folder, const std::string& part);

  // This process made name in folder: a listing still kept takes it in.
  void created(const std::string& folder, const std::string& name) {
    const std::lock_guard lock(lock_);
    take_in(folder, name);
  }
  // Makes name in folder with make (true when it did), and takes it in. A
  // look-up on another thread meanwhile uses the listing as it was kept,
  // without the name being made: otherwise it would find the folder changed
  // before the listing took the name in, and read it all again.
  template <typename Make> bool create(const std::string& folder, const std::string& name, Make&& make) {
    {
      const std::lock_guard lock(lock_);
      ++making_;
    }
    const bool made = make();
    const std::lock_guard lock(lock_);
    --making_;
    if (made) take_in(folder, name);
    changes_.fetch_add(1, std::memory_order_release);
    return made;
  }

  // From now on, where exactly, find finds only what the system finds
  // itself: names are matched as given.
  void match_exactly(bool exactly) { exact_ = exactly; }
  // Tells how names are matched: exactly where match_exactly asked for it
  // and the system does not fold case itself.
  [[nodiscard]] text::Case letter_case() const {
    return exact_ && !os::kFoldsCase ? text::Case::exact : text::Case::folded;
  }

private:
  std::mutex lock_;
  std::atomic<uint64_t> changes_ = 0; // names this process made through create
  int making_ = 0;                    // creates under way, their names not yet taken in
  bool exact_ = false;
  static constexpr int kScansBeforeIndex = 8;

  void take_in(const std::string& folder, const std::string& name);
  static void add(Listing& l, std::string_view name, os::Kind kind, bool hidden);
  static void keep_first(Listing& l, std::size_t item);
  static void index(Listing& l);
  Listing* current(const std::string& folder);
  Listing* current(const std::string& folder, const std::optional<os::Stamp>& stamp);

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

} // namespace platform::host
