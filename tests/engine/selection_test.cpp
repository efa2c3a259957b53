// SPDX-License-Identifier: MIT
// quorlith::nth_element and quorlith::partial_sort against std::nth_element and
// std::partial_sort: every input shape, values, strings and move-only elements, places at both
// ends and inside, on teams of 1, 2, 3 and the default; the same arrangement on every team; and
// every element kept when a comparison or a copy throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "input_shapes.hpp"
#include "owned_elements.hpp"
#include "quorlith/sort.hpp"

namespace {

// Runs nth_element and partial_sort on the same inputs as the standard algorithms and compares
// what the standard pins down: the element at the place, which side the others fall on, and the
// sorted prefix. A kind struct turns 64-bit inputs into elements and gives back a comparable view
// of each, so one templated check serves copyable and move-only types. The later tests fix a
// single place and look at the whole arrangement, the overloads, and the elements that remain
// after a throw.
const int teams[] = {1, 2, 3, 0};

struct as_u64 {
  using element = std::uint64_t;
  static element make(std::uint64_t x) { return x; }
  static std::uint64_t seen(const element& e) { return e; }
};
struct as_string {
  using element = std::string;
  // The order is that of text, not of numbers: 100 becomes "100s", which sorts before "20s".
  // Inputs that differ by 100003 tie, as 5 and 100008 both give "5s".
  static element make(std::uint64_t x) { return std::to_string(x % 100003) + "s"; }
  static std::string seen(const element& e) { return e; }
};
struct as_unique {
  using element = std::unique_ptr<std::uint64_t>;
  static element make(std::uint64_t x) { return std::make_unique<std::uint64_t>(x); }
  // Reads through the pointer, so elements are ordered by value and not by address, and the result
  // can be copied into the vectors compared later. The pointer must not be null.
  static std::uint64_t seen(const element& e) { return *e; }
};

template <class Kind>
std::vector<typename Kind::element> made(const std::vector<std::uint64_t>& input) {
  std::vector<typename Kind::element> v;
  // Each element is built in place from its input, since a vector of move-only elements cannot be
  // copied; callers make a fresh one for every run.
  for (const auto x : input) v.push_back(Kind::make(x));
  return v;
}

template <class Kind>
struct by_seen {
  bool operator()(const typename Kind::element& a, const typename Kind::element& b) const {
    return Kind::seen(a) < Kind::seen(b);
  }
};

// The places each range of n is asked for: both ends, inside, and just past a bucket's worth.
std::vector<std::size_t> places_of(std::size_t n) {
  // Without this, n - 1 would wrap around for an empty range.
  if (n == 0) return {};
  // Every place is below n, so reading v[k] is valid. Small ranges repeat places: n = 100 gives 0,
  // 33, 50, 99, 99.
  return {0, n / 3, n / 2, n - 1, std::min(n - 1, std::size_t{40000})};
}

template <class Kind>
void check_every_shape_and_team(std::size_t largest) {
  using element = typename Kind::element;
  const by_seen<Kind> comp;
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{2}, std::size_t{100}, std::size_t{5000}, largest}) {
    for (const char* shape : input_shapes::all) {
      const auto input = input_shapes::values(shape, n, n + 1);
      for (const std::size_t k : places_of(n)) {
        auto expected = made<Kind>(input);
        std::nth_element(expected.begin(), expected.begin() + k, expected.end(), comp);
        auto partial = made<Kind>(input);
        std::partial_sort(partial.begin(), partial.begin() + k, partial.end(), comp);
        for (const int threads : teams) {
          SCOPED_TRACE(testing::Message()
                       << shape << ", " << n << " elements, place " << k << ", team " << threads);
          auto v = made<Kind>(input);
          quorlith::nth_element(v.begin(), v.begin() + k, v.end(), comp, threads);
          ASSERT_TRUE(Kind::seen(v[k]) == Kind::seen(expected[k]));
          const auto at_k = Kind::seen(v[k]);
          // Ties with the element at k may stand on either side, so both checks ask only that
          // nothing is on the wrong side of it.
          ASSERT_TRUE(std::all_of(v.begin(), v.begin() + k,
                                  [&](const element& x) { return !(at_k < Kind::seen(x)); }));
          ASSERT_TRUE(std::all_of(v.begin() + k + 1, v.end(),
                                  [&](const element& x) { return !(Kind::seen(x) < at_k); }));
          auto w = made<Kind>(input);
          quorlith::partial_sort(w.begin(), w.begin() + k, w.end(), comp, threads);
          // Only the first k are compared, as the order of the rest is unspecified; with k = 0 the
          // loop checks nothing.
          for (std::size_t i = 0; i < k; ++i) {
            ASSERT_TRUE(Kind::seen(w[i]) == Kind::seen(partial[i])) << "at " << i;
          }
          // Sorting the seen values of output and input compares them as multisets, which also
          // covers the part past k.
          std::vector<decltype(Kind::seen(w[0]))> all;
          for (const auto& x : w) all.push_back(Kind::seen(x));
          std::vector<decltype(Kind::seen(w[0]))> before;
          for (const auto x : input) before.push_back(Kind::seen(Kind::make(x)));
          std::sort(all.begin(), all.end());
          std::sort(before.begin(), before.end());
          ASSERT_TRUE(all == before) << "elements lost or doubled";
        }
      }
    }
  }
}

