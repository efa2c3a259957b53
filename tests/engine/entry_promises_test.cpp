// SPDX-License-Identifier: MIT
// Promises of quorlith's entries that hold on every path: elements whose moves throw keep every
// element (at every move's call number), the key-then-value sort gives one arrangement on every
// team, and the program's counters are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "explicit_tasks.hpp"
#include "input_shapes.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

// Moves numbered from 0 while planted; move `throw_from` and the `in_a_row - 1` after it throw,
// changing nothing.
struct planted_moves {
  std::atomic<bool> on{false};
  std::atomic<std::int64_t> made{0};
  std::int64_t throw_from = -1;
  std::int64_t in_a_row = 1;
  void count() {
    if (!on.load(std::memory_order_relaxed)) return;
    const auto k = made.fetch_add(1, std::memory_order_relaxed);
    if (throw_from >= 0 && k >= throw_from && k < throw_from + in_a_row) {
      throw std::runtime_error("planted move failure");
    }
  }
};
planted_moves planted;

// A move-only element whose moves may throw; a moved-from one holds null.
struct fragile_move_only {
  std::unique_ptr<std::uint64_t> value;
  explicit fragile_move_only(std::uint64_t v) : value(std::make_unique<std::uint64_t>(v)) {}
  fragile_move_only(fragile_move_only&& other) : value((planted.count(), std::move(other.value))) {}
  fragile_move_only& operator=(fragile_move_only&& other) {
    planted.count();
    value = std::move(other.value);
    return *this;
  }
};
bool by_value(const fragile_move_only& a, const fragile_move_only& b) {
  return *a.value < *b.value;
}

std::vector<fragile_move_only> fragile_copy_of(const std::vector<std::uint64_t>& values) {
  std::vector<fragile_move_only> v;
  v.reserve(values.size());
  for (const auto x : values) v.emplace_back(x);
  return v;
}

