// SPDX-License-Identifier: MIT
// libFuzzer target for the sort engine: the input becomes an array of up to 8,192 records with
// arbitrary keys and values (and an array of offsets), which every sort of the engine must arrange
// exactly as the sequential partition model does, with the model's partition count in sort_depth.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "partition_model.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"
#include "shared_partition_harness.hpp"

namespace {

// Ranges below the engine's final-task cut-off open no region and defer no task, so inputs hold
// up to four times as many records: a sort then opens its team's region, and its first steps'
// parts become tasks of their own. Larger arrays would only slow each input.
constexpr std::size_t max_items =
    4 * static_cast<std::size_t>(quorlith::detail::tunables::final_task_below_elements);
constexpr std::size_t max_input_bytes = max_items * sizeof(data_item);

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "engine_fuzz: %s\n", what);
    std::abort();
  }
}

// How many sorts ran inside the engine's team region, and on more than one thread: the
// fuzzer must reach the engine's parallel code, which ranges below the final-task cut-off never
// enter. Printed as the fuzzer ends.
std::atomic<unsigned long> sorts_in_region{0};
std::atomic<unsigned long> sorts_on_several_threads{0};
std::atomic<bool> compared_in_region{false};
std::atomic<bool> compared_off_master{false};

struct reach_report {
  ~reach_report() {
    std::fprintf(stderr,
                 "engine_fuzz: %lu sorts ran in the team's region, %lu on several threads\n",
                 sorts_in_region.load(), sorts_on_several_threads.load());
  }
} report_at_exit;

// A comparator that notes where it was called from.
template <class Compare>
struct reach_noting {
  Compare comp;
  template <class T>
  bool operator()(const T& a, const T& b) const {
    if (omp_in_parallel()) compared_in_region.store(true, std::memory_order_relaxed);
    if (omp_get_thread_num() != 0) compared_off_master.store(true, std::memory_order_relaxed);
    return comp(a, b);
  }
};

template <class T, class Compare>
std::vector<T> engine_sorted(std::vector<T> v, Compare comp) {
  compared_in_region = false;
  compared_off_master = false;
  internal::parallel_sort(v.begin(), v.end(), reach_noting<Compare>{comp});
  if (compared_in_region) ++sorts_in_region;
  if (compared_off_master) ++sorts_on_several_threads;
  return v;
}

// One partition step by the two halves that the team shares, cut as the input says, must leave
// the straight loop's arrangement. The region takes the default team, so that every team of the
// run has one size (see docs/openmp-runtimes.md on clang's OpenMP runtime).
template <class Compare>
void check_shared_partition(const std::vector<data_item>& items, std::ptrdiff_t pieces,
                            std::ptrdiff_t thin, Compare comp) {
  auto straight = items;
  const auto [lt, gt] = model::partition_step(straight, comp);
  const auto shared = harness::shared_partition(items, comp, pieces, thin, 0);
  check(shared.items == straight, "shared partition: arrangement differs");
  check(shared.lt == lt && shared.gt == gt, "shared partition: block bounds differ");
}

}  // namespace

// libFuzzer caps inputs at 4,096 bytes unless told otherwise: without a -max_len of the caller's,
// inputs may reach max_items records.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static char max_len[32];
  const bool given = std::any_of(arguments.begin(), arguments.end(), [](const char* a) {
    return std::strncmp(a, "-max_len=", 9) == 0;
  });
  if (!given) {
    std::snprintf(max_len, sizeof max_len, "-max_len=%zu", max_input_bytes);
    arguments.insert(arguments.begin() + 1, max_len);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<data_item> items(std::min(size / sizeof(data_item), max_items));
  if (!items.empty()) std::memcpy(items.data(), data, items.size() * sizeof(data_item));

  for (const bool by_key : {true, false}) {
    auto expected = items;
    const std::uint64_t steps =
        by_key ? model::quicksort(expected, comp_key{}) : model::quicksort(expected, comp_value{});
    const auto actual =
        by_key ? engine_sorted(items, comp_key{}) : engine_sorted(items, comp_value{});
    check(actual == expected,
          by_key ? "by key: arrangement differs" : "by value: arrangement differs");
    check(internal::sort_depth == steps, "sort_depth differs from the partition count");
  }

  if (!items.empty()) {
    const std::ptrdiff_t pieces = 1 + data[0] % 64;
    const std::ptrdiff_t thin = 1 + data[size - 1] % 64;
    check_shared_partition(items, pieces, thin, comp_key{});
    check_shared_partition(items, pieces, thin, comp_value{});
  }

  std::vector<std::size_t> offsets(std::min(size / sizeof(std::size_t), max_items));
  if (!offsets.empty()) std::memcpy(offsets.data(), data, offsets.size() * sizeof(std::size_t));
  auto expected_offsets = offsets;
  const std::uint64_t offset_steps = model::quicksort(expected_offsets, std::less<std::size_t>{});
  check(engine_sorted(offsets, std::less<std::size_t>{}) == expected_offsets, "offsets differ");
  check(internal::sort_depth == offset_steps, "sort_depth differs for offsets");

  auto stable = items;
  internal::sort_depth = 7;
  internal::parallel_stable_sort(stable.begin(), stable.end(), comp_key{}, comp_value{});
  check(stable == sorted_by_key_then_value(items),
        "key-then-value sort differs from the lexicographic order");
  if (items.empty()) check(internal::sort_depth == 7, "an empty range changed sort_depth");
  if (items.size() == 1) check(internal::sort_depth == 0, "one item left sort_depth above 0");
  const bool one_run = std::all_of(items.begin(), items.end(),
                                   [&](const data_item& i) { return i.key == items[0].key; });
  if (one_run && !items.empty()) {
    auto by_value = items;
    check(internal::sort_depth == model::quicksort(by_value, comp_value{}),
          "one run: sort_depth differs from the value sort's partition count");
  }
  return 0;
}
