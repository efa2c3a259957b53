// SPDX-License-Identifier: MIT
// The samplesort beneath quorlith::sort, level by level: each element's class against a
// sequential model of the level's splitters, the stable scatter of small pieces into buckets,
// the level in place (each class in its bucket, the same arrangement on every team, every
// element kept when a comparison throws at any point of it), the block permutation on its own,
// equality buckets for repeated splitters, the heap-sort fallback once a range runs out of
// levels, and the elements kept whole when a comparison throws on any team.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "counting_less.hpp"
#include "input_shapes.hpp"
#include "owned_elements.hpp"
#include "quorlith/sort.hpp"

namespace {

namespace samplesort = quorlith::detail::samplesort;
using values = std::vector<std::uint64_t>;

samplesort::piece whole(std::ptrdiff_t n, bool* builds = nullptr) {
  return samplesort::piece::whole(n, builds);
}

// The class a level must give x: the number of splitters ordered before it (its bucket) and,
// with equality buckets, 2 * bucket + 1 when x is equivalent to the splitter that closes it.
template <class T>
int model_class(const samplesort::splitters<T>& sp, const T& x) {
  static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>, "ordered by <");
  int bucket = 0;
  while (bucket < sp.count && samplesort::splitters<T>::get(sp.sorted[bucket]) < x) ++bucket;
  if (!sp.equality) return bucket;
  const bool equal = bucket < sp.count && !(x < samplesort::splitters<T>::get(sp.sorted[bucket]));
  return 2 * bucket + (equal ? 1 : 0);
}

struct level_case {
  const char* shape;
  std::size_t n;
  bool equality;  // the sample repeats a splitter
};

const level_case level_cases[] = {
    {"random", 5000, false},       {"random", 200000, false}, {"sawtooth", 50000, false},
    {"few_distinct", 50000, true}, {"all_equal", 3000, true}, {"organ_pipe", 129, false},
};

TEST(samplesort_level, classifies_each_element_as_a_model_of_its_splitters) {
  for (const level_case& c : level_cases) {
    SCOPED_TRACE(testing::Message() << c.shape << ", " << c.n << " elements");
    auto v = input_shapes::values(c.shape, c.n, 3);
    std::less<std::uint64_t> comp;
    samplesort::splitters<std::uint64_t> sp;
    const auto n = static_cast<std::ptrdiff_t>(c.n);
    samplesort::choose_splitters(v.begin(), whole(n), comp, sp);
    EXPECT_EQ(sp.equality, c.equality);
    EXPECT_TRUE(std::is_sorted(sp.sorted, sp.sorted + sp.count));
    std::vector<samplesort::class_id> classes(c.n);
    std::vector<std::ptrdiff_t> counts(static_cast<std::size_t>(sp.classes()), 0);
    samplesort::classify_any(sp, v.begin(), 0, n, classes.data(), counts.data(), comp);
    std::vector<std::ptrdiff_t> model_counts(counts.size(), 0);
    for (std::size_t i = 0; i < c.n; ++i) {
      const int expected = model_class(sp, v[i]);
      ASSERT_EQ(classes[i], expected) << "element " << i << " = " << v[i];
      ++model_counts[static_cast<std::size_t>(expected)];
    }
    EXPECT_EQ(counts, model_counts);
  }
}

