// SPDX-License-Identifier: MIT
// Elements for the tests of what a sort keeps when something throws: values that own their memory
// (a lost, doubled or emptied element shows in what the range owns), a comparator of them that
// throws at a chosen call, and a value whose copies throw at a chosen copy.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using owned_values = std::vector<std::unique_ptr<std::uint64_t>>;

// Orders owned values by what they point at, and plain ones by themselves, divided by `tie` (so
// that values may tie), and throws at its call number throw_at, counted into *calls over all of
// its copies (never for -1).
struct failing_less {
  std::atomic<std::int64_t>* calls;
  std::int64_t throw_at;
  std::uint64_t tie = 1;
  template <class T>
  bool operator()(const T& a, const T& b) const {
    if (calls->fetch_add(1, std::memory_order_relaxed) == throw_at)
      throw std::runtime_error("planted");
    return value_of(a) / tie < value_of(b) / tie;
  }
  static std::uint64_t value_of(const std::unique_ptr<std::uint64_t>& p) { return *p; }
  static std::uint64_t value_of(std::uint64_t x) { return x; }
};

// Owned copies of the values.
inline owned_values owned_copy(const std::vector<std::uint64_t>& input) {
  owned_values v;
  for (const auto x : input) v.push_back(std::make_unique<std::uint64_t>(x));
  return v;
}

// What v owns, sorted: the same before and after a sort unless one lost, doubled or emptied one.
inline std::vector<const std::uint64_t*> ownership(const owned_values& v) {
  std::vector<const std::uint64_t*> owned;
  for (const auto& p : v) owned.push_back(p.get());
  std::sort(owned.begin(), owned.end());
  return owned;
}

// For plain values, the values sorted: the same before and after a sort unless one lost or doubled
// one. Plain values are copied, not moved, by some merges, so they show what owned ones cannot.
inline std::vector<std::uint64_t> ownership(std::vector<std::uint64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The elements of a throw test: owned values, moved by the merges, and plain ones, copied by
// masks; named for the test's name.
using throw_test_elements = testing::Types<owned_values, std::vector<std::uint64_t>>;
struct throw_test_element_names {
  template <class Elements>
  static std::string GetName(int) {
    return std::is_same_v<Elements, owned_values> ? "owned" : "plain";
  }
};

// The values as elements of a throw test: owned ones or the plain values themselves.
template <class Elements>
Elements elements_of(const std::vector<std::uint64_t>& values) {
  if constexpr (std::is_same_v<Elements, owned_values>) {
    return owned_copy(values);
  } else {
    return values;
  }
}

// The copies still to make before one throws; below 0, copies never throw.
inline std::atomic<std::int64_t> copies_left{-1};

// A value whose copies (which are also its moves) count down copies_left and throw where it
// reaches 0.
struct fragile {
  std::uint64_t value = 0;
  explicit fragile(std::uint64_t v) : value(v) {}
  fragile(const fragile& other) : value(other.value) { count_copy(); }
  fragile& operator=(const fragile& other) {
    count_copy();
    value = other.value;
    return *this;
  }
  static void count_copy() {
    if (copies_left.load(std::memory_order_relaxed) >= 0 &&
        copies_left.fetch_sub(1, std::memory_order_relaxed) == 0)
      throw std::runtime_error("planted copy failure");
  }
  bool operator<(const fragile& other) const { return value < other.value; }
};

// Sorts fresh elements of `values` by sort(v, comp) with a comparison that throws at each of
// about `points` calls spread over the `total` that an unfailing sort of them makes, and checks
// that every such sort throws and leaves v holding exactly its elements.
template <class Elements, class Sort>
void expect_throws_keep_the_elements(const std::vector<std::uint64_t>& values, std::int64_t total,
                                     std::int64_t points, std::uint64_t tie, Sort&& sort) {
  std::atomic<std::int64_t> calls{0};
  for (std::int64_t throw_at = 0; throw_at < total; throw_at += total / points + 1) {
    SCOPED_TRACE(testing::Message() << "throw at comparison " << throw_at << " of " << total);
    auto v = elements_of<Elements>(values);
    const auto owned = ownership(v);
    calls = 0;
    EXPECT_THROW(sort(v, failing_less{&calls, throw_at, tie}), std::runtime_error);
    ASSERT_EQ(ownership(v), owned) << "elements lost, doubled or left empty";
  }
}
