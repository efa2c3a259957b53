// SPDX-License-Identifier: MIT
// Times the engine, each of its phases, and the sorts its users could use instead, on identical
// copies of one data set drawn like the program's (keys 1 to 100, values 1 to 255) from a fixed
// seed. Only the sort call is timed; every contender's result is checked once, untimed.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#if __has_include(<parallel/algorithm>)
#include <parallel/algorithm>
#define QUORLITH_HAVE_GNU_PARALLEL
#endif
#ifdef QUORLITH_HAVE_TBB
#include <tbb/global_control.h>

#include <execution>
#endif
#ifdef QUORLITH_HAVE_BOOST_SORT
#include <boost/sort/sort.hpp>
#endif

#include "build_commit.hpp"  // QUORLITH_COMMIT, written at every build
#include "item_support.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record/generation.hpp"
#include "record/reference_sort.hpp"

namespace {

using items = std::vector<data_item>;
using iterator = items::iterator;

constexpr unsigned data_seed = 20261222;  // fixed, so that runs are comparable

// The data set of a size, drawn once and kept for every contender.
const items& data_set(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& set = cache[n];
  if (set.size() != n) {
    std::mt19937 engine(data_seed);
    std::uniform_int_distribution<int> key(generated_keys.low, generated_keys.high);
    std::uniform_int_distribution<int> value(generated_values.low, generated_values.high);
    set.resize(n);
    for (auto& item : set) {
      item.key = static_cast<std::uint16_t>(key(engine));
      item.value = static_cast<std::uint16_t>(value(engine));
    }
  }
  return set;
}

// The one ordering of the data set that every full sort must produce.
const items& expected_order(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& sorted = cache[n];
  if (sorted.size() != n) {
    sorted = sorted_by_key_then_value(data_set(n));
  }
  return sorted;
}

// The counting sort over the 100 x 255 possible items: the lower bound for this data. Each
// thread counts a slice into its own table; the cells' starts follow, then each thread fills its
// share of the cells.
constexpr std::size_t cells_per_key = generated_values.high + 1;
constexpr std::size_t cell_count = (generated_keys.high + 1) * cells_per_key;

void counting_sort(iterator first, iterator last) {
  const auto n = last - first;
  const int threads = omp_get_max_threads();
  std::vector<std::array<std::size_t, cell_count>> counts(static_cast<std::size_t>(threads));
  std::vector<std::size_t> cell_start(cell_count + 1, 0);
#pragma omp parallel num_threads(threads)
  {
    auto& mine = counts[static_cast<std::size_t>(omp_get_thread_num())];
    mine.fill(0);
#pragma omp for schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) ++mine[first[i].key * cells_per_key + first[i].value];
#pragma omp single
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
      std::size_t total = 0;
      for (const auto& table : counts) total += table[cell];
      cell_start[cell + 1] = cell_start[cell] + total;
    }
#pragma omp for schedule(static)
    for (std::size_t cell = 0; cell < cell_count; ++cell) {
      const data_item item{static_cast<std::uint16_t>(cell / cells_per_key),
                           static_cast<std::uint16_t>(cell % cells_per_key)};
      std::fill(first + static_cast<std::ptrdiff_t>(cell_start[cell]),
                first + static_cast<std::ptrdiff_t>(cell_start[cell + 1]), item);
    }
  }
}

// One contender: what it sorts, how, and how its result is checked.
struct contender {
  std::string name;
  std::function<const items&(std::size_t n)> input;
  std::function<void(iterator, iterator)> sort;
  std::function<bool(const items& result, std::size_t n)> check;
  std::string baseline = "engine/parallel_stable_sort";  // its time is the unit of the ratio
  std::string ratio_counter = "x_engine";
};

const items& unsorted(std::size_t n) {
  return data_set(n);
}

// The data set sorted by key alone, as the engine's first phase leaves it.
const items& sorted_by_key(std::size_t n) {
  static std::map<std::size_t, items> cache;
  auto& set = cache[n];
  if (set.size() != n) {
    set = data_set(n);
    internal::key_then_value::sort_by_key(set.begin(), set.end(), comp_key{});
  }
  return set;
}

