// The one way every tool picks its kernels (cpu/variants.hpp): the cap of
// BMPTOOLS_KERNELS on every kind of processor, and each tool's table, which
// must hold every variant its build made, from plain to the widest.
#include "cpu/variants.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/maps.hpp"
#include "kernels/mix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using cpu::InstructionSet;

struct Fake {
  char tag = 0;
};
using FakeVariant = cpu::Variant<Fake>;

// The shapes of the tools' tables: korvane's and talven's, mirtok's, and one
// with every set.
constexpr FakeVariant kPlainAvx2Avx512[] = {
    {InstructionSet::plain, {'p'}}, {InstructionSet::avx2, {'a'}}, {InstructionSet::avx512bw, {'z'}}};
constexpr FakeVariant kPlainSse2Avx512[] = {
    {InstructionSet::plain, {'p'}}, {InstructionSet::sse2, {'s'}}, {InstructionSet::avx512bw, {'z'}}};
constexpr FakeVariant kEvery[] = {{InstructionSet::plain, {'p'}},
                                  {InstructionSet::sse2, {'s'}},
                                  {InstructionSet::avx2, {'a'}},
                                  {InstructionSet::avx512bw, {'z'}}};

// Processors: a baseline one (or another family's), one with SSE2 alone, one
// with AVX2 too (or AVX-512 that the system does not save), one with all.
bool baseline(InstructionSet set) { return set == InstructionSet::plain; }
bool with_sse2(InstructionSet set) { return set == InstructionSet::plain || set == InstructionSet::sse2; }
bool with_avx2(InstructionSet set) { return set != InstructionSet::avx512bw; }
bool with_avx512(InstructionSet /*set*/) { return true; }

// A cap names a set exactly as name_of gives it; any other value, or none, caps nothing.
const std::vector<std::optional<std::string>> kNoCap{std::nullopt, "", "AVX2", "neon", "avx512", "sse"};

TEST(KernelChoice, TheCapGivesTheWidestVariantWithinItThatTheProcessorHas) {
  const struct {
    std::string_view table_name;
    std::span<const FakeVariant> table;
    std::string_view processor_name;
    bool (*processor)(InstructionSet);
    char uncapped, under_plain, under_sse2, under_avx2, under_avx512bw;
  } rows[] = {
      // korvane and talven have no SSE2 variant: under that cap they run the plain one.
      {"plain+avx2+avx512bw", kPlainAvx2Avx512, "baseline", baseline, 'p', 'p', 'p', 'p', 'p'},
      {"plain+avx2+avx512bw", kPlainAvx2Avx512, "sse2", with_sse2, 'p', 'p', 'p', 'p', 'p'},
      {"plain+avx2+avx512bw", kPlainAvx2Avx512, "avx2", with_avx2, 'a', 'p', 'p', 'a', 'a'},
      {"plain+avx2+avx512bw", kPlainAvx2Avx512, "avx512bw", with_avx512, 'z', 'p', 'p', 'a', 'z'},
      // mirtok has no AVX2 variant: under that cap it runs SSE2's.
      {"plain+sse2+avx512bw", kPlainSse2Avx512, "baseline", baseline, 'p', 'p', 'p', 'p', 'p'},
      {"plain+sse2+avx512bw", kPlainSse2Avx512, "sse2", with_sse2, 's', 'p', 's', 's', 's'},
      {"plain+sse2+avx512bw", kPlainSse2Avx512, "avx2", with_avx2, 's', 'p', 's', 's', 's'},
      {"plain+sse2+avx512bw", kPlainSse2Avx512, "avx512bw", with_avx512, 'z', 'p', 's', 's', 'z'},
      {"every set", kEvery, "baseline", baseline, 'p', 'p', 'p', 'p', 'p'},
      {"every set", kEvery, "sse2", with_sse2, 's', 'p', 's', 's', 's'},
      {"every set", kEvery, "avx2", with_avx2, 'a', 'p', 's', 'a', 'a'},
      {"every set", kEvery, "avx512bw", with_avx512, 'z', 'p', 's', 'a', 'z'},
      // Builds without the newer sets (Windows: plain and SSE2; before AVX-512: up to AVX2).
      {"plain+sse2", std::span(kPlainSse2Avx512).first(2), "avx512bw", with_avx512, 's', 'p', 's', 's', 's'},
      {"plain+avx2", std::span(kPlainAvx2Avx512).first(2), "avx512bw", with_avx512, 'a', 'p', 'p', 'a', 'a'},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.table_name) + " on " + std::string(row.processor_name));
    const auto picked = [&](const std::optional<std::string>& cap) {
      return cpu::pick(row.table, cap, row.processor).table.tag;
    };
    for (const auto& cap : kNoCap) EXPECT_EQ(picked(cap), row.uncapped) << cap.value_or("(unset)");
    EXPECT_EQ(picked("plain"), row.under_plain);
    EXPECT_EQ(picked("sse2"), row.under_sse2);
    EXPECT_EQ(picked("avx2"), row.under_avx2);
    EXPECT_EQ(picked("avx512bw"), row.under_avx512bw);
  }
}

