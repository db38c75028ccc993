// Benchmarks of the similarity ratio and of the row alignment.
//
// `tabvane_engine_bench --dump-ratio-texts DIR` writes the ratio benchmark's
// texts (UTF-8, one file per text) for the difflib timing script and exits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/align.h"
#include "engine/keys.h"
#include "workload.h"

namespace {

using tabvane::bench::row_text;
using tabvane::bench::similar_text;
using tabvane::bench::utf8;

constexpr std::size_t ratio_lengths[] = {50, 200, 1000, 5000};

// The two texts of one ratio benchmark.
std::pair<std::string, std::string> ratio_texts(std::size_t n, bool similar) {
  const std::u32string a = row_text(n, 1000 + n);
  const std::u32string b = similar ? similar_text(a, 2000 + n) : row_text(n, 3000 + n);
  return {utf8(a), utf8(b)};
}

void BM_Ratio(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool similar = state.range(1) != 0;
  const auto [a, b] = ratio_texts(n, similar);
  double r = 0;
  for (auto _ : state) {
    r = tabvane::similarity_ratio(a, b);
    benchmark::DoNotOptimize(r);
  }
  state.counters["ratio"] = r;
  state.SetLabel(similar ? "similar" : "dissimilar");
}
BENCHMARK(BM_Ratio)
    ->ArgsProduct({{50, 200, 1000, 5000}, {1, 0}})
    ->ArgNames({"len", "similar"})
    ->Unit(benchmark::kMicrosecond);

// Runs the alignment at 1.00 of two lists of n keys a side (strings or
// key lists) once per iteration, with its decisions and time per key.
template <class Keys>
void align_exact(benchmark::State& state, std::size_t n, const Keys& left, const Keys& right) {
  std::size_t decisions = 0;
  for (auto _ : state) {
    tabvane::Aligner aligner(left, right, 1.00);
    decisions = 0;
    while (aligner.next().decision != tabvane::Decision::Done) ++decisions;
    benchmark::DoNotOptimize(decisions);
  }
  state.counters["decisions"] = static_cast<double>(decisions);
  state.counters["ns_per_key"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// Alignment at 1.00 of n keys per side with 1% inserted, deleted, changed.
void BM_AlignExact(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto [left, right] = tabvane::bench::edited_lists(n, 77);
  align_exact(state, n, left, right);
}
BENCHMARK(BM_AlignExact)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same from key lists built as a sheet's are (trimmed keys, with the
// hashes they hold): what the thread that aligns does once the lists are built.
void BM_AlignExactKeyLists(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto [left, right] = tabvane::bench::edited_lists(n, 77);
  tabvane::KeyList left_keys;
  tabvane::KeyList right_keys;
  for (const std::string& k : left) left_keys.push_back(tabvane::right_trim(k));
  for (const std::string& k : right) right_keys.push_back(tabvane::right_trim(k));
  align_exact(state, n, left_keys, right_keys);
}
BENCHMARK(BM_AlignExactKeyLists)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Alignment at 0.60 of 3,000 against 3,000 keys of 40 or 90 characters (one
// or two 64-bit words of the LCS bound), no key in common: n² + n − 2
// candidates; counts how many full ratios the bounds let through.
void BM_AlignDisjoint(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool numeric = state.range(1) != 0;
  const auto length = static_cast<std::size_t>(state.range(2));
  const auto [left, right] = tabvane::bench::disjoint_lists(n, numeric, 91, length);
  std::uint64_t ratios = 0;
  for (auto _ : state) {
    tabvane::Aligner aligner(left, right, 0.60);
    while (aligner.next().decision != tabvane::Decision::Done) {
    }
    ratios = aligner.ratios_computed();
  }
  state.counters["candidates"] = static_cast<double>(n * n + n - 2);
  state.counters["full_ratios"] = static_cast<double>(ratios);
  state.SetLabel(numeric ? "numeric keys" : "letter keys");
}
BENCHMARK(BM_AlignDisjoint)
    ->ArgsProduct({{3000}, {0, 1}, {40, 90}})
    ->ArgNames({"n", "numeric", "length"})
    ->Unit(benchmark::kMillisecond);

// Alignment at 0.50 of 1,500 against 1,500 keys that are permutations of one
// text of 150 or 250 characters (three or four words of the LCS bound): the
// shared count never rules a candidate out, the LCS bound does.
void BM_AlignPermuted(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const auto length = static_cast<std::size_t>(state.range(1));
  const auto [left, right] = tabvane::bench::permuted_lists(n, 93, length);
  std::uint64_t ratios = 0;
  for (auto _ : state) {
    tabvane::Aligner aligner(left, right, 0.50);
    while (aligner.next().decision != tabvane::Decision::Done) {
    }
    ratios = aligner.ratios_computed();
  }
  state.counters["full_ratios"] = static_cast<double>(ratios);
}
BENCHMARK(BM_AlignPermuted)
    ->ArgsProduct({{1500}, {150, 250}})
    ->ArgNames({"n", "length"})
    ->Unit(benchmark::kMillisecond);

// Writes the ratio texts as DIR/ratio_{len}_{similar|dissimilar}_{a|b}.txt.
int dump_ratio_texts(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  for (const std::size_t n : ratio_lengths) {
    for (const bool similar : {true, false}) {
      const auto [a, b] = ratio_texts(n, similar);
      const std::string stem =
          "ratio_" + std::to_string(n) + (similar ? "_similar" : "_dissimilar");
      std::ofstream(dir / (stem + "_a.txt"), std::ios::binary) << a;
      std::ofstream(dir / (stem + "_b.txt"), std::ios::binary) << b;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dump-ratio-texts") == 0)
    return dump_ratio_texts(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