// The values held, sorted; `empty` counts the elements left moved from.
std::vector<std::uint64_t> kept_values(const std::vector<fragile_move_only>& v, int& empty) {
  std::vector<std::uint64_t> kept;
  empty = 0;
  for (const auto& e : v) {
    if (e.value) {
      kept.push_back(*e.value);
    } else {
      ++empty;
    }
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Runs quorlith::sort with moves planted from k (k < 0: none); returns whether it threw.
bool sort_planted(std::vector<fragile_move_only>& v, std::int64_t k, std::int64_t in_a_row,
                  int team) {
  planted.throw_from = k;
  planted.in_a_row = in_a_row;
  planted.made = 0;
  planted.on = true;
  bool thrown = false;
  try {
    quorlith::sort(v.begin(), v.end(), by_value, team);
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  planted.on = false;
  return thrown;
}

// Every move's call number in turn, the one that closes a cycle among them: the exception
// reaches the caller and every element is kept, none left moved from.
TEST(throwing_moves, every_move_that_throws_keeps_every_element) {
  struct sweep {
    std::size_t n;
    int team;
    bool every_move;
  };
  for (const sweep& s : {sweep{300, 1, true}, sweep{3000, 1, true}, sweep{20000, 3, false}}) {
    auto input = input_shapes::values("random", s.n, 5);
    auto expected = input;
    std::sort(expected.begin(), expected.end());
    auto v = fragile_copy_of(input);
    ASSERT_FALSE(sort_planted(v, -1, 1, s.team));
    const std::int64_t moves = planted.made.load();
    ASSERT_GT(moves, static_cast<std::int64_t>(s.n) / 2) << "the sort moved too little to sweep";
    for (std::int64_t k = 0; k <= moves; k += s.every_move ? 1 : 97) {
      SCOPED_TRACE(testing::Message()
                   << s.n << " elements, team " << s.team << ", move " << k << " of " << moves);
      v = fragile_copy_of(input);
      const bool thrown = sort_planted(v, k, 1, s.team);
      EXPECT_EQ(thrown, k < moves);
      int empty = 0;
      ASSERT_EQ(kept_values(v, empty), expected) << "elements lost or doubled";
      ASSERT_EQ(empty, 0) << "an element was left moved from";
    }
  }
}

// Two throwing moves in a row (a move throws, then the move that puts the held element back):
// the header's stated limit. The held element is the one lost, nothing else: at most one place
// is left moved from and every other element is kept once.
TEST(throwing_moves, a_failed_put_back_loses_only_the_held_element) {
  const auto input = input_shapes::values("random", 2000, 6);
  auto v = fragile_copy_of(input);
  ASSERT_FALSE(sort_planted(v, -1, 1, 1));
  const std::int64_t moves = planted.made.load();
  int lost_somewhere = 0;
  for (std::int64_t k = 0; k < moves; ++k) {
    SCOPED_TRACE(testing::Message() << "moves " << k << " and " << k + 1);
    v = fragile_copy_of(input);
    ASSERT_TRUE(sort_planted(v, k, 2, 1));
    int empty = 0;
    const auto kept = kept_values(v, empty);
    ASSERT_LE(empty, 1);
    ASSERT_EQ(kept.size() + static_cast<std::size_t>(empty), input.size());
    ASSERT_TRUE(std::adjacent_find(kept.begin(), kept.end()) == kept.end()) << "one held twice";
    lost_somewhere += empty;
  }
  EXPECT_GT(lost_somewhere, 0) << "no put-back was made to throw: the sweep shows nothing";
}

// A record whose key and value say nothing of its id: items equivalent under both comparators.
struct tagged {
  std::uint16_t key;
  std::uint16_t value;
  std::uint32_t id;
};
struct tagged_by_key {
  bool operator()(const tagged& a, const tagged& b) const { return a.key < b.key; }
};
struct tagged_by_value {
  bool operator()(const tagged& a, const tagged& b) const { return a.value < b.value; }
};

// The same input on every team ends in the same arrangement, ids included: runs longer than a
// team's share go to the team, shorter ones to the work list, and both must take the same steps.
TEST(key_then_value, one_arrangement_on_every_team_whatever_the_run_lengths) {
  struct shape {
    const char* name;
    std::uint32_t keys;    // runs: a few long ones, or many short ones
    std::uint32_t values;  // 1: every run all equal, found in order at once
  };
  const shape shapes[] = {{"three long runs, all equal", 3, 1},
                          {"three long runs, few values", 3, 4},
                          {"sixty short runs, all equal", 60, 1},
                          {"sixty short runs, few values", 60, 5},
                          {"one run of many values", 1, 300}};
  for (const shape& sh : shapes) {
    for (const std::size_t n : {std::size_t{100000}, std::size_t{2000000}}) {
      SCOPED_TRACE(testing::Message() << sh.name << ", " << n << " records");
      std::vector<tagged> input(n);
      std::uint64_t x = 99;
      for (std::size_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        input[i] = {static_cast<std::uint16_t>((x >> 40) % sh.keys),
                    static_cast<std::uint16_t>((x >> 20) % sh.values),
                    static_cast<std::uint32_t>(i)};
      }
      std::vector<std::uint32_t> first_ids;
      for (const int team : {1, 2, 3, 4, 8, 0}) {
        auto v = input;
        quorlith::sort_by_key_then_value(v.begin(), v.end(), tagged_by_key{}, tagged_by_value{},
                                         team);
        std::vector<std::uint32_t> ids;
        for (const tagged& t : v) ids.push_back(t.id);
        if (first_ids.empty()) {
          first_ids = ids;
        } else {
          EXPECT_EQ(ids, first_ids) << "team " << team << " differs from team 1";
        }
      }
    }
  }
}

// The scan for key changes finds every one, on one thread and on teams whose stretches split a
// run or begin at a change, against a sequential model: the pair across each stretch's start is
// its own thread's to look at.
TEST(key_run_bounds, finds_every_key_change_on_any_team) {
  struct scan_case {
    const char* name;
    std::size_t n;
    std::size_t run;  // keys change every `run` records; 1: at every record
  };
  const scan_case cases[] = {{"runs of 1000 across the stretch borders", 10007, 1000},
                             {"a change at every record", 5003, 1},
                             {"runs of 2, stretches of odd length", 999, 2},
                             {"one run", 4096, 4096},
                             {"two records", 2, 1}};
  for (const scan_case& c : cases) {
    std::vector<tagged> v(c.n);
    std::vector<std::size_t> model{0};
    for (std::size_t i = 0; i < c.n; ++i) {
      v[i] = {static_cast<std::uint16_t>(i / c.run % 60000), 0, static_cast<std::uint32_t>(i)};
      if (i > 0 && v[i].key != v[i - 1].key) model.push_back(i);
    }
    model.push_back(c.n);
    for (const int team : {1, 2, 3, 7, 16}) {
      SCOPED_TRACE(testing::Message() << c.name << ", team " << team);
      EXPECT_EQ(quorlith::detail::entry::key_run_bounds(v.begin(), v.end(), tagged_by_key{}, team),
                model);
    }
  }
}

// Copyable elements whose moves may throw: sorted through their places too, never by the
// program's quicksort.
struct copy_moves {
  std::uint64_t value = 0;
  explicit copy_moves(std::uint64_t v) : value(v) {}
  copy_moves(const copy_moves&) = default;
  copy_moves& operator=(const copy_moves&) = default;
  copy_moves(copy_moves&& other) noexcept(false) : value(other.value) {}
  copy_moves& operator=(copy_moves&& other) noexcept(false) {
    value = other.value;
    return *this;
  }
  bool operator<(const copy_moves& other) const { return value < other.value; }
};

// Every path of both entries leaves internal::sort_depth and shared_steps as they are, and makes
// no explicit task (counted where the runtime has a tool interface, libomp).
TEST(quorlith_entries, leave_the_programs_counters_and_make_no_task_on_every_path) {
  const auto values = input_shapes::values("random", 300000, 8);
  if (explicit_tasks::compiled()) {  // the program's tasks start libomp's tool: what follows counts
    auto warm_up = values;
    internal::parallel_sort(warm_up.begin(), warm_up.end(), std::less<>{});
  }
  const auto check = [](const char* path, const std::function<void()>& sort) {
    SCOPED_TRACE(path);
    internal::sort_depth = 4242;
    quorlith::shared_steps = 77;
    const auto tasks_before = explicit_tasks::made();
    sort();
    EXPECT_EQ(internal::sort_depth.load(), 4242u);
    EXPECT_EQ(quorlith::shared_steps.load(), 77u);
    EXPECT_EQ(explicit_tasks::made(), tasks_before) << "explicit tasks made";
  };
  for (const int team : {1, 3, 0}) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    check("the samplesort", [&] {
      auto v = values;
      quorlith::sort(v.begin(), v.end(), team);
    });
    check("the one pass", [&] {
      auto v = values;
      std::sort(v.begin(), v.end());
      quorlith::sort(v.begin(), v.end(), std::greater<>{}, team);
    });
    check("copyable elements whose moves may throw", [&] {
      std::vector<copy_moves> v;
      for (const auto x : values) v.emplace_back(x);
      quorlith::sort(v.begin(), v.end(), team);
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    });
    check("move-only elements whose moves may throw", [&] {
      auto v = fragile_copy_of(values);
      quorlith::sort(v.begin(), v.end(), by_value, team);
    });
    check("key then value", [&] {
      std::vector<tagged> v;
      for (std::size_t i = 0; i < values.size(); ++i)
        v.push_back({static_cast<std::uint16_t>(values[i] % 100),
                     static_cast<std::uint16_t>(values[i] >> 48), static_cast<std::uint32_t>(i)});
      quorlith::sort_by_key_then_value(v.begin(), v.end(), tagged_by_key{}, tagged_by_value{},
                                       team);
    });
  }
}

// The count of explicit tasks counts: the program's quicksort makes them.
TEST(quorlith_entries, the_task_count_sees_the_programs_tasks) {
  if (!explicit_tasks::compiled()) GTEST_SKIP() << "no task count in this build";
  auto v = input_shapes::values("random", 300000, 8);
  internal::parallel_sort(v.begin(), v.end(), std::less<>{});  // starts the runtime's tool
  if (!explicit_tasks::counted()) GTEST_SKIP() << "no tool interface in this OpenMP runtime";
  v = input_shapes::values("random", 300000, 9);
  const auto before = explicit_tasks::made();
  internal::parallel_sort(v.begin(), v.end(), std::less<>{});
  EXPECT_GT(explicit_tasks::made(), before + 100);
}

}  // namespace
