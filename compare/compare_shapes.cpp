// SPDX-License-Identifier: MIT
// compare_shapes: quorlith::sort against std::sort on the input shapes that defeat a
// first-element pivot, of 64-bit values, on one thread and on the default team; and against
// internal::parallel_sort on random values; and just above its cut-off, the team against the
// calling thread. Every result is checked against std::sort's.
// Each time is also given as a multiple of its baseline's median (x_std_sort, x_parallel_sort,
// x_calling_thread).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "input_shapes.hpp"
#include "options.hpp"
#include "quorlith/sort_engine.hpp"
#include "ratio_reporter.hpp"

namespace {

using values = std::vector<std::uint64_t>;

bool order_failed = false;

// The data set of a shape, drawn once per size.
const values& shaped(const std::string& shape, std::size_t n) {
  static std::map<std::pair<std::string, std::size_t>, values> cache;
  values& v = cache[{shape, n}];
  if (v.size() != n) v = input_shapes::values(shape, n, 20261226);
  return v;
}

const values& expected(const std::string& shape, std::size_t n) {
  static std::map<std::pair<std::string, std::size_t>, values> cache;
  values& v = cache[{shape, n}];
  if (v.size() != n) {
    v = shaped(shape, n);
    std::sort(v.begin(), v.end());
  }
  return v;
}

using sorter = std::function<void(values&, int threads)>;

void time_sort(benchmark::State& state, const std::string& shape, const sorter& sort) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const int team = static_cast<int>(state.range(1));
  const values& input = shaped(shape, n);
  values work;
  for (auto _ : state) {
    work = input;
    const auto start = std::chrono::steady_clock::now();
    sort(work, team);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (work != expected(shape, n)) {
    order_failed = true;
    state.SkipWithError("the result differs from std::sort's");
  }
}

void register_sort(const std::string& name, const std::string& shape, const sorter& sort,
                   ratio_rule rule, const std::vector<std::int64_t>& sizes,
                   const std::vector<std::int64_t>& teams) {
  set_ratio_rule(name, std::move(rule));
  auto* b = benchmark::RegisterBenchmark(
      name.c_str(), [shape, sort](benchmark::State& state) { time_sort(state, shape, sort); });
  b->ArgNames({"n", "team"})->UseManualTime()->Unit(benchmark::kMillisecond);
  for (const auto n : sizes)
    for (const auto team : teams) b->Args({n, team});
}

}  // namespace

int main(int argc, char** argv) {
  options_program = "compare_shapes";
  std::vector<std::int64_t> shape_sizes = counts_of(argc, argv, "size");
  if (shape_sizes.empty()) shape_sizes = {1'000'000};
  std::vector<std::int64_t> random_sizes = counts_of(argc, argv, "random-size");
  if (random_sizes.empty()) random_sizes = {10'000'000, 100'000'000};
  std::vector<std::int64_t> cut_off_sizes = counts_of(argc, argv, "cut-off-size");
  if (cut_off_sizes.empty()) cut_off_sizes = {4'096, 6'144, 8'192, 12'288, 16'384, 32'768, 65'536};
  const std::int64_t team = omp_get_max_threads();
  const report_options reporting = report_options_of(argc, argv);  // before the library takes them
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::AddCustomContext("default_team", std::to_string(team));
#ifdef __clang__
  benchmark::AddCustomContext("compiler", "clang " __clang_version__);
#else
  benchmark::AddCustomContext("compiler", "GCC " __VERSION__);
#endif

  const sorter std_sort = [](values& v, int) { std::sort(v.begin(), v.end()); };
  const sorter entry = [](values& v, int threads) {
    quorlith::sort(v.begin(), v.end(), std::less<std::uint64_t>{}, threads);
  };
  const sorter parallel_sort = [](values& v, int) {
    internal::parallel_sort(v.begin(), v.end(), std::less<std::uint64_t>{});
  };
  // std::sort runs on one thread whatever the team; it is timed beside each team so that every
  // ratio has its baseline in the same column.
  for (const char* shape :
       {"random", "sorted", "reversed", "organ_pipe", "all_equal", "few_distinct", "sawtooth"}) {
    const std::string base = std::string("shapes/") + shape;
    const ratio_rule rule{base + "/std::sort", "x_std_sort"};
    register_sort(base + "/std::sort", shape, std_sort, rule, shape_sizes, {1, team});
    register_sort(base + "/quorlith::sort", shape, entry, rule, shape_sizes, {1, team});
  }
  const ratio_rule against_engine{"random/internal::parallel_sort", "x_parallel_sort"};
  register_sort("random/internal::parallel_sort", "random", parallel_sort, against_engine,
                random_sizes, {team});
  register_sort("random/quorlith::sort", "random", entry, against_engine, random_sizes, {team});

  // Where a team starts to pay: the calling thread, the team with no cut-off of its own (what
  // quorlith::sort would do without one), and quorlith::sort, which should follow the faster.
  // Below final_task_range every step falls into one final task, which no second thread shares.
  const sorter on_calling_thread = [](values& v, int) {
    quorlith::sort(v.begin(), v.end(), std::less<std::uint64_t>{}, 1);
  };
  const sorter team_without_cut_off = [](values& v, int threads) {
    std::less<std::uint64_t> less;
    if (quorlith::detail::recursion::finished_in_one_pass(v.begin(), v.end(), less)) return;
    quorlith::detail::recursion::sort_by_sampled_pivots(v.begin(), v.end(), less, threads);
  };
  const ratio_rule against_calling_thread{"cut_off/on_the_calling_thread", "x_calling_thread"};
  register_sort("cut_off/on_the_calling_thread", "random", on_calling_thread,
                against_calling_thread, cut_off_sizes, {team});
  register_sort("cut_off/team_without_cut_off", "random", team_without_cut_off,
                against_calling_thread, cut_off_sizes, {team});
  register_sort("cut_off/quorlith::sort", "random", entry, against_calling_thread, cut_off_sizes,
                {team});

  run_with_ratios(reporting);  // the ratios need every run, so the results come at the end
  benchmark::Shutdown();
  if (order_failed) std::cerr << "compare_shapes: a sort's result differs from std::sort's\n";
  end_benchmark_program(order_failed ? 1 : 0);
}
