// Stands in for libFuzzer where it is not linked: runs the target once on
// every file named, or in every folder named, so corpora and crashers run as
// ordinary tests under any compiler. A target with a mutator of its own
// (BMPTOOLS_FUZZ_MUTATOR) also runs on a few mutations of every file, each
// made twice to check that the seed alone decides it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed);

// libFuzzer's byte mutator, for the mutators that call it: one byte changed,
// where and to what decided by the bytes alone.
extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size, std::size_t max_size) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  if (size == 0 && max_size > 0) size = 1;
  if (size > 0) data[hash % size] = static_cast<uint8_t>(hash >> 24);
  return size;
}

namespace {

void run_mutations([[maybe_unused]] const std::vector<uint8_t>& bytes) {
#if defined(BMPTOOLS_FUZZ_MUTATOR)
  const std::size_t max_size = std::max(bytes.size(), std::size_t{16384});
  for (unsigned seed = 0; seed < 4; ++seed) {
    std::vector<uint8_t> a(bytes), b(bytes);
    a.resize(max_size);
    b.resize(max_size);
    const std::size_t n = LLVMFuzzerCustomMutator(a.data(), bytes.size(), max_size, seed);
    if (n > max_size || LLVMFuzzerCustomMutator(b.data(), bytes.size(), max_size, seed) != n ||
        !std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin())) {
      (void)std::fprintf(stderr, "the mutator is not decided by its seed, or overruns\n");
      std::abort();
    }
    LLVMFuzzerTestOneInput(a.data(), n);
  }
#endif
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p = argv[i];
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end()); // the same order, whatever the file system's
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    run_mutations(bytes);
  }
  std::printf("%zu inputs ran\n", files.size());
  return 0;
}