TEST(quorlith_nth_element, sixty_four_bit_values) {
  check_every_shape_and_team<as_u64>(150000);
}
TEST(quorlith_nth_element, strings) {
  check_every_shape_and_team<as_string>(50000);
}
TEST(quorlith_nth_element, move_only_elements) {
  check_every_shape_and_team<as_unique>(70000);
}

// The levels are fixed by the input, so the whole arrangement, not only the place asked for, is
// the same on every team.
TEST(quorlith_nth_element, leaves_the_same_arrangement_on_every_team) {
  for (const char* shape : {"random", "few_distinct", "sawtooth"}) {
    const auto input = input_shapes::values(shape, 1000003, 17);
    auto reference = input;
    // Place 500001 is the exact middle of 1000003 elements, and the team of 1 sets the reference.
    quorlith::nth_element(reference.begin(), reference.begin() + 500001, reference.end(), 1);
    for (const int threads : {2, 3, 7, 0}) {
      SCOPED_TRACE(testing::Message() << shape << ", team " << threads);
      auto v = input;
      quorlith::nth_element(v.begin(), v.begin() + 500001, v.end(), threads);
      EXPECT_TRUE(v == reference);
    }
  }
}

TEST(quorlith_nth_element, takes_the_overloads_without_a_comparator) {
  auto input = input_shapes::values("random", 50000, 5);
  auto sorted = input;
  std::sort(sorted.begin(), sorted.end());
  auto v = input;
  quorlith::nth_element(v.begin(), v.begin() + 777, v.end());
  EXPECT_EQ(v[777], sorted[777]);
  v = input;
  quorlith::nth_element(v.begin(), v.begin() + 777, v.end(), 3u);
  EXPECT_EQ(v[777], sorted[777]);
  v = input;
  quorlith::nth_element(v.begin(), v.end(), v.end());
  EXPECT_EQ(v, input) << "nth == last must change nothing";
  v = input;
  quorlith::partial_sort(v.begin(), v.begin() + 999, v.end(), std::greater<>{});
  // With std::greater the prefix holds the 999 largest, hence the reverse iterator.
  EXPECT_TRUE(std::equal(v.begin(), v.begin() + 999, sorted.rbegin()));
  v = input;
  quorlith::partial_sort(v.begin(), v.end(), v.end(), 2);
  EXPECT_EQ(v, sorted);
}

// A comparison that throws at any point (a level's sample, its classification, introselect)
// leaves the range holding exactly its elements, on one thread and on a team.
TEST(quorlith_nth_element, a_throw_at_any_point_keeps_every_element) {
  const auto input = input_shapes::values("random", 100000, 23);
  for (const int team : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    std::atomic<std::int64_t> calls{0};
    auto v = owned_copy(input);
    // This run must finish: its comparison count, taken anew for each team size, gives the helper
    // below its range. The counter is atomic because a team compares concurrently.
    quorlith::nth_element(v.begin(), v.begin() + 33333, v.end(), failing_less{&calls, -1}, team);
    const std::int64_t total = calls.load();
    expect_throws_keep_the_elements<owned_values>(input, total, 53, 1, [&](auto& w, auto comp) {
      quorlith::nth_element(w.begin(), w.begin() + 33333, w.end(), comp, team);
    });
  }
}

}  // namespace
