// SPDX-License-Identifier: MIT
// What the tests, the fuzzer and the benchmarks share about records: equality, readable printing,
// program-like random items, the benchmarks' data sets, and the one key-then-value order that
// every sort must reach.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <tuple>
#include <vector>

#include "record/data_item.hpp"

inline bool operator==(const data_item& a, const data_item& b) {
  return a.key == b.key && a.value == b.value;
}

// How GoogleTest prints a record in a failure message.
inline void PrintTo(const data_item& item, std::ostream* os) {
  *os << "(" << item.key << " " << item.value << ")";
}

// A number of the range, drawn from rng as cheaply as tests need (not uniform to the last bit).
inline std::uint16_t draw_field(std::mt19937& rng, field_range range) {
  return static_cast<std::uint16_t>(rng() % static_cast<unsigned>(range.high - range.low + 1) +
                                    static_cast<unsigned>(range.low));
}

// A record drawn from the program's ranges: keys 1 to 100, values 1 to 255.
inline data_item program_like_item(std::mt19937& rng) {
  const std::uint16_t key = draw_field(rng, generated_keys);
  return {key, draw_field(rng, generated_values)};
}

// n records drawn uniformly from the program's ranges by a Mersenne twister seeded with seed:
// the benchmarks' data sets, the same for a seed on every run and build.
inline std::vector<data_item> uniform_records(std::size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<int> key(generated_keys.low, generated_keys.high);
  std::uniform_int_distribution<int> value(generated_values.low, generated_values.high);
  std::vector<data_item> v(n);
  for (auto& item : v) {
    item.key = static_cast<std::uint16_t>(key(engine));
    item.value = static_cast<std::uint16_t>(value(engine));
  }
  return v;
}

// The lexicographic (key, value) order.
inline bool key_then_value_less(const data_item& a, const data_item& b) {
  return std::tie(a.key, a.value) < std::tie(b.key, b.value);
}

// The arrangement that every key-then-value sort must reach: items equal in both fields are
// indistinguishable, so it is unique.
inline std::vector<data_item> sorted_by_key_then_value(std::vector<data_item> v) {
  std::sort(v.begin(), v.end(), key_then_value_less);
  return v;
}
