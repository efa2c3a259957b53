// SPDX-License-Identifier: MIT
// quorlith::sort, the entry with the guarantees of the sorts a team would otherwise pick: the
// result std::sort gives on every input shape and element type, on any team; the same
// arrangement on every team; O(n log n) comparisons even against an adversary; exceptions that
// reach the caller with the range a permutation.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "counting_less.hpp"
#include "hang_guard.hpp"
#include "input_shapes.hpp"
#include "owned_elements.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

std::vector<std::uint64_t> shaped(const std::string& shape, std::size_t n) {
  return input_shapes::values(shape, n, n);
}

const int teams[] = {1, 2, 3, 0};  // 0: the default team

TEST(quorlith_sort, gives_what_std_sort_gives_on_every_shape_and_team) {
  for (const std::size_t n : {0, 1, 2, 3, 100, 5000, 200000}) {
    for (const char* shape : input_shapes::all) {
      const auto input = shaped(shape, n);
      auto expected = input;
      std::sort(expected.begin(), expected.end());
      for (const int threads : teams) {
        SCOPED_TRACE(testing::Message() << shape << ", " << n << " elements, team " << threads);
        auto v = input;
        quorlith::sort(v.begin(), v.end(), std::less<std::uint64_t>{}, threads);
        EXPECT_EQ(v, expected);
      }
    }
  }
}

// Above a million elements the team shares the levels and the check for sorted and descending
// ranges; a range that breaks the order only at its very end, or only across the border of two
// threads' stretches, must still be sorted, not taken for sorted.
TEST(quorlith_sort, sorts_ranges_whose_levels_the_team_shares) {
  const std::size_t n = 1'200'000;  // above shared_one_pass_from_elements
  for (const char* shape : {"random", "sorted", "reversed", "organ_pipe"}) {
    for (const std::size_t broken_at : {std::size_t{0}, n - 1, n / 2, n / 3}) {
      SCOPED_TRACE(testing::Message() << shape << ", order broken at " << broken_at);
      auto v = shaped(shape, n);
      if (broken_at != 0) std::swap(v[broken_at - 1], v[broken_at]);
      auto expected = v;
      std::sort(expected.begin(), expected.end());
      for (const int threads : {0, 3}) {
        auto w = v;
        quorlith::sort(w.begin(), w.end(), std::less<std::uint64_t>{}, threads);
        EXPECT_EQ(w, expected) << "team " << threads;
      }
    }
  }
}

TEST(quorlith_sort, sorts_elements_that_are_not_trivially_copyable) {
  std::mt19937 engine(5);
  std::vector<std::string> input(20000);
  for (auto& s : input) s = std::to_string(engine() % 3000) + std::string(engine() % 40, 'x');
  auto expected = input;
  std::sort(expected.begin(), expected.end());
  for (const int threads : teams) {
    SCOPED_TRACE(threads);
    auto v = input;
    quorlith::sort(v.begin(), v.end(), std::less<std::string>{}, threads);
    EXPECT_EQ(v, expected);
    auto reversed = expected;
    std::reverse(reversed.begin(), reversed.end());
    quorlith::sort(reversed.begin(), reversed.end(), std::less<std::string>{}, threads);
    EXPECT_EQ(reversed, expected);
  }
}

// Equivalent elements may end in any order, but in the same order on every team.
TEST(quorlith_sort, leaves_the_same_arrangement_on_every_team) {
  std::mt19937 engine(11);
  std::vector<std::pair<int, int>> input(300000);
  for (std::size_t i = 0; i < input.size(); ++i)
    input[i] = {static_cast<int>(engine() % 1000), static_cast<int>(i)};
  const auto by_first = [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
    return a.first < b.first;
  };
  auto first_arrangement = input;
  quorlith::sort(first_arrangement.begin(), first_arrangement.end(), by_first, 1);
  ASSERT_TRUE(std::is_sorted(first_arrangement.begin(), first_arrangement.end(), by_first));
  for (const int threads : {2, 3, 0}) {
    auto v = input;
    quorlith::sort(v.begin(), v.end(), by_first, threads);
    EXPECT_EQ(v, first_arrangement) << "team " << threads;
  }
}

