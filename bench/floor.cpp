// The one-read floor of bench/compare: the I/O a job cannot avoid. Every
// input is read once, and each output gets the first input's bytes, 1 MiB
// at a time through page-aligned buffers, with each output's whole length
// set aside before the first write. No project code: plain system calls, so
// that what it costs is the system's and nothing of ours.
//
//   bmptools-floor INPUT... -- OUTPUT...
//
// korvane's job: one input, two outputs; talven's: two inputs, one output.
//
//   bmptools-floor -p INPUT OUTPUT [INPUT OUTPUT]...
//
// The per-file floor, mirtok's: each input in turn is opened, read whole in
// one read, closed, and its bytes written to a new output in one write, then
// closed: six system calls a file, with one buffer as large as the largest
// file reused throughout.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::size_t kPage = 4096;

[[noreturn]] void die(const char* what, const char* name) {
  (void)std::fprintf(stderr, "bmptools-floor: %s %s: %s\n", what, name, std::strerror(errno));
  std::exit(1);
}

// Up to n bytes, fewer only at the end of the file.
std::size_t read_full(int fd, unsigned char* p, std::size_t n, const char* name) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) die("cannot read", name);
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void write_full(int fd, const unsigned char* p, std::size_t n, const char* name) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("cannot write", name);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Every INPUT OUTPUT pair: open, read, close, create, write, close. A read
// that leaves the buffer short is taken as the end, as it is for an
// ordinary file: only a file that fills the buffer costs another read (and
// a larger buffer).
int per_file(char** names, char** end) {
  std::vector<unsigned char> buf(std::size_t{1} << 20);
  for (; names < end; names += 2) {
    const char* in = names[0];
    const char* out = names[1];
    const int fd = ::open(in, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot open", in);
    std::size_t got = 0;
    for (;;) {
      const ssize_t r = ::read(fd, buf.data() + got, buf.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) die("cannot read", in);
      got += static_cast<std::size_t>(r);
      if (got < buf.size()) break;
      buf.resize(2 * buf.size());
    }
    if (::close(fd) != 0) die("cannot close", in);
    const int to = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (to < 0) die("cannot create", out);
    write_full(to, buf.data(), got, out);
    if (::close(to) != 0) die("cannot close", out);
  }
  return 0;
}

// Splits the arguments at "--" into the inputs before it and the outputs after.
void split_arguments(int argc, char** argv, std::vector<const char*>& in, std::vector<const char*>& out) {
  bool outputs = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--")
      outputs = true;
    else
      (outputs ? out : in).push_back(argv[i]);
  }
}

// Opens every input for reading, or ends the run.
std::vector<int> open_inputs(const std::vector<const char*>& names) {
  std::vector<int> fds;
  for (const char* name : names) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot open", name);
    fds.push_back(fd);
  }
  return fds;
}

// Creates every output, its blocks set aside for size bytes as the tools
// do (the size itself left to the writes), or ends the run.
std::vector<int> create_outputs(const std::vector<const char*>& names, off_t size) {
  std::vector<int> fds;
  for (const char* name : names) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) die("cannot create", name);
    (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
    fds.push_back(fd);
  }
  return fds;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "-p") {
    if (argc < 4 || argc % 2 != 0) {
      (void)std::fprintf(stderr, "usage: bmptools-floor -p INPUT OUTPUT [INPUT OUTPUT]...\n");
      return 2;
    }
    return per_file(argv + 2, argv + argc);
  }
  std::vector<const char*> in, out;
  split_arguments(argc, argv, in, out);
  if (in.empty() || out.empty()) {
    (void)std::fprintf(stderr, "usage: bmptools-floor INPUT... -- OUTPUT...\n"
                               "       bmptools-floor -p INPUT OUTPUT [INPUT OUTPUT]...\n");
    return 2;
  }

  const std::vector<int> in_fd = open_inputs(in);
  struct stat st {};
  if (::fstat(in_fd[0], &st) != 0) die("cannot measure", in[0]);
  const std::vector<int> out_fd = create_outputs(out, st.st_size);

  std::vector<unsigned char*> buf(in.size());
  for (auto& b : buf) {
    void* p = nullptr;
    if (::posix_memalign(&p, kPage, kChunk) != 0) return 1;
    b = static_cast<unsigned char*>(p);
  }
  for (bool more = true; more;) {
    more = false;
    std::size_t first = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
      const std::size_t got = read_full(in_fd[i], buf[i], kChunk, in[i]);
      if (i == 0) first = got;
      more = more || got == kChunk;
    }
    for (std::size_t o = 0; o < out.size(); ++o) write_full(out_fd[o], buf[0], first, out[o]);
  }
  for (std::size_t o = 0; o < out.size(); ++o)
    if (::close(out_fd[o]) != 0) die("cannot close", out[o]);
  return 0;
}
