// SPDX-License-Identifier: MIT
// The three element/comparator pairs that the program sorts, for typed engine tests, each with
// a random element source and a source of distinct ascending elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "record/data_item.hpp"
#include "record_sets.hpp"

namespace sort_instances {

struct items_by_value {
  using element = data_item;
  using compare = comp_value;
  static element random(std::mt19937& rng) { return program_like_item(rng); }
  static element ascending(std::size_t i) { return {1, static_cast<std::uint16_t>(i)}; }
};
struct items_by_key {
  using element = data_item;
  using compare = comp_key;
  static element random(std::mt19937& rng) { return program_like_item(rng); }
  static element ascending(std::size_t i) { return {static_cast<std::uint16_t>(i), 1}; }
};
struct offsets {
  using element = std::size_t;
  using compare = std::less<std::size_t>;
  static element random(std::mt19937& rng) {
    return std::uniform_int_distribution<std::size_t>()(rng);
  }
  static element ascending(std::size_t i) { return i; }
};

template <class Instance>
using vector_of = std::vector<typename Instance::element>;

template <class Instance>
vector_of<Instance> random_elements(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  vector_of<Instance> v;
  v.reserve(n);
  while (v.size() < n) v.push_back(Instance::random(rng));
  return v;
}

// An element with only what the straight loops may require: copies and the comparator. It has no
// default constructor, no moves of its own and no equality, and it is not trivially copyable, so
// that no branch-free loop can take it.
class only_copyable {
 public:
  explicit only_copyable(std::uint32_t number) : number_(number) {}
  only_copyable(const only_copyable& other) : number_(other.number_) {}
  only_copyable& operator=(const only_copyable& other) {
    number_ = other.number_;
    return *this;
  }
  std::uint32_t number() const { return number_; }

 private:
  std::uint32_t number_;
};
struct only_copyable_less {
  bool operator()(const only_copyable& a, const only_copyable& b) const {
    return a.number() < b.number();
  }
};
struct minimal_elements {
  using element = only_copyable;
  using compare = only_copyable_less;
  static element random(std::mt19937& rng) { return only_copyable(rng() % 1000); }
  static element ascending(std::size_t i) { return only_copyable(static_cast<std::uint32_t>(i)); }
};

// The same arrangement: element for element equivalent under the instance's order, in both
// directions (the minimal element has no equality of its own).
template <class Instance>
bool same_arrangement(const vector_of<Instance>& a, const vector_of<Instance>& b) {
  typename Instance::compare less;
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (less(a[k], b[k]) || less(b[k], a[k])) return false;
  return true;
}

}  // namespace sort_instances