bool in_expected_order(const items& result, std::size_t n) {
  const items& expected = expected_order(n);
  return result == expected;
}

std::vector<std::size_t> sequential_run_bounds(const items& v) {
  std::vector<std::size_t> bounds = {0};
  for (std::size_t p = 1; p < v.size(); ++p)
    if (v[p].key != v[p - 1].key) bounds.push_back(p);
  bounds.push_back(v.size());
  return bounds;
}

// One partition step by key over a whole array whose first item, the pivot, has the given key.
// The data set's keys are uniform in 1 to 100, so key 50 splits it evenly and key 3 does not.
constexpr std::uint16_t even_pivot_key = 50;
constexpr std::uint16_t skewed_pivot_key = 3;

const items& with_pivot(std::size_t n, std::uint16_t pivot_key) {
  static std::map<std::pair<std::size_t, std::uint16_t>, items> cache;
  auto& set = cache[{n, pivot_key}];
  if (set.size() != n) {
    set = data_set(n);
    set[0].key = pivot_key;
  }
  return set;
}

void partition_by_key(iterator first, iterator last, bool branch_free) {
  const data_item pivot = *first;
  comp_key comp;
  iterator lt = first;
  iterator i = first + 1;
  iterator gt = last - 1;
  if (branch_free) internal::sequential::partition_branch_free(first, lt, i, gt, pivot, comp);
  internal::sequential::partition_straight(lt, i, gt, pivot, comp);
}

// The straight loop's arrangement, which the branch-free loop must match item for item.
bool same_as_straight(const items& result, std::uint16_t pivot_key) {
  static std::map<std::pair<std::size_t, std::uint16_t>, items> cache;
  auto& expected = cache[{result.size(), pivot_key}];
  if (expected.size() != result.size()) {
    expected = with_pivot(result.size(), pivot_key);
    partition_by_key(expected.begin(), expected.end(), false);
  }
  return result == expected;
}

std::vector<contender> partition_loops() {
  std::vector<contender> list;
  for (const auto& [split, pivot_key] :
       {std::pair<std::string, std::uint16_t>{"even", even_pivot_key},
        {"skewed", skewed_pivot_key}}) {
    const std::string baseline = "partition_loop/straight/" + split;
    for (const bool branch_free : {false, true}) {
      const std::uint16_t key = pivot_key;
      list.push_back(
          {"partition_loop/" + std::string(branch_free ? "branch_free/" : "straight/") + split,
           [key](std::size_t n) -> const items& { return with_pivot(n, key); },
           [branch_free](iterator f, iterator l) { partition_by_key(f, l, branch_free); },
           [key](const items& r, std::size_t) { return same_as_straight(r, key); }, baseline,
           "x_straight"});
    }
  }
  return list;
}

// One partition step by key over the whole array, called as the quicksort calls it: by the
// master of a sort team, whose other threads wait at the region's end and run the step's helper
// tasks. With one_thread the step may not be shared (it asks for more helpers than any machine
// has), so it is the loop that one thread runs. The result must be the straight loop's.
void partition_step_on_team(iterator first, iterator last, bool one_thread) {
  const std::ptrdiff_t min_threads = one_thread ? std::numeric_limits<std::ptrdiff_t>::max()
                                                : internal::tunables::min_sharing_threads;
#pragma omp parallel num_threads(internal::sort_team_size) shared(first, last, min_threads)
  {
#pragma omp master
    {
      const data_item pivot = *first;
      comp_key comp;
      iterator lt;
      iterator gt;
      internal::recursion::partition_step(first, last - 1, pivot, comp, lt, gt, min_threads);
    }
  }
}

std::vector<contender> shared_steps() {
  std::vector<contender> list;
  const std::string baseline = "shared_step/one_thread/even";
  for (const bool one_thread : {true, false}) {
    list.push_back(
        {one_thread ? baseline : "shared_step/team/even",
         [](std::size_t n) -> const items& { return with_pivot(n, even_pivot_key); },
         [one_thread](iterator f, iterator l) { partition_step_on_team(f, l, one_thread); },
         [](const items& r, std::size_t) { return same_as_straight(r, even_pivot_key); }, baseline,
         "x_one_thread"});
  }
  return list;
}

