// SPDX-License-Identifier: MIT
// quorlith::sort's algorithm: a samplesort with a buffer. Each level draws splitters from a
// sample, classifies every element by a branch-free walk down a tree of them into a class byte,
// and scatters the elements, stably, into their buckets in a buffer as long as the range; the
// next level scatters them back. Splitters that repeat open equality buckets, which need no
// further level. Large ranges have their levels shared by the team; the buckets then go to a
// work list that the team takes, largest first, each sorted on one thread down to introsort.
#pragma once

#if defined(_OPENMP)
#include <omp.h>
#else
// Built without OpenMP the entries sort on the calling thread and this header's pragmas are
// ignored on purpose; a system header's warnings are not shown, so none is shown for them.
#pragma GCC system_header
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "../common/heap_sort.hpp"
#include "base_case.hpp"
#include "piece.hpp"
#include "splitters.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// Ranges that ran out of levels and were finished by heap sort, over every call: a diagnostic
// for the tests, which cannot otherwise see the fallback taken. Added to once per such range.
inline std::atomic<std::uint64_t> heap_sort_fallbacks{0};

// Diagnostics of what only speed shows, for the benchmark's rows (compare_shapes), over every
// call: buffers that the kernel took the huge-page advice for, and work lists that the team
// begins with their largest piece (the last to end). Added to once per buffer and per list.
inline std::atomic<std::uint64_t> huge_page_advice_taken{0};
inline std::atomic<std::uint64_t> work_lists_largest_first{0};

// Moves a piece held in the buffer back to its places in a. Moves cannot throw.
template <class RandomIt>
void bring_home(const workspace<RandomIt>& w, const piece& p) noexcept {
  if (!p.in_buffer) return;
  for (std::ptrdiff_t i = p.lo; i < p.hi; ++i) w.a[i] = std::move(w.b[i]);
}

// Moves src[lo, hi) to dst, each element to next[its class]++, in order: the scatter is stable.
// With `build`, the destination places hold no element yet and are constructed. Cannot throw.
template <class Src, class Dst>
void scatter(Src src, Dst dst, std::ptrdiff_t lo, std::ptrdiff_t hi, const class_id* classes,
             std::ptrdiff_t* next, bool build) noexcept {
  using T = typename std::iterator_traits<Src>::value_type;
  if (build) {
    for (std::ptrdiff_t i = lo; i < hi; ++i) {
      ::new (static_cast<void*>(std::addressof(dst[next[classes[i]]++]))) T(std::move(src[i]));
    }
  } else {
    for (std::ptrdiff_t i = lo; i < hi; ++i) dst[next[classes[i]]++] = std::move(src[i]);
  }
}

// The pieces that one level leaves, given where each class begins (and, last, where the parent
// ends): each class as a piece in the array the level writes, one level fewer to go, equality
// buckets marked as in order. Allocates; called before the level moves anything.
inline std::vector<piece> pieces_of(const std::vector<std::ptrdiff_t>& begins, bool equality,
                                    const piece& parent) {
  std::vector<piece> children;
  const auto classes = begins.size() - 1;
  children.reserve(classes);
  for (std::size_t c = 0; c < classes; ++c) {
    children.push_back(piece{begins[c], begins[c + 1], !parent.in_buffer, parent.levels_left - 1,
                             nullptr, equality && c % 2 == 1});
  }
  return children;
}

