// Fault injection for the end-to-end tests: runs in a forked child (so that a
// file-size limit or a mount stays away from the test runner), a small file
// system that fills up, a platform whose reads of one file fail, and names of
// any length.
#pragma once

#include "support.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#if !defined(_WIN32)
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace faults {

// What a child run reports back.
struct ChildOutcome {
  bool exited = false; // false when a signal ended it
  int status = -1;     // its exit status
  int signal = 0;      // the signal that ended it
  std::string report;  // what it wrote for the parent
};

// Status a child gives when this machine cannot provide the fault.
inline constexpr int kCannotSetUp = 77;

#if !defined(_WIN32)
// Runs body(report) in a forked child; the child exits with its result.
template <class Body> ChildOutcome in_child(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    const int status = body(report);
    const char* p = report.data();
    for (std::size_t left = report.size(); left > 0;) {
      const ssize_t w = ::write(fds[1], p, left);
      if (w <= 0) ::_exit(99);
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    ::_exit(status);
  }
  ::close(fds[1]);
  ChildOutcome o;
  char buf[4096];
  for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;)
    o.report.append(buf, static_cast<std::size_t>(r));
  ::close(fds[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  o.exited = WIFEXITED(st);
  o.status = o.exited ? WEXITSTATUS(st) : -1;
  o.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return o;
}

// In a child: writes past bytes fail instead of killing the process.
inline void limit_file_size(uint64_t bytes) {
  platform::prepare_process();
  const rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_FSIZE, &lim);
}

// In a child: a private file system of the given size mounted on dir (a
// folder that exists), gone when the child ends. Root mounts it in a mount
// namespace of its own; anyone else through a user namespace where that is
// allowed. False when neither works here.
inline bool mount_small_disk(const std::filesystem::path& dir, std::size_t bytes) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) {
      std::FILE* f = std::fopen(file, "w");
      if (f == nullptr) return false;
      const bool ok = std::fputs(text.c_str(), f) >= 0;
      return std::fclose(f) == 0 && ok;
    };
    put("/proc/self/setgroups", "deny");
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Runs body(report) in a child whose working directory is a new folder
// "disk" of scratch with a private file system of the given size mounted on
// it; the child gives kCannotSetUp when no such file system can be had.
template <class Body>
ChildOutcome on_small_disk(const std::filesystem::path& scratch, std::size_t bytes, Body body) {
  std::filesystem::create_directory(scratch / "disk");
  return in_child([&](std::string& report) {
    if (!mount_small_disk(scratch / "disk", bytes)) return kCannotSetUp;
    std::filesystem::current_path(scratch / "disk");
    return body(report);
  });
}

#else
// Windows has no fork, no file-size limit and no small file system to mount:
// the tests that need them check lacking() and skip; these only keep the
// tests whole in their build. A child run here never runs its body.
template <class Body> ChildOutcome in_child(Body /*body*/) { return {false, kCannotSetUp, 0, {}}; }
inline void limit_file_size(uint64_t /*bytes*/) {}
template <class Body>
ChildOutcome on_small_disk(const std::filesystem::path& /*scratch*/, std::size_t /*bytes*/, Body /*body*/) {
  return {false, kCannotSetUp, 0, {}};
}

#endif

// Real files, except that reads of the file named victim (matched without
// regard to case) fail with an error once `allowed` bytes of it have been
// read, as a failing disk would make them.
class FailingReads : public testing_support::TestSystem {
public:
  FailingReads(const std::string& victim, int64_t allowed)
      : victim_(text::upper_cased(victim)), allowed_(allowed) {}

  platform::Handle open_update(const std::string& name) override {
    return watch(name, TestSystem::open_update(name));
  }
  platform::Handle open_read(const std::string& name) override {
    return watch(name, TestSystem::open_read(name));
  }
  int64_t read(platform::Handle h, std::span<uint8_t> into) override {
    const std::lock_guard lock(m_);
    const auto it = left_.find(h);
    if (it == left_.end()) return TestSystem::read(h, into);
    if (it->second <= 0) {
      broken_[h] = true;
      return -1;
    }
    // A read that reaches the bad spot delivers what lies before it and
    // leaves the handle failed, as the POSIX layer does on an I/O error.
    const auto left = static_cast<std::size_t>(it->second);
    if (into.size() > left) broken_[h] = true;
    const int64_t n = TestSystem::read(h, into.first(std::min(into.size(), left)));
    if (n > 0) it->second -= n;
    return n;
  }
  // By position, the bad spot lies `allowed` bytes into the file.
  int64_t read_at(platform::Handle h, int64_t offset, std::span<uint8_t> into) override {
    const std::lock_guard lock(m_);
    if (!left_.contains(h)) return TestSystem::read_at(h, offset, into);
    const int64_t good = std::clamp<int64_t>(allowed_ - offset, 0, static_cast<int64_t>(into.size()));
    if (good < static_cast<int64_t>(into.size())) broken_[h] = true;
    if (good == 0) return -1;
    return TestSystem::read_at(h, offset, into.first(static_cast<std::size_t>(good)));
  }
  bool failed(platform::Handle h) override {
    const std::lock_guard lock(m_);
    return broken_[h] || TestSystem::failed(h);
  }
  int close(platform::Handle h) override {
    {
      const std::lock_guard lock(m_);
      left_.erase(h);
      broken_.erase(h);
    }
    return TestSystem::close(h);
  }

private:
  platform::Handle watch(const std::string& name, platform::Handle h) {
    if (h >= 0 && text::upper_cased(std::filesystem::path(name).filename().string()) == victim_) {
      const std::lock_guard lock(m_);
      left_[h] = allowed_;
    }
    return h;
  }
  std::string victim_;
  int64_t allowed_;
  std::map<platform::Handle, int64_t> left_;
  std::mutex m_; // the reads of a pass may come from several threads
  std::map<platform::Handle, bool> broken_;
};

// A relative name of exactly length characters that ends in tail: one file
// name when it fits a single component, otherwise folders of 200 characters
// in front of it (made here, in the working directory).
inline std::string name_of_length(std::size_t length, const std::string& tail) {
  std::string folders;
  while (length - folders.size() > 250) {
    folders += std::string(199, 'd') + '/';
    std::filesystem::create_directory(testing_support::long_path(folders));
  }
  return folders + std::string(length - folders.size() - tail.size(), 'n') + tail;
}

} // namespace faults
