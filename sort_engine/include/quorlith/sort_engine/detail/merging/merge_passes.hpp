// SPDX-License-Identifier: MIT
// Stable merges of sorted runs on a team, in passes between the range and a buffer as long as
// it. A pass merges its runs two by two; its output is cut into parts of equal length, each the
// merge of one stretch of two runs, which the threads take as they can. A comparison that throws
// stops the pass, and each part then puts back what it moved: the range is a permutation again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "../common/checks.hpp"
#include "../common/elements.hpp"
#include "../common/first_failure.hpp"
#include "../common/large_buffer.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace merging {

// One part of a pass: the stable merge of A = src[a_lo, a_hi) and B = src[b_lo, b_hi), ties
// taken from A first, written to dst from out_lo. It is merged from both ends at once: the front
// has read A up to a and B up to b, the back A from a_back and B from b_back on.
struct part {
  std::ptrdiff_t a_lo, a_hi, b_lo, b_hi, out_lo;
  std::ptrdiff_t a, b, a_back, b_back;

  // The part that merges src[a_lo, a_hi) and src[b_lo, b_hi) to dst from out_lo, nothing read.
  static part of(std::ptrdiff_t a_lo, std::ptrdiff_t a_hi, std::ptrdiff_t b_lo, std::ptrdiff_t b_hi,
                 std::ptrdiff_t out_lo) {
    return {a_lo, a_hi, b_lo, b_hi, out_lo, a_lo, b_lo, a_hi, b_hi};
  }
  std::ptrdiff_t written_front() const { return (a - a_lo) + (b - b_lo); }
  std::ptrdiff_t written_back() const { return (a_hi - a_back) + (b_hi - b_back); }
  std::ptrdiff_t out_hi() const { return out_lo + (a_hi - a_lo) + (b_hi - b_lo); }
};

// Moves x into dst[i]: constructs it there when the place is raw, assigns it otherwise.
template <bool Construct, class Dst, class T>
[[gnu::always_inline]] inline void place(Dst dst, std::ptrdiff_t i, T& x) {
  if constexpr (Construct) {
    ::new (static_cast<void*>(std::addressof(dst[i]))) T(std::move(x));
  } else {
    dst[i] = std::move(x);
  }
}

// Small trivially copyable elements are merged without a branch on the comparison: on random
// data half the branches would be mispredicted.
template <class T>
constexpr bool merges_by_select = std::is_trivially_copyable_v<T> && sizeof(T) <= 16;

// Those that are one plain integer, or up to four 64-bit words, are chosen word by word by a mask:
// GCC branches on a select of two doubles, clang on one of two 16-byte structs.
template <class T>
constexpr bool merges_by_mask = elements::fits_in_integer<T> ||
                                (std::is_trivially_copyable_v<T> && sizeof(T) % 8 == 0 &&
                                 sizeof(T) <= 32);

// Copies to `to` the element at a when mask is zero, the one at b when it is all ones.
template <class T>
[[gnu::always_inline]] inline void copy_by_mask(void* to, const T* a, const T* b,
                                                std::ptrdiff_t mask) {
  using U = std::conditional_t<elements::fits_in_integer<T>, elements::same_size_unsigned<T>,
                               std::uint64_t>;
  for (std::size_t k = 0; k < sizeof(T) / sizeof(U); ++k) {
    U from_a;
    U from_b;
    std::memcpy(&from_a, reinterpret_cast<const unsigned char*>(a) + k * sizeof(U), sizeof(U));
    std::memcpy(&from_b, reinterpret_cast<const unsigned char*>(b) + k * sizeof(U), sizeof(U));
    const U x = elements::pick(mask, from_b, from_a);
    std::memcpy(static_cast<unsigned char*>(to) + k * sizeof(U), &x, sizeof(U));
  }
}

