// SPDX-License-Identifier: MIT
// quorlith::sort against std::sort on every input shape, for each kind of element a caller
// brings (64-bit values, doubles, strings, a 200-byte struct, move-only elements), on teams of
// 1, 2, 3 and the default, at sizes on both sides of the introsort's range and of the team's.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input_shapes.hpp"
#include "quorlith/sort.hpp"

namespace {

// A struct of 200 bytes ordered by its key; the payload checks that it travels with the key.
struct wide {
  std::uint64_t key = 0;
  std::array<std::uint64_t, 24> payload{};
  explicit wide(std::uint64_t k = 0) : key(k) { payload.fill(k * 3 + 1); }
  bool operator<(const wide& other) const { return key < other.key; }
  bool operator==(const wide& other) const { return key == other.key && payload == other.payload; }
};
static_assert(sizeof(wide) == 200);

// How each kind of element is made from a 64-bit value, and how it is compared with another.
struct as_u64 {
  static std::uint64_t make(std::uint64_t x) { return x; }
  static std::uint64_t value(std::uint64_t x) { return x; }
};
struct as_double {
  static double make(std::uint64_t x) { return static_cast<double>(x % 1000003) * 0.5 - 1e5; }
  static double value(double x) { return x; }
};
struct as_string {
  static std::string make(std::uint64_t x) {
    return std::to_string(x % 100003) + std::string(x % 13, 'x');
  }
  static const std::string& value(const std::string& s) { return s; }
};
struct as_wide {
  static wide make(std::uint64_t x) { return wide(x); }
  static const wide& value(const wide& w) { return w; }
};
struct as_unique {
  static std::unique_ptr<std::uint64_t> make(std::uint64_t x) {
    return std::make_unique<std::uint64_t>(x);
  }
  static std::uint64_t value(const std::unique_ptr<std::uint64_t>& p) { return *p; }
};

template <class Kind>
void check_every_shape_and_team(std::size_t largest) {
  const int teams[] = {1, 2, 3, 0};
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{100},
                              std::size_t{129}, std::size_t{5000}, largest}) {
    for (const char* shape : input_shapes::all) {
      const auto input = input_shapes::values(shape, n, n + 1);
      using element = decltype(Kind::make(0));
      std::vector<element> expected;
      for (const auto x : input) expected.push_back(Kind::make(x));
      const auto by_value = [](const element& a, const element& b) {
        return Kind::value(a) < Kind::value(b);
      };
      std::sort(expected.begin(), expected.end(), by_value);
      for (const int threads : teams) {
        SCOPED_TRACE(testing::Message() << shape << ", " << n << " elements, team " << threads);
        std::vector<element> v;
        for (const auto x : input) v.push_back(Kind::make(x));
        quorlith::sort(v.begin(), v.end(), by_value, threads);
        ASSERT_EQ(v.size(), expected.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
          ASSERT_TRUE(Kind::value(v[i]) == Kind::value(expected[i])) << "at " << i;
        }
      }
    }
  }
}

TEST(quorlith_sort_types, sixty_four_bit_values) {
  check_every_shape_and_team<as_u64>(300000);
}
TEST(quorlith_sort_types, doubles) {
  check_every_shape_and_team<as_double>(300000);
}
TEST(quorlith_sort_types, strings) {
  check_every_shape_and_team<as_string>(100000);
}
TEST(quorlith_sort_types, two_hundred_byte_structs) {
  check_every_shape_and_team<as_wide>(100000);
}
TEST(quorlith_sort_types, move_only_elements) {
  check_every_shape_and_team<as_unique>(200000);
}

}  // namespace