// Runs one level of the piece on this thread: chooses splitters, classifies, and scatters it
// into the other array; returns the pieces it leaves there. Everything that may throw (a
// comparison, an allocation) comes before the scatter, which cannot: when it throws, the piece is
// where it was, a permutation.
template <class RandomIt, class Compare>
std::vector<piece> run_level(const workspace<RandomIt>& w, const piece& p, Compare& comp) {
  using T = typename workspace<RandomIt>::element;
  const auto sp = std::make_unique<splitters<T>>();
  std::vector<std::ptrdiff_t> begins;
  if (p.in_buffer) {
    choose_splitters(w.b, p, comp, *sp);
    begins.assign(static_cast<std::size_t>(sp->classes()) + 1, 0);
    classify_any(*sp, w.b, p.lo, p.hi, w.classes, begins.data(), comp);
  } else {
    choose_splitters(w.a, p, comp, *sp);
    begins.assign(static_cast<std::size_t>(sp->classes()) + 1, 0);
    classify_any(*sp, w.a, p.lo, p.hi, w.classes, begins.data(), comp);
  }
  // Counts to beginnings; next[] walks each class along as it fills.
  std::ptrdiff_t at = p.lo;
  for (auto& begin : begins) {
    const auto count = begin;
    begin = at;
    at += count;
  }
  QUORLITH_DEBUG_ASSERT(begins.back() == p.hi);
  std::vector<std::ptrdiff_t> next(begins.begin(), begins.end() - 1);
  std::vector<piece> children = pieces_of(begins, sp->equality, p);
  if (p.in_buffer) {
    scatter(w.b, w.a, p.lo, p.hi, w.classes, next.data(), false);
  } else {
    scatter(w.a, w.b, p.lo, p.hi, w.classes, next.data(), p.builds_buffer != nullptr);
    if (p.builds_buffer != nullptr) *p.builds_buffer = true;
  }
  return children;  // moved, not copied: nothing after the scatter allocates
}

// Sorts the piece on this thread and leaves it, sorted, in a. When a comparison throws, every
// element of the piece is back in a, in some order, before the exception leaves.
template <class RandomIt, class Compare>
void sort_piece(const workspace<RandomIt>& w, const piece& p, Compare& comp) {
  if (p.in_order || p.size() < 2) {
    bring_home(w, p);
    return;
  }
  if (p.size() <= tunables::samplesort_level_above_elements || p.levels_left == 0) {
    bring_home(w, p);
    if (p.size() > tunables::samplesort_level_above_elements) {
      heap_sort_fallbacks.fetch_add(1, std::memory_order_relaxed);
      heap_sort::sort(w.a + p.lo, w.a + p.hi, comp);
    } else {
      base_case::sort(w.a + p.lo, w.a + p.hi, comp);
    }
    return;
  }
  std::vector<piece> children;
  try {
    children = run_level(w, p, comp);
  } catch (...) {
    bring_home(w, p);  // run_level throws only before its scatter: the piece is where it was
    throw;
  }
  for (std::size_t c = 0; c < children.size(); ++c) {
    try {
      sort_piece(w, children[c], comp);
    } catch (...) {
      for (std::size_t later = c + 1; later < children.size(); ++later) {
        bring_home(w, children[later]);
      }
      throw;
    }
  }
}

// Returns storage for n elements of type T, or null when it cannot be had. Large buffers are
// aligned to huge pages and offered to them (see tunables::huge_buffer_bytes).
template <class T>
T* allocate_elements(std::size_t n, std::size_t& bytes, std::size_t& alignment) noexcept {
  bytes = n * sizeof(T);
  alignment =
      alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__ ? alignof(T) : __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  if (bytes >= tunables::huge_buffer_bytes) {
    alignment = std::max(alignment, tunables::huge_page_bytes);
    bytes = (bytes + alignment - 1) / alignment * alignment;
  }
  void* storage = ::operator new (bytes, std::align_val_t{alignment}, std::nothrow);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (storage != nullptr && bytes >= tunables::huge_buffer_bytes &&
      madvise(storage, bytes, MADV_HUGEPAGE) == 0) {  // advice only: without it, 4 KB pages
    huge_page_advice_taken.fetch_add(1, std::memory_order_relaxed);
  }
#endif
  return static_cast<T*>(storage);
}

// The buffer and the class bytes of one sort of n elements, or neither when either cannot be
// had; destroys the buffer's elements, once built, when it goes.
template <class RandomIt>
class buffers {
 public:
  using T = typename std::iterator_traits<RandomIt>::value_type;
  explicit buffers(std::ptrdiff_t n) : n_(n) {
    classes_ = allocate_elements<class_id>(static_cast<std::size_t>(n), classes_bytes_,
                                           classes_alignment_);
    if (classes_ == nullptr) return;
    elements_ =
        allocate_elements<T>(static_cast<std::size_t>(n), elements_bytes_, elements_alignment_);
  }
  buffers(const buffers&) = delete;
  buffers& operator=(const buffers&) = delete;
  ~buffers() {
    if (elements_ != nullptr) {
      if (built) std::destroy(elements_, elements_ + n_);
      ::operator delete (elements_, elements_bytes_, std::align_val_t{elements_alignment_});
    }
    if (classes_ != nullptr) {
      ::operator delete (classes_, classes_bytes_, std::align_val_t{classes_alignment_});
    }
  }
  bool available() const { return elements_ != nullptr; }
  workspace<RandomIt> over(RandomIt first) const { return {first, elements_, classes_}; }