// McIlroy's adversary ("A killer adversary for quicksort", 1999) decides the order of elements
// only as the sort compares them, so that every pivot the sort picks is as bad as possible: with
// no depth limit a quicksort then makes about n^2 / 4 comparisons. It keeps its state behind a
// pointer shared by the copies, and the sort runs on one thread.
struct adversary {
  struct state {
    std::vector<int> value;  // gas until frozen
    int gas;
    int solid = 0;
    int candidate = 0;
    std::int64_t comparisons = 0;
  };
  std::shared_ptr<state> s;

  bool operator()(int x, int y) const {
    ++s->comparisons;
    auto& value = s->value;
    if (value[x] == s->gas && value[y] == s->gas) value[x == s->candidate ? x : y] = s->solid++;
    if (value[x] == s->gas) {
      s->candidate = x;
    } else if (value[y] == s->gas) {
      s->candidate = y;
    }
    return value[x] < value[y];
  }
};

// The adversary's input is 0..n-1 with its first two elements exchanged, so that the one-pass
// check cannot finish it and the sort has to take its levels (or, on the engine's quicksort,
// its steps).
std::vector<int> adversary_input(int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
  std::swap(v[0], v[1]);
  return v;
}

// Sorts the adversary's input of n elements with sort(first, last, comp) under a hang guard and
// checks that the order the adversary decided is the one the sort left; returns the adversary,
// whose comparisons the caller bounds.
template <class Sort>
adversary sorted_against_an_adversary(int n, const char* what, const Sort& sort) {
  adversary cmp{std::make_shared<adversary::state>()};
  cmp.s->value.assign(static_cast<std::size_t>(n), n - 1);
  cmp.s->gas = n - 1;
  auto v = adversary_input(n);
  {
    const hang_guard guard(std::chrono::seconds(60), what);
    sort(v.begin(), v.end(), cmp);
  }
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end(),
                             [&](int a, int b) { return cmp.s->value[a] < cmp.s->value[b]; }));
  return cmp;
}

TEST(quorlith_sort, takes_n_log_n_comparisons_against_an_adversary) {
  const int n = 20000;
  const double n_log_n = n * std::log2(n);
  const adversary cmp = sorted_against_an_adversary(
      n, "a sort against the adversary",
      [](auto first, auto last, adversary comp) { quorlith::sort(first, last, comp, 1); });
  EXPECT_GT(cmp.s->comparisons, 2 * n) << "the sort took no level";
  EXPECT_LT(static_cast<double>(cmp.s->comparisons), 8 * n_log_n) << "quadratic";
}

// The base case alone, as it sorts whole ranges where the samplesort's buffer cannot be had: the
// adversary defeats its sampled pivots too, so only introsort's depth limit keeps it O(n log n).
TEST(quorlith_sort, the_base_case_keeps_n_log_n_against_an_adversary) {
  const int n = 20000;
  const double n_log_n = n * std::log2(n);
  const adversary cmp = sorted_against_an_adversary(
      n, "the base case against the adversary", [](auto first, auto last, adversary comp) {
        quorlith::detail::base_case::sort(first, last, comp);
      });
  EXPECT_GT(cmp.s->comparisons, 2 * n) << "the sort took no step";
  EXPECT_LT(static_cast<double>(cmp.s->comparisons), 8 * n_log_n)
      << "quadratic: the depth limit did not take over";
}

