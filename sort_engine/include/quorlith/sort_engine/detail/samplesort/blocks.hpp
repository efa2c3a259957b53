// SPDX-License-Identifier: MIT
// The block distribution's pieces of storage: the shape of one level (block and stripe sizes,
// fixed by the piece's size alone), raw storage for elements held outside the range, and the
// classification of one stripe into blocks that fill its own front.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "../common/checks.hpp"
#include "piece.hpp"
#include "splitters.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// The shape of one level of a piece of n elements: blocks of `block` elements, stripe 0 over the
// sample at the piece's front, and `stripes - 1` more stripes of `stripe` elements (the last one
// shorter) over the rest. Each stripe begins on a block's bound. Depends only on n, the level's
// classes and the sample, never on the team, so that the blocks and their order are the input's.
struct level_shape {
  std::ptrdiff_t n = 0;
  std::ptrdiff_t block = 1;
  std::ptrdiff_t first_stripe = 0;  // elements of stripe 0, a multiple of block
  std::ptrdiff_t stripe = 0;        // elements of every later stripe, a multiple of block
  std::ptrdiff_t stripes = 1;
  std::ptrdiff_t classes = 1;

  std::ptrdiff_t slots() const { return n / block; }  // whole blocks in the piece
  // Elements the stripes' buffers hold room for: a block per stripe and class.
  std::ptrdiff_t buffer_elements() const { return stripes * classes * block; }
  std::ptrdiff_t stripe_begin(std::ptrdiff_t k) const {
    return k == 0 ? 0 : std::min(n, first_stripe + (k - 1) * stripe);
  }
  std::ptrdiff_t stripe_end(std::ptrdiff_t k) const {
    return k == 0 ? first_stripe : std::min(n, first_stripe + k * stripe);
  }
};

// Returns the largest power of two at most x, and 1 for x < 1.
inline std::ptrdiff_t power_of_two_at_most(std::ptrdiff_t x) {
  std::ptrdiff_t p = 1;
  while (2 * p <= x) p *= 2;
  return p;
}

// The shape of a level of n elements of `element_bytes` each with `classes` classes, whose
// sample lies in its first `sample` places. See tunables for the three bounds it keeps.
inline level_shape shape_of(std::ptrdiff_t n, std::ptrdiff_t element_bytes, std::ptrdiff_t classes,
                            std::ptrdiff_t sample) {
  level_shape s;
  s.n = n;
  s.classes = classes;
  const std::ptrdiff_t ordinary = std::clamp<std::ptrdiff_t>(
      n / tunables::samplesort_stripe_elements, 1, tunables::samplesort_max_stripes);
  const std::ptrdiff_t widest =
      std::max<std::ptrdiff_t>(1, tunables::samplesort_block_bytes / element_bytes);
  const std::ptrdiff_t buffered =
      n / ((ordinary + 1) * classes * tunables::samplesort_buffer_share);
  s.block = power_of_two_at_most(std::min(widest, buffered));
  s.first_stripe = std::min(n, (sample + s.block - 1) / s.block * s.block);
  const std::ptrdiff_t rest = n - s.first_stripe;
  const std::ptrdiff_t per = (rest + ordinary - 1) / ordinary;
  s.stripe = std::max(s.block, (per + s.block - 1) / s.block * s.block);
  s.stripes = 1 + (rest + s.stripe - 1) / s.stripe;
  QUORLITH_DEBUG_ASSERT(s.stripe_end(s.stripes - 1) == n);
  return s;
}

// Storage for up to `capacity` elements of type T that are constructed and destroyed one by one
// by its user; grows only when asked for more, so that one thread's levels reuse it.
template <class T>
class raw_storage {
 public:
  raw_storage() = default;
  raw_storage(const raw_storage&) = delete;
  raw_storage& operator=(const raw_storage&) = delete;
  ~raw_storage() { release(); }

  // Makes room for `count` elements; holds none when called. Throws std::bad_alloc.
  void reserve(std::size_t count) {
    if (count <= capacity_) return;
    release();
    data_ = static_cast<T*>(::operator new (count * sizeof(T), std::align_val_t{alignof(T)}));
    capacity_ = count;
  }
  T* data() const { return data_; }

 private:
  void release() noexcept {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{alignof(T)});
    data_ = nullptr;
    capacity_ = 0;
  }
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Moves `count` elements from the range at src into the raw places at dst, which then hold them.
template <class T, class It>
void lift(T* dst, It src, std::ptrdiff_t count) noexcept {
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
  }
}

// Moves `count` elements held in the raw places at src into the range at dst, and ends them.
template <class T, class It>
void put(It dst, T* src, std::ptrdiff_t count) noexcept {
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    dst[i] = std::move(src[i]);
    src[i].~T();
  }
}

// What one stripe holds once classified: its full blocks at its front, [begin, written), each of
// one class, and the rest of its elements, up to `read`, in its buffers of one block per class.
// Before and after a level every buffer is empty.
struct stripe_state {
  std::ptrdiff_t written = 0;
  std::ptrdiff_t read = 0;
};