// A level leaves each class's elements in its bucket of the other array in the order they had
// (the scatter is stable, which is what makes the arrangement the same on every team), and the
// buckets in the order of their classes.
TEST(samplesort_level, scatters_each_class_in_order_into_its_bucket) {
  for (const level_case& c : level_cases) {
    SCOPED_TRACE(testing::Message() << c.shape << ", " << c.n << " elements");
    auto v = input_shapes::values(c.shape, c.n, 4);
    const auto n = static_cast<std::ptrdiff_t>(c.n);
    samplesort::buffers<values::iterator> buffer(n);
    ASSERT_TRUE(buffer.available());
    const auto w = buffer.over(v.begin());
    std::less<std::uint64_t> comp;
    bool built = false;  // 64-bit values: nothing to destroy once the buffer holds them
    const std::vector<samplesort::piece> children =
        samplesort::run_level(w, whole(n, &built), comp);
    EXPECT_TRUE(built);
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(children[1].in_order, c.equality) << "equality buckets are the odd classes";
    std::vector<std::ptrdiff_t> begins;
    for (const samplesort::piece& child : children) {
      EXPECT_TRUE(child.in_buffer);
      EXPECT_EQ(child.levels_left, samplesort::level_limit(n) - 1);
      EXPECT_EQ(child.lo, begins.empty() ? 0 : (&child - 1)->hi) << "pieces must tile the range";
      begins.push_back(child.lo);
    }
    begins.push_back(children.back().hi);
    ASSERT_EQ(begins.front(), 0);
    ASSERT_EQ(begins.back(), n);
    // 64-bit values keep their value when moved from, so v still shows the order before the
    // scatter (after the sample was drawn to the front), and w.classes each element's class.
    for (std::size_t k = 0; k + 1 < begins.size(); ++k) {
      values model;
      for (std::ptrdiff_t i = 0; i < n; ++i)
        if (w.classes[i] == k) model.push_back(v[static_cast<std::size_t>(i)]);
      const values bucket(w.b + begins[k], w.b + begins[k + 1]);
      ASSERT_EQ(bucket, model) << "class " << k;
    }
    for (std::size_t k = 1; k + 1 < begins.size(); ++k) {
      if (begins[k] == begins[k + 1] || begins[k] == 0) continue;
      EXPECT_FALSE(w.b[begins[k]] < w.b[begins[k] - 1]) << "buckets out of order";
    }
  }
}

// Runs one level in place of the whole of v by comp, on one thread (team 1) or on a team of that
// many in a region of its own, and returns the pieces it leaves; failures keeps what it threw.
// With a twin, the region's threads form two groups, the first ceil(team / 2) of them distributing
// v and the others the twin, at once, each group's level at its own barriers.
template <class T, class Compare>
std::vector<samplesort::piece> level_in_place(std::vector<T>& v, Compare comp, int team,
                                              quorlith::detail::first_failure::record& failures,
                                              samplesort::splitters<T>* used = nullptr,
                                              std::vector<T>* twin = nullptr) {
  samplesort::level_state<T> st;
  samplesort::level_state<T> twin_st;
  const auto p = whole(static_cast<std::ptrdiff_t>(v.size()));
  const auto by = samplesort::by_splitters<T, Compare>{st.sp, comp};
  const auto twin_by = samplesort::by_splitters<T, Compare>{twin_st.sp, comp};
  if (twin != nullptr) {
    samplesort::group_state groups[2];
    const int first_group = (team + 1) / 2;
    groups[0].reset(first_group);
    groups[1].reset(team - first_group);
#pragma omp parallel num_threads(team) firstprivate(by, twin_by)
    {
      const int me = omp_get_thread_num();
      if (me < first_group) {
        samplesort::distribute(samplesort::sub_team{groups[0], first_group, me}, st, v.begin(), p,
                               by, failures);
      } else {
        samplesort::distribute(
            samplesort::sub_team{groups[1], team - first_group, me - first_group}, twin_st,
            twin->begin(), p, twin_by, failures);
      }
    }
  } else if (team == 1) {
    samplesort::distribute(samplesort::one_thread{}, st, v.begin(), p, by, failures);
  } else {
#pragma omp parallel num_threads(team) firstprivate(by)
    samplesort::distribute(samplesort::whole_team{}, st, v.begin(), p, by, failures);
  }
  if (used != nullptr) *used = st.sp;
  return failures.failed() ? std::vector<samplesort::piece>{} : st.children;
}