// The engine's quicksort with sampled pivots, which the entry took before its samplesort (the
// cut-off rows of compare_shapes still run it): the adversary defeats every sampled pivot, so
// only the depth limit (heap sort once 2 log2 n steps are used up) keeps it to O(n log n):
// 1.6 million comparisons here, 67 million without the limit.
TEST(quorlith_sort, the_depth_limit_keeps_sampled_pivots_n_log_n_against_an_adversary) {
  const int n = 20000;
  const double n_log_n = n * std::log2(n);
  const adversary cmp = sorted_against_an_adversary(
      n, "sampled pivots against the adversary", [](auto first, auto last, adversary comp) {
        quorlith::detail::recursion::sort_by_sampled_pivots(first, last, comp, 1);
      });
  EXPECT_GT(internal::sort_depth.load(), 0u) << "no step was taken";
  EXPECT_LT(static_cast<double>(cmp.s->comparisons), 8 * n_log_n)
      << "quadratic: the depth limit did not take over";
}

// The sampled pivot splits patterned ranges near their middle, so that they are sorted by steps,
// not by the heap sort past the depth limit: about 2 n log2 n comparisons on each (a first-element
// pivot with the same limit took 3.1 to 5.7 n log2 n on such shapes). A sorted or reversed range
// with its last two elements exchanged passes the one-pass check by.
TEST(quorlith_sort, a_sampled_pivot_sorts_patterned_ranges_by_steps) {
  const std::size_t n = 100000;
  for (const char* shape : {"sorted", "reversed", "organ_pipe", "sawtooth"}) {
    auto v = shaped(shape, n);
    std::swap(v[n - 2], v[n - 1]);
    std::atomic<std::int64_t> calls{0};
    quorlith::sort(v.begin(), v.end(), counting_less{&calls}, 1);
    EXPECT_LT(static_cast<double>(calls), 2.5 * static_cast<double>(n) * std::log2(n)) << shape;
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << shape;
  }
}

