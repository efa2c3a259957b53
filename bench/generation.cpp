// SPDX-License-Identifier: MIT
#include "generation.hpp"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <new>
#include <random>

#include "generation_lock.hpp"
#include "memory_limits.hpp"
#include "process_end.hpp"
#include "quorlith/sort_engine.hpp"
#include "quorlith/sort_engine/team.hpp"
#include "thread_start.hpp"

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

void exit_for_unreadable_limits(int error) {
  std::cout.flush();
  std::cerr << "quorlith: cannot read the memory limits (" << std::strerror(error)
            << "); nothing is generated\n";
  end_process(1);
}

void exit_for_threads(std::size_t count, int error) {
  std::cout.flush();
  std::cerr << "quorlith: cannot start the " << count << " threads that the run needs ("
            << std::strerror(error) << ")\n";
  end_process(1);
}

void exit_for_stack(std::size_t bytes) {
  std::cout.flush();
  std::cerr << "quorlith: a thread stack of " << bytes << " bytes is too small; the sort needs "
            << internal::min_thread_stack_bytes << "\n";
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
  if (thread_stack_bytes() < internal::min_thread_stack_bytes) exit_for_stack(thread_stack_bytes());
  if (unstartable_team_requested != 0)
    exit_for_threads(unstartable_team_requested - 1, EAGAIN);  // the calling thread is one
  const std::size_t running = running_threads();
  const std::size_t peak_threads = run_peak_threads();
  const std::size_t new_threads = peak_threads > running ? peak_threads - running : 0;
  if (threads_beyond_limits(new_threads)) exit_for_threads(new_threads, EAGAIN);
  share_one_heap_under_limits();  // before the first thread allocates
  // A limit that cannot be read would let a run through that the limit then kills unannounced.
  if (const int error = memory_headroom_now().unreadable; error != 0)
    exit_for_unreadable_limits(error);
  if (!run_fits_memory(items.size(), items.capacity(), N, copies_alongside)) exit_for_memory(N);
  // What the rule admits the system may still refuse (a pids cgroup, huge stacks): the threads
  // are started once here, where a failure has the program's own words, and not in the runtime.
  if (const int error = threads_cannot_start(new_threads, thread_stack_bytes()); error != 0)
    exit_for_threads(new_threads, error);

  std::mt19937 item_engine(device());
  if (!append_drawn_items(items, N, item_engine)) exit_for_memory(N);
}

bool append_drawn_items(std::vector<data_item>& items, std::size_t N, std::mt19937& item_engine) {
  std::uniform_int_distribution<int> key_distribution(generated_keys.low, generated_keys.high);
  std::uniform_int_distribution<int> value_distribution(generated_values.low,
                                                        generated_values.high);
  omp_lock_t generation_lock;
  omp_init_lock(&generation_lock);
  generation_lock_waiters waiters;
  bool out_of_memory = false;  // an exception cannot leave the region, so it is carried out
#pragma omp parallel shared(items, N, item_engine, key_distribution, value_distribution, \
                            generation_lock, waiters, out_of_memory)
  {
    // nowait: the region's closing barrier follows at once, and a thread done with its share
    // wakes the sleeping waiters on its way there.
#pragma omp for schedule(static) nowait
    for (std::size_t i = 0; i < N; ++i) {
      take_generation_lock(generation_lock, waiters);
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
    wake_generation_lock_waiters(waiters);
  }
  omp_destroy_lock(&generation_lock);
  return !out_of_memory;
}