template <class T>
std::vector<T> sorted_copy(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The level in place leaves each element in the bucket of its class (against the model of the
// level's splitters), the pieces tiling the range, and the same arrangement on every team: with
// distinct values, any block that landed elsewhere on some team would show. Strings take the
// path whose splitters point into the range, which the level must not move until it has
// classified every other stripe.
template <class T>
void check_levels_in_place(const std::vector<T>& input, const char* what) {
  std::vector<T> first_arrangement;
  for (const int team : {1, 2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << what << ", " << input.size() << " elements, team " << team);
    auto v = input;
    quorlith::detail::first_failure::record failures;
    samplesort::splitters<T> sp;
    const auto children = level_in_place(v, std::less<T>{}, team, failures, &sp);
    ASSERT_FALSE(failures.failed());
    ASSERT_EQ(children.size(), static_cast<std::size_t>(sp.classes()));
    std::ptrdiff_t at = 0;
    const T* last_of_before = nullptr;  // the largest element of the buckets so far
    for (std::size_t c = 0; c < children.size(); ++c) {
      ASSERT_EQ(children[c].lo, at) << "pieces must tile the range";
      EXPECT_EQ(children[c].in_order, sp.equality && c % 2 == 1);
      const auto lo = v.begin() + children[c].lo;
      const auto hi = v.begin() + children[c].hi;
      at = children[c].hi;
      if (lo == hi) continue;
      // Splitters by value still hold their values; the others pointed into the range.
      if constexpr (samplesort::splitters<T>::by_value) {
        for (auto i = lo; i != hi; ++i) {
          ASSERT_EQ(model_class(sp, *i), static_cast<int>(c))
              << "element at " << (i - v.begin()) << " left outside its bucket";
        }
      }
      const auto [least, most] = std::minmax_element(lo, hi);
      if (last_of_before != nullptr) {
        ASSERT_FALSE(*least < *last_of_before) << "bucket " << c << " holds an earlier bucket's";
      }
      if (children[c].in_order) {
        ASSERT_FALSE(*least < *most) << "an equality bucket differs";
      }
      last_of_before = &*most;
    }
    ASSERT_EQ(at, static_cast<std::ptrdiff_t>(v.size()));
    if (team == 1) {
      ASSERT_EQ(sorted_copy(v), sorted_copy(input)) << "elements lost or doubled";
      first_arrangement = v;
    } else {
      ASSERT_TRUE(v == first_arrangement) << "the arrangement depends on the team";
    }
  }
  // Two groups of one region, each distributing a copy at once: the team's rounds of levels.
  for (const int team : {2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << what << ", " << input.size() << " elements, two groups of "
                                    << team << " threads");
    auto v = input;
    auto twin = input;
    quorlith::detail::first_failure::record failures;
    samplesort::splitters<T> sp;
    level_in_place(v, std::less<T>{}, team, failures, &sp, &twin);
    ASSERT_FALSE(failures.failed());
    ASSERT_TRUE(v == first_arrangement) << "the first group's arrangement is not the input's";
    ASSERT_TRUE(twin == first_arrangement) << "the second group's arrangement is not the input's";
  }
}

TEST(samplesort_level_in_place, leaves_each_class_in_its_bucket_the_same_on_every_team) {
  const struct {
    const char* shape;
    std::size_t n;
  } cases[] = {{"random", 32769},        {"random", 65537},    {"random", 1'000'003},
               {"few_distinct", 300000}, {"sawtooth", 200000}, {"organ_pipe", 150001},
               {"sorted", 100000},       {"all_equal", 70000}};
  for (const auto& c : cases) {
    const auto values = input_shapes::values(c.shape, c.n, 21);
    check_levels_in_place(values, c.shape);
    if (c.n <= 300000) {
      std::vector<std::string> strings;
      for (const auto x : values) strings.push_back(std::to_string(x % 100003) + "-k");
      check_levels_in_place(strings, c.shape);
    }
  }
}

// A comparison that throws at any point of a level in place (the sample's sort, any stripe's
// classification, the sample's stripe last) leaves every element in the range: a moved-from
// unique_ptr left behind, or one held in a buffer and never put back, would show as lost.
TEST(samplesort_level_in_place, a_throw_at_any_point_keeps_every_element) {
  const auto input = input_shapes::values("random", 200000, 8);
  for (const int team : {1, 3}) {
    for (const std::int64_t throw_at : {0, 40, 3000, 10000, 400000, 1200000, 1590000, -1}) {
      SCOPED_TRACE(testing::Message() << "team " << team << ", throw at call " << throw_at);
      auto v = owned_copy(input);
      const auto owned = ownership(v);
      std::atomic<std::int64_t> calls{0};
      quorlith::detail::first_failure::record failures;
      const auto children = level_in_place(v, failing_less{&calls, throw_at}, team, failures);
      EXPECT_EQ(failures.failed(), throw_at >= 0 && calls.load() > throw_at);
      if (!failures.failed()) {
        EXPECT_FALSE(children.empty());
      }
      ASSERT_EQ(ownership(v), owned) << "elements lost, doubled or left empty";
    }
  }
}

// The block permutation alone, on blocks of one int: every block sent lands in its slot, the
// slots no block is sent to keep what they hold, on one thread and on teams whose threads claim
// the same chains from both ends; a fixed point stays.
TEST(samplesort_block_permutation, every_block_lands_where_it_is_sent_on_any_team) {
  for (const int team : {1, 2, 8}) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << "team " << team << ", seed " << seed);
      const std::ptrdiff_t slots = 5000;
      const std::ptrdiff_t outside = 40;
      std::mt19937_64 engine(seed);
      std::vector<std::ptrdiff_t> places(static_cast<std::size_t>(slots + outside));
      std::iota(places.begin(), places.end(), 0);
      std::shuffle(places.begin(), places.end(), engine);
      // Sources: the slots with a block, a few of them sent to themselves; the others each to a
      // distinct place, some outside.
      std::vector<std::ptrdiff_t> dest(static_cast<std::size_t>(slots), -1);
      for (std::ptrdiff_t s = 0; s < slots; ++s) {
        if (engine() % 10 != 0) dest[static_cast<std::size_t>(s)] = s % 97 == 0 ? s : -2;
      }
      places.erase(std::remove_if(places.begin(), places.end(),
                                  [&](std::ptrdiff_t place) {
                                    return place < slots &&
                                           dest[static_cast<std::size_t>(place)] == place;
                                  }),
                   places.end());
      std::size_t next_place = 0;
      for (auto& to : dest) {
        if (to == -2) to = places[next_place++];
      }
      std::vector<int> cells(static_cast<std::size_t>(slots + outside), -1);
      for (std::ptrdiff_t s = 0; s < slots; ++s) {
        if (dest[static_cast<std::size_t>(s)] >= 0) cells[static_cast<std::size_t>(s)] = int(s);
      }
      samplesort::block_permutation permutation;
      permutation.prepare(slots);
      for (std::ptrdiff_t s = 0; s < slots; ++s)
        permutation.send(s, dest[static_cast<std::size_t>(s)]);
      const std::ptrdiff_t chunk = 64;
#pragma omp parallel for num_threads(team) schedule(dynamic, 1)
      for (std::ptrdiff_t lo = 0; lo < slots; lo += chunk) {
        int held[2] = {0, 0};
        permutation.move_from(
            lo, std::min(slots, lo + chunk),
            [&](std::ptrdiff_t slot, int k) {
              held[k] = cells[static_cast<std::size_t>(slot)];
              cells[static_cast<std::size_t>(slot)] = -2;  // taken out
            },
            [&](int k, std::ptrdiff_t slot) { cells[static_cast<std::size_t>(slot)] = held[k]; },
            [&] { std::swap(held[0], held[1]); });
      }
      for (std::ptrdiff_t s = 0; s < slots; ++s) {
        const std::ptrdiff_t to = dest[static_cast<std::size_t>(s)];
        if (to >= 0) {
          ASSERT_EQ(cells[static_cast<std::size_t>(to)], s) << "block " << s << " sent to " << to;
        }
      }
      std::vector<char> written(cells.size(), 0);
      for (const auto to : dest) {
        if (to >= 0) written[static_cast<std::size_t>(to)] = 1;
      }
      for (std::size_t place = 0; place < cells.size(); ++place) {
        if (written[place] == 0 && place < static_cast<std::size_t>(slots) && dest[place] < 0) {
          ASSERT_EQ(cells[place], -1) << "a slot nothing was sent to changed";
        }
      }
    }
  }
}