// A full sort of the data set, checked against the one key-then-value order.
contender full_sort(std::string name, std::function<void(iterator, iterator)> sort) {
  return {std::move(name), unsorted, std::move(sort), in_expected_order};
}

int current_threads = 1;  // the default team of the benchmark running now

std::vector<contender> contenders(bool with_broken) {
  static std::vector<std::size_t> phase2_bounds;  // what the scan found, for its check
  static std::vector<std::size_t> phase3_bounds;  // the runs that the run sorts are given
  // A lambda, not the function's address, so that every peer inlines its comparisons.
  const auto by_pair = [](const data_item& a, const data_item& b) {
    return key_then_value_less(a, b);
  };
  std::vector<contender> list = {
      full_sort("engine/parallel_stable_sort",
                [](iterator f, iterator l) {
                  internal::parallel_stable_sort(f, l, comp_key{}, comp_value{});
                }),
      {"engine/phase1_key_sort", unsorted,
       [](iterator f, iterator l) { internal::key_then_value::sort_by_key(f, l, comp_key{}); },
       [](const items& r, std::size_t) { return std::is_sorted(r.begin(), r.end(), comp_key{}); }},
      {"engine/phase2_scan_and_bounds", sorted_by_key,
       [](iterator f, iterator l) {
         phase2_bounds = internal::key_then_value::find_run_bounds(f, l, comp_key{});
       },
       [](const items& r, std::size_t) { return phase2_bounds == sequential_run_bounds(r); }},
      {"engine/phase3_run_sorts",
       [](std::size_t n) -> const items& {
         phase3_bounds = sequential_run_bounds(sorted_by_key(n));
         return sorted_by_key(n);
       },
       [](iterator f, iterator) {
         internal::key_then_value::sort_runs(f, phase3_bounds, comp_value{});
       },
       in_expected_order},
      full_sort("reference_sort",
                [](iterator f, iterator l) { reference_sort(f, l, comp_key{}, comp_value{}); }),
      full_sort("std::sort", [by_pair](iterator f, iterator l) { std::sort(f, l, by_pair); }),
      full_sort("std::stable_sort",
                [by_pair](iterator f, iterator l) { std::stable_sort(f, l, by_pair); }),
#ifdef QUORLITH_HAVE_GNU_PARALLEL
      full_sort("__gnu_parallel::sort",
                [by_pair](iterator f, iterator l) { __gnu_parallel::sort(f, l, by_pair); }),
      full_sort("__gnu_parallel::stable_sort",
                [by_pair](iterator f, iterator l) { __gnu_parallel::stable_sort(f, l, by_pair); }),
#endif
#ifdef QUORLITH_HAVE_TBB
      full_sort(
          "std::sort(par)/oneTBB",
          [by_pair](iterator f, iterator l) { std::sort(std::execution::par, f, l, by_pair); }),
#endif
#ifdef QUORLITH_HAVE_BOOST_SORT
      full_sort("boost::sort::block_indirect_sort",
                [by_pair](iterator f, iterator l) {
                  boost::sort::block_indirect_sort(f, l, by_pair,
                                                   static_cast<uint32_t>(current_threads));
                }),
      full_sort("boost::sort::parallel_stable_sort",
                [by_pair](iterator f, iterator l) {
                  boost::sort::parallel_stable_sort(f, l, by_pair,
                                                    static_cast<uint32_t>(current_threads));
                }),
#endif
      full_sort("counting_sort/lower_bound", counting_sort),
  };
  for (auto& loop : partition_loops()) list.push_back(std::move(loop));
  for (auto& step : shared_steps()) list.push_back(std::move(step));
  if (with_broken) {  // checks the check: sorts by key only
    list.push_back(
        full_sort("broken/key_only", [](iterator f, iterator l) { std::sort(f, l, comp_key{}); }));
  }
  return list;
}

bool order_failed = false;

