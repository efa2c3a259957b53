// SPDX-License-Identifier: MIT
// The program's entries shorten libomp's blocktime for their own regions and give the caller's
// back: the value every comparison sees inside them, and the one the caller has afterwards. Run
// also with KMP_BLOCKTIME in the environment, which the entries must then leave as it is.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"

namespace {

namespace brief_waits = quorlith::detail::brief_waits;

// The blocktime that the entries use for a caller's: the program's where the caller's is longer,
// the caller's where it is as short already or infinite (a user's explicit choice).
TEST(brief_waits, shortens_only_a_longer_finite_blocktime) {
  const int ours = quorlith::detail::tunables::program_blocktime_ms;
  const struct {
    int current;
    int expected;
  } cases[] = {
      {200, ours}, {ours + 1, ours}, {ours, ours}, {0, 0}, {INT_MAX, INT_MAX}, {INT_MAX - 1, ours},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brief_waits::shortened(c.current), c.expected) << "from " << c.current;
  }
}

#ifdef KMP_VERSION_MAJOR

// The smallest and largest blocktime that any comparison saw, on whichever thread made it.
struct seen_blocktimes {
  std::atomic<int> least{INT_MAX};
  std::atomic<int> most{INT_MIN};
  void note() {
    const int now = kmp_get_blocktime();
    int old = least.load();
    while (now < old && !least.compare_exchange_weak(old, now)) {
    }
    old = most.load();
    while (now > old && !most.compare_exchange_weak(old, now)) {
    }
  }
};

// A comparator that notes the blocktime of the thread it runs on, and may throw at its nth call.
template <class Compare>
struct noting {
  Compare order;
  seen_blocktimes* seen;
  std::atomic<long>* calls_left;
  bool operator()(const data_item& a, const data_item& b) const {
    seen->note();
    if (calls_left->fetch_sub(1) == 0) throw std::runtime_error("planned");
    return order(a, b);
  }
};

// Sets the calling thread's blocktime for one test and gives the runtime's back after it.
class blocktime_fixture : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    before_ = kmp_get_blocktime();
    // Under OMP_WAIT_POLICY=active libomp reports an endless blocktime whatever a thread sets.
    if (before_ == INT_MAX) GTEST_SKIP() << "the runtime waits without end; no blocktime to set";
    kmp_set_blocktime(GetParam());
  }
  void TearDown() override {
    if (before_ != INT_MAX) kmp_set_blocktime(before_);
  }

  // Runs sort on records of each size (below and above the region's cut-off), with a comparator
  // that throws at its call number throw_at (never when negative), and checks what the
  // comparisons saw and what the caller holds afterwards.
  template <class Sort>
  void expect_brief_inside_and_restored(Sort sort, long throw_at) {
    const int callers = GetParam();
    // The settings through which a user chooses libomp's waits, as the contract names them.
    const bool users_choice = std::getenv("KMP_BLOCKTIME") != nullptr ||
                              std::getenv("OMP_WAIT_POLICY") != nullptr ||
                              std::getenv("KMP_LIBRARY") != nullptr;
    const int inside = users_choice ? callers : brief_waits::shortened(callers);
    for (const std::size_t size : {std::size_t{2'000}, std::size_t{200'000}}) {
      std::vector<data_item> items = uniform_records(size, 11);
      seen_blocktimes seen;
      std::atomic<long> calls_left{throw_at < 0 ? LONG_MAX : throw_at};
      try {
        sort(items, seen, calls_left);
        EXPECT_LT(throw_at, 0) << "the planned exception did not arrive";
      } catch (const std::runtime_error&) {
        EXPECT_GE(throw_at, 0) << "an exception nobody planned";
      }
      EXPECT_EQ(seen.least.load(), inside) << size << " records, caller's blocktime " << callers;
      EXPECT_EQ(seen.most.load(), inside) << size << " records, caller's blocktime " << callers;
      EXPECT_EQ(kmp_get_blocktime(), callers) << "the caller's blocktime was not given back";
    }
  }

 private:
  int before_ = 0;
};

TEST_P(blocktime_fixture, parallel_sort_shortens_its_regions_wait_and_gives_it_back) {
  for (const long throw_at : {-1L, 5'000L}) {
    expect_brief_inside_and_restored(
        [](std::vector<data_item>& v, seen_blocktimes& seen, std::atomic<long>& calls) {
          internal::parallel_sort(v.begin(), v.end(), noting<comp_key>{{}, &seen, &calls});
        },
        throw_at);
  }
}

TEST_P(blocktime_fixture, parallel_stable_sort_shortens_every_regions_wait_and_gives_it_back) {
  for (const long throw_at : {-1L, 5'000L}) {
    expect_brief_inside_and_restored(
        [](std::vector<data_item>& v, seen_blocktimes& seen, std::atomic<long>& calls) {
          internal::parallel_stable_sort(v.begin(), v.end(), noting<comp_key>{{}, &seen, &calls},
                                         noting<comp_value>{{}, &seen, &calls});
        },
        throw_at);
  }
}

// libomp's default (200 ms), one already as short as the program's, and one of 0 as
// OMP_WAIT_POLICY=passive gives.
INSTANTIATE_TEST_SUITE_P(callers_blocktimes, blocktime_fixture, ::testing::Values(200, 1, 0));

#endif

}  // namespace