// A sorted range is left as it is and a strictly descending one reversed, after one pass of about
// n comparisons; a descending range with equal neighbours is sorted by levels. The entry leaves
// the program's diagnostic counters as they were.
TEST(quorlith_sort, sorted_and_strictly_descending_ranges_take_one_pass) {
  const std::size_t n = 100000;
  for (const char* shape : {"sorted", "reversed"}) {
    auto v = shaped(shape, n);
    std::atomic<std::int64_t> calls{0};
    internal::sort_depth = 5;
    quorlith::sort(v.begin(), v.end(), counting_less{&calls}, 0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << shape;
    EXPECT_LE(calls, static_cast<std::int64_t>(n)) << shape;
    EXPECT_EQ(internal::sort_depth.load(), 5u) << shape;
  }
  std::vector<std::uint64_t> steps_down(n);
  for (std::size_t i = 0; i < n; ++i) steps_down[i] = (n - i) / 2;  // pairs of equal values
  std::atomic<std::int64_t> calls{0};
  quorlith::sort(steps_down.begin(), steps_down.end(), counting_less{&calls}, 0);
  EXPECT_TRUE(std::is_sorted(steps_down.begin(), steps_down.end()));
  EXPECT_GT(calls, static_cast<std::int64_t>(2 * n)) << "sorted by more than the one pass";
}

// The first exception a comparison throws reaches the caller once the team has stopped, and the
// range holds exactly its elements, also when heap sort finishes a range.
TEST(quorlith_sort, a_throwing_comparison_reaches_the_caller_with_the_elements_kept) {
  struct failing_less {
    std::atomic<std::int64_t>* calls;
    std::int64_t throw_at;
    bool operator()(std::uint64_t a, std::uint64_t b) const {
      if (calls->fetch_add(1, std::memory_order_relaxed) >= throw_at)
        throw std::runtime_error("planted");
      return a < b;
    }
  };
  for (const char* shape : {"random", "organ_pipe"}) {
    for (const int threads : teams) {
      for (const std::int64_t throw_at : {0, 1000, 200000, 2000000}) {
        SCOPED_TRACE(testing::Message()
                     << shape << ", team " << threads << ", throw at call " << throw_at);
        const auto input = shaped(shape, 100000);
        auto v = input;
        std::atomic<std::int64_t> calls{0};
        bool thrown = false;
        try {
          quorlith::sort(v.begin(), v.end(), failing_less{&calls, throw_at}, threads);
        } catch (const std::runtime_error&) {
          thrown = true;
        }
        EXPECT_EQ(thrown, calls.load() > throw_at);
        auto kept = v;
        auto expected = input;
        std::sort(kept.begin(), kept.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected) << "elements lost or doubled";
      }
    }
  }
}

// An element whose copies may throw (its moves are copies, so the entry sorts its places and then
// copies each element once along its cycle, putting the held one back where a copy throws): the
// copy that throws reaches the caller, and the range keeps exactly its elements.
TEST(quorlith_sort, a_throwing_copy_reaches_the_caller_with_the_elements_kept) {
  struct planted {
    const char* shape;
    std::size_t n;
    int threads;
  };
  const planted cases[] = {{"random", 300, 1},       {"random", 20000, 1},
                           {"random", 20000, 3},     {"organ_pipe", 20000, 1},
                           {"organ_pipe", 20000, 3}, {"reversed", 20000, 3}};
  for (const planted& c : cases) {
    std::vector<fragile> start;
    for (const auto x : shaped(c.shape, c.n)) start.emplace_back(x);
    std::swap(start[0], start[1]);  // not the one-pass case
    std::vector<std::uint64_t> before;
    for (const auto& f : start) before.push_back(f.value);
    std::sort(before.begin(), before.end());
    // The copies an unplanted sort makes: every one of them, in turn, is made to throw below
    // (on the long ranges, the first, the middle and the last).
    auto counted = start;
    constexpr std::int64_t unlimited = std::int64_t{1} << 40;
    copies_left = unlimited;
    quorlith::sort(counted.begin(), counted.end(), std::less<fragile>{}, c.threads);
    const std::int64_t copies = unlimited - copies_left.load();
    copies_left = -1;
    ASSERT_GT(copies, 0);
    std::vector<std::int64_t> plants;
    if (c.n <= 300) {
      for (std::int64_t k = 0; k <= copies; ++k) plants.push_back(k);
    } else {
      plants = {0, 1, copies / 2, copies - 1, copies};
    }
    for (const std::int64_t k : plants) {
      SCOPED_TRACE(testing::Message() << c.shape << ", " << c.n << " elements, team " << c.threads
                                      << ", copy " << k << " of " << copies);
      auto v = start;
      bool thrown = false;
      copies_left = k;
      try {
        quorlith::sort(v.begin(), v.end(), std::less<fragile>{}, c.threads);
      } catch (const std::runtime_error&) {
        thrown = true;
      }
      copies_left = -1;
      EXPECT_EQ(thrown, k < copies) << "the planted copy must be one the sort makes";
      std::vector<std::uint64_t> after;
      for (const auto& f : v) after.push_back(f.value);
      if (!thrown) {
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
      }
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before) << "elements lost or doubled";
    }
  }
}

struct record {
  std::uint16_t key;
  std::uint16_t value;
  bool operator==(const record& other) const { return key == other.key && value == other.value; }
};
const auto by_key = [](const record& a, const record& b) { return a.key < b.key; };
const auto by_value = [](const record& a, const record& b) { return a.value < b.value; };

std::vector<record> records(std::size_t n, unsigned keys, unsigned values, bool descending) {
  std::mt19937 engine(static_cast<unsigned>(n));
  std::vector<record> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = {static_cast<std::uint16_t>(engine() % keys),
            static_cast<std::uint16_t>(engine() % values)};
  }
  if (descending) {
    std::sort(v.begin(), v.end(), [](const record& a, const record& b) {
      return a.key != b.key ? a.key > b.key : a.value > b.value;
    });
  }
  return v;
}

