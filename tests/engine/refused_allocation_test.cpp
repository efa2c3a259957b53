// SPDX-License-Identifier: MIT
// The entries under refused allocations: every allocation a sort makes is refused in turn (the
// k-th for every k), on one thread and on a team, with elements that own memory. The process must
// survive each (no exception may leave a region), the range must keep exactly its elements, and
// a sort that returns must have sorted: a refused buffer leaves the entry to sort in place. The
// replaced operator new counts every allocation of the process while a sort runs, on any thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "explicit_tasks.hpp"
#include "quorlith/sort_engine.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> allocations{0};
std::atomic<std::int64_t> refused_number{-1};  // the number to refuse while counting

// Whether this allocation is the one to refuse; counts it while counting is on.
bool refuse_this_one() {
  if (!counting.load(std::memory_order_relaxed)) return false;
  const auto k = allocations.fetch_add(1, std::memory_order_relaxed);
  return k == refused_number.load(std::memory_order_relaxed);
}

void* allocate(std::size_t bytes, std::size_t alignment) noexcept {
  if (bytes == 0) bytes = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
  void* p = nullptr;
  return posix_memalign(&p, alignment, bytes) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t bytes, std::size_t alignment) {
  if (refuse_this_one()) throw std::bad_alloc();
  void* p = allocate(bytes, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_or_null(std::size_t bytes, std::size_t alignment) noexcept {
  return refuse_this_one() ? nullptr : allocate(bytes, alignment);
}

}  // namespace

void* operator new(std::size_t n) {
  return allocate_or_throw(n, 0);
}
void* operator new[](std::size_t n) {
  return allocate_or_throw(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return allocate_or_throw(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, 0);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_or_null(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace {

using owned = std::unique_ptr<std::uint64_t>;

// Orders owned values by what they point at (a null, which no sort may leave, orders first).
struct by_pointee {
  bool operator()(const owned& a, const owned& b) const { return (a ? *a : 0) < (b ? *b : 0); }
};
// Records of an owned item: the key is its thousands, the value the rest.
struct by_key {
  bool operator()(const owned& a, const owned& b) const { return *a / 1000 < *b / 1000; }
};
struct by_value {
  bool operator()(const owned& a, const owned& b) const { return *a % 1000 < *b % 1000; }
};

// n owned values, in an order drawn from seed; keys (value / 1000) of the records fall in
// `keys` runs, so that some runs are longer than a team's share and some shorter.
std::vector<owned> make_owned(std::size_t n, std::uint64_t keys, std::uint64_t seed) {
  std::vector<owned> v;
  v.reserve(n);
  std::uint64_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    const std::uint64_t key = (x >> 33) % keys;
    const std::uint64_t rest = (x >> 13) % 1000;
    v.push_back(std::make_unique<std::uint64_t>(1 + key * 1000 + rest));
  }
  return v;
}

// The values the range holds, nulls as 0, sorted: what must not change.
std::vector<std::uint64_t> census(const std::vector<owned>& v) {
  std::vector<std::uint64_t> values;
  values.reserve(v.size());
  for (const owned& p : v) values.push_back(p ? *p : 0);
  std::sort(values.begin(), values.end());
  return values;
}

// The inputs of the sweep: random keys, or, for quorlith::sort, those that it sorts through a
// buffer of n before its samplesort: two runs to merge, or a nearly sorted range.
enum class input { random_keys, organ_pipe, nearly_sorted };

struct sweep_case {
  const char* name;
  std::size_t n;
  std::uint64_t keys;
  int team;
  bool by_key_then_value;
  input shape = input::random_keys;
  bool stable = false;  // quorlith::stable_sort
};

// n distinct owned values rising to the middle and falling after it (two runs to merge), or
// ascending with one place in a hundred swapped with another.
std::vector<owned> make_shaped(input shape, std::size_t n) {
  std::vector<std::uint64_t> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = shape == input::organ_pipe ? 1 + (i < n / 2 ? 2 * i : 2 * (n - i) + 1) : i + 1;
  }
  if (shape == input::nearly_sorted) {
    std::mt19937_64 engine(3);
    for (std::size_t k = 0; k < n / 200; ++k) std::swap(values[engine() % n], values[engine() % n]);
  }
  std::vector<owned> v;
  v.reserve(n);
  for (const auto x : values) v.push_back(std::make_unique<std::uint64_t>(x));
  return v;
}

// Ranges the entry sorted through its buffer of n before the samplesort, over every call.
std::uint64_t sorted_through_the_buffer() {
  return quorlith::detail::merging::ranges_merged.load() +
         quorlith::detail::merging::ranges_nearly_sorted.load();
}

// Runs the case's entry on v with allocations counted (and the refused one refused).
void sort_counted(const sweep_case& c, std::vector<owned>& v) {
  counting = true;
  try {
    if (c.by_key_then_value) {
      quorlith::sort_by_key_then_value(v.begin(), v.end(), by_key{}, by_value{}, c.team);
    } else if (c.stable) {
      quorlith::stable_sort(v.begin(), v.end(), by_pointee{}, c.team);
    } else {
      quorlith::sort(v.begin(), v.end(), by_pointee{}, c.team);
    }
  } catch (...) {
    counting = false;
    throw;
  }
  counting = false;
}

bool in_order(const sweep_case& c, const std::vector<owned>& v) {
  for (std::size_t i = 1; i < v.size(); ++i) {
    const std::uint64_t a = *v[i - 1];
    const std::uint64_t b = *v[i];
    if (c.by_key_then_value ? (a / 1000 > b / 1000 || (a / 1000 == b / 1000 && a % 1000 > b % 1000))
                            : a > b) {
      return false;
    }
  }
  return true;
}

// Names a case in gtest's messages and the test list, instead of its bytes.
void PrintTo(const sweep_case& c, std::ostream* out) {
  *out << c.name;
}

class refused_allocation : public testing::TestWithParam<sweep_case> {};

// Every allocation refused in turn: the entry finishes without what it was refused, by introsort
// in place, or (sort_by_key_then_value, whose scan for runs needs memory) bad_alloc reaches the
// caller; either way every element is kept, and a finished sort is in order.
TEST_P(refused_allocation, keeps_every_element_whichever_allocation_is_refused) {
  const sweep_case& c = GetParam();
  const auto start =
      c.shape == input::random_keys ? make_owned(c.n, c.keys, 7) : make_shaped(c.shape, c.n);
  const auto expected = census(start);
  const auto copy_of_start = [&] {
    std::vector<owned> v;
    v.reserve(start.size());
    for (const owned& p : start) v.push_back(std::make_unique<std::uint64_t>(*p));
    return v;
  };
  // The allocations of one unrefused sort.
  auto v = copy_of_start();
  refused_number = -1;
  allocations = 0;
  const auto buffered_before = sorted_through_the_buffer();
  sort_counted(c, v);
  const std::int64_t total = allocations.load();
  if (c.shape != input::random_keys) {
    ASSERT_EQ(sorted_through_the_buffer(), buffered_before + 1) << "the buffered path not taken";
  }
  ASSERT_GT(total, 2) << "the sort allocates nothing to refuse";
  ASSERT_TRUE(in_order(c, v));

  std::int64_t thrown = 0;
  std::int64_t finished = 0;
  std::int64_t finished_unbuffered = 0;  // sorted, but not through the buffer of n
  const auto fallbacks_before = quorlith::detail::entry::memory_fallbacks.load();
  for (std::int64_t k = 0; k < total; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " of " << total << " refused");
    v = copy_of_start();
    refused_number = k;
    allocations = 0;
    bool threw = false;
    const auto through_buffer_before = sorted_through_the_buffer();
    try {
      sort_counted(c, v);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    refused_number = -1;
    ++(threw ? thrown : finished);
    ASSERT_EQ(census(v), expected) << "elements lost, doubled or left null";
    if (!threw) {
      ASSERT_TRUE(in_order(c, v)) << "returned without sorting";
      if (sorted_through_the_buffer() == through_buffer_before) ++finished_unbuffered;
    }
  }
  if (c.shape != input::random_keys) {
    EXPECT_GT(finished_unbuffered, 0) << "no refused buffer left the range to the samplesort";
  }
  if (!c.stable) {  // stable_sort's refused buffer leaves it to merge in place instead
    EXPECT_GT(quorlith::detail::entry::memory_fallbacks.load(), fallbacks_before)
        << "introsort never took over: the sweep refused nothing that counts";
  }
  if (!c.by_key_then_value) {
    EXPECT_EQ(thrown, 0) << "the entry let a refused allocation reach its caller";
  }
  EXPECT_GT(finished, 0) << "no refusal was survived";
}

const sweep_case sweep_cases[] = {
    {"sort_one_thread", 3000, 1000, 1, false},
    {"sort_one_thread_two_levels", 100000, 1000, 1, false},
    {"sort_team_of_3", 100000, 1000, 3, false},
    {"sort_organ_pipe_team_of_3", (1u << 20) + 5, 0, 3, false, input::organ_pipe},
    {"sort_nearly_sorted_team_of_3", (1u << 20) + 5, 0, 3, false, input::nearly_sorted},
    {"stable_sort_one_thread", 3000, 1000, 1, false, input::random_keys, true},
    {"stable_sort_team_of_3", 100000, 1000, 3, false, input::random_keys, true},
    {"key_then_value_one_thread", 3000, 4, 1, true},
    {"key_then_value_team_of_3", 100000, 3, 3, true},
    {"key_then_value_team_of_3_short_runs", 100000, 60, 3, true},
};
INSTANTIATE_TEST_SUITE_P(entries, refused_allocation, testing::ValuesIn(sweep_cases),
                         [](const testing::TestParamInfo<sweep_case>& info) {
                           return std::string(info.param.name);
                         });

// Where the buffer is refused the entry sorts in place on the calling thread: sorted, and the
// program's counters left as they were and no explicit task made, as on every path; for owned
// and for plain values.
TEST(refused_buffer, sorts_in_place_and_leaves_the_counters) {
  if (explicit_tasks::compiled()) {  // the program's tasks start libomp's tool
    std::vector<std::uint64_t> warm_up(300000);
    for (std::size_t i = 0; i < warm_up.size(); ++i) warm_up[i] = (i * 7919) % 300000;
    internal::parallel_sort(warm_up.begin(), warm_up.end(), std::less<>{});
  }
  for (const int team : {1, 3}) {
    SCOPED_TRACE(testing::Message() << "team " << team);
    auto owned_values = make_owned(100000, 1000, 11);
    std::vector<std::uint64_t> plain;
    for (const owned& p : owned_values) plain.push_back(*p);
    internal::sort_depth = 12345;
    quorlith::shared_steps = 678;
    const auto tasks_before = explicit_tasks::made();
    for (int round = 0; round < 2; ++round) {
      refused_number = 0;  // the entry's first allocation is its buffer's
      allocations = 0;
      counting = true;
      if (round == 0) {
        quorlith::sort(owned_values.begin(), owned_values.end(), by_pointee{}, team);
      } else {
        quorlith::sort(plain.begin(), plain.end(), team);
      }
      counting = false;
      refused_number = -1;
      EXPECT_GE(allocations.load(), 1);
    }
    const sweep_case c{"", owned_values.size(), 1000, team, false};
    EXPECT_TRUE(in_order(c, owned_values));
    EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end()));
    EXPECT_EQ(internal::sort_depth.load(), 12345u);
    EXPECT_EQ(quorlith::shared_steps.load(), 678u);
    EXPECT_EQ(explicit_tasks::made(), tasks_before) << "explicit tasks made (counted on libomp)";
  }
}

}  // namespace
