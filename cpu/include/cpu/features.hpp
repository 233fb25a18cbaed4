// The instruction sets a kernel variant may be built for, and which of them
// the processor running the tool has, as the compiler's builtins report it.
#pragma once

#include <optional>
#include <string_view>

namespace cpu {

// Names the instruction sets: plain is the target's baseline, which every processor of the target runs;
// sse2 and avx2 are those of x86 (avx2 takes in sse2).
enum class InstructionSet { plain, sse2, avx2 };

// Names the set as BMPTOOLS_KERNELS gives it: "plain", "sse2", "avx2".
[[nodiscard]] std::string_view name_of(InstructionSet set);
// Finds the set of that name (exactly as name_of gives it); nothing for any other.
[[nodiscard]] std::optional<InstructionSet> set_named(std::string_view name);

// Tells whether this processor, and the system for the state of its wider
// registers, runs code built for set. Always true for plain; false for a set
// of another processor family.
[[nodiscard]] bool has(InstructionSet set);

// Tells whether code built for set needs nothing beyond ceiling: plain lies
// within every set, sse2 within avx2, every set within itself.
[[nodiscard]] constexpr bool within(InstructionSet set, InstructionSet ceiling) {
  return set == InstructionSet::plain || set == ceiling ||
         (set == InstructionSet::sse2 && ceiling == InstructionSet::avx2);
}

} // namespace cpu
