// SPDX-License-Identifier: MIT
// quorlith::stable_sort against std::stable_sort, element for element: every input shape, keys
// with many ties (so an order that is not stable shows), values, records, strings, doubles with
// both zeros, structs of two words, move-only elements, on teams of 1, 2, 3 and the default, and
// the in-place path that serves without a buffer; and every element kept when a comparison or a
// copy throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "input_shapes.hpp"
#include "owned_elements.hpp"
#include "quorlith/sort.hpp"

namespace {

const int teams[] = {1, 2, 3, 0};

// How each kind of element is made from a 64-bit value and where it stood, how two are ordered
// (with ties), and what must come out equal.
struct as_u64 {  // by std::less: equal values are identical, so quorlith::sort serves
  using element = std::uint64_t;
  using order = std::less<std::uint64_t>;
  static element make(std::uint64_t x, std::uint32_t) { return x % 1000; }
  static element seen(const element& e) { return e; }
};
struct as_record {
  struct element {
    std::uint32_t key;
    std::uint32_t origin;
  };
  struct order {
    bool operator()(const element& a, const element& b) const { return a.key < b.key; }
  };
  static element make(std::uint64_t x, std::uint32_t i) {
    return {static_cast<std::uint32_t>(x % 1000), i};
  }
  static std::pair<std::uint32_t, std::uint32_t> seen(const element& e) {
    return {e.key, e.origin};
  }
};
struct as_pair_of_words {  // 16 bytes: merged as two words chosen by a mask
  struct element {
    std::uint64_t key;
    std::uint64_t origin;
  };
  struct order {
    bool operator()(const element& a, const element& b) const { return a.key < b.key; }
  };
  static element make(std::uint64_t x, std::uint32_t i) { return {x % 1000, i}; }
  static std::pair<std::uint64_t, std::uint64_t> seen(const element& e) {
    return {e.key, e.origin};
  }
};
struct as_string {
  using element = std::pair<std::string, std::uint32_t>;
  struct order {
    bool operator()(const element& a, const element& b) const { return a.first < b.first; }
  };
  static element make(std::uint64_t x, std::uint32_t i) {
    return {std::to_string(x % 300) + std::string(x % 3, 'x'), i};
  }
  static element seen(const element& e) { return e; }
};
struct as_double {  // by std::less: 0.0 and -0.0 are equivalent but not the same
  using element = double;
  using order = std::less<double>;
  static element make(std::uint64_t x, std::uint32_t i) {
    const double v = static_cast<double>(x % 7) - 3.0;
    return v == 0.0 && i % 2 == 1 ? -0.0 : v;
  }
  static std::uint64_t seen(const element& e) {
    std::uint64_t bits;
    std::memcpy(&bits, &e, sizeof bits);
    return bits;
  }
};
struct as_unique {
  using element = std::unique_ptr<std::uint64_t>;
  struct order {
    bool operator()(const element& a, const element& b) const { return *a / 1000 < *b / 1000; }
  };
  static element make(std::uint64_t x, std::uint32_t i) {
    return std::make_unique<std::uint64_t>(x % 100 * 1000 + i % 1000);
  }
  static std::uint64_t seen(const element& e) { return *e; }
};

template <class Kind>
std::vector<typename Kind::element> made(const std::vector<std::uint64_t>& input) {
  std::vector<typename Kind::element> v;
  for (std::size_t i = 0; i < input.size(); ++i)
    v.push_back(Kind::make(input[i], static_cast<std::uint32_t>(i)));
  return v;
}

template <class Kind, class Sort>
void expect_stable_order(const std::vector<std::uint64_t>& input, Sort sort) {
  auto expected = made<Kind>(input);
  std::stable_sort(expected.begin(), expected.end(), typename Kind::order{});
  auto v = made<Kind>(input);
  sort(v);
  ASSERT_EQ(v.size(), expected.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    ASSERT_TRUE(Kind::seen(v[i]) == Kind::seen(expected[i])) << "at " << i;
  }
}

template <class Kind>
void check_every_shape_and_team(std::size_t largest) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{17},
                              std::size_t{100}, std::size_t{5000}, largest}) {
    for (const char* shape : input_shapes::all) {
      const auto input = input_shapes::values(shape, n, n + 1);
      for (const int threads : teams) {
        SCOPED_TRACE(testing::Message() << shape << ", " << n << " elements, team " << threads);
        expect_stable_order<Kind>(input, [&](auto& v) {
          quorlith::stable_sort(v.begin(), v.end(), typename Kind::order{}, threads);
        });
      }
      SCOPED_TRACE(testing::Message() << shape << ", " << n << " elements, in place");
      expect_stable_order<Kind>(input, [&](auto& v) {
        typename Kind::order comp;
        quorlith::detail::merging::stable_sort_in_place(v.begin(), v.end(), comp);
      });
    }
  }
}