  bool built = false;  // every place of the buffer holds an element (moved from, or in use)

 private:
  std::ptrdiff_t n_;
  class_id* classes_ = nullptr;
  std::size_t classes_bytes_ = 0;
  std::size_t classes_alignment_ = 0;
  T* elements_ = nullptr;
  std::size_t elements_bytes_ = 0;
  std::size_t elements_alignment_ = 0;
};

// What a team shares while it sorts one range: the pieces still to get a shared level, the
// level in progress, and the work list. `current` is the piece whose level is in progress: whole
// where it was until its scatter, then as `children` in the other array.
template <class RandomIt>
struct team_plan {
  using T = typename std::iterator_traits<RandomIt>::value_type;
  std::vector<piece> shared;  // pieces for levels of the whole team, the last one next
  std::vector<piece> work;    // pieces for one thread each, largest first once complete
  piece current{};
  bool have_current = false;
  bool go = false;  // every thread goes on with the current level: set in a single, read after it
  splitters<T> level;
  std::vector<std::ptrdiff_t> block_next;  // per block and class: the next place to fill
  std::vector<piece> children;             // the pieces the current level leaves
  std::atomic<std::size_t> next_work{0};
};

// Sorts all of w's places [0, n) on a team of `team` threads, in one region: levels of pieces
// above the shared share are classified and scattered by the whole team, block by block; the
// rest are taken from the work list. The first exception that a comparison or an allocation
// throws is kept in failures; the work still to come is dropped and every element is brought
// back to a. Every allocation of a level is made before its scatter, and the lists that its
// pieces join are reserved for them then, so nothing after a scatter can throw.
template <class RandomIt, class Compare>
void sort_levels_on_team(const workspace<RandomIt>& w, std::ptrdiff_t n, Compare comp, int team,
                         first_failure::record& failures, bool& buffer_built) {
  team_plan<RandomIt> plan;
  plan.shared.push_back(piece{0, n, false, level_limit(n), &buffer_built, false});
  const std::ptrdiff_t shared_above = n / tunables::samplesort_shared_bucket_share;
  const auto goes_to_team = [&](const piece& p) {
    return !p.in_order && p.levels_left > 0 && p.size() > shared_above &&
           p.size() > tunables::samplesort_level_above_elements;
  };
  constexpr std::ptrdiff_t block = tunables::samplesort_block_elements;

#pragma omp parallel num_threads(team) firstprivate(comp) shared(w, plan, failures, goes_to_team)
  {
    for (;;) {
#pragma omp single
      {
        plan.have_current = !plan.shared.empty() && !failures.failed();
        if (plan.have_current) {
          plan.current = plan.shared.back();
          plan.shared.pop_back();
          failures.run([&] {
            if (plan.current.in_buffer) {
              choose_splitters(w.b, plan.current, comp, plan.level);
            } else {
              choose_splitters(w.a, plan.current, comp, plan.level);
            }
            const auto blocks = (plan.current.size() + block - 1) / block;
            plan.block_next.assign(static_cast<std::size_t>(blocks * plan.level.classes()), 0);
          });
        }
        plan.go = plan.have_current && !failures.failed();
      }
      // Every thread reads the same go: it was written before the single's barrier. (A thread's
      // own look at failures here could differ: another may already be classifying.)
      if (!plan.go) break;
      const piece p = plan.current;
      const std::ptrdiff_t blocks = (p.size() + block - 1) / block;
      const std::ptrdiff_t classes = plan.level.classes();
#pragma omp for schedule(dynamic, 1)
      for (std::ptrdiff_t b = 0; b < blocks; ++b) {
        if (failures.failed()) continue;
        const auto lo = p.lo + b * block;
        const auto hi = std::min(lo + block, p.hi);
        std::ptrdiff_t* counts = plan.block_next.data() + b * classes;
        failures.run([&] {
          if (p.in_buffer) {
            classify_any(plan.level, w.b, lo, hi, w.classes, counts, comp);
          } else {
            classify_any(plan.level, w.a, lo, hi, w.classes, counts, comp);
          }
        });
      }
#pragma omp single
      {
        failures.run([&] {
          if (failures.failed()) return;
          // Counts to places: class by class, and within a class block by block, in order.
          std::vector<std::ptrdiff_t> begins(static_cast<std::size_t>(classes) + 1, p.hi);
          std::ptrdiff_t at = p.lo;
          for (std::ptrdiff_t c = 0; c < classes; ++c) {
            begins[static_cast<std::size_t>(c)] = at;
            for (std::ptrdiff_t b = 0; b < blocks; ++b) {
              auto& slot = plan.block_next[static_cast<std::size_t>(b * classes + c)];
              const auto count = slot;
              slot = at;
              at += count;
            }
          }
          QUORLITH_DEBUG_ASSERT(at == p.hi);
          plan.children = pieces_of(begins, plan.level.equality, p);
          plan.shared.reserve(plan.shared.size() + plan.children.size());
          plan.work.reserve(plan.work.size() + plan.children.size());
        });
        plan.go = !failures.failed();
      }
      if (!plan.go) break;
      const bool build = !p.in_buffer && p.builds_buffer != nullptr;
#pragma omp for schedule(dynamic, 1)
      for (std::ptrdiff_t b = 0; b < blocks; ++b) {
        const auto lo = p.lo + b * block;
        const auto hi = std::min(lo + block, p.hi);
        std::ptrdiff_t* next = plan.block_next.data() + b * classes;
        if (p.in_buffer) {
          scatter(w.b, w.a, lo, hi, w.classes, next, false);
        } else {
          scatter(w.a, w.b, lo, hi, w.classes, next, build);
        }
      }
#pragma omp single
      {
        if (build) *p.builds_buffer = true;
        // Within the capacity reserved above: these cannot allocate.
        for (const piece& child : plan.children) {
          (goes_to_team(child) ? plan.shared : plan.work).push_back(child);
        }
        plan.have_current = false;
      }
    }
#pragma omp single
    {
      std::sort(plan.work.begin(), plan.work.end(), [](const piece& x, const piece& y) {
        return x.size() != y.size() ? x.size() > y.size() : x.lo < y.lo;
      });
      if (plan.work.size() > 1 && plan.work.front().size() > plan.work.back().size()) {
        work_lists_largest_first.fetch_add(1, std::memory_order_relaxed);
      }
    }
    for (;;) {
      const std::size_t k = plan.next_work.fetch_add(1, std::memory_order_relaxed);
      if (k >= plan.work.size()) break;
      const piece& p = plan.work[k];
      if (failures.failed()) {
        bring_home(w, p);
      } else {
        failures.run([&] { sort_piece(w, p, comp); });  // brings p home itself if it throws
      }
    }
  }
  // A level that failed before its scatter left its piece whole where it was.
  if (plan.have_current) bring_home(w, plan.current);
  for (const piece& p : plan.shared) bring_home(w, p);
}

// Sorts [first, last), n > samplesort_level_above_elements, on a team of `team` threads (one: this
// thread), if a buffer of n elements and n class bytes can be had; returns false, having changed
// nothing, when they cannot. The first exception a comparison throws leaves with the range a
// permutation.
template <class RandomIt, class Compare>
bool sort_with_buffer(RandomIt first, RandomIt last, Compare& comp, int team) {
  const std::ptrdiff_t n = last - first;
  buffers<RandomIt> buffer(n);
  if (!buffer.available()) return false;
  const workspace<RandomIt> w = buffer.over(first);
  if (team <= 1) {
    sort_piece(w, piece{0, n, false, level_limit(n), &buffer.built, false}, comp);
  } else {
    first_failure::record failures;
    sort_levels_on_team(w, n, comp, team, failures, buffer.built);
    failures.rethrow_if_failed();
  }
  return true;
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