// Writes to `to` the element of a or b that take_b chooses, by a mask where the type allows,
// else by a select or a branch.
template <bool Construct, class T, class Dst>
[[gnu::always_inline]] inline void place_chosen(Dst dst, std::ptrdiff_t i, T& from_a, T& from_b,
                                                bool take_b) {
  if constexpr (merges_by_mask<T>) {
    copy_by_mask(static_cast<void*>(std::addressof(dst[i])), std::addressof(from_a),
                 std::addressof(from_b), elements::mask_of(take_b));
  } else if constexpr (merges_by_select<T>) {
    T x = take_b ? from_b : from_a;
    place<Construct>(dst, i, x);
  } else if (take_b) {
    place<Construct>(dst, i, from_b);
  } else {
    place<Construct>(dst, i, from_a);
  }
}

// Runs part p to its end from where it stands: while both runs have elements left, the front
// takes the least of them and, for small trivially copyable elements, the back the greatest (two
// independent chains of comparisons, so that one's latency hides the other's; elements that are
// chosen by a branch gain nothing from it), then the rest of the one run left is moved across.
// Reads no element twice. On a throw p records how far each end got, every element it has read
// then written once to dst.
template <bool Construct, class Src, class Dst, class Compare>
void merge_part(Src src, Dst dst, part& p, Compare& comp) {
  using T = typename std::iterator_traits<Src>::value_type;
  std::ptrdiff_t a = p.a;
  std::ptrdiff_t b = p.b;
  std::ptrdiff_t a_back = p.a_back;
  std::ptrdiff_t b_back = p.b_back;
  std::ptrdiff_t out = p.out_lo + p.written_front();
  std::ptrdiff_t out_back = p.out_hi() - p.written_back();
  try {
    if constexpr (merges_by_select<T>) {
      // Two or more elements left, one of each run at least: the least and the greatest differ.
      while (a < a_back && b < b_back) {
        const bool front_takes_b = comp(src[b], src[a]);
        const bool back_takes_a = comp(src[b_back - 1], src[a_back - 1]);
        place_chosen<Construct>(dst, out++, src[a], src[b], front_takes_b);
        place_chosen<Construct>(dst, --out_back, src[b_back - 1], src[a_back - 1], back_takes_a);
        b += front_takes_b;
        a += !front_takes_b;
        a_back -= back_takes_a;
        b_back -= !back_takes_a;
      }
    } else {
      while (a < a_back && b < b_back) {
        if (comp(src[b], src[a])) {
          place<Construct>(dst, out++, src[b++]);
        } else {
          place<Construct>(dst, out++, src[a++]);
        }
      }
    }
  } catch (...) {
    p.a = a;
    p.b = b;
    p.a_back = a_back;
    p.b_back = b_back;
    throw;
  }
  for (; a < a_back; ++a) place<Construct>(dst, out++, src[a]);
  for (; b < b_back; ++b) place<Construct>(dst, out++, src[b]);
  QUORLITH_DEBUG_ASSERT(out == out_back);
  p.a = a;
  p.b = b;
  p.a_back = a_back;
  p.b_back = b_back;
}

// Returns how many of the first k elements of the stable merge of A = src[a_lo, a_hi) and
// B = src[b_lo, b_hi) come from A: the cut of the merge at k, found by bisection.
template <class Src, class Compare>
std::ptrdiff_t taken_from_a(Src src, std::ptrdiff_t a_lo, std::ptrdiff_t a_hi, std::ptrdiff_t b_lo,
                            std::ptrdiff_t b_hi, std::ptrdiff_t k, Compare& comp) {
  std::ptrdiff_t lo = std::max<std::ptrdiff_t>(0, k - (b_hi - b_lo));
  std::ptrdiff_t hi = std::min(k, a_hi - a_lo);
  while (lo < hi) {
    const std::ptrdiff_t i = lo + (hi - lo) / 2;  // i < k, so B's element k - i - 1 exists
    if (!comp(src[b_lo + (k - i - 1)], src[a_lo + i])) {
      lo = i + 1;  // A's element i comes before B's element k - i - 1
    } else {
      hi = i;
    }
  }
  return lo;
}

// Parts a pass over `runs` runs cut at `pieces` places has at most.
inline std::size_t parts_at_most(std::ptrdiff_t runs, std::ptrdiff_t pieces) {
  return static_cast<std::size_t>((runs + 1) / 2 + pieces);
}

