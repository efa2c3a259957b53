// SPDX-License-Identifier: MIT
// The radix path beneath quorlith::sort: numbers under the default order or its reverse sorted
// by their keys' bits, against std::sort on a table of types, shapes and teams; the path taken
// only where it may be, NaNs sent to the comparison path, and the keys' order at the edges of
// each type (signs, zeros, infinities, denormals, extremes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "quorlith/sort.hpp"

namespace {

namespace entry = quorlith::detail::entry;
namespace radix = quorlith::detail::radix;

const char* const shapes[] = {"random", "all_equal", "two_values", "sorted",        "reversed",
                              "low_24", "signs",     "edges",      "one_high_digit"};

// n values of type T in the given shape, drawn from seed. "low_24": 24 random low bits;
// "signs": negative and positive mixed; "edges": the type's extremes, zeros, infinities and
// denormals among random values; "one_high_digit": most keys share their top byte (a skewed
// digit, which goes on by comparisons).
template <class T>
std::vector<T> shaped(const std::string& shape, std::size_t n, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::vector<T> v(n);
  const auto random_value = [&]() -> T {
    if constexpr (std::is_floating_point_v<T>) {
      std::normal_distribution<T> normal(0, 1000);
      return normal(engine);
    } else {
      return static_cast<T>(engine());
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (shape == "random" || shape == "edges") v[i] = random_value();
    if (shape == "all_equal") v[i] = static_cast<T>(7);
    if (shape == "two_values") v[i] = static_cast<T>(engine() % 2 == 0 ? 3 : 100);
    if (shape == "sorted" || shape == "reversed") v[i] = static_cast<T>(i % 100 + i / 100);
    if (shape == "low_24") v[i] = static_cast<T>(engine() & 0xffffff);
    if (shape == "signs")
      v[i] = static_cast<T>(static_cast<T>(engine() % 2001) - static_cast<T>(1000));
    if (shape == "one_high_digit") {
      v[i] = engine() % 50 == 0 ? random_value() : static_cast<T>(engine() % 5);
    }
  }
  if (shape == "reversed") std::reverse(v.begin(), v.end());
  if (shape == "edges") {
    std::vector<T> edges = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                            std::numeric_limits<T>::min(), static_cast<T>(0)};
    if constexpr (std::is_floating_point_v<T>) {
      edges.insert(edges.end(),
                   {-std::numeric_limits<T>::infinity(), std::numeric_limits<T>::infinity(),
                    static_cast<T>(-0.0), std::numeric_limits<T>::denorm_min(),
                    -std::numeric_limits<T>::denorm_min()});
    }
    for (std::size_t i = 0; i < n; i += 97) v[i] = edges[(i / 97) % edges.size()];
  }
  return v;
}

// Equal under comp, place by place: -0.0 and +0.0 may stand in either order.
template <class T, class Compare>
bool same_order(const std::vector<T>& a, const std::vector<T>& b, Compare comp) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (comp(a[i], b[i]) || comp(b[i], a[i])) return false;
  }
  return true;
}

// Sorts every shape of T by comp on every team and checks the result against std::sort's, the
// radix path taken for the ranges it serves, and one arrangement on every team (bit for bit).
template <class T, class Compare>
void check_type(const char* type, Compare comp) {
  static_assert(radix::takes_radix_path<T, Compare>);
  for (const char* shape : shapes) {
    for (const std::size_t n : {std::size_t{5000}, std::size_t{200001}, std::size_t{700000}}) {
      const auto input = shaped<T>(shape, n, n + 3);
      auto expected = input;
      std::sort(expected.begin(), expected.end(), comp);
      std::vector<T> first_arrangement;
      for (const int team : {1, 2, 3, 0}) {
        SCOPED_TRACE(testing::Message()
                     << type << ", " << shape << ", " << n << " elements, team " << team);
        auto v = input;
        quorlith::sort(v.begin(), v.end(), comp, team);
        ASSERT_TRUE(same_order(v, expected, comp)) << "not sorted as std::sort sorts";
        if (first_arrangement.empty()) {
          first_arrangement = v;
        } else {
          ASSERT_EQ(std::memcmp(v.data(), first_arrangement.data(), n * sizeof(T)), 0)
              << "the arrangement depends on the team";
        }
      }
    }
  }
}