// The buffers of a level's stripes, one block per class and stripe, and what each holds.
template <class T>
struct stripe_buffers {
  raw_storage<T> elements;
  std::vector<std::ptrdiff_t> filled;       // per stripe and class: elements held
  std::vector<std::ptrdiff_t> full_blocks;  // per stripe and class: blocks written
  std::vector<class_id> labels;             // per slot of the piece: the class of its full block
  std::vector<stripe_state> states;

  // Makes room for a level of shape s and empties it. Throws std::bad_alloc.
  void prepare(const level_shape& s) {
    const auto buffers = static_cast<std::size_t>(s.stripes * s.classes);
    elements.reserve(static_cast<std::size_t>(s.buffer_elements()));
    filled.assign(buffers, 0);
    full_blocks.assign(buffers, 0);
    labels.resize(static_cast<std::size_t>(s.slots()));
    states.resize(static_cast<std::size_t>(s.stripes));
    for (std::ptrdiff_t k = 0; k < s.stripes; ++k) {
      states[static_cast<std::size_t>(k)] = {s.stripe_begin(k), s.stripe_begin(k)};
    }
  }
  T* buffer(const level_shape& s, std::ptrdiff_t k, std::ptrdiff_t c) const {
    return elements.data() + (k * s.classes + c) * s.block;
  }
  std::ptrdiff_t& fill(const level_shape& s, std::ptrdiff_t k, std::ptrdiff_t c) {
    return filled[static_cast<std::size_t>(k * s.classes + c)];
  }
};

// Classifies stripe k of the piece at `a` by `by` (see by_splitters), `chunk` elements at a time
// (the whole stripe at once for the sample's stripe, whose splitters it moves), into its
// buffers: each buffer that fills is written back as a block to the stripe's front, which never
// passes what was read. `classes` holds at least `chunk` class bytes. A classification that
// throws leaves the chunk it was in unmoved and the stripe's state as after the chunk before.
template <class RandomIt, class T, class Classifier>
void classify_stripe(RandomIt a, const level_shape& s, std::ptrdiff_t k, const Classifier& by,
                     stripe_buffers<T>& bufs, class_id* classes, std::ptrdiff_t chunk) {
  stripe_state& st = bufs.states[static_cast<std::size_t>(k)];
  // The loop below keeps its figures in locals and each class's next place and buffer end as
  // pointers: a store of an element (a 64-bit integer may alias any ptrdiff_t it could reach)
  // then changes none of them, where fields reached by reference were reloaded at every move.
  const std::ptrdiff_t end = s.stripe_end(k);
  const std::ptrdiff_t block = s.block;
  const std::ptrdiff_t class_count = s.classes;
  std::ptrdiff_t read = st.read;
  std::ptrdiff_t written = st.written;
  std::ptrdiff_t counts[max_classes] = {};
  std::ptrdiff_t* fill = &bufs.fill(s, k, 0);
  std::ptrdiff_t* blocks = &bufs.full_blocks[static_cast<std::size_t>(k * class_count)];
  class_id* labels = bufs.labels.data();
  T* next[max_classes];
  T* full_at[max_classes];
  for (std::ptrdiff_t c = 0; c < class_count; ++c) {
    T* const buffer = bufs.buffer(s, k, c);
    next[c] = buffer + fill[c];
    full_at[c] = buffer + block;
  }
  const auto save = [&] {
    st.read = read;
    st.written = written;
    for (std::ptrdiff_t c = 0; c < class_count; ++c) fill[c] = next[c] - (full_at[c] - block);
  };
  while (read < end) {
    const std::ptrdiff_t m = std::min(chunk, end - read);
    try {
      by.classify(a, read, read + m, classes, counts);
    } catch (...) {
      save();
      throw;
    }
    const RandomIt from = a + read;
    for (std::ptrdiff_t i = 0; i < m; ++i) {
      const class_id c = classes[i];
      ::new (static_cast<void*>(next[c])) T(std::move(from[i]));
      if (++next[c] == full_at[c]) {  // buffer c is full: write it to the stripe's front
        QUORLITH_DEBUG_ASSERT(written + block <= read + i + 1);
        T* const buffer = full_at[c] - block;
        put(a + written, buffer, block);
        labels[written / block] = c;
        ++blocks[c];
        written += block;
        next[c] = buffer;
      }
    }
    read += m;
  }
  save();
}

// Moves what stripe k's buffers hold back to the places they came from, [written, read): the
// stripe is then a permutation of what it held before its level.
template <class RandomIt, class T>
void put_back(RandomIt a, const level_shape& s, std::ptrdiff_t k, stripe_buffers<T>& bufs) {
  stripe_state& st = bufs.states[static_cast<std::size_t>(k)];
  std::ptrdiff_t at = st.written;
  for (std::ptrdiff_t c = 0; c < s.classes; ++c) {
    std::ptrdiff_t& held = bufs.fill(s, k, c);
    put(a + at, bufs.buffer(s, k, c), held);
    at += held;
    held = 0;
  }
  QUORLITH_DEBUG_ASSERT(at == st.read);
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