TEST(KernelChoice, NamesOfTheSets) {
  for (const InstructionSet set :
       {InstructionSet::plain, InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512bw})
    EXPECT_EQ(cpu::set_named(cpu::name_of(set)), set);
  EXPECT_EQ(cpu::name_of(InstructionSet::avx2), "avx2");
  EXPECT_EQ(cpu::name_of(InstructionSet::avx512bw), "avx512bw");
  // A processor that runs AVX-512 code runs AVX2 code too: the variants hand it narrow rows.
  if (cpu::has(InstructionSet::avx512bw)) {
    EXPECT_TRUE(cpu::has(InstructionSet::avx2));
  }
  EXPECT_FALSE(cpu::set_named("AVX2").has_value());
  EXPECT_TRUE(cpu::has(InstructionSet::plain));
}

// Splits "plain+avx2" into its names.
std::vector<std::string> names_in(std::string_view list) {
  std::vector<std::string> names;
  for (std::size_t from = 0; from <= list.size();) {
    const std::size_t end = std::min(list.find('+', from), list.size());
    names.emplace_back(list.substr(from, end - from));
    from = end + 1;
  }
  return names;
}

// A tool's table as the tests see it: the variants built, those this
// processor runs, and its choice.
struct ToolTable {
  std::string_view tool;
  std::string_view variants_made; // by the build, as CMake lists them
  std::vector<InstructionSet> built;
  std::vector<InstructionSet> runnable;
  void (*choose)(const std::optional<std::string>& cap);
  InstructionSet (*chosen)();
};

template <class Variants> std::vector<InstructionSet> sets_of(const Variants& variants) {
  std::vector<InstructionSet> sets;
  sets.reserve(variants.size());
  for (const auto& v : variants) sets.push_back(v.set);
  return sets;
}

template <auto Kernels> ToolTable table_of(std::string_view tool, std::string_view made) {
  return {tool,
          made,
          sets_of(Kernels().built()),
          sets_of(Kernels().runnable()),
          [](const std::optional<std::string>& cap) { Kernels().choose(cap); },
          [] { return Kernels().chosen_set(); }};
}

std::vector<ToolTable> tool_tables() {
  return {table_of<korvane::kernels>("korvane", BMPTOOLS_KORVANE_VARIANTS),
          table_of<talven::kernels>("talven", BMPTOOLS_TALVEN_VARIANTS),
          table_of<mirtok::kernels>("mirtok", BMPTOOLS_MIRTOK_VARIANTS)};
}

// dispatch.cpp lists every variant the build made, plain first and each
// within the next, as pick needs them; the tests of each tool run those this
// processor has.
TEST(KernelChoice, EachToolsTableHoldsEveryVariantItsBuildMadeFromPlainToTheWidest) {
  for (const ToolTable& t : tool_tables()) {
    SCOPED_TRACE(std::string(t.tool));
    std::vector<std::string> built;
    for (const InstructionSet set : t.built) built.emplace_back(cpu::name_of(set));
    EXPECT_EQ(built, names_in(t.variants_made));
    ASSERT_FALSE(t.built.empty());
    EXPECT_EQ(t.built.front(), InstructionSet::plain);
    for (std::size_t i = 1; i < t.built.size(); ++i)
      EXPECT_TRUE(cpu::within(t.built[i - 1], t.built[i])) << i;
    std::vector<InstructionSet> runnable;
    for (const InstructionSet set : t.built)
      if (cpu::has(set)) runnable.push_back(set);
    EXPECT_EQ(t.runnable, runnable);
  }
}

// Each tool's choice goes by its own table: the plain cap gives plain, no cap
// the widest variant this processor runs, and a cap one it runs within the cap.
TEST(KernelChoice, EachToolChoosesFromItsOwnTable) {
  for (const ToolTable& t : tool_tables()) {
    SCOPED_TRACE(std::string(t.tool));
    t.choose("plain");
    EXPECT_EQ(t.chosen(), InstructionSet::plain);
    for (const auto& cap : kNoCap) {
      t.choose(cap);
      EXPECT_EQ(t.chosen(), t.runnable.back()) << cap.value_or("(unset)");
    }
    for (const InstructionSet ceiling :
         {InstructionSet::sse2, InstructionSet::avx2, InstructionSet::avx512bw}) {
      t.choose(std::string(cpu::name_of(ceiling)));
      EXPECT_TRUE(cpu::within(t.chosen(), ceiling)) << cpu::name_of(ceiling);
      EXPECT_NE(std::find(t.runnable.begin(), t.runnable.end(), t.chosen()), t.runnable.end());
    }
    t.choose(std::nullopt);
  }
}

} // namespace