TEST(radix_path, sorts_every_number_type_as_std_sort_on_every_team) {
  check_type<std::uint64_t>("uint64_t", std::less<std::uint64_t>{});
  check_type<std::int64_t>("int64_t", std::less<>{});
  check_type<std::uint32_t>("uint32_t", std::less<std::uint32_t>{});
  check_type<int>("int, descending", std::greater<int>{});
  check_type<std::int16_t>("int16_t", std::less<std::int16_t>{});
  check_type<std::uint8_t>("uint8_t, descending", std::greater<>{});
  check_type<double>("double", std::less<double>{});
  check_type<double>("double, descending", std::greater<>{});
  check_type<float>("float", std::less<>{});
}

// The keys' order is the numbers' own at the edges of each type, where a wrong flip of the sign
// bit or of a negative float's bits would put one class of values on the wrong side.
TEST(radix_path, keys_keep_the_order_of_signs_zeros_infinities_and_denormals) {
  const double doubles[] = {-std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::lowest(),
                            -1.5,
                            -std::numeric_limits<double>::denorm_min(),
                            0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::min(),
                            1.5,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::infinity()};
  const radix::key_of<double, 1> up;
  const radix::key_of<double, -1> down;
  for (std::size_t i = 1; i < std::size(doubles); ++i) {
    EXPECT_LT(up(doubles[i - 1]), up(doubles[i])) << doubles[i - 1] << " before " << doubles[i];
    EXPECT_GT(down(doubles[i - 1]), down(doubles[i])) << doubles[i - 1] << " after " << doubles[i];
  }
  EXPECT_LT(up(-0.0), up(0.0)) << "-0.0 and +0.0 are equivalent: either order is sorted";
  const radix::key_of<std::int32_t, 1> int_key;
  EXPECT_LT(int_key(std::numeric_limits<std::int32_t>::min()), int_key(-1));
  EXPECT_LT(int_key(-1), int_key(0));
  EXPECT_LT(int_key(0), int_key(std::numeric_limits<std::int32_t>::max()));
}

// The path is taken for numbers under the default orders and for nothing else: a comparator of
// the caller's own (even one that orders the same), a key's struct, or a range holding a NaN
// (under which < is no strict weak order) go by comparisons. A NaN's range stays a permutation.
TEST(radix_path, is_taken_only_where_the_keys_give_the_order) {
  static_assert(!radix::takes_radix_path<std::uint64_t, bool (*)(std::uint64_t, std::uint64_t)>);
  static_assert(!radix::takes_radix_path<std::string, std::less<>>);
  static_assert(!radix::takes_radix_path<bool, std::less<>>);
  static_assert(!radix::takes_radix_path<long double, std::less<>>);
  auto v = shaped<std::uint64_t>("random", 300000, 5);
  auto before = entry::radix_pieces.load();
  quorlith::sort(v.begin(), v.end(), 3);
  EXPECT_EQ(entry::radix_pieces.load(), before + 1) << "the default order did not take the path";
  ASSERT_TRUE(std::is_sorted(v.begin(), v.end()));

  v = shaped<std::uint64_t>("random", 300000, 6);
  before = entry::radix_pieces.load();
  quorlith::sort(
      v.begin(), v.end(), [](std::uint64_t a, std::uint64_t b) { return a < b; }, 3);
  EXPECT_EQ(entry::radix_pieces.load(), before) << "a comparator of the caller's took the path";
  ASSERT_TRUE(std::is_sorted(v.begin(), v.end()));

  for (const int team : {1, 3}) {
    auto d = shaped<double>("random", 300000, 7);
    for (std::size_t i = 0; i < d.size(); i += 1000) d[i] = std::nan("");
    std::vector<std::uint64_t> bits_before(d.size());
    std::memcpy(bits_before.data(), d.data(), d.size() * sizeof(double));
    before = entry::radix_pieces.load();
    quorlith::sort(d.begin(), d.end(), team);
    EXPECT_EQ(entry::radix_pieces.load(), before) << "a range with NaN took the path";
    std::vector<std::uint64_t> bits_after(d.size());
    std::memcpy(bits_after.data(), d.data(), d.size() * sizeof(double));
    std::sort(bits_before.begin(), bits_before.end());
    std::sort(bits_after.begin(), bits_after.end());
    EXPECT_EQ(bits_after, bits_before) << "team " << team << ": not a permutation";
  }
}

}  // namespace
