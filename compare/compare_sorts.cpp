// SPDX-License-Identifier: MIT
// Times the engine, each of its phases, and the sorts its users could use instead, on identical
// copies of one data set drawn like the program's (keys 1 to 100, values 1 to 255) from a fixed
// seed. Only the sort call is timed; every contender's result is checked once, untimed. The
// contenders are in contenders.cpp, the ratios in ratio_reporter.cpp, the options in options.cpp.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#ifdef QUORLITH_HAVE_TBB
#include <tbb/global_control.h>
#endif

#include "build_commit.hpp"  // QUORLITH_COMMIT, written at every build
#include "contenders.hpp"
#include "options.hpp"
#include "quorlith/sort_engine.hpp"
#include "ratio_reporter.hpp"
#include "record/data_item.hpp"
#include "record/generation.hpp"
#include "record_sets.hpp"

namespace {

// What --help says of compare_sorts' own options, before the library's.
const char own_options[] =
    "compare_sorts: the engine, its phases and generation against the sorts you could use "
    "instead,\n"
    "on identical copies of the program's kind of data; counters x_engine, x_parallel_sort,\n"
    "x_straight and x_one_thread are each time as a multiple of its baseline's median, set once\n"
    "all runs are done.\n"
    "\n"
    "Its own options:\n"
    "  --size=N                 items to sort; repeat for several (default 10^6 and 10^7)\n"
    "  --large                  add 10^8 items (400 MB a copy)\n"
    "  --threads=T              default OpenMP team, and oneTBB's and Boost.Sort's threads;\n"
    "                           repeat for several (default: the runtime's default team)\n"
    "  --with-broken-contender  add a sort that is wrong on purpose: the run must fail\n"
    "\n"
    "Google Benchmark's options follow.\n\n";

bool order_failed = false;

void time_contender(benchmark::State& state, const contender& c) {
  const auto n = static_cast<std::size_t>(state.range(0));
  current_threads = static_cast<int>(state.range(1));
  omp_set_num_threads(current_threads);
#ifdef QUORLITH_HAVE_TBB
  tbb::global_control team(tbb::global_control::max_allowed_parallelism,
                           static_cast<std::size_t>(current_threads));
#endif
  const items& input = c.input(n);
  items work;
  const auto yields_before = quorlith::detail::polling_lock::yields.load();
  for (auto _ : state) {
    work = input;  // untimed: the time is set by hand from the sort call alone
    const auto start = std::chrono::steady_clock::now();
    c.sort(work.begin(), work.end());
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(elapsed);
  }
  if (!c.check(work, n)) {
    order_failed = true;
    state.SkipWithError("the result is not in the expected order");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
  // Waits for the run scan's lock that left the processor, a sort at a time: on a loaded machine
  // a lock whose waiters stop yielding shows here before it shows as time.
  state.counters["lock_yields"] = benchmark::Counter(
      static_cast<double>(quorlith::detail::polling_lock::yields.load() - yields_before) /
      static_cast<double>(state.iterations()));
}

// The program's generation loop appending n items to an empty array, on one thread and on the
// default team, which contend for its one lock. Both draw from the same seed, and the team's
// array must equal the one thread's item for item.
const items& drawn_alone(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& set = cache[n];
  if (set.size() != n) {
    std::mt19937 engine(data_seed);
    set.clear();
    omp_set_num_threads(1);
    append_drawn_items(set, n, engine);
  }
  return set;
}

void time_generation(benchmark::State& state, bool one_thread) {
  const auto n = static_cast<std::size_t>(state.range(0));
  current_threads = static_cast<int>(state.range(1));
  const items& expected = drawn_alone(n);
  omp_set_num_threads(one_thread ? 1 : current_threads);
  items work;
  for (auto _ : state) {
    items fresh;  // grows from nothing, as in the program
    std::mt19937 engine(data_seed);
    const auto start = std::chrono::steady_clock::now();
    const bool appended = append_drawn_items(fresh, n, engine);
    const auto end = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(elapsed);
    if (!appended) state.SkipWithError("out of memory");
    work = std::move(fresh);  // released outside the timed call, as the next sort's input is
  }
  if (work != expected) {
    order_failed = true;
    state.SkipWithError("the team drew other items than one thread does from the same seed");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
}

// Two empty regions in a row, as the key-then-value sort enters its phases: with shapes_alternate
// the first has the sort team's 12 threads and the second the default team, otherwise both have
// the default team. What the first costs over the second is what a change of team shape costs
// the runtime (libgomp ends the threads that a smaller team leaves over and starts new ones for
// the next larger one).
void time_region_pair(benchmark::State& state, bool shapes_alternate) {
  current_threads = static_cast<int>(state.range(1));
  omp_set_num_threads(current_threads);
  const int first_team = shapes_alternate ? quorlith::sort_team_size : current_threads;
  std::vector<int> touched(static_cast<std::size_t>(std::max(first_team, current_threads)));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(first_team) shared(touched)
    touched[static_cast<std::size_t>(omp_get_thread_num())] += 1;
#pragma omp parallel shared(touched)
    touched[static_cast<std::size_t>(omp_get_thread_num())] += 1;
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  benchmark::DoNotOptimize(touched.data());
}

// Registers a benchmark timed by hand in ms, with its ratio rule, for every first argument (named
// first_arg: the size, or the regions of the region gauge) and every team.
void register_timed(const std::string& name, ratio_rule rule,
                    std::function<void(benchmark::State&)> run, const char* first_arg,
                    const std::vector<std::int64_t>& firsts,
                    const std::vector<std::int64_t>& teams) {
  set_ratio_rule(name, std::move(rule));
  auto* b = benchmark::RegisterBenchmark(name.c_str(), std::move(run));
  b->ArgNames({first_arg, "team"})->UseManualTime()->Unit(benchmark::kMillisecond);
  for (const auto first : firsts)
    for (const auto team : teams) b->Args({first, team});
}

// What a recorded run needs to be read later: the build, the runtime and the engine's tunables.
void add_context() {
#if defined(__clang__)
  benchmark::AddCustomContext("compiler", "clang " __clang_version__);
#elif defined(__GNUC__)
  benchmark::AddCustomContext("compiler", "GCC " __VERSION__);
#endif
#ifdef KMP_VERSION_MAJOR
  benchmark::AddCustomContext("openmp_runtime", "libomp " + std::to_string(KMP_VERSION_MAJOR));
#else
  benchmark::AddCustomContext("openmp_runtime", "libgomp (GCC " __VERSION__ ")");
#endif
  benchmark::AddCustomContext("openmp_version", std::to_string(_OPENMP));
  benchmark::AddCustomContext("default_team", std::to_string(omp_get_max_threads()));
  benchmark::AddCustomContext("engine_version", std::to_string(QUORLITH_SORT_ENGINE_VERSION));
  benchmark::AddCustomContext(
      "engine_tunables",
      "sort_team_size=" + std::to_string(quorlith::sort_team_size) + " wait_above_elements=" +
          std::to_string(quorlith::detail::tunables::wait_above_elements) +
          " shared_step_above_elements=" +
          std::to_string(quorlith::detail::tunables::shared_step_above_elements) +
          " min_sharing_threads=" +
          std::to_string(quorlith::detail::tunables::min_sharing_threads) +
          " shared_partition_pieces=" +
          std::to_string(quorlith::detail::tunables::shared_partition_pieces) +
          " rank_pieces=" + std::to_string(quorlith::detail::tunables::rank_pieces) +
          " lesser_strips=" + std::to_string(quorlith::detail::tunables::lesser_strips));
  benchmark::AddCustomContext("commit", QUORLITH_COMMIT);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) std::cout << own_options;
  }
  std::vector<std::int64_t> sizes = counts_of(argc, argv, "size");
  if (sizes.empty()) sizes = {1'000'000, 10'000'000};
  if (flag_given(argc, argv, "large")) sizes.push_back(100'000'000);
  std::vector<std::int64_t> threads = counts_of(argc, argv, "threads");
  if (threads.empty()) threads = {omp_get_max_threads()};
  const bool with_broken = flag_given(argc, argv, "with-broken-contender");

  const report_options reporting = report_options_of(argc, argv);  // before the library takes them
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
#ifndef QUORLITH_HAVE_GNU_PARALLEL
  std::cerr << "left out: __gnu_parallel (not a GNU standard library)\n";
#endif
#ifndef QUORLITH_HAVE_TBB
  std::cerr << "left out: std::sort(std::execution::par) (oneTBB not found; Debian libtbb-dev)\n";
#endif
#ifndef QUORLITH_HAVE_BOOST_SORT
  std::cerr << "left out: Boost.Sort (Boost not found; Debian libboost-dev)\n";
#endif
  add_context();
  static const std::vector<contender> all = contenders(with_broken);
  for (const auto& c : all) {
    register_timed(
        c.name, {c.baseline, c.ratio_counter},
        [&c](benchmark::State& state) { time_contender(state, c); }, "n", sizes, threads);
  }
  for (const bool one_thread : {true, false}) {
    register_timed(
        one_thread ? "generation/one_thread" : "generation/default_team",
        {"generation/one_thread", "x_one_thread"},
        [one_thread](benchmark::State& state) { time_generation(state, one_thread); }, "n", sizes,
        threads);
  }
  for (const bool alternate : {false, true}) {
    register_timed(
        alternate ? "regions/sort_team_then_default" : "regions/default_twice",
        {"regions/default_twice", "x_one_shape"},
        [alternate](benchmark::State& state) { time_region_pair(state, alternate); }, "regions",
        {2}, threads);
  }
  run_with_ratios(reporting);  // the ratios need every run, so the results come at the end
  benchmark::Shutdown();
  if (order_failed) std::cerr << "compare_sorts: a contender left its data out of order\n";
  end_benchmark_program(order_failed ? 1 : 0);
}
