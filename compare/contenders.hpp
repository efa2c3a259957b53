// SPDX-License-Identifier: MIT
// The sorts that compare_sorts times, each with the data it sorts and the check of its result:
// the engine and its phases, the sorts a user could pick instead, the partition loops and the
// shared step, all on identical copies of one data set drawn like the program's.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "record/data_item.hpp"

// The GNU standard library's parallel mode is among the contenders wherever it is installed.
#if __has_include(<parallel/algorithm>)
#define QUORLITH_HAVE_GNU_PARALLEL
#endif

using items = std::vector<data_item>;
using iterator = items::iterator;

// The seed of every data set: fixed, so that runs are comparable.
constexpr unsigned data_seed = 20261222;

// The default team of the benchmark running now, which the peers' own thread pools follow.
extern int current_threads;

// One contender: what it sorts, how, and how its result is checked.
struct contender {
  std::string name;
  std::function<const items&(std::size_t n)> input;
  std::function<void(iterator, iterator)> sort;
  std::function<bool(const items& result, std::size_t n)> check;
  std::string baseline = "engine/parallel_stable_sort";  // its time is the unit of the ratio
  std::string ratio_counter = "x_engine";
};

// Every contender, in the order of the tables; with_broken adds one that is wrong on purpose.
std::vector<contender> contenders(bool with_broken);
