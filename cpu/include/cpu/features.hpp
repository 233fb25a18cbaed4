// The instruction sets a kernel variant may be built for, and which of them
// the processor running the tool has, as the compiler's builtins report it.
#pragma once

#include <optional>
#include <string_view>

namespace cpu {

// Names the instruction sets: plain is the target's baseline, which every processor of the target runs;
// sse2, avx2 and avx512bw are those of x86, each taking in the one before it
// (avx512bw is AVX-512's foundation with its byte and word instructions).
enum class InstructionSet { plain, sse2, avx2, avx512bw };

// Names the set as BMPTOOLS_KERNELS gives it: "plain", "sse2", "avx2", "avx512bw".
[[nodiscard]] std::string_view name_of(InstructionSet set);
// Finds the set of that name (exactly as name_of gives it); nothing for any other.
[[nodiscard]] std::optional<InstructionSet> set_named(std::string_view name);

// Tells whether this processor, and the system for the state of its wider
// registers, runs code built for set. Always true for plain; false for a set
// of another processor family.
[[nodiscard]] bool has(InstructionSet set);

// Tells whether code built for set needs nothing beyond ceiling: plain lies
// within every set, and each x86 set within every later one (sse2 within
// avx2, both within avx512bw), every set within itself.
[[nodiscard]] constexpr bool within(InstructionSet set, InstructionSet ceiling) {
  // The place of an x86 set in its chain; 0 for any other.
  const auto x86_place = [](InstructionSet s) {
    switch (s) {
    case InstructionSet::sse2: return 1;
    case InstructionSet::avx2: return 2;
    case InstructionSet::avx512bw: return 3;
    case InstructionSet::plain: return 0;
    }
    return 0;
  };
  return set == InstructionSet::plain || set == ceiling ||
         (x86_place(set) != 0 && x86_place(set) < x86_place(ceiling));
}

} // namespace cpu
