// SPDX-License-Identifier: MIT
// Exceptions from comparators and element copies: the first one reaches the caller, the rest of
// the work stops, no thread is left waiting, and the range keeps exactly its elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "forced_sharing.hpp"
#include "hang_guard.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"
#include "sort_instances.hpp"

namespace {

using sort_instances::random_elements;

// What the tests' comparators and elements throw.
struct planted_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();

// Counts the calls of all its copies together and, from call number throw_at on, throws on
// whichever thread makes the call: many threads throw, and exactly one exception may arrive.
template <class Less>
struct failing_from {
  Less less;
  std::atomic<std::int64_t>* calls;
  std::int64_t throw_at;
  bool operator()(const data_item& a, const data_item& b) const {
    if (calls->fetch_add(1, std::memory_order_relaxed) + 1 >= throw_at) {
      throw planted_failure("planted in a comparison");
    }
    return less(a, b);
  }
};

// The number of comparisons that a sort of input by key makes (of n items with no shared step,
// the same on every team).
std::int64_t comparisons_by_key(std::vector<data_item> input) {
  std::atomic<std::int64_t> calls{0};
  internal::parallel_sort(input.begin(), input.end(), failing_from<comp_key>{{}, &calls, never});
  return calls.load();
}

// Runs sort on items, which must throw planted_failure within a minute, and checks that the items
// are still a permutation of what they were, then that a plain sort of them succeeds after it.
template <class Sort>
void expect_planted_failure_arrives(std::vector<data_item> items, const Sort& sort) {
  const auto before = sorted_by_key_then_value(items);
  {
    const hang_guard guard(std::chrono::seconds(60), "a sort whose comparator throws");
    EXPECT_THROW(sort(items), planted_failure);
  }
  EXPECT_EQ(sorted_by_key_then_value(items), before) << "the range lost or duplicated elements";
  internal::parallel_stable_sort(items.begin(), items.end(), comp_key{}, comp_value{});
  EXPECT_EQ(items, before) << "the engine sorts again after a failure";
}

// A comparator that throws from its k-th call, on ranges that take each path: one step, tasks,
// and a range above the wait cut-off whose first step is shared by the team, where the first
// pass, the pairing and the lesser half run as jobs on several threads. The items are the program's
// and take the branch-free loops, which hold an element in a register while they run. With a pivot
// of key 50 the first step's passes make about n, 0.9n, n and 1.3n comparisons in turn.
TEST(exceptions, the_first_thrown_by_a_comparator_reaches_the_caller_of_parallel_sort) {
  const auto shared_n =
      static_cast<std::size_t>(quorlith::detail::tunables::shared_step_above_elements) + 5000;
  const auto shared_k = static_cast<std::int64_t>(shared_n);
  struct failure_case {
    std::string name;
    std::size_t n;
    std::int64_t throw_at;
    bool shared;
    std::optional<bool> first_step_done;  // whether the throw came after the first shared step
  };
  const std::vector<failure_case> cases = {
      {"one step", 30, 5, false, std::nullopt},
      {"tasks of a small range", 20'000, 100'000, false, std::nullopt},
      {"tasks of a larger range", 300'000, 2'000'000, false, std::nullopt},
      {"the first call", shared_n, 1, true, false},
      {"the shared first count", shared_n, shared_k / 2, true, false},
      {"the shared search for cursors", shared_n, shared_k * 3 / 2, true, false},
      {"the shared pairing", shared_n, shared_k * 12 / 5, true, false},
      {"the shared lesser half", shared_n, shared_k * 7 / 2, true, false},
      {"after the shared step", shared_n, shared_k * 6, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::int64_t> calls{0};
    const failing_from<comp_key> comp{{}, &calls, c.throw_at};
    auto items = random_elements<sort_instances::items_by_key>(c.n, 7);
    items.front().key = 50;
    expect_planted_failure_arrives(items, [&](std::vector<data_item>& items) {
      quorlith::shared_steps = 0;
      try {
        parallel_sort_sharing(c.shared, items.begin(), items.end(), comp);
      } catch (...) {
        if (c.first_step_done) {
          EXPECT_EQ(quorlith::shared_steps.load() > 0, *c.first_step_done);
        }
        throw;
      }
    });
  }
}

// The key comparator throws in the sort by key and in the search for the runs, the value
// comparator in the sorts of the runs.
TEST(exceptions, the_first_thrown_by_a_comparator_reaches_the_caller_of_parallel_stable_sort) {
  const std::size_t n = 100'000;
  const auto input = random_elements<sort_instances::items_by_key>(n, 8);
  const std::int64_t key_sort_calls = comparisons_by_key(input);
  struct failure_case {
    std::string name;
    std::int64_t key_throw_at;
    std::int64_t value_throw_at;
  };
  const std::vector<failure_case> cases = {
      {"the sort by key", key_sort_calls / 2, never},
      {"the search for runs", key_sort_calls + static_cast<std::int64_t>(n), never},
      {"the sorts of the runs", never, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<std::int64_t> key_calls{0};
    std::atomic<std::int64_t> value_calls{0};
    const failing_from<comp_key> key{{}, &key_calls, c.key_throw_at};
    const failing_from<comp_value> value{{}, &value_calls, c.value_throw_at};
    expect_planted_failure_arrives(input, [&](std::vector<data_item>& items) {
      internal::parallel_stable_sort(items.begin(), items.end(), key, value);
    });
    EXPECT_LE(key_calls.load(), key_sort_calls + 2 * static_cast<std::int64_t>(n));
  }
}

// An element whose copy construction, copy assignment or both throw once enough copies have been
// made, anywhere in the sort (the pivot's copy, the temporary of a swap, either assignment of a
// swap); a throwing copy changes nothing. Where only constructions are planted, every one after
// the first that throws throws too (each then fails before anything moved); where assignments
// are, only the one copy throws, so that the element a swap held aside can be put back.
std::atomic<std::int64_t> copies_left{never};
enum class fragile_copies { construction, assignment, both };
std::atomic<fragile_copies> fragile_kind{fragile_copies::construction};
void count_a_copy(fragile_copies kind) {
  const fragile_copies planted = fragile_kind.load(std::memory_order_relaxed);
  if (planted != kind && planted != fragile_copies::both) return;
  const std::int64_t left = copies_left.fetch_sub(1, std::memory_order_relaxed);
  if (planted == fragile_copies::construction ? left <= 0 : left == 0) {
    throw planted_failure("planted in a copy");
  }
}
class fragile_item {
 public:
  explicit fragile_item(data_item item) : item_(item) {}
  fragile_item(const fragile_item& other) : item_(other.item_) {
    count_a_copy(fragile_copies::construction);
  }
  fragile_item& operator=(const fragile_item& other) {
    count_a_copy(fragile_copies::assignment);
    item_ = other.item_;
    return *this;
  }
  data_item item() const { return item_; }

 private:
  data_item item_;
};
struct fragile_less {
  bool operator()(const fragile_item& a, const fragile_item& b) const {
    return a.item().key < b.item().key;
  }
};
struct fragile_value_less {
  bool operator()(const fragile_item& a, const fragile_item& b) const {
    return a.item().value < b.item().value;
  }
};

// Copies that throw, by construction, by assignment or both, on the straight loops, in tasks, in
// a shared step.
TEST(exceptions, the_first_thrown_by_an_element_copy_reaches_the_caller) {
  const auto shared_n =
      static_cast<std::size_t>(quorlith::detail::tunables::shared_step_above_elements) + 5000;
  for (const fragile_copies kind :
       {fragile_copies::construction, fragile_copies::assignment, fragile_copies::both}) {
    for (const auto& [n, copies, shared] :
         {std::tuple{std::size_t{100}, std::int64_t{40}, false},
          std::tuple{std::size_t{300'000}, std::int64_t{200'000}, false},
          std::tuple{shared_n, std::int64_t{100}, true},
          std::tuple{shared_n, std::int64_t{400'000}, true}}) {
      // A swap makes three copies and only a failure of the last can lose an element, so each
      // case plants the failure at several consecutive copies (one thread's order is fixed).
      const std::int64_t tries = n < 1000 ? 10 : 3;
      for (std::int64_t planted_at = copies; planted_at < copies + tries; ++planted_at) {
        SCOPED_TRACE(testing::Message() << n << " items, failing at copy " << planted_at
                                        << ", kind " << static_cast<int>(kind));
        const auto input = random_elements<sort_instances::items_by_key>(n, 9);
        std::vector<fragile_item> items(input.begin(), input.end());
        fragile_kind = kind;
        copies_left = planted_at;
        {
          const hang_guard guard(std::chrono::seconds(60), "a sort whose element copies throw");
          EXPECT_THROW(parallel_sort_sharing(shared, items.begin(), items.end(), fragile_less{}),
                       planted_failure);
        }
        copies_left = never;
        std::vector<data_item> after;
        for (const auto& item : items) after.push_back(item.item());
        ASSERT_EQ(sorted_by_key_then_value(after), sorted_by_key_then_value(input))
            << "the range lost or duplicated elements";
      }
    }
  }
  fragile_kind = fragile_copies::construction;
}

// The same through the key-then-value sort: copies that fail in its sort by key or in a run's
// sort by value leave the range a permutation.
TEST(exceptions, an_element_copy_that_throws_in_parallel_stable_sort_keeps_the_elements) {
  const std::size_t n = 200'000;
  for (const fragile_copies kind : {fragile_copies::assignment, fragile_copies::both}) {
    for (const std::int64_t copies :
         {std::int64_t{1000}, std::int64_t{1001}, std::int64_t{1002}, std::int64_t{2'000'000},
          std::int64_t{2'000'001}, std::int64_t{2'000'002}}) {
      SCOPED_TRACE(testing::Message() << copies << " copies, kind " << static_cast<int>(kind));
      const auto input = random_elements<sort_instances::items_by_key>(n, 10);
      std::vector<fragile_item> items(input.begin(), input.end());
      fragile_kind = kind;
      copies_left = copies;
      {
        const hang_guard guard(std::chrono::seconds(60), "a stable sort whose copies throw");
        EXPECT_THROW(internal::parallel_stable_sort(items.begin(), items.end(), fragile_less{},
                                                    fragile_value_less{}),
                     planted_failure);
      }
      copies_left = never;
      std::vector<data_item> after;
      for (const auto& item : items) after.push_back(item.item());
      ASSERT_EQ(sorted_by_key_then_value(after), sorted_by_key_then_value(input))
          << "the range lost or duplicated elements";
    }
  }
  fragile_kind = fragile_copies::construction;
}

}  // namespace
