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

// AVX2 also needs the system to save the 256-bit registers: XCR0 shows it.
bool has_avx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  if ((low & kSseAndAvxState) != kSseAndAvxState) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX2) != 0;
}

// AVX-512 with its byte and word instructions: the system must save the
// opmask registers and both halves of the 512-bit ones as well.
bool has_avx512bw() {
  if (!has_avx2()) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kSseAvxAndAvx512State = 0xe6; // bits 1, 2 and 5 (opmask), 6 and 7 (ZMM)
  if ((low & kSseAvxAndAvx512State) != kSseAvxAndAvx512State) return false;
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0;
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
  case InstructionSet::avx2: {
    static const bool avx2 = has_avx2();
    return avx2;
  }
  case InstructionSet::avx512bw: {
    static const bool avx512bw = has_avx512bw();
    return avx512bw;
  }
#else
  case InstructionSet::sse2:
  case InstructionSet::avx2:
  case InstructionSet::avx512bw: return false;
#endif
  }
  return false;
}

} // namespace cpu
