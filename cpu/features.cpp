#include "cpu/features.hpp"

#include <array>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace cpu {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// The processor is asked itself, in up to three questions: the compiler's
// own detection asks it dozens at every start, and a virtual machine traps
// each one.
bool has_sse2() {
#if defined(__x86_64__)
  return true; // every x86-64 has it: no question to ask
#else
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE2) != 0;
#endif
}

// The sets past SSE2, which need the system to save their registers as well:
// XCR0 shows which it saves. Both from the same three questions.
struct WiderSets {
  bool avx2 = false;
  bool avx512bw = false; // AVX-512F and its byte and word instructions
};

WiderSets ask_wider_sets() {
  WiderSets sets;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return sets;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6; // bits 1 and 2: XMM and the upper YMM halves
  constexpr unsigned kAvx512State = 0xe0;   // bits 5, 6 and 7: the opmasks and the ZMM registers
  if ((low & kSseAndAvxState) != kSseAndAvxState) return sets;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return sets;
  sets.avx2 = (b & bit_AVX2) != 0;
  sets.avx512bw =
      sets.avx2 && (low & kAvx512State) == kAvx512State && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
  return sets;
}

const WiderSets& wider_sets() {
  static const WiderSets sets = ask_wider_sets();
  return sets;
}
#endif

constexpr std::array<std::pair<InstructionSet, std::string_view>, 4> kNames{{
    {InstructionSet::plain, "plain"},
    {InstructionSet::sse2, "sse2"},
    {InstructionSet::avx2, "avx2"},
    {InstructionSet::avx512bw, "avx512bw"},
}};

} // namespace

std::string_view name_of(InstructionSet set) {
  for (const auto& [each, name] : kNames)
    if (each == set) return name;
  return "plain";
}

std::optional<InstructionSet> set_named(std::string_view name) {
  for (const auto& [set, each] : kNames)
    if (each == name) return set;
  return std::nullopt;
}

bool has(InstructionSet set) {
  switch (set) {
  case InstructionSet::plain: return true;
#if defined(__x86_64__) || defined(__i386__)
  case InstructionSet::sse2: {
    static const bool sse2 = has_sse2();
    return sse2;
  }
  case InstructionSet::avx2: return wider_sets().avx2;
  case InstructionSet::avx512bw: return wider_sets().avx512bw;
#else
  case InstructionSet::sse2:
  case InstructionSet::avx2:
  case InstructionSet::avx512bw: return false;
#endif
  }
  return false;
}

} // namespace cpu
