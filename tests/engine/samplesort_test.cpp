// SPDX-License-Identifier: MIT
// The samplesort beneath quorlith::sort, level by level: each element's class against a
// sequential model of the level's splitters, the stable scatter into buckets, equality buckets
// for repeated splitters, the heap-sort fallback once a range runs out of levels, and the
// elements kept whole when a comparison throws on any team.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting_less.hpp"
#include "input_shapes.hpp"
#include "quorlith/sort.hpp"

namespace {

namespace samplesort = quorlith::detail::samplesort;
using values = std::vector<std::uint64_t>;

samplesort::piece whole(std::ptrdiff_t n, bool* builds = nullptr) {
  return samplesort::piece{0, n, false, samplesort::level_limit(n), builds, false};
}

// The class a level must give x: the number of splitters ordered before it (its bucket) and,
// with equality buckets, 2 * bucket + 1 when x is equivalent to the splitter that closes it.
template <class T>
int model_class(const samplesort::splitters<T>& sp, const T& x) {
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
    const std::vector<samplesort::piece> children =
        samplesort::run_level(w, whole(n, &buffer.built), comp);
    EXPECT_TRUE(buffer.built);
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
  for (const std::ptrdiff_t levels : {1, 3}) {
    auto v = input_shapes::values("random", 300000, 12);
    auto expected = v;
    std::sort(expected.begin(), expected.end());
    const auto n = static_cast<std::ptrdiff_t>(v.size());
    samplesort::buffers<values::iterator> buffer(n);
    ASSERT_TRUE(buffer.available());
    std::atomic<std::int64_t> calls{0};
    counting_less comp{&calls};
    const auto before = samplesort::heap_sort_fallbacks.load();
    samplesort::sort_piece(
        buffer.over(v.begin()),
        samplesort::piece{0, n, false, static_cast<int>(levels), &buffer.built, false}, comp);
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

// The first comparison to throw, at any point of any phase and on any team, reaches the caller
// with every element back in the range: moved-from unique_ptrs would show up as empty ones.
TEST(samplesort_exceptions, a_throwing_comparison_leaves_every_element_in_the_range) {
  struct failing_less {
    std::atomic<std::int64_t>* calls;
    std::int64_t throw_at;
    bool operator()(const std::unique_ptr<std::uint64_t>& a,
                    const std::unique_ptr<std::uint64_t>& b) const {
      if (calls->fetch_add(1, std::memory_order_relaxed) == throw_at)
        throw std::runtime_error("planted");
      return *a < *b;
    }
  };
  for (const char* shape : {"random", "few_distinct"}) {
    for (const int threads : {1, 4, 0}) {
      for (const std::int64_t throw_at : {0, 10, 3000, 300000, 3000000}) {
        SCOPED_TRACE(testing::Message()
                     << shape << ", team " << threads << ", throw at call " << throw_at);
        const auto input = input_shapes::values(shape, 300000, 5);
        std::vector<std::unique_ptr<std::uint64_t>> v;
        for (const auto x : input) v.push_back(std::make_unique<std::uint64_t>(x));
        std::swap(v[0], v[1]);
        std::vector<const std::uint64_t*> owned;
        for (const auto& p : v) owned.push_back(p.get());
        std::atomic<std::int64_t> calls{0};
        bool thrown = false;
        try {
          quorlith::sort(v.begin(), v.end(), failing_less{&calls, throw_at}, threads);
        } catch (const std::runtime_error&) {
          thrown = true;
        }
        EXPECT_EQ(thrown, calls.load() > throw_at);
        std::vector<const std::uint64_t*> kept;
        for (const auto& p : v) kept.push_back(p.get());
        std::sort(owned.begin(), owned.end());
        std::sort(kept.begin(), kept.end());
        ASSERT_EQ(kept, owned) << "elements lost, doubled or left empty";
      }
    }
  }
}

}  // namespace
