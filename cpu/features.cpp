#include "cpu/features.hpp"

#include <array>
#include <utility>

namespace cpu {
namespace {

constexpr std::array<std::pair<InstructionSet, std::string_view>, 3> kNames{{
    {InstructionSet::plain, "plain"},
    {InstructionSet::sse2, "sse2"},
    {InstructionSet::avx2, "avx2"},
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
  // The builtins read what the processor reported at load time; the call
  // before them makes that so even when the first question comes from a
  // static constructor. avx2 also asks that the system saves the 256-bit
  // registers, which the builtin checks.
  case InstructionSet::sse2: __builtin_cpu_init(); return __builtin_cpu_supports("sse2");
  case InstructionSet::avx2: __builtin_cpu_init(); return __builtin_cpu_supports("avx2");
#else
  case InstructionSet::sse2:
  case InstructionSet::avx2: return false;
#endif
  }
  return false;
}

} // namespace cpu
