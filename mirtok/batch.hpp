// The rotation tool's batch on several threads: the files are read, turned
// and written side by side, and each is finished (its output checked and
// given its name) one after the other in found order, its messages
// shown then, so that the console and the files are those of one file
// after another.
#pragma once

#include "system/system.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace mirtok::batch {

// What one file's first step leaves for its second.
struct Prepared {
  virtual ~Prepared() = default;
};

// Lets a first step take memory for its file: ask() returns once the batch
// may hold `bytes` more, or at once for the oldest file not finished, which
// never waits (one file at a time is always allowed). False when the batch
// is ending and the file is to be dropped.
class Room {
public:
  virtual ~Room() = default;
  [[nodiscard]] virtual bool ask(uint64_t bytes) = 0;
};

// Lets a second step have the first steps of the files after it made again:
// prepare_again() waits for those running to end, drops what every later
// first step left, and lets them run anew (while the files after it may
// take no memory; their first steps are then told to drop their files).
class Later {
public:
  virtual ~Later() = default;
  virtual void prepare_again() = 0;
};

// The two steps of file `number` (from 0). prepare runs on any thread,
// several files at once, and calls the system only for the file's own
// input and output; finish runs in found order, one file at a time, after that file's
// prepare. Each is given the system to use: what it shows goes out when
// the file is finished, after the files before it.
struct Steps {
  std::function<std::unique_ptr<Prepared>(std::size_t number, platform::System& sys, Room& room)> prepare;
  std::function<void(std::size_t number, platform::System& sys, Prepared* prepared, Later& later)> finish;
};

// Runs the steps of files 0 .. count - 1 on up to `threads` threads, this one
// among them. On one thread, each file is prepared and finished before the
// next, on sys itself. Memory beyond `memory` bytes (as the prepares ask
// it) is taken only by the oldest file not finished. An exception from a
// step ends the batch after the files before that one are finished, and is
// thrown on from here.
void run(platform::System& sys, std::size_t count, unsigned threads, uint64_t memory, const Steps& steps);

} // namespace mirtok::batch
