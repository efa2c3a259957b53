// SPDX-License-Identifier: MIT
#include "generation.hpp"

#include <omp.h>

#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>

#include "generation_lock.hpp"

std::size_t draw_size(size_range range) {
  // The device and the engine hold kilobytes of state each: on the heap, since the calling
  // thread's stack may be as small as the program accepts.
  const auto device = std::make_unique<std::random_device>();
  const auto size_engine = std::make_unique<std::mt19937>((*device)());
  std::uniform_int_distribution<int> size_distribution(static_cast<int>(range.first),
                                                       static_cast<int>(range.second));
  return static_cast<std::size_t>(size_distribution(*size_engine));
}

bool generate_items(std::vector<data_item>& items, std::size_t N, const generation_gate& gate,
                    const generation_gate& growth_gate) {
  if (gate && !gate(items, N)) return false;
  const auto device = std::make_unique<std::random_device>();
  const auto item_engine = std::make_unique<std::mt19937>((*device)());
  // The array is filled up to its capacity, then grown as push_back would grow it, to twice its
  // capacity: each growth is an allocation that the growth gate may refuse, when memory that the
  // run was admitted with has since gone to other processes. An empty array starts at once at
  // the power of two that push_back would reach for the first 65,536 items: a fill of a few items
  // on the team costs its waiters' sleeps on the lock (20 ms over the first sixteen growths).
  bool first_growth = true;
  for (std::size_t left = N; left > 0;) {
    if (items.size() == items.capacity()) {
      if (!first_growth && growth_gate && !growth_gate(items, left)) return false;
      first_growth = false;
      std::size_t grown = 2 * items.capacity();
      if (grown == 0) {
        for (grown = 1; grown < std::min<std::size_t>(left, std::size_t{1} << 16);) grown *= 2;
      }
      try {
        items.reserve(grown);
      } catch (const std::bad_alloc&) {
        return false;
      } catch (const std::length_error&) {
        return false;
      }
    }
    const std::size_t share = std::min(left, items.capacity() - items.size());
    if (!append_drawn_items(items, share, *item_engine)) return false;
    left -= share;
  }
  return true;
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