// Each benchmark's baseline and the counter that names its time as a multiple of the baseline's.
struct ratio_rule {
  std::string baseline;
  std::string counter;
};
std::map<std::string, ratio_rule> ratio_rules;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// Holds every run until all have run, then sets each one's ratio to its baseline's median time
// at the same size and team (over all its repetitions, whichever order they ran in) and hands
// the runs on. A ratio counted while the runs went on would divide by whatever part of the
// baseline had run so far, or by nothing.
class ratios_after_all_runs : public benchmark::BenchmarkReporter {
 public:
  explicit ratios_after_all_runs(benchmark::BenchmarkReporter* inner) : inner_(inner) {}
  bool ReportContext(const Context& context) override {
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    return inner_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    held_.insert(held_.end(), runs.begin(), runs.end());
  }
  void Finalize() override {
    // A benchmark's median over its repetitions: the library's own aggregate where it made one
    // (it alone is reported with --benchmark_report_aggregates_only), else that of its runs.
    std::map<std::pair<std::string, std::string>, std::vector<double>> times;  // name, args
    std::map<std::pair<std::string, std::string>, double> medians;
    for (const Run& run : held_) {
      if (run.error_occurred) continue;
      const std::pair<std::string, std::string> key{run.run_name.function_name, run.run_name.args};
      if (run.run_type == Run::RT_Iteration) times[key].push_back(run.GetAdjustedRealTime());
      if (run.aggregate_name == "median") medians[key] = run.GetAdjustedRealTime();
    }
    for (const auto& [key, runs] : times) medians.emplace(key, median(runs));
    for (Run& run : held_) {
      const auto rule = ratio_rules.find(run.run_name.function_name);
      if (rule == ratio_rules.end()) continue;
      const bool a_time = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
                          run.aggregate_name == "median";
      const auto unit = medians.find({rule->second.baseline, run.run_name.args});
      if (!a_time || run.error_occurred || unit == medians.end()) {
        run.counters.erase(rule->second.counter);  // a spread has no ratio
        continue;
      }
      run.counters[rule->second.counter] = run.GetAdjustedRealTime() / unit->second;
    }
    if (!held_.empty()) inner_->ReportRuns(held_);
    inner_->Finalize();
  }

 private:
  benchmark::BenchmarkReporter* inner_;
  std::vector<Run> held_;
};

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
  const int first_team = shapes_alternate ? internal::sort_team_size : current_threads;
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
  ratio_rules[name] = std::move(rule);
  auto* b = benchmark::RegisterBenchmark(name.c_str(), std::move(run));
  b->ArgNames({first_arg, "team"})->UseManualTime()->Unit(benchmark::kMillisecond);
  for (const auto first : firsts)
    for (const auto team : teams) b->Args({first, team});
}

// Takes "--name=value" or "--name" from the command line, leaving the rest for the library.
std::vector<std::string> take_option(int& argc, char** argv, const std::string& name, bool& bare) {
  std::vector<std::string> values;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--" + name) {
      bare = true;
      values.emplace_back();
    } else if (arg.rfind("--" + name + "=", 0) == 0) {
      values.push_back(arg.substr(name.size() + 3));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return values;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << "compare_sorts: " << message << " (see --help)\n";
  std::exit(2);
}

// The values of --name=N, each a whole number from 1 up; ends the program with status 2 on any
// other.
std::vector<std::int64_t> counts_of(int& argc, char** argv, const std::string& name) {
  bool bare = false;
  std::vector<std::int64_t> counts;
  for (const std::string& value : take_option(argc, argv, name, bare)) {
    char* end = nullptr;
    errno = 0;
    const long long count = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || count < 1)
      usage_error("--" + name + " needs a whole number from 1 up, as --" + name + "=N; got \"" +
                  value + "\"");
    counts.push_back(count);
  }
  return counts;
}

bool flag_given(int& argc, char** argv, const std::string& name) {
  bool bare = false;
  const auto values = take_option(argc, argv, name, bare);
  for (const std::string& value : values)
    if (!value.empty()) usage_error("--" + name + " takes no value");
  return !values.empty();
}