TEST(quorlith_sort_by_key_then_value, gives_the_lexicographic_order_on_every_team) {
  const struct {
    std::size_t n;
    unsigned keys, values;
    bool descending;
  } cases[] = {{0, 1, 1, false},          {1, 1, 1, false},         {5000, 100, 255, false},
               {300000, 100, 255, false}, {300000, 100, 255, true}, {300000, 60000, 3, false},
               {300000, 1, 60000, true}};
  for (const auto& c : cases) {
    const auto input = records(c.n, c.keys, c.values, c.descending);
    auto expected = input;
    std::sort(expected.begin(), expected.end(), [](const record& a, const record& b) {
      return a.key != b.key ? a.key < b.key : a.value < b.value;
    });
    for (const int threads : teams) {
      SCOPED_TRACE(testing::Message()
                   << c.n << " records, " << c.keys << " keys, " << c.values << " values"
                   << (c.descending ? ", descending" : "") << ", team " << threads);
      auto v = input;
      quorlith::sort_by_key_then_value(v.begin(), v.end(), by_key, by_value, threads);
      EXPECT_EQ(v, expected);
    }
  }
}

// Every phase runs on the team asked for: each comparison made inside a region sees a team of
// that size, so no phase changes the team's shape.
TEST(quorlith_sort_by_key_then_value, keeps_one_team_shape_through_its_phases) {
  for (const int threads : {2, 3, 5}) {
    std::atomic<int> other_team{0};
    const auto noting = [&other_team, threads](auto less) {
      return [&other_team, threads, less](const record& a, const record& b) {
        if (omp_in_parallel() && omp_get_num_threads() != threads) ++other_team;
        return less(a, b);
      };
    };
    auto v = records(400000, 5000, 255, false);
    quorlith::sort_by_key_then_value(v.begin(), v.end(), noting(by_key), noting(by_value), threads);
    EXPECT_EQ(other_team.load(), 0) << "team " << threads;
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), [](const record& a, const record& b) {
      return a.key != b.key ? a.key < b.key : a.value < b.value;
    }));
  }
}

// An element that can only be moved: its value lives behind a unique_ptr, so an element lost,
// doubled or left empty shows as a missing or null pointer; tag tells equivalent ones apart.
struct move_only {
  std::unique_ptr<std::uint64_t> value;
  std::uint64_t tag = 0;
  move_only(std::uint64_t v, std::uint64_t t) : value(std::make_unique<std::uint64_t>(v)), tag(t) {}
  move_only(move_only&&) = default;
  move_only& operator=(move_only&&) = default;
};
const auto by_pointee = [](const move_only& a, const move_only& b) { return *a.value < *b.value; };

std::vector<move_only> move_only_copy_of(const std::vector<std::uint64_t>& values) {
  std::vector<move_only> v;
  for (std::size_t i = 0; i < values.size(); ++i) v.emplace_back(values[i], i);
  return v;
}

// The values and the tags, in order: what a sort of move-only elements leaves.
std::vector<std::pair<std::uint64_t, std::uint64_t>> contents(const std::vector<move_only>& v) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> c;
  for (const auto& e : v) c.emplace_back(e.value ? *e.value : ~std::uint64_t{0}, e.tag);
  return c;
}

