/* The floors of bench/compare: the I/O a job cannot avoid, in plain C with
 * system calls and threads and nothing else, so that what it costs is the
 * system's and nothing of ours (no C++ runtime to start, no buffer filled
 * before it is read into: the buffers are fresh pages the reads fault in).
 *
 *   bmptools-floor [-t N] INPUT... -- OUTPUT...
 *
 * The one-read floor: every input is read once, and each output gets the
 * first input's bytes, 1 MiB at a time, each output's whole length set aside
 * before the first write. korvane's job: one input, two outputs; talven's:
 * two inputs, one output. With -t N the first input's length is cut into N
 * contiguous ranges of whole pages, one thread each (so that no two threads
 * write into one page); each thread reads its range of every
 * input and writes it to every output by position, 1 MiB at a time. N = 1
 * (the default) does it all on the first thread.
 *
 *   bmptools-floor -p INPUT OUTPUT [INPUT OUTPUT]...
 *   bmptools-floor -P N INPUT OUTPUT [INPUT OUTPUT]...
 *
 * The per-file floor, mirtok's: each input in turn is opened, read whole in
 * one read, closed, and its bytes written to a new output in one write, then
 * closed: six system calls a file, with one buffer reused throughout. With
 * -P N the pairs are dealt out to N threads, each taking the next pair left,
 * each with a buffer of its own; -p is -P 1. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const size_t kChunk = (size_t)1 << 20;
static const off_t kPage = 4096;
static const int kMaxThreads = 256;
/* The per-file floor's buffer: address space only, of which the reads touch
 * what the largest file needs, so that no file costs a larger buffer and a
 * copy into it (32-bit systems have less room for several threads). */
static const size_t kFileBuffer = sizeof(void*) >= 8 ? (size_t)1 << 30 : (size_t)1 << 24;

_Noreturn static void die(const char* what, const char* name) {
  (void)fprintf(stderr, "bmptools-floor: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Fresh pages, mapped but not touched: the first read into them faults them
 * in, as a tool's first read into its own new buffer does. */
static unsigned char* fresh(size_t size) {
  /* cppcheck-suppress invalidFunctionArg ; an anonymous map's descriptor is -1 */
  void* p = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) die("cannot map", "a buffer");
  return p;
}

/* n items of size bytes, or the end of the run. */
static void* items(size_t n, size_t size) {
  void* p = calloc(n, size);
  if (p == NULL) die("cannot allocate", "a table");
  return p;
}

static int parse_count(const char* text) {
  char* end = NULL;
  const long n = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < 1 || n > kMaxThreads) return 0;
  return (int)n;
}

static int usage(void) {
  (void)fprintf(stderr, "usage: bmptools-floor [-t N] INPUT... -- OUTPUT...\n"
                        "       bmptools-floor -p INPUT OUTPUT [INPUT OUTPUT]...\n"
                        "       bmptools-floor -P N INPUT OUTPUT [INPUT OUTPUT]...\n");
  return 2;
}

/* Runs work on n threads, the first of them this one, and waits for them
 * all: thread i is given args + i * step bytes. */
static void on_threads(int n, void* (*work)(void*), void* args, size_t step) {
  pthread_t* threads = items((size_t)n, sizeof(pthread_t));
  for (int i = 1; i < n; ++i) {
    errno = pthread_create(&threads[i], NULL, work, (char*)args + (size_t)i * step);
    if (errno != 0) die("cannot start", "a thread");
  }
  (void)work(args);
  for (int i = 1; i < n; ++i) (void)pthread_join(threads[i], NULL);
  free(threads);
}

/* --- the one-read floor ------------------------------------------------- */

struct OneRead {
  int inputs, outputs;
  const int* in_fd;
  const int* out_fd;
  char** in_name;
  char** out_name;
};

struct Range {
  const struct OneRead* job;
  off_t begin, end;
};

static size_t pread_full(int fd, unsigned char* p, size_t n, off_t at, const char* name) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, p + got, n - got, at + (off_t)got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) die("cannot read", name);
    if (r == 0) break;
    got += (size_t)r;
  }
  return got;
}

static void pwrite_full(int fd, const unsigned char* p, size_t n, off_t at, const char* name) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("cannot write", name);
    p += w;
    at += w;
    n -= (size_t)w;
  }
}

/* One range: every input's chunk read, the first one's written to every
 * output, chunk by chunk. */
static void* one_range(void* arg) {
  const struct Range* range = arg;
  const struct OneRead* job = range->job;
  unsigned char* buffer = fresh((size_t)job->inputs * kChunk);
  for (off_t at = range->begin; at < range->end; at += (off_t)kChunk) {
    const size_t want = range->end - at < (off_t)kChunk ? (size_t)(range->end - at) : kChunk;
    size_t first = 0;
    for (int i = 0; i < job->inputs; ++i) {
      const size_t got = pread_full(job->in_fd[i], buffer + (size_t)i * kChunk, want, at, job->in_name[i]);
      if (i == 0) first = got;
    }
    for (int o = 0; o < job->outputs; ++o) pwrite_full(job->out_fd[o], buffer, first, at, job->out_name[o]);
    if (first < want) break; /* the file is shorter than it was */
  }
  return NULL;
}