constexpr char own_options[] =
    "compare_sorts: the engine, its phases and generation against the sorts you could use "
    "instead,\n"
    "on identical copies of the program's kind of data; counters x_engine, x_straight and\n"
    "x_one_thread are each time as a multiple of its baseline's median, set once all runs are "
    "done.\n"
    "\n"
    "Its own options:\n"
    "  --size=N                 items to sort; repeat for several (default 10^6 and 10^7)\n"
    "  --large                  add 10^8 items (400 MB a copy)\n"
    "  --threads=T              default OpenMP team, and oneTBB's and Boost.Sort's threads;\n"
    "                           repeat for several (default: the runtime's default team)\n"
    "  --with-broken-contender  add a sort that is wrong on purpose: the run must fail\n"
    "\n"
    "Google Benchmark's options follow.\n\n";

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
      "sort_team_size=" + std::to_string(internal::sort_team_size) +
          " wait_cutoff=" + std::to_string(internal::tunables::wait_cutoff) +
          " min_shared_step=" + std::to_string(internal::tunables::min_shared_step) +
          " min_sharing_threads=" + std::to_string(internal::tunables::min_sharing_threads) +
          " shared_partition_pieces=" +
          std::to_string(internal::tunables::shared_partition_pieces) +
          " rank_pieces=" + std::to_string(internal::tunables::rank_pieces) +
          " lesser_strips=" + std::to_string(internal::tunables::lesser_strips));
  benchmark::AddCustomContext("commit", QUORLITH_COMMIT);
}

// A reporter of the format that --benchmark_format or --benchmark_out_format names (JSON or the
// console's; Google Benchmark has deprecated its CSV), the console's coloured and tabular as
// --benchmark_color and --benchmark_counters_tabular ask.
std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(const std::string& format,
                                                           const std::string& color,
                                                           const std::string& tabular) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  const bool coloured = color == "true" || color == "yes" || color == "1" ||
                        (color == "auto" && isatty(STDOUT_FILENO));
  const bool as_table = tabular == "true" || tabular == "yes" || tabular == "1";
  int options = benchmark::ConsoleReporter::OO_None;
  if (coloured) options |= benchmark::ConsoleReporter::OO_Color;
  if (as_table) options |= benchmark::ConsoleReporter::OO_Tabular;
  return std::make_unique<benchmark::ConsoleReporter>(
      static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
}

// The value of --name=value among the library's options, or fallback.
std::string library_option(int argc, char** argv, const std::string& name,
                           const std::string& fallback) {
  std::string value = fallback;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--" + name + "=", 0) == 0) value = arg.substr(name.size() + 3);
  }
  return value;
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

  // Read before the library takes its options out of argv.
  const std::string format = library_option(argc, argv, "benchmark_format", "console");
  const std::string color = library_option(argc, argv, "benchmark_color", "auto");
  const std::string tabular = library_option(argc, argv, "benchmark_counters_tabular", "false");
  const std::string out = library_option(argc, argv, "benchmark_out", "");
  const std::string out_format = library_option(argc, argv, "benchmark_out_format", "json");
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
  // The ratios need every run, so the results appear once all have run.
  const auto display = reporter_for(format, color, tabular);
  ratios_after_all_runs display_with_ratios(display.get());
  const auto file = reporter_for(out_format, "false", tabular);
  ratios_after_all_runs file_with_ratios(file.get());
  if (out.empty()) {
    benchmark::RunSpecifiedBenchmarks(&display_with_ratios);
  } else {
    benchmark::RunSpecifiedBenchmarks(&display_with_ratios, &file_with_ratios);
  }
  benchmark::Shutdown();
  if (order_failed) std::cerr << "compare_sorts: a contender left its data out of order\n";
  const int status = order_failed ? 1 : 0;
  std::cout.flush();
  std::fflush(nullptr);
#ifdef _WIN32
  // libgomp's teardown of its thread pool now and then waits forever under Wine; every output is
  // written, so the C runtime's exit handlers are skipped, as the program does (docs/windows.md).
  std::_Exit(status);
#endif
  return status;
}