// The base case's network sorts every input of every length up to 16: by the 0-1 principle a
// network that sorts every sequence of zeros and ones sorts every sequence, so all 2^m of them
// for each m prove it, and one pair missing or out of order would leave some unsorted.
TEST(samplesort_base_case, the_network_sorts_every_zero_one_input_of_each_length) {
  namespace base_case = quorlith::detail::base_case;
  std::less<int> comp;
  for (int m = 0; m <= 16; ++m) {
    for (std::uint32_t bits = 0; bits < (1u << m); ++bits) {
      int v[16];
      for (int i = 0; i < m; ++i) v[i] = static_cast<int>((bits >> i) & 1u);
      base_case::network_sort(v, m, comp);
      ASSERT_TRUE(std::is_sorted(v, v + m)) << m << " places, input bits " << bits;
      ASSERT_EQ(std::count(v, v + m, 1), __builtin_popcount(bits)) << "not a permutation";
    }
  }
}

// The network's pairs of doubles and floats under std::less and std::greater, which take the
// processor's minimum and maximum on x86-64: every 0-1 input of each length sorted, as above, and
// inputs with NaNs and zeros of both signs left a permutation of their bit patterns, where a
// minimum and a maximum that disagreed about a pair would copy one value over the other.
template <class T, class Compare>
struct floating_order {
  using value = T;
  using compare = Compare;
};
template <class Order>
class samplesort_base_case_floating : public ::testing::Test {};
using floating_orders = ::testing::Types<
    floating_order<double, std::less<double>>, floating_order<double, std::greater<double>>,
    floating_order<float, std::less<float>>, floating_order<float, std::greater<float>>>;
