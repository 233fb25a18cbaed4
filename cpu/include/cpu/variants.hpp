// The one way every tool picks its kernels. Each tool keeps a table of its
// kernel functions; each variant of the table is built for one instruction
// set, in a file of its own (kernels/*_plain.cpp, *_sse2.cpp, *_avx2.cpp).
// The tool runs one variant, chosen once at start from what the processor
// has, which BMPTOOLS_KERNELS can narrow.
#pragma once

#include "cpu/features.hpp"

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cpu {

// The environment variable that caps the instruction set of the kernels:
// "plain", "sse2" or "avx2". A tool then runs the widest of its variants that
// needs nothing beyond the set named and that the processor has: plain if it
// has no other within the cap. Unset, empty or any other value: the widest
// the processor has.
inline constexpr const char* kKernelsVariable = "BMPTOOLS_KERNELS";

template <class Table> struct Variant {
  InstructionSet set; // what the table's functions are built for
  Table table;
};

// Picks the variant to run under the cap request (BMPTOOLS_KERNELS's value, or
// nothing when unset), on a processor that has the sets has_set tells: this
// one, unless a test says otherwise. variants go from plain, first, to the
// widest.
template <class Table> [[nodiscard]] const Variant<Table>& pick(std::span<const Variant<Table>> variants,
                                                                const std::optional<std::string>& request,
                                                                bool (*has_set)(InstructionSet) = has) {
  const std::optional<InstructionSet> ceiling = request ? set_named(*request) : std::nullopt;
  const Variant<Table>* chosen = &variants.front();
  for (const Variant<Table>& variant : variants)
    if (has_set(variant.set) && (!ceiling || within(variant.set, *ceiling))) chosen = &variant;
  return *chosen;
}

// Holds a tool's kernel table: the variant chosen, through which every call of a
// kernel goes, and the variants the processor has, for the tests and
// benchmarks to run one by one.
template <class Table> class Chooser {
public:
  constexpr explicit Chooser(std::span<const Variant<Table>> variants) : variants_(variants) {}

  // Returns the chosen variant's table; until choose is called, the widest the
  // processor has. Safe from any thread.
  [[nodiscard]] const Table& table() { return chosen().table; }
  [[nodiscard]] InstructionSet chosen_set() { return chosen().set; }

  // Chooses under the cap request for every later call: at start, before any
  // kernel runs on another thread.
  void choose(const std::optional<std::string>& request) {
    chosen_.store(&pick(variants_, request), std::memory_order_release);
  }

  // Lists every variant built for the target, plain first, whether or not
  // this processor runs it.
  [[nodiscard]] std::span<const Variant<Table>> built() const { return variants_; }

  // Lists every variant this processor runs, plain first.
  [[nodiscard]] std::vector<Variant<Table>> runnable() const {
    std::vector<Variant<Table>> found;
    for (const Variant<Table>& variant : variants_)
      if (has(variant.set)) found.push_back(variant);
    return found;
  }

private:
  const Variant<Table>& chosen() {
    const Variant<Table>* variant = chosen_.load(std::memory_order_acquire);
    if (variant != nullptr) return *variant;
    // The first call settles it; one that comes second keeps what is there.
    const Variant<Table>* widest = &pick(variants_, std::nullopt);
    if (chosen_.compare_exchange_strong(variant, widest, std::memory_order_acq_rel)) return *widest;
    return *variant;
  }

  std::span<const Variant<Table>> variants_;
  std::atomic<const Variant<Table>*> chosen_{nullptr};
};

} // namespace cpu