static int one_read(int threads, char** in, int inputs, char** out, int outputs) {
  int* in_fd = items((size_t)inputs, sizeof(int));
  int* out_fd = items((size_t)outputs, sizeof(int));
  for (int i = 0; i < inputs; ++i) {
    in_fd[i] = open(in[i], O_RDONLY | O_CLOEXEC);
    if (in_fd[i] < 0) die("cannot open", in[i]);
  }
  struct stat st;
  if (fstat(in_fd[0], &st) != 0) die("cannot measure", in[0]);
  /* Every output's blocks set aside for the whole length, as the tools do
   * (the size itself left to the writes). */
  for (int o = 0; o < outputs; ++o) {
    out_fd[o] = open(out[o], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out_fd[o] < 0) die("cannot create", out[o]);
    (void)fallocate(out_fd[o], FALLOC_FL_KEEP_SIZE, 0, st.st_size);
  }
  const struct OneRead job = {inputs, outputs, in_fd, out_fd, in, out};
  const off_t pages = (st.st_size + kPage - 1) / kPage;
  const off_t share = (pages + threads - 1) / threads * kPage;
  struct Range* ranges = items((size_t)threads, sizeof(struct Range));
  for (int t = 0; t < threads; ++t) {
    const off_t begin = share * t;
    ranges[t].job = &job;
    ranges[t].begin = begin < st.st_size ? begin : st.st_size;
    ranges[t].end = begin + share < st.st_size ? begin + share : st.st_size;
  }
  on_threads(threads, one_range, ranges, sizeof ranges[0]);
  for (int o = 0; o < outputs; ++o)
    if (close(out_fd[o]) != 0) die("cannot close", out[o]);
  return 0;
}

/* --- the per-file floor ------------------------------------------------- */

struct PerFile {
  char** pairs;
  int count;
  atomic_int next;
};

static void write_full(int fd, const unsigned char* p, size_t n, const char* name) {
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die("cannot write", name);
    p += w;
    n -= (size_t)w;
  }
}

/* Takes the next INPUT OUTPUT pair left until none is: open, read, close,
 * create, write, close. A read that leaves the buffer short is taken as the
 * end, as it is for an ordinary file: only a file that fills the buffer
 * costs another read (and a larger buffer). */
static void* per_file_worker(void* arg) {
  struct PerFile* job = arg;
  size_t size = kFileBuffer;
  unsigned char* buffer = fresh(size);
  for (int k; (k = atomic_fetch_add_explicit(&job->next, 1, memory_order_relaxed)) < job->count;) {
    const char* in = job->pairs[(size_t)k * 2];
    const char* out = job->pairs[(size_t)k * 2 + 1];
    const int fd = open(in, O_RDONLY | O_CLOEXEC);
    if (fd < 0) die("cannot open", in);
    size_t got = 0;
    for (;;) {
      const ssize_t r = read(fd, buffer + got, size - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) die("cannot read", in);
      got += (size_t)r;
      if (got < size) break;
      unsigned char* larger = fresh(2 * size);
      memcpy(larger, buffer, got);
      (void)munmap(buffer, size);
      buffer = larger;
      size *= 2;
    }
    if (close(fd) != 0) die("cannot close", in);
    const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (to < 0) die("cannot create", out);
    write_full(to, buffer, got, out);
    if (close(to) != 0) die("cannot close", out);
  }
  return NULL;
}

static int per_file(int threads, char** pairs, int count) {
  struct PerFile job = {pairs, count, 0};
  on_threads(threads, per_file_worker, &job, 0);
  return 0;
}

int main(int argc, char** argv) {
  int first = 1;
  int threads = 1;
  const int files = argc >= 2 && (strcmp(argv[1], "-p") == 0 || strcmp(argv[1], "-P") == 0);
  if (argc >= 3 && (strcmp(argv[1], "-t") == 0 || strcmp(argv[1], "-P") == 0)) {
    threads = parse_count(argv[2]);
    if (threads == 0) return usage();
    first = 3;
  } else if (files) {
    first = 2;
  }
  if (files) {
    const int names = argc - first;
    if (names < 2 || names % 2 != 0) return usage();
    return per_file(threads, argv + first, names / 2);
  }
  int split = first;
  while (split < argc && strcmp(argv[split], "--") != 0) ++split;
  const int inputs = split - first;
  const int outputs = argc - split - 1;
  if (inputs < 1 || outputs < 1) return usage();
  return one_read(threads, argv + first, inputs, argv + split + 1, outputs);
}
