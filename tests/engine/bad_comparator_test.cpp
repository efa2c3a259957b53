// SPDX-License-Identifier: MIT
// Comparators that are not strict weak orderings: outside the engine's contract, but a sort that
// only exchanges elements must still end and leave the range a permutation of its elements,
// sorted or not. Built with QUORLITH_TOLERATE_BAD_ORDER, so that the assert builds check every
// invariant but those that only a strict weak ordering keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "forced_sharing.hpp"
#include "hang_guard.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "shared_partition_harness.hpp"
#include "sort_instances.hpp"

namespace {

// How a bad comparator answers comp(a, b), given the two keys.
enum class answer {
  less_or_equal,  // a <= b: both comparisons of equal elements are true
  random,         // a coin flipped afresh on every call
  inconsistent,   // a < b, but every seventh call answers the opposite
  always_true,
  always_false,
};

// Each thread's own count of calls: a count shared by the team would serialise the sort.
thread_local std::uint64_t calls = 0;

bool bad_answer(answer how, std::uint32_t a, std::uint32_t b) {
  const std::uint64_t call = calls++;
  switch (how) {
    case answer::less_or_equal:
      return a <= b;
    case answer::random: {
      std::uint64_t z = call + 0x9e3779b97f4a7c15u;  // splitmix64's finaliser of the call number
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      return ((z ^ (z >> 31)) & 1) != 0;
    }
    case answer::inconsistent:
      return call % 7 == 0 ? !(a < b) : a < b;
    case answer::always_true:
      return true;
    case answer::always_false:
      return false;
  }
  return false;
}

struct bad_key_order {
  answer how;
  bool operator()(const data_item& a, const data_item& b) const {
    return bad_answer(how, a.key, b.key);
  }
};
struct bad_value_order {
  answer how;
  bool operator()(const data_item& a, const data_item& b) const {
    return bad_answer(how, a.value, b.value);
  }
};
struct bad_copyable_order {
  answer how;
  bool operator()(const sort_instances::only_copyable& a,
                  const sort_instances::only_copyable& b) const {
    return bad_answer(how, a.number(), b.number());
  }
};

const answer every_answer[] = {answer::less_or_equal, answer::random, answer::inconsistent,
                               answer::always_true, answer::always_false};

// A comparator that calls everything lesser settles one element a step, as a sorted input of
// distinct elements does with the first element as pivot: quadratic time, so it is given short
// ranges only.
bool too_slow_for(answer how, std::size_t n) {
  return how == answer::always_true && n > 10'000;
}

std::string name_of(answer how) {
  const char* names[] = {"<=", "random", "inconsistent", "always true", "always false"};
  return names[static_cast<int>(how)];
}

// Items with keys spread over all 16 bits, so that <= (which settles only the pivot of a run of
// equal keys) meets short runs, and values over 1 to 255.
std::vector<data_item> spread_items(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<data_item> v(n);
  for (auto& item : v) {
    item.key = static_cast<std::uint16_t>(rng());
    item.value = static_cast<std::uint16_t>(1 + rng() % 255);
  }
  return v;
}

std::vector<std::uint32_t> multiset_of(const std::vector<data_item>& v) {
  std::vector<std::uint32_t> keys;
  keys.reserve(v.size());
  for (const data_item& item : v) keys.push_back(std::uint32_t{item.key} << 16 | item.value);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The paths a range can take: one thread with the straight loop, the branch-free loops and
// tasks, and a range above the sharing threshold whose big steps the team shares (forced, so
// that a small machine shares too).
struct path {
  const char* name;
  std::size_t n;
  bool shared;
};
const path every_path[] = {
    {"a short range on the calling thread", 200, false},
    {"branch-free steps and tasks", 50'000, false},
    {"shared steps",
     static_cast<std::size_t>(quorlith::detail::tunables::shared_step_above_elements) + 20'000,
     true},
};

TEST(bad_comparators, parallel_sort_keeps_the_elements_of_contiguous_records) {
  for (const path& p : every_path) {
    for (const answer how : every_answer) {
      if (too_slow_for(how, p.n)) continue;
      SCOPED_TRACE(std::string(p.name) + ", " + name_of(how));
      auto items = spread_items(p.n, 5);
      const auto before = multiset_of(items);
      {
        const hang_guard guard(std::chrono::seconds(120), "parallel_sort with " + name_of(how));
        parallel_sort_sharing(p.shared, items.begin(), items.end(), bad_key_order{how});
      }
      ASSERT_EQ(multiset_of(items), before) << "the range lost or duplicated elements";
    }
  }
}

// Elements that take the straight loops only: every exchange is a swap of copies.
TEST(bad_comparators, parallel_sort_keeps_the_elements_that_only_copy) {
  using sort_instances::only_copyable;
  for (const path& p : every_path) {
    for (const answer how : every_answer) {
      if (too_slow_for(how, p.n)) continue;
      SCOPED_TRACE(std::string(p.name) + ", " + name_of(how));
      std::mt19937 rng(6);
      std::vector<only_copyable> items;
      for (std::size_t k = 0; k < p.n; ++k) items.emplace_back(rng() % 65536);
      std::vector<std::uint32_t> before;
      for (const auto& e : items) before.push_back(e.number());
      std::sort(before.begin(), before.end());
      {
        const hang_guard guard(std::chrono::seconds(120), "parallel_sort with " + name_of(how));
        parallel_sort_sharing(p.shared, items.begin(), items.end(), bad_copyable_order{how});
      }
      std::vector<std::uint32_t> after;
      for (const auto& e : items) after.push_back(e.number());
      std::sort(after.begin(), after.end());
      ASSERT_EQ(after, before) << "the range lost or duplicated elements";
    }
  }
}

// quorlith's entries on every path they have: the base case (a short range, and a whole range as
// the entry sorts one whose buffer cannot be had), the samplesort on one thread and on a team,
// elements sorted through their places, and the key-then-value sort. Whatever the comparator
// says, each call ends with the range a permutation (and under AddressSanitizer no scan leaves
// the range).
struct entry_path {
  const char* name;
  std::size_t n;
  int team;
};
const entry_path every_entry_path[] = {
    {"the base case", 100, 1},
    {"the samplesort on one thread", 20'000, 1},
    {"the samplesort on a team", 200'000, 3},
};

TEST(bad_comparators, quorlith_entries_keep_the_elements_on_every_path) {
  for (const entry_path& p : every_entry_path) {
    for (const answer how : every_answer) {
      SCOPED_TRACE(std::string(p.name) + ", " + name_of(how));
      const auto start = spread_items(p.n, 21);
      const auto expected = multiset_of(start);
      const hang_guard guard(std::chrono::seconds(120), "quorlith's entries with " + name_of(how));
      auto v = start;
      quorlith::sort(v.begin(), v.end(), bad_key_order{how}, p.team);
      ASSERT_EQ(multiset_of(v), expected) << "quorlith::sort lost or duplicated elements";
      v = start;
      quorlith::sort_by_key_then_value(v.begin(), v.end(), bad_key_order{how}, bad_value_order{how},
                                       p.team);
      ASSERT_EQ(multiset_of(v), expected) << "sort_by_key_then_value lost or duplicated elements";
      if (p.n <= 20'000) {  // the base case on a whole range, as without a buffer
        v = start;
        bad_key_order comp{how};
        quorlith::detail::base_case::sort(v.begin(), v.end(), comp);
        ASSERT_EQ(multiset_of(v), expected) << "the base case lost or duplicated elements";
      }
      // Elements whose moves may throw: sorted through their places.
      std::mt19937 rng(7);
      std::vector<sort_instances::only_copyable> copies;
      for (std::size_t k = 0; k < p.n; ++k) copies.emplace_back(rng() % 65536);
      std::vector<std::uint32_t> before;
      for (const auto& e : copies) before.push_back(e.number());
      std::sort(before.begin(), before.end());
      quorlith::sort(copies.begin(), copies.end(), bad_copyable_order{how}, p.team);
      std::vector<std::uint32_t> after;
      for (const auto& e : copies) after.push_back(e.number());
      std::sort(after.begin(), after.end());
      ASSERT_EQ(after, before) << "the sort through places lost or duplicated elements";
    }
  }
}

// Doubles with NaNs under operator<: a NaN is equivalent to everything, which no strict weak
// order allows. Both entries end with every value kept, NaNs counted by their bits.
TEST(bad_comparators, quorlith_entries_keep_doubles_with_nans) {
  for (const entry_path& p : every_entry_path) {
    SCOPED_TRACE(p.name);
    std::mt19937 rng(8);
    std::vector<double> start(p.n);
    for (auto& x : start) x = (rng() % 10 == 0) ? std::nan("") : static_cast<double>(rng() % 1000);
    const auto bits_of = [](const std::vector<double>& v) {
      std::vector<std::uint64_t> bits(v.size());
      std::memcpy(bits.data(), v.data(), v.size() * sizeof(double));
      std::sort(bits.begin(), bits.end());
      return bits;
    };
    const auto expected = bits_of(start);
    const hang_guard guard(std::chrono::seconds(120), "quorlith's entries on NaNs");
    auto v = start;
    quorlith::sort(v.begin(), v.end(), p.team);
    ASSERT_EQ(bits_of(v), expected);
    v = start;
    const auto by_tens = [](double a, double b) { return std::floor(a / 10) < std::floor(b / 10); };
    quorlith::sort_by_key_then_value(v.begin(), v.end(), by_tens, std::less<double>{}, p.team);
    ASSERT_EQ(bits_of(v), expected);
  }
}

// One shared step on its own, on ranges cut into many pieces and thin levels, so that many
// shares and strips work side by side: whatever the comparator says, the step keeps the elements,
// and its block of elements equivalent to the pivot is never empty, so that the recursion shrinks
// every range (all-equal elements under <= are all "lesser", the pivot's own included).
TEST(bad_comparators, a_shared_step_keeps_the_elements_and_an_equal_block) {
  using sort_instances::only_copyable;
  for (const answer how : every_answer) {
    for (const bool all_equal : {false, true}) {
      for (unsigned seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE(name_of(how) + (all_equal ? ", all equal" : ", spread") + ", seed " +
                     std::to_string(seed));
        // Over rank_pieces pieces of a dozen elements and more, so that ranks scan within pieces.
        auto items = spread_items(50'000 + 5'000 * seed, seed);
        if (all_equal) std::fill(items.begin(), items.end(), data_item{7, 7});
        const auto before = multiset_of(items);
        const auto step = harness::shared_partition(items, bad_key_order{how}, 64, 4, 12);
        ASSERT_EQ(multiset_of(step.items), before) << "the step lost or duplicated elements";
        ASSERT_TRUE(0 <= step.lt && step.lt <= step.gt &&
                    step.gt < static_cast<std::ptrdiff_t>(items.size()))
            << "lt " << step.lt << ", gt " << step.gt;
        std::vector<only_copyable> copyable;
        for (const data_item& item : items) copyable.emplace_back(item.key);
        const auto straight =
            harness::shared_partition(copyable, bad_copyable_order{how}, 64, 4, 12);
        std::vector<std::uint32_t> keys_before, keys_after;
        for (const auto& e : copyable) keys_before.push_back(e.number());
        for (const auto& e : straight.items) keys_after.push_back(e.number());
        std::sort(keys_before.begin(), keys_before.end());
        std::sort(keys_after.begin(), keys_after.end());
        ASSERT_EQ(keys_after, keys_before) << "the straight step lost or duplicated elements";
        ASSERT_TRUE(0 <= straight.lt && straight.lt <= straight.gt)
            << "lt " << straight.lt << ", gt " << straight.gt;
      }
    }
  }
}

// A comparator that tells the truth while the step counts its elements and lies afterwards:
// the counts promise where the cursors of the shares meet, and the searches that follow find
// them elsewhere. The shares must still keep apart, so that no element is lost or doubled.
struct turncoat_key_order {
  std::atomic<std::int64_t>* calls;  // shared by the team: the lie starts after the count
  std::int64_t truthful_calls;
  bool operator()(const data_item& a, const data_item& b) const {
    const bool truth = a.key < b.key;
    return calls->fetch_add(1, std::memory_order_relaxed) < truthful_calls ? truth : !truth;
  }
};

TEST(bad_comparators, a_shared_step_keeps_the_elements_when_the_order_turns_after_the_count) {
  for (unsigned seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto items = spread_items(50'000 + 5'000 * seed, 20 + seed);
    std::atomic<std::int64_t> calls{0};
    // The greater half's first count compares each element but the pivot once.
    const turncoat_key_order comp{&calls, static_cast<std::int64_t>(items.size()) - 1};
    const auto step = harness::shared_partition(items, comp, 64, 4, 12);
    ASSERT_TRUE(step.went_ahead) << "the step was not shared";
    ASSERT_GT(calls.load(), comp.truthful_calls) << "the comparator never lied";
    ASSERT_EQ(multiset_of(step.items), multiset_of(items))
        << "the step lost or duplicated elements";
    ASSERT_TRUE(0 <= step.lt && step.lt <= step.gt &&
                step.gt < static_cast<std::ptrdiff_t>(items.size()))
        << "lt " << step.lt << ", gt " << step.gt;
  }
}

// The lesser half's strips find their ends by ranking places each on its own, so a comparator
// that answers afresh on every call (answer::random) gives each strip its own top of the round,
// and the strips' first ends need not climb with the strip. Whatever the ranks, the table must
// leave every strip's places apart from every other's: on each level the ends climb with the
// strip, each level lies below the one above, and each strip's level is moved to places below it
// (the check at the start of lesser_strip_level).
TEST(bad_comparators, the_strips_of_a_round_keep_apart_whatever_their_ranks) {
  namespace tunables = quorlith::detail::tunables;
  using levels_t =
      quorlith::detail::shared_step::lesser_levels<std::vector<int>::iterator, int, std::less<int>>;
  constexpr std::ptrdiff_t strips = tunables::lesser_strips;
  std::vector<int> places(200'000);
  const int pivot = 0;
  std::mt19937_64 rng(42);
  for (int table = 0; table < 500; ++table) {
    SCOPED_TRACE("table " + std::to_string(table));
    auto half = std::make_unique<levels_t>(places.begin(), pivot,
                                           static_cast<std::ptrdiff_t>(places.size()));
    half->levels = 1 + static_cast<std::ptrdiff_t>(rng() % tunables::levels_per_round);
    half->rounds = 1;
    // As find_ends leaves them: each strip's top of the round at or above unmoved, and each
    // level's end a rank at most the place above it, and at or above unmoved but on the last.
    const std::ptrdiff_t top = 100'000 + static_cast<std::ptrdiff_t>(rng() % 100'000);
    const std::ptrdiff_t unmoved = static_cast<std::ptrdiff_t>(rng() % 50'000);
    const std::ptrdiff_t spread = 1 + static_cast<std::ptrdiff_t>(rng() % 2'000);
    auto& at = half->ends[0];
    for (std::ptrdiff_t w = 0; w <= strips; ++w) {
      const std::ptrdiff_t top_below =
          std::max(unmoved, top - 20'000 - static_cast<std::ptrdiff_t>(rng() % spread));
      at[w][0] = top_below + (top - top_below) * w / strips;
      for (std::ptrdiff_t j = 0; j < half->levels; ++j) {
        const std::ptrdiff_t fall = 1 + static_cast<std::ptrdiff_t>(rng() % 8'000);
        at[w][j + 1] = std::max<std::ptrdiff_t>(at[w][j] - fall, 0);
        if (j + 1 < half->levels) at[w][j + 1] = std::max(at[w][j + 1], unmoved);
      }
    }
    half->keep_strips_apart(0);
    for (std::ptrdiff_t j = 0; j <= half->levels; ++j) {
      for (std::ptrdiff_t w = 0; w < strips; ++w) {
        ASSERT_LE(at[w][j], at[w + 1][j]) << "level " << j << ", strip " << w;
      }
      ASSERT_LE(at[strips][j], top) << "level " << j << " reaches above the round";
      if (j > 0) {
        ASSERT_LE(at[strips][j], at[0][j - 1]) << "level " << j << " overlaps the one above";
      }
    }
    for (std::ptrdiff_t w = 0; w < strips; ++w) {
      for (std::ptrdiff_t j = 0; j < half->levels; ++j) {
        const std::ptrdiff_t from = at[w][j], end = at[w + 1][j];
        const std::ptrdiff_t to = at[w][j + 1], to_end = at[w + 1][j + 1];
        ASSERT_TRUE(to <= to_end && to_end <= from && end <= half->x)
            << "strip " << w << ", level " << j << ": from " << from << ", end " << end << ", to "
            << to << ", to_end " << to_end;
      }
    }
  }
}

// Storage that is not contiguous takes the straight loops too, through another iterator.
TEST(bad_comparators, parallel_sort_keeps_the_elements_of_a_deque) {
  for (const answer how : every_answer) {
    SCOPED_TRACE(name_of(how));
    const auto input = spread_items(30'000, 7);
    std::deque<data_item> items(input.begin(), input.end());
    {
      const hang_guard guard(std::chrono::seconds(60), "parallel_sort with " + name_of(how));
      internal::parallel_sort(items.begin(), items.end(), bad_key_order{how});
    }
    ASSERT_EQ(multiset_of({items.begin(), items.end()}), multiset_of(input));
  }
}

// Every phase of the key-then-value sort: a bad key order in the key sort and the search for runs,
// a bad value order in the run sorts, on the program's kind of data and on spread keys.
TEST(bad_comparators, parallel_stable_sort_keeps_the_elements) {
  for (const answer how : every_answer) {
    for (const bool key_is_bad : {true, false}) {
      if (too_slow_for(how, 200'000)) continue;
      SCOPED_TRACE(name_of(how) + (key_is_bad ? " by key" : " by value"));
      auto items = spread_items(200'000, 8);
      for (std::size_t k = 0; k < items.size(); k += 2) items[k].key %= 100;  // long runs too
      const auto before = multiset_of(items);
      {
        const hang_guard guard(std::chrono::seconds(120), "parallel_stable_sort, " + name_of(how));
        if (key_is_bad) {
          internal::parallel_stable_sort(items.begin(), items.end(), bad_key_order{how},
                                         comp_value{});
        } else {
          internal::parallel_stable_sort(items.begin(), items.end(), comp_key{},
                                         bad_value_order{how});
        }
      }
      ASSERT_EQ(multiset_of(items), before) << "the range lost or duplicated elements";
    }
  }
}

}  // namespace