// Each element moves to its place whole, in the same arrangement on every team; with few
// distinct values the tags show the arrangement of equivalent elements.
TEST(quorlith_sort, sorts_elements_that_can_only_be_moved) {
  for (const std::size_t n : {0, 1, 2, 5000, 200000}) {
    for (const char* shape : {"random", "reversed", "few_distinct", "sorted"}) {
      const auto input = shaped(shape, n);
      auto expected = input;
      std::sort(expected.begin(), expected.end());
      std::vector<std::pair<std::uint64_t, std::uint64_t>> first_arrangement;
      for (const int threads : teams) {
        SCOPED_TRACE(testing::Message() << shape << ", " << n << " elements, team " << threads);
        auto v = move_only_copy_of(input);
        std::vector<const std::uint64_t*> owned;
        for (const auto& e : v) owned.push_back(e.value.get());
        quorlith::sort(v.begin(), v.end(), by_pointee, threads);
        std::vector<std::uint64_t> values;
        std::vector<const std::uint64_t*> owned_after;
        std::vector<bool> tag_seen(n);
        for (const auto& e : v) {
          ASSERT_NE(e.value, nullptr) << "an element was left empty";
          values.push_back(*e.value);
          owned_after.push_back(e.value.get());
          ASSERT_EQ(input[e.tag], *e.value) << "a value came apart from its tag";
        }
        EXPECT_EQ(values, expected);
        std::sort(owned.begin(), owned.end());
        std::sort(owned_after.begin(), owned_after.end());
        EXPECT_EQ(owned_after, owned) << "elements were made or dropped, not moved";
        if (threads == teams[0]) first_arrangement = contents(v);
        EXPECT_EQ(contents(v), first_arrangement) << "the arrangement depends on the team";
      }
    }
  }
}

TEST(quorlith_sort_by_key_then_value, sorts_records_that_can_only_be_moved) {
  const auto input = records(300000, 100, 255, false);
  std::vector<move_only> v;
  for (std::size_t i = 0; i < input.size(); ++i)
    v.emplace_back(std::uint64_t{input[i].key} << 16 | input[i].value, i);
  const auto key_of = [](const move_only& e) { return *e.value >> 16; };
  const auto by_packed_key = [&](const move_only& a, const move_only& b) {
    return key_of(a) < key_of(b);
  };
  const auto by_packed_value = [](const move_only& a, const move_only& b) {
    return (*a.value & 0xffff) < (*b.value & 0xffff);
  };
  quorlith::sort_by_key_then_value(v.begin(), v.end(), by_packed_key, by_packed_value, 3);
  std::vector<std::uint64_t> expected;
  for (const auto& r : input) expected.push_back(std::uint64_t{r.key} << 16 | r.value);
  std::sort(expected.begin(), expected.end());
  std::vector<std::uint64_t> values;
  for (const auto& e : v) values.push_back(e.value ? *e.value : ~std::uint64_t{0});
  EXPECT_EQ(values, expected);
}

// A move-only element whose moves may throw: the move that throws (or a comparison) reaches the
// caller, and the range keeps every element, none left empty.
std::atomic<std::int64_t> moves_left{-1};  // below 0: moves never throw

struct throwing_move_only {
  std::unique_ptr<std::uint64_t> value;
  explicit throwing_move_only(std::uint64_t v) : value(std::make_unique<std::uint64_t>(v)) {}
  throwing_move_only(throwing_move_only&& other) {
    count_move();
    value = std::move(other.value);
  }
  throwing_move_only& operator=(throwing_move_only&& other) {
    count_move();
    value = std::move(other.value);
    return *this;
  }
  static void count_move() {
    if (moves_left.load(std::memory_order_relaxed) >= 0 &&
        moves_left.fetch_sub(1, std::memory_order_relaxed) == 0)
      throw std::runtime_error("planted move failure");
  }
};

// Such elements are sorted through their places and then moved once each along the cycles of
// the permutation; -1 is a sort whose moves never throw, which must end (under the guard: a
// cycle walk that never marks its last place done would go round for ever) and be in order.
TEST(quorlith_sort, a_throwing_move_reaches_the_caller_with_the_elements_kept) {
  const auto input = shaped("random", 20000);
  for (const std::int64_t throw_after : {-1, 0, 1, 7, 5000, 19990}) {
    SCOPED_TRACE(testing::Message() << "move " << throw_after);
    std::vector<throwing_move_only> v;
    v.reserve(input.size());
    for (const auto x : input) v.emplace_back(x);
    bool thrown = false;
    moves_left = throw_after;
    const auto by_value = [](const throwing_move_only& a, const throwing_move_only& b) {
      return *a.value < *b.value;
    };
    try {
      const hang_guard guard(std::chrono::seconds(30), "a sort of throwing move-only elements");
      quorlith::sort(v.begin(), v.end(), by_value, 3);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
    moves_left = -1;
    EXPECT_EQ(thrown, throw_after >= 0);
    if (!thrown) {
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), by_value));
    }
    std::vector<std::uint64_t> kept;
    for (const auto& e : v) {
      ASSERT_NE(e.value, nullptr) << "an element was left empty";
      kept.push_back(*e.value);
    }
    auto expected = input;
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected) << "elements lost or doubled";
  }
}