TEST(quorlith_stable_sort, sixty_four_bit_values) {
  check_every_shape_and_team<as_u64>(300000);
}
TEST(quorlith_stable_sort, records_by_key) {
  check_every_shape_and_team<as_record>(300000);
}
TEST(quorlith_stable_sort, records_of_two_words) {
  check_every_shape_and_team<as_pair_of_words>(200000);
}
TEST(quorlith_stable_sort, strings) {
  check_every_shape_and_team<as_string>(100000);
}
TEST(quorlith_stable_sort, doubles_with_both_zeros) {
  check_every_shape_and_team<as_double>(200000);
}
TEST(quorlith_stable_sort, move_only_elements) {
  check_every_shape_and_team<as_unique>(200000);
}

TEST(quorlith_stable_sort, takes_a_range_and_a_team_without_a_comparator) {
  auto input = input_shapes::values("random", 50000, 3);
  auto expected = input;
  std::sort(expected.begin(), expected.end());
  auto v = input;
  quorlith::stable_sort(v);
  EXPECT_EQ(v, expected);
  v = input;
  quorlith::stable_sort(v.begin(), v.end(), 3u);
  EXPECT_EQ(v, expected);
}

template <class Elements>
class stable_sort_throws : public testing::Test {};
TYPED_TEST_SUITE(stable_sort_throws, throw_test_elements, throw_test_element_names);

// A comparison that throws at any point (the chunks' runs by insertion, their passes, the
// team's cuts and passes, either end of a merge) leaves the range holding exactly its elements.
TYPED_TEST(stable_sort_throws, a_throw_at_any_point_keeps_every_element) {
  for (const std::size_t n : {std::size_t{200}, std::size_t{70000}}) {
    auto values = input_shapes::values("random", n, 9);
    for (auto& x : values) x %= 5000;
    for (const int team : {1, 3}) {
      SCOPED_TRACE(testing::Message() << n << " elements, team " << team);
      std::atomic<std::int64_t> calls{0};
      auto v = elements_of<TypeParam>(values);
      quorlith::stable_sort(v.begin(), v.end(), failing_less{&calls, -1, 4}, team);
      const std::int64_t total = calls.load();
      expect_throws_keep_the_elements<TypeParam>(values, total, 61, 4, [&](auto& w, auto comp) {
        quorlith::stable_sort(w.begin(), w.end(), comp, team);
      });
    }
  }
}

// Elements whose copies may throw are sorted through their places: stable, and a copy that
// throws reaches the caller with every element kept.
struct by_tens {
  bool operator()(const fragile& a, const fragile& b) const { return a.value / 10 < b.value / 10; }
};

TEST(quorlith_stable_sort, a_throwing_copy_reaches_the_caller_with_the_elements_kept) {
  std::vector<fragile> start;
  for (const auto x : input_shapes::values("random", 20000, 4)) start.emplace_back(x % 3000);
  std::vector<std::uint64_t> expected;
  {
    auto sorted = start;
    std::stable_sort(sorted.begin(), sorted.end(), by_tens{});
    for (const auto& f : sorted) expected.push_back(f.value);
  }
  constexpr std::int64_t unlimited = std::int64_t{1} << 40;
  auto counted = start;
  copies_left = unlimited;
  quorlith::stable_sort(counted.begin(), counted.end(), by_tens{}, 3);
  const std::int64_t copies = unlimited - copies_left.load();
  copies_left = -1;
  std::vector<std::uint64_t> got;
  for (const auto& f : counted) got.push_back(f.value);
  EXPECT_EQ(got, expected) << "not the stable order";
  for (const std::int64_t k : {std::int64_t{0}, copies / 2, copies - 1}) {
    SCOPED_TRACE(testing::Message() << "copy " << k << " of " << copies);
    auto v = start;
    copies_left = k;
    EXPECT_THROW(quorlith::stable_sort(v.begin(), v.end(), by_tens{}, 3), std::runtime_error);
    copies_left = -1;
    std::vector<std::uint64_t> after;
    for (const auto& f : v) after.push_back(f.value);
    std::sort(after.begin(), after.end());
    auto before = expected;
    std::sort(before.begin(), before.end());
    EXPECT_EQ(after, before) << "elements lost or doubled";
  }
}

}  // namespace
