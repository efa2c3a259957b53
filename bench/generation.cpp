#include "generation.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <new>
#include <random>

#include "platform.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

// Heap that the OpenMP runtime keeps for each thread beside its stack: libomp 19 holds about
// 1.1 MB a thread (task deques, allocator pools), libgomp far less. Rounded up, as the rule may
// only err towards refusing.
constexpr double runtime_bytes_per_thread = 2 << 20;

// True when a run that appends N items and then holds copies_alongside copies fits every limit.
bool run_fits(const std::vector<data_item>& items, std::size_t N, std::size_t copies_alongside) {
  const double item_bytes =
      run_peak_item_bytes(items.size(), items.capacity(), N, copies_alongside);
  const std::size_t running = running_threads();
  const std::size_t peak_threads = run_peak_threads();
  const double thread_bytes =
      static_cast<double>(peak_threads > running ? peak_threads - running : 0) *
      (static_cast<double>(thread_stack_bytes()) + runtime_bytes_per_thread);
  // Threads are reserved address space and private data, but only their touched pages are
  // resident.
  const memory_headroom room = memory_headroom_now();
  return item_bytes <= static_cast<double>(room.resident) &&
         item_bytes + thread_bytes <= static_cast<double>(room.address_space) &&
         item_bytes + thread_bytes <= static_cast<double>(room.data);
}

}  // namespace

double run_peak_item_bytes(std::size_t size, std::size_t capacity, std::size_t N,
                           std::size_t copies_alongside) {
  const double total = static_cast<double>(size) + static_cast<double>(N);
  double grown = static_cast<double>(capacity);
  double left_behind = 0;  // the storage that the last growth moved away from
  while (grown < total) {  // std::vector doubles its capacity, starting from one item
    left_behind = grown;
    grown = grown == 0 ? 1 : 2 * grown;
  }
  const double peak_items =
      grown + std::max(left_behind, total * static_cast<double>(copies_alongside));
  return peak_items * static_cast<double>(sizeof(data_item));
}

std::size_t run_peak_threads() {
  const auto default_team = static_cast<std::size_t>(omp_get_max_threads());
  const auto sort_team = static_cast<std::size_t>(internal::sort_team_size);
  // The runtime keeps the threads of its largest top-level team alive for later regions. The
  // sorts of the key runs open sort regions from inside a default-team region: a team of one is
  // not an active level, so each of its sort regions starts a team of its own beside the kept
  // threads; a larger team does so only when nesting is allowed, once for each of its threads.
  // Such a team's threads end after its region, and may still hold their stacks while the next
  // run's team starts: both are counted.
  const bool nested_sort_teams = default_team == 1 || omp_get_max_active_levels() > 1;
  const std::size_t nested_threads = nested_sort_teams ? 2 * default_team * (sort_team - 1) : 0;
  const std::size_t peak = std::max(default_team, sort_team) + nested_threads;
  return std::min(peak, static_cast<std::size_t>(omp_get_thread_limit()));
}

void exit_for_memory(std::size_t count) {
  std::cout.flush();  // keep what the run has written so far ahead of the message
  std::cerr << "quorlith: not enough memory for " << count << " items\n";
  end_process(1);
}

void exit_for_range(std::size_t count) {
  std::cout.flush();
  std::cerr << "quorlith: the item count " << count << " is out of range\n";
  end_process(1);
}

void init(std::vector<data_item>& items, size_range range, std::size_t& N,
          std::size_t copies_alongside) {
  std::random_device device;
  std::mt19937 size_engine(device());
  if (items.empty()) {
    if (N == 0) {
      std::uniform_int_distribution<int> size_distribution(static_cast<int>(range.first),
                                                           static_cast<int>(range.second));
      N = static_cast<std::size_t>(size_distribution(size_engine));
    }
    std::cout << std::setiosflags(std::ios_base::fixed) << std::setprecision(4)
              << " (array size = " << N << ")..."
              << "\n";
  }
  if (N > items.max_size() - items.size()) exit_for_range(N);
  share_one_heap_under_limits();  // before the first thread allocates
  if (!run_fits(items, N, copies_alongside)) exit_for_memory(N);

  std::mt19937 item_engine(device());
  std::uniform_int_distribution<int> key_distribution(generated_keys.low, generated_keys.high);
  std::uniform_int_distribution<int> value_distribution(generated_values.low,
                                                        generated_values.high);
  omp_lock_t generation_lock;
  omp_init_lock(&generation_lock);
  bool out_of_memory = false;  // an exception cannot leave the region, so it is carried out
#pragma omp parallel shared(items, N, item_engine, key_distribution, value_distribution, \
                            generation_lock, out_of_memory)
  {
#pragma omp for schedule(static)
    for (std::size_t i = 0; i < N; ++i) {
      omp_set_lock(&generation_lock);
      if (!out_of_memory) {
        data_item item{};
        item.key = static_cast<std::uint16_t>(key_distribution(item_engine));
        item.value = static_cast<std::uint16_t>(value_distribution(item_engine));
        try {
          items.push_back(item);
        } catch (const std::bad_alloc&) {
          out_of_memory = true;
        }
      }
      omp_unset_lock(&generation_lock);
    }
  }
  omp_destroy_lock(&generation_lock);
  if (out_of_memory) exit_for_memory(N);
}