struct floating_order_names {
  template <class Order>
  static std::string GetName(int) {
    using T = typename Order::value;
    const bool less = std::is_same_v<typename Order::compare, std::less<T>>;
    return std::string(std::is_same_v<T, double> ? "double" : "float") +
           (less ? "_less" : "_greater");
  }
};
TYPED_TEST_SUITE(samplesort_base_case_floating, floating_orders, floating_order_names);

TYPED_TEST(samplesort_base_case_floating, the_network_sorts_and_keeps_nans_and_signed_zeros) {
  namespace base_case = quorlith::detail::base_case;
  using T = typename TypeParam::value;
  typename TypeParam::compare comp;
  for (int m = 0; m <= 16; ++m) {
    for (std::uint32_t bits = 0; bits < (1u << m); ++bits) {
      T v[16];
      for (int i = 0; i < m; ++i) v[i] = static_cast<T>((bits >> i) & 1u);
      base_case::network_sort(v, m, comp);
      ASSERT_TRUE(std::is_sorted(v, v + m, comp)) << m << " places, input bits " << bits;
      ASSERT_EQ(std::count(v, v + m, T{1}), __builtin_popcount(bits)) << "not a permutation";
    }
  }
  const auto patterns = [](const std::vector<T>& values) {
    std::vector<std::uint64_t> out;
    for (const T x : values) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof x);
      out.push_back(bits);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const T nan = std::numeric_limits<T>::quiet_NaN();
  std::mt19937 gen(16);
  for (int round = 0; round < 2000; ++round) {
    std::vector<T> v(1 + gen() % 16);
    const T choices[] = {nan, -nan, T{0}, -T{0}, T{1}, T{-1}, T{2}};
    for (T& x : v) x = choices[gen() % std::size(choices)];
    const auto before = patterns(v);
    base_case::network_sort(v.data(), static_cast<std::ptrdiff_t>(v.size()), comp);
    ASSERT_EQ(patterns(v), before) << "round " << round << ": a value was copied over another";
  }
}

// Few distinct values repeat in the sample: each gets an equality bucket, which is in order as it
// stands, so one level finishes the sort: about (tree depth + 2) comparisons an element. Were the
// equality buckets sorted again, every level would find them again until heap sort took over.
TEST(samplesort_level, equality_buckets_take_no_further_level) {
  for (const char* shape : {"few_distinct"}) {
    auto v = input_shapes::values(shape, 1'000'000, 9);
    std::swap(v[0], v[1]);
    const auto before = samplesort::heap_sort_fallbacks.load();
    std::atomic<std::int64_t> calls{0};
    quorlith::sort(v.begin(), v.end(), counting_less{&calls}, 1);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << shape;
    EXPECT_LT(calls, 6 * static_cast<std::int64_t>(v.size())) << shape;
    EXPECT_EQ(samplesort::heap_sort_fallbacks.load(), before) << shape;
  }
}