// Sets `parts` to those of one pass over runs [bounds[r], bounds[r + 1]): runs 2q and 2q + 1
// merged into the places they hold together, a last run without a partner moved as it is. The
// output is cut at multiples of n / pieces, so that no part is longer than that. Allocates
// nothing where parts holds room for parts_at_most.
template <class Src, class Compare>
void plan_pass(Src src, const std::vector<std::ptrdiff_t>& bounds, std::ptrdiff_t pieces,
               Compare& comp, std::vector<part>& parts) {
  const std::ptrdiff_t n = bounds.back();
  const std::ptrdiff_t runs = static_cast<std::ptrdiff_t>(bounds.size()) - 1;
  parts.clear();
  std::ptrdiff_t cut = 1;  // the next cut at or after the current pair's start
  for (std::ptrdiff_t r = 0; r < runs; r += 2) {
    const std::ptrdiff_t lo = bounds[static_cast<std::size_t>(r)];
    const std::ptrdiff_t mid = bounds[static_cast<std::size_t>(r + 1)];
    const std::ptrdiff_t hi = bounds[static_cast<std::size_t>(std::min(r + 2, runs))];
    std::ptrdiff_t k0 = 0;
    std::ptrdiff_t i0 = 0;
    const auto close = [&](std::ptrdiff_t k, std::ptrdiff_t i) {
      parts.push_back(part::of(lo + i0, lo + i, mid + (k0 - i0), mid + (k - i), lo + k0));
      k0 = k;
      i0 = i;
    };
    for (; cut < pieces && n * cut / pieces < hi; ++cut) {
      const std::ptrdiff_t k = n * cut / pieces - lo;
      if (k > k0) close(k, taken_from_a(src, lo, mid, mid, hi, k, comp));
    }
    close(hi - lo, mid - lo);
  }
}

// Sets `next` to the runs of the pass after one over `bounds`: each pair of runs made one.
// Allocates nothing where next holds room for bounds.size() entries.
inline void pair_up(const std::vector<std::ptrdiff_t>& bounds, std::vector<std::ptrdiff_t>& next) {
  next.clear();
  for (std::size_t r = 0; r + 1 < bounds.size(); r += 2) next.push_back(bounds[r]);
  next.push_back(bounds.back());
}

// Passes needed to merge `runs` runs into one.
inline int passes_for(std::ptrdiff_t runs) {
  int passes = 0;
  for (std::ptrdiff_t r = runs; r > 1; r = (r + 1) / 2) ++passes;
  return passes;
}

// Puts back what the parts of a stopped pass moved, so that each element is in the range once:
// where the pass wrote the range, the elements it has not read move into the places it has not
// written; where it wrote the buffer, the elements it wrote move back into the places it read
// (and, if it built those places, are destroyed there).
template <bool Construct, class Src, class Dst>
void undo_parts(Src src, Dst dst, const std::vector<part>& parts, bool wrote_the_range) noexcept {
  for (const part& p : parts) {
    const std::ptrdiff_t front_end = p.out_lo + p.written_front();
    const std::ptrdiff_t back_start = p.out_hi() - p.written_back();
    if (wrote_the_range) {
      std::ptrdiff_t out = front_end;
      for (std::ptrdiff_t a = p.a; a < p.a_back; ++a) dst[out++] = std::move(src[a]);
      for (std::ptrdiff_t b = p.b; b < p.b_back; ++b) dst[out++] = std::move(src[b]);
      continue;
    }
    // The places read, in the order of the places written: the front's, then the back's.
    std::ptrdiff_t out = p.out_lo;
    const auto take_back = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
      for (std::ptrdiff_t i = from; i < to; ++i) {
        if (out == front_end) out = back_start;
        src[i] = std::move(dst[out++]);
      }
    };
    take_back(p.a_lo, p.a);
    take_back(p.b_lo, p.b);
    take_back(p.a_back, p.a_hi);
    take_back(p.b_back, p.b_hi);
    if constexpr (Construct) {
      std::destroy(dst + p.out_lo, dst + front_end);
      std::destroy(dst + back_start, dst + p.out_hi());
    }
  }
}