// The team a call runs on: none below the cut-off, never more threads than asked, at most one
// per entry_elements_per_thread elements, and the default team for 0 or less. Seen from inside:
// the largest team a comparison ran on.
struct team_case {
  std::ptrdiff_t n;
  int threads;
  int expected;  // 0: min(default team, n / per_thread)
};

int largest_team_seen(std::ptrdiff_t n, int threads, bool by_key_then_value) {
  std::atomic<int> largest{1};
  const auto note = [&largest] {
    const int team = omp_in_parallel() ? omp_get_num_threads() : 1;
    int seen = largest.load(std::memory_order_relaxed);
    while (team > seen && !largest.compare_exchange_weak(seen, team)) {
    }
  };
  auto v = shaped("random", static_cast<std::size_t>(n));
  if (by_key_then_value) {
    const auto by_high = [&](std::uint64_t a, std::uint64_t b) {
      note();
      return (a >> 40) < (b >> 40);
    };
    const auto by_all = [&](std::uint64_t a, std::uint64_t b) {
      note();
      return a < b;
    };
    quorlith::sort_by_key_then_value(v.begin(), v.end(), by_high, by_all, threads);
  } else {
    quorlith::sort(
        v.begin(), v.end(),
        [&](std::uint64_t a, std::uint64_t b) {
          note();
          return a < b;
        },
        threads);
  }
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  return largest.load();
}

TEST(quorlith_sort, the_team_follows_the_request_and_grows_with_the_range) {
  namespace tunables = quorlith::detail::tunables;
  const std::ptrdiff_t per_thread = tunables::entry_elements_per_thread;
  const std::ptrdiff_t cut_off = tunables::entry_team_from_elements;
  const team_case cases[] = {
      {cut_off - 1, 4, 1},       {2 * per_thread, 4, 2},  {4 * per_thread, 4, 4},
      {6 * per_thread, 4, 4},    {6 * per_thread, 1, 1},  {6 * per_thread, 3, 3},
      {6 * per_thread, 0, 0},    {6 * per_thread, -5, 0}, {3 * per_thread, INT_MAX, 3},
      {per_thread - 1, 1000, 1},
  };
  for (const bool by_key_then_value : {false, true}) {
    for (const team_case& c : cases) {
      const auto by_range = static_cast<int>(c.n / per_thread);
      const int expected =
          c.expected != 0 ? c.expected : std::max(1, std::min(omp_get_max_threads(), by_range));
      EXPECT_EQ(largest_team_seen(c.n, c.threads, by_key_then_value), expected)
          << c.n << " elements, " << c.threads << " threads asked"
          << (by_key_then_value ? ", by key then value" : "");
    }
  }
}

// A request above what the runtime or the entry allows gets the cap, not a team the system
// would refuse to start (which ends the process inside the runtime).
TEST(quorlith_sort, a_team_beyond_the_cap_gets_the_cap) {
  namespace entry = quorlith::detail::entry;
  const std::ptrdiff_t huge = std::ptrdiff_t{1} << 40;  // enough elements for any team
  const int cap = std::min(omp_get_thread_limit(), quorlith::detail::tunables::max_entry_team);
  EXPECT_EQ(entry::team_for(huge, INT_MAX), cap);
  EXPECT_EQ(entry::team_for(huge, 100000), cap);
  EXPECT_EQ(entry::team_for(huge, 7), 7);
  EXPECT_EQ(entry::team_for(huge, 0), std::min(omp_get_max_threads(), cap));
  EXPECT_EQ(entry::team_for(huge, -1), std::min(omp_get_max_threads(), cap));
}