// A range given one level has children with none left: each child of more than an introsort's
// range is then finished by heap sort, within the comparison bound. Were the levels not counted
// down, the children would take levels of their own and the fallback would never be taken.
TEST(samplesort_level, a_range_out_of_levels_is_finished_by_heap_sort) {
  for (const bool in_place : {false, true}) {
    for (const std::ptrdiff_t levels : {1, 3}) {
      SCOPED_TRACE(testing::Message() << (in_place ? "in place" : "through the buffer") << ", "
                                      << levels << " levels");
      auto v = input_shapes::values("random", 300000, 12);
      auto expected = v;
      std::sort(expected.begin(), expected.end());
      const auto n = static_cast<std::ptrdiff_t>(v.size());
      std::atomic<std::int64_t> calls{0};
      counting_less comp{&calls};
      const auto before = samplesort::heap_sort_fallbacks.load();
      if (in_place) {
        samplesort::thread_scratch<values::iterator> scratch(n);
        samplesort::sort_alone(v.begin(), samplesort::piece::part(0, n, int(levels), false), comp,
                               scratch);
      } else {
        samplesort::buffers<values::iterator> buffer(n);
        ASSERT_TRUE(buffer.available());
        samplesort::sort_through_buffer(buffer, v.begin(), n, int(levels), comp);
      }
      EXPECT_EQ(v, expected);
      const auto fallbacks = samplesort::heap_sort_fallbacks.load() - before;
      if (levels == 1) {
        EXPECT_GT(fallbacks, 0u) << "the fallback was not taken";
      } else {
        EXPECT_EQ(fallbacks, 0u) << "three levels leave buckets introsort finishes";
      }
      EXPECT_LT(static_cast<double>(calls), 3 * static_cast<double>(n) * std::log2(n));
    }
  }
}

// On a team so large that the first level's buckets hold more than 1 / (2 team) of the range,
// the next levels run in rounds, a bucket by each group of threads at its own barriers: sorted,
// the same arrangement as on one thread (pairs by their first member, so that ties show), and a
// comparison that throws in any round leaves every element in the range.
TEST(samplesort_groups, levels_by_groups_leave_one_arrangement_and_keep_the_elements) {
  constexpr std::size_t n = 5'000'000;
  std::mt19937_64 engine(23);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> input(n);
  for (std::size_t i = 0; i < n; ++i) {
    input[i] = {static_cast<std::uint32_t>(engine() % 1'000'000), static_cast<std::uint32_t>(i)};
  }
  const auto by_first = [](const auto& a, const auto& b) { return a.first < b.first; };
  auto first_arrangement = input;
  quorlith::sort(first_arrangement.begin(), first_arrangement.end(), by_first, 1);
  ASSERT_TRUE(std::is_sorted(first_arrangement.begin(), first_arrangement.end(), by_first));
  for (const int team : {64, 100}) {
    const auto rounds_before = samplesort::rounds_in_groups.load();
    auto v = input;
    quorlith::sort(v.begin(), v.end(), by_first, team);
    EXPECT_GT(samplesort::rounds_in_groups.load(), rounds_before) << "team " << team;
    EXPECT_TRUE(v == first_arrangement) << "team " << team << ": another arrangement";
  }
  std::vector<std::uint64_t> values(n);
  for (auto& x : values) x = engine();
  std::atomic<std::int64_t> calls{0};
  auto counted = values;
  quorlith::sort(counted.begin(), counted.end(), failing_less{&calls, -1}, 100);
  const std::int64_t total = calls.load();
  expect_throws_keep_the_elements<std::vector<std::uint64_t>>(
      values, total, 5, 1,
      [](auto& v, auto comp) { quorlith::sort(v.begin(), v.end(), comp, 100); });
}

// The first comparison to throw, at any point of any phase and on any team, reaches the caller
// with every element back in the range: moved-from unique_ptrs would show up as empty ones.
TEST(samplesort_exceptions, a_throwing_comparison_leaves_every_element_in_the_range) {
  for (const char* shape : {"random", "few_distinct"}) {
    for (const int threads : {1, 4, 0}) {
      for (const std::int64_t throw_at : {0, 10, 3000, 300000, 3000000}) {
        SCOPED_TRACE(testing::Message()
                     << shape << ", team " << threads << ", throw at call " << throw_at);
        const auto input = input_shapes::values(shape, 300000, 5);
        auto v = owned_copy(input);
        std::swap(v[0], v[1]);
        const auto owned = ownership(v);
        std::atomic<std::int64_t> calls{0};
        bool thrown = false;
        try {
          quorlith::sort(v.begin(), v.end(), failing_less{&calls, throw_at}, threads);
        } catch (const std::runtime_error&) {
          thrown = true;
        }
        EXPECT_EQ(thrown, calls.load() > throw_at);
        ASSERT_EQ(ownership(v), owned) << "elements lost, doubled or left empty";
      }
    }
  }
}

}  // namespace
