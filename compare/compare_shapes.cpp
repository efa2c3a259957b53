// SPDX-License-Identifier: MIT
// compare_shapes: quorlith::sort against std::sort on the input shapes that defeat a
// first-element pivot, of 64-bit values, on one thread and on the default team; and against
// internal::parallel_sort on random values; and just above its cut-off, the team against the
// calling thread. Every result is checked against std::sort's.
// With Boost.Sort, also quorlith::sort against boost::sort::block_indirect_sort, the strongest
// parallel sort in Debian, on the keys a team evaluating a sort tries first (random 64-bit
// values, doubles, records by key and value, strings) and on patterned 64-bit values, beside
// std::sort on one thread and the floor of a parallel copy of the array.
// Each time is also given as a multiple of its baseline's median (x_std_sort, x_parallel_sort,
// x_calling_thread, x_block_indirect).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef QUORLITH_HAVE_BOOST_SORT
#include <boost/sort/sort.hpp>
#endif
#if __has_include(<parallel/algorithm>)
#include <parallel/algorithm>
#endif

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

// Transparent huge pages the kernel has faulted in since it started (Linux's /proc/vmstat), or 0
// where it does not say.
std::int64_t huge_page_faults() {
  std::ifstream vmstat("/proc/vmstat");
  std::string name;
  std::int64_t count = 0;
  while (vmstat >> name >> count) {
    if (name == "thp_fault_alloc") return count;
  }
  return 0;
}