// Under OMP_THREAD_LIMIT (the thread_limit_3/ run of these tests) no entry asks for more: a team
// above the limit is what makes libomp warn "Cannot form a team" on standard error, where
// libgomp caps it silently. Skipped where no small limit is set.
TEST(quorlith_sort, keeps_within_the_thread_limit) {
  const int limit = omp_get_thread_limit();
  if (limit > 64) GTEST_SKIP() << "no OMP_THREAD_LIMIT set: the thread_limit_3/ run checks this";
  const std::ptrdiff_t huge = std::ptrdiff_t{1} << 40;
  EXPECT_EQ(quorlith::detail::entry::team_for(huge, 100), limit);
  EXPECT_EQ(quorlith::detail::entry::team_for(huge, 0), std::min(omp_get_max_threads(), limit));
  for (const bool by_key_then_value : {false, true}) {
    SCOPED_TRACE(by_key_then_value ? "sort_by_key_then_value" : "sort");
    EXPECT_LE(largest_team_seen(std::ptrdiff_t{1} << 20, 100, by_key_then_value), limit);
  }
}

// A thread count of any integral type becomes the entries' int: nothing wraps, 0 or less is the
// default team, and what int cannot hold asks for the most it can.
TEST(quorlith_sort, takes_thread_counts_of_any_integral_type) {
  using quorlith::detail::requirements::team_request;
  EXPECT_EQ(team_request(7), 7);
  EXPECT_EQ(team_request(0), 0);
  EXPECT_EQ(team_request(-5), 0);
  EXPECT_EQ(team_request(std::int64_t{-1}), 0);
  EXPECT_EQ(team_request(3u), 3);
  EXPECT_EQ(team_request(std::uint8_t{200}), 200);
  EXPECT_EQ(team_request(std::size_t{1} << 40), INT_MAX);
  EXPECT_EQ(team_request((std::size_t{1} << 32) + 4), INT_MAX) << "must not wrap to 4";
  EXPECT_EQ(team_request(std::int64_t{INT_MAX} + 1), INT_MAX);
}

// quorlith::sort(first, last, threads): an integral third argument is the team, by operator<.
TEST(quorlith_sort, takes_a_team_size_without_a_comparator) {
  auto v = shaped("random", 300000);
  auto expected = v;
  std::sort(expected.begin(), expected.end());
  quorlith::sort(v.begin(), v.end(), 2);
  EXPECT_EQ(v, expected);
  std::vector<int> w{3, 1, 2};
  quorlith::sort(w.begin(), w.end(), std::size_t{4});
  EXPECT_EQ(w, (std::vector<int>{1, 2, 3}));
}

// Inside a caller's region the call makes a nested region of its own team, and each thread of
// the caller's team may sort its own range at once.
TEST(quorlith_sort, may_be_called_from_each_thread_of_a_region) {
  std::vector<std::vector<std::uint64_t>> ranges(4);
  for (std::size_t k = 0; k < ranges.size(); ++k) ranges[k] = shaped("reversed", 50000 + k);
  bool all_sorted = true;
#pragma omp parallel for num_threads(4) reduction(&& : all_sorted)
  for (int k = 0; k < 4; ++k) {
    quorlith::sort(ranges[k].begin(), ranges[k].end(), std::less<std::uint64_t>{}, 2);
    all_sorted = all_sorted && std::is_sorted(ranges[k].begin(), ranges[k].end());
  }
  EXPECT_TRUE(all_sorted);
}

}  // namespace