// Calls work(src, dst, construct) for a pass from the buffer to the range when from_buffer, else
// from the range to the buffer; construct is std::true_type where the pass builds the buffer's
// places (the first into it), std::false_type otherwise.
template <class RandomIt, class T, class Work>
void on_sides(RandomIt range, T* buffer, bool from_buffer, bool builds, Work&& work) {
  if (from_buffer) {
    work(buffer, range, std::false_type{});
  } else if (builds) {
    work(range, buffer, std::true_type{});
  } else {
    work(range, buffer, std::false_type{});
  }
}

// A range of n elements and its buffer of n places, with the elements on one side or the other
// between passes. Assumes moves that cannot throw.
template <class RandomIt>
class merge_passes {
 public:
  using T = typename std::iterator_traits<RandomIt>::value_type;

  merge_passes(RandomIt first, std::ptrdiff_t n) : first_(first), n_(n), buffer_(n) {}
  bool available() const { return buffer_.available(); }
  T* buffer() const { return buffer_.data(); }

  // Makes room for the bookkeeping of passes over at most `runs` runs on a team of `team`, so
  // that no pass allocates once elements have moved. Throws std::bad_alloc.
  void prepare(std::ptrdiff_t runs, int team) {
    parts_.reserve(parts_at_most(runs, team * tunables::merge_pieces_per_thread));
    next_.reserve(static_cast<std::size_t>(runs) + 1);
  }

  // Where the elements are, and whether every place of the buffer holds an element: for a caller
  // that has moved them itself.
  void set_state(bool in_buffer, bool built) {
    in_buffer_ = in_buffer;
    buffer_.built = built;
  }

  // Merges the runs [bounds[r], bounds[r + 1]) two by two onto the other side, on a team of
  // `team`; bounds become the next pass's. Allocates nothing, given prepare for as many runs and
  // the team. On a throw (only a comparison's) the elements are back in the range, a
  // permutation, before the exception leaves.
  template <class Compare>
  void pass(std::vector<std::ptrdiff_t>& bounds, Compare& comp, int team) {
    QUORLITH_DEBUG_ASSERT(next_.capacity() >= bounds.size());
    pair_up(bounds, next_);
    on_sides(first_, buffer_.data(), in_buffer_, !buffer_.built,
             [&](auto src, auto dst, auto construct) {
               run_pass<decltype(construct)::value>(src, dst, bounds, comp, team);
             });
    buffer_.built = true;
    in_buffer_ = !in_buffer_;
    bounds.assign(next_.begin(), next_.end());  // fewer than it holds: no allocation
  }

  // Moves the elements into the range if they are in the buffer, each to the same place.
  void bring_home(int team) noexcept {
    if (!in_buffer_) return;
    T* from = buffer_.data();
    RandomIt to = first_;
    const std::ptrdiff_t n = n_;
#pragma omp parallel for num_threads(team) schedule(static)
    for (std::ptrdiff_t i = 0; i < n; ++i) to[i] = std::move(from[i]);
    in_buffer_ = false;
  }

 private:
  template <bool Construct, class Src, class Dst, class Compare>
  void run_pass(Src src, Dst dst, const std::vector<std::ptrdiff_t>& bounds, Compare& comp,
                int team) {
    std::vector<part>& parts = parts_;
    try {
      plan_pass(src, bounds, team * tunables::merge_pieces_per_thread, comp, parts);
    } catch (...) {
      bring_home(team);  // a comparison of the cuts threw: nothing of this pass has moved
      throw;
    }
    first_failure::record failures;
    const auto count = static_cast<std::ptrdiff_t>(parts.size());
#pragma omp parallel for num_threads(team) schedule(dynamic, 1) firstprivate(comp) \
    shared(parts, failures, src, dst)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      failures.run([&] {
        if (!failures.failed())
          merge_part<Construct>(src, dst, parts[static_cast<std::size_t>(i)], comp);
      });
    }
    if (failures.failed()) {
      undo_parts<Construct>(src, dst, parts, in_buffer_);
      in_buffer_ = false;
      failures.rethrow_if_failed();
    }
  }

  RandomIt first_;
  std::ptrdiff_t n_;
  large_buffer::places<T> buffer_;
  bool in_buffer_ = false;
  std::vector<part> parts_;
  std::vector<std::ptrdiff_t> next_;
};

}  // namespace merging
}  // namespace detail
}  // namespace quorlith