void time_sort(benchmark::State& state, const std::string& shape, const sorter& sort) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const int team = static_cast<int>(state.range(1));
  const values& input = shaped(shape, n);
  values work;
  namespace samplesort = quorlith::detail::samplesort;
  const auto thp_before = huge_page_faults();
  const auto advice_before = samplesort::huge_page_advice_taken.load();
  const auto largest_first_before = samplesort::work_lists_largest_first.load();
  for (auto _ : state) {
    work = input;
    const auto start = std::chrono::steady_clock::now();
    sort(work, team);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // What only speed shows, a sort at a time: huge pages the kernel faulted in (the whole machine's
  // count, so other tenants add to it), buffers given the huge-page advice, and work lists begun
  // with their largest piece. A change that loses one of them shows here, not in a test.
  const auto per_sort = [&](double count) {
    return benchmark::Counter(count / static_cast<double>(state.iterations()));
  };
  state.counters["thp_faults"] = per_sort(static_cast<double>(huge_page_faults() - thp_before));
  state.counters["huge_advice"] =
      per_sort(static_cast<double>(samplesort::huge_page_advice_taken.load() - advice_before));
  state.counters["largest_first"] = per_sort(
      static_cast<double>(samplesort::work_lists_largest_first.load() - largest_first_before));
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

#ifdef QUORLITH_HAVE_BOOST_SORT
// The program's kind of record, ordered by key, then value.
struct record {
  std::uint16_t key;
  std::uint16_t value;
  bool operator==(const record& other) const { return key == other.key && value == other.value; }
};
struct by_key_then_value {
  bool operator()(const record& a, const record& b) const {
    return a.key != b.key ? a.key < b.key : a.value < b.value;
  }
};

// A struct sorted by one 64-bit member, as a team sorts its own records.
struct keyed {
  std::uint64_t key;
  std::uint64_t payload;
  bool operator==(const keyed& other) const { return key == other.key && payload == other.payload; }
};
struct by_member {
  bool operator()(const keyed& a, const keyed& b) const { return a.key < b.key; }
};

template <class T>
std::vector<T> peer_input(const std::string& row, std::size_t n) {
  std::mt19937_64 engine(20261226 + n);
  std::vector<T> v(n);
  if constexpr (std::is_floating_point_v<T>) {
    std::normal_distribution<T> normal(0, 1);
    for (auto& x : v) x = normal(engine);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    for (auto& x : v) x = static_cast<std::uint32_t>(engine());
  } else if constexpr (std::is_same_v<T, keyed>) {
    for (auto& r : v) r = {engine(), engine()};
  } else if constexpr (std::is_same_v<T, record>) {
    for (auto& r : v) {
      const auto bits = engine();
      r = {static_cast<std::uint16_t>(bits), static_cast<std::uint16_t>(bits >> 16)};
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    for (auto& s : v) {
      const auto bits = engine();
      s = std::to_string(bits) + std::string(bits % 16, 'k');
    }
  } else {
    if (row == "u64_random" || row.rfind("u64_nth", 0) == 0 || row.rfind("u64_partial", 0) == 0) {
      for (auto& x : v) x = engine();
    } else if (row == "u64_24_bits") {
      for (auto& x : v) x = engine() & 0xffffff;
    } else if (row == "u64_organ_pipe") {
      v = input_shapes::values("organ_pipe", n, 1);
    } else if (row == "u64_16_distinct") {
      for (auto& x : v) x = engine() % 16;
    } else if (row == "u64_sorted_1pc_swapped") {
      for (std::size_t i = 0; i < n; ++i) v[i] = i;
      for (std::size_t k = 0; k < n / 200; ++k) std::swap(v[engine() % n], v[engine() % n]);
    } else if (row == "u64_sorted") {
      v = input_shapes::values("sorted", n, 1);
    } else if (row == "u64_reversed") {
      v = input_shapes::values("reversed", n, 1);
    }
  }
  return v;
}

template <class T>
using row_sort = std::function<void(std::vector<T>&, int)>;

// One contender of a row: its name, its sort (given the team), and whether it runs below 10^8
// only (one thread takes too long above).
template <class T>
struct contender {
  std::string name;
  row_sort<T> sort;
  bool below_1e8_only;
};

// Whether a contender's result is right, given the oracle's on the same input.
template <class T>
using row_check = std::function<bool(std::vector<T>&, const std::vector<T>&)>;

// One row of group `group`: each contender on the same data, its result checked against
// `oracle`'s (std::sort or std::stable_sort; by `check`, equality if none), each time given as a
// multiple of the contender named `baseline`. The data of a row is made once per size.
template <class T>
void register_row(const std::string& group, const std::string& row,
                  const std::vector<std::int64_t>& sizes, std::int64_t team,
                  const std::string& baseline, const std::string& ratio_name,
                  const std::vector<contender<T>>& contenders, row_sort<T> oracle,
                  row_check<T> check = nullptr) {
  struct data {
    std::vector<T> input;
    std::vector<T> expected;
  };
  const auto data_of = [group, row, oracle](std::size_t n) -> const data& {
    static std::map<std::pair<std::string, std::size_t>, data> cache;  // per element type
    data& d = cache[{group + "/" + row, n}];
    if (d.input.size() != n) {
      d.input = peer_input<T>(row, n);
      d.expected = d.input;
      oracle(d.expected, 1);
    }
    return d;
  };
  for (const contender<T>& c : contenders) {
    const std::string full = group + "/" + row + "/" + c.name;
    set_ratio_rule(full, ratio_rule{group + "/" + row + "/" + baseline, ratio_name});
    auto* b = benchmark::RegisterBenchmark(
        full.c_str(), [data_of, check, sort = c.sort](benchmark::State& state) {
          const auto n = static_cast<std::size_t>(state.range(0));
          const data& d = data_of(n);
          std::vector<T> work;
          for (auto _ : state) {
            work = d.input;
            const auto start = std::chrono::steady_clock::now();
            sort(work, static_cast<int>(state.range(1)));
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          }
          if (check ? !check(work, d.expected) : !(work == d.expected)) {
            order_failed = true;
            state.SkipWithError("the result differs from the oracle's");
          }
        });
    b->ArgNames({"n", "team"})->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const auto n : sizes) {
      if (c.below_1e8_only && n >= 100'000'000) continue;
      b->Args({n, c.name.rfind("std::", 0) == 0 ? 1 : team});
    }
  }
}

// One row: quorlith::sort, block_indirect_sort and (below 10^8) std::sort on one thread on the
// same data, each result checked against std::sort's.
template <class T, class Compare>
void register_peer_row(const std::string& row, Compare comp, const std::vector<std::int64_t>& sizes,
                       std::int64_t team) {
  const std::vector<contender<T>> contenders{
      {"quorlith::sort",
       [comp](std::vector<T>& v, int threads) {
         quorlith::sort(v.begin(), v.end(), comp, threads);
       },
       false},
      {"block_indirect_sort",
       [comp](std::vector<T>& v, int threads) {
         boost::sort::block_indirect_sort(v.begin(), v.end(), comp,
                                          static_cast<std::uint32_t>(threads));
       },
       false},
      {"std::sort", [comp](std::vector<T>& v, int) { std::sort(v.begin(), v.end(), comp); }, true},
  };
  register_row<T>("peers", row, sizes, team, "block_indirect_sort", "x_block_indirect", contenders,
                  [comp](std::vector<T>& v, int) { std::sort(v.begin(), v.end(), comp); });
}

// One row of stable sorts: quorlith::stable_sort, Boost's parallel_stable_sort, GNU's parallel
// stable_sort (where the standard library has it) and (below 10^8) std::stable_sort on one
// thread, each result checked against std::stable_sort's.
template <class T, class Compare>
void register_stable_row(const std::string& row, Compare comp,
                         const std::vector<std::int64_t>& sizes, std::int64_t team) {
  const auto on_one_thread = [comp](std::vector<T>& v, int) {
    std::stable_sort(v.begin(), v.end(), comp);
  };
  std::vector<contender<T>> contenders{
      {"quorlith::stable_sort",
       [comp](std::vector<T>& v, int threads) {
         quorlith::stable_sort(v.begin(), v.end(), comp, threads);
       },
       false},
      {"parallel_stable_sort",
       [comp](std::vector<T>& v, int threads) {
         boost::sort::parallel_stable_sort(v.begin(), v.end(), comp,
                                           static_cast<std::uint32_t>(threads));
       },
       false},
      {"std::stable_sort", on_one_thread, true},
  };
#if __has_include(<parallel/algorithm>)
  contenders.push_back({"__gnu_parallel::stable_sort",
                        [comp](std::vector<T>& v, int) {  // on the default team, the row's
                          __gnu_parallel::stable_sort(v.begin(), v.end(), comp);
                        },
                        false});
#endif
  register_row<T>("stable", row, sizes, team, "parallel_stable_sort", "x_parallel_stable_sort",
                  contenders, on_one_thread);
}

// Selection rows: quorlith::nth_element at the middle against std::nth_element, and
// quorlith::partial_sort of the smallest 1 % against std::partial_sort, each on random 64-bit
// values; a result is right when its place (or its sorted front) is std::sort's and it holds
// the input's elements.
void register_selection_rows(const std::vector<std::int64_t>& sizes, std::int64_t team) {
  using T = std::uint64_t;
  const auto sorted = [](std::vector<T>& v, int) { std::sort(v.begin(), v.end()); };
  const auto middle = [](std::vector<T>& v) {
    return v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  };
  const auto front = [](std::vector<T>& v) {
    return v.begin() + static_cast<std::ptrdiff_t>(v.size() / 100);
  };
  const row_check<T> same_middle = [middle](std::vector<T>& work, const std::vector<T>& expected) {
    const bool at_middle = *middle(work) == expected[expected.size() / 2];
    std::sort(work.begin(), work.end());
    return at_middle && work == expected;
  };
  const row_check<T> same_front = [front](std::vector<T>& work, const std::vector<T>& expected) {
    const bool sorted_front = std::equal(work.begin(), front(work), expected.begin());
    std::sort(work.begin(), work.end());
    return sorted_front && work == expected;
  };
  register_row<T>(
      "select", "u64_nth_element_middle", sizes, team, "std::nth_element", "x_std_nth_element",
      {{"quorlith::nth_element",
        [middle](std::vector<T>& v, int threads) {
          quorlith::nth_element(v.begin(), middle(v), v.end(), threads);
        },
        false},
       {"std::nth_element",
        [middle](std::vector<T>& v, int) { std::nth_element(v.begin(), middle(v), v.end()); },
        false}},
      sorted, same_middle);
  register_row<T>(
      "select", "u64_partial_sort_1pc", sizes, team, "std::partial_sort", "x_std_partial_sort",
      {{"quorlith::partial_sort",
        [front](std::vector<T>& v, int threads) {
          quorlith::partial_sort(v.begin(), front(v), v.end(), threads);
        },
        false},
       {"std::partial_sort",
        [front](std::vector<T>& v, int) { std::partial_sort(v.begin(), front(v), v.end()); },
        false}},
      sorted, same_front);
}

// The floor of one level that reads and writes every element once: a parallel copy.
void register_copy_floor(const std::vector<std::int64_t>& sizes, std::int64_t team) {
  auto* b =
      benchmark::RegisterBenchmark("peers/u64_random/parallel_copy", [](benchmark::State& state) {
        const auto n = static_cast<std::ptrdiff_t>(state.range(0));
        const int threads = static_cast<int>(state.range(1));
        std::vector<std::uint64_t> from(static_cast<std::size_t>(n), 1);
        std::vector<std::uint64_t> to(static_cast<std::size_t>(n), 0);
        for (auto _ : state) {
          const auto start = std::chrono::steady_clock::now();
#pragma omp parallel for num_threads(threads) schedule(static)
          for (std::ptrdiff_t i = 0; i < n; ++i)
            to[static_cast<std::size_t>(i)] = from[static_cast<std::size_t>(i)];
          state.SetIterationTime(
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          benchmark::DoNotOptimize(to.data());
        }
      });
  set_ratio_rule("peers/u64_random/parallel_copy",
                 ratio_rule{"peers/u64_random/block_indirect_sort", "x_block_indirect"});
  b->ArgNames({"n", "team"})->UseManualTime()->Unit(benchmark::kMillisecond);
  for (const auto n : sizes) b->Args({n, team});
}
#endif

// Records whose keys are all distinct: the key-then-value sorts then find a run at every place,
// which is where a lock taken per key change shows its cost, and internal::parallel_stable_sort
// sorts as many run bounds with a first-element pivot.
struct distinct_record {
  std::uint32_t key;
  std::uint32_t value;
  bool operator==(const distinct_record& other) const {
    return key == other.key && value == other.value;
  }
};

void register_distinct_keys(const std::vector<std::int64_t>& sizes) {
  const auto by_key = [](const distinct_record& a, const distinct_record& b) {
    return a.key < b.key;
  };
  const auto by_value = [](const distinct_record& a, const distinct_record& b) {
    return a.value < b.value;
  };
  using sort_fn = std::function<void(std::vector<distinct_record>&)>;
  const auto add = [&](const std::string& name, sort_fn sort) {
    set_ratio_rule(name, ratio_rule{"distinct_keys/quorlith::sort_by_key_then_value",
                                    "x_sort_by_key_then_value"});
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [sort, by_key](benchmark::State& state) {
      const auto n = static_cast<std::size_t>(state.range(0));
      std::vector<distinct_record> input(n);
      std::mt19937 engine(7);
      for (std::size_t i = 0; i < n; ++i)
        input[i] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(engine())};
      std::shuffle(input.begin(), input.end(), engine);
      std::vector<distinct_record> work;
      for (auto _ : state) {
        work = input;
        const auto start = std::chrono::steady_clock::now();
        sort(work);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      if (!std::is_sorted(work.begin(), work.end(), by_key)) {
        order_failed = true;
        state.SkipWithError("the result is not in key order");
      }
    });
    b->ArgNames({"n"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    for (const auto n : sizes) b->Args({n});
  };
  add("distinct_keys/quorlith::sort_by_key_then_value", [=](std::vector<distinct_record>& v) {
    quorlith::sort_by_key_then_value(v.begin(), v.end(), by_key, by_value);
  });
  add("distinct_keys/internal::parallel_stable_sort", [=](std::vector<distinct_record>& v) {
    internal::parallel_stable_sort(v.begin(), v.end(), by_key, by_value);
  });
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
  std::vector<std::int64_t> peer_sizes = counts_of(argc, argv, "peer-size");
  if (peer_sizes.empty()) peer_sizes = {10'000'000};
  std::vector<std::int64_t> distinct_sizes = counts_of(argc, argv, "distinct-size");
  if (distinct_sizes.empty()) distinct_sizes = {200'000, 2'000'000};
  std::vector<std::int64_t> string_sizes = counts_of(argc, argv, "string-size");
  if (string_sizes.empty()) string_sizes = {1'000'000};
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
  // Below final_task_below_elements every step falls into one final task, which no second thread
  // shares.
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

#ifdef QUORLITH_HAVE_BOOST_SORT
  register_peer_row<std::uint64_t>("u64_random", std::less<std::uint64_t>{}, peer_sizes, team);
  register_peer_row<std::uint32_t>("u32_random", std::less<std::uint32_t>{}, peer_sizes, team);
  register_peer_row<std::uint64_t>("u64_24_bits", std::less<std::uint64_t>{}, peer_sizes, team);
  register_peer_row<double>("double_normal", std::less<double>{}, peer_sizes, team);
  register_peer_row<float>("float_normal", std::less<float>{}, peer_sizes, team);
  register_peer_row<keyed>("struct_by_u64_member", by_member{}, peer_sizes, team);
  register_peer_row<record>("records_by_key_then_value", by_key_then_value{}, peer_sizes, team);
  register_peer_row<std::string>("strings", std::less<std::string>{}, string_sizes, team);
  for (const char* row : {"u64_organ_pipe", "u64_16_distinct", "u64_sorted_1pc_swapped",
                          "u64_sorted", "u64_reversed"}) {
    register_peer_row<std::uint64_t>(row, std::less<std::uint64_t>{}, peer_sizes, team);
  }
  register_copy_floor(peer_sizes, team);
  register_stable_row<std::uint64_t>("u64_random", std::less<std::uint64_t>{}, peer_sizes, team);
  register_stable_row<double>("double_normal", std::less<double>{}, peer_sizes, team);
  register_stable_row<keyed>("struct_by_u64_member", by_member{}, peer_sizes, team);
  register_stable_row<std::string>("strings", std::less<std::string>{}, string_sizes, team);
  register_selection_rows(peer_sizes, team);
#endif

  register_distinct_keys(distinct_sizes);

  run_with_ratios(reporting);  // the ratios need every run, so the results come at the end
  benchmark::Shutdown();
  if (order_failed) std::cerr << "compare_shapes: a sort's result differs from std::sort's\n";
  end_benchmark_program(order_failed ? 1 : 0);
}
