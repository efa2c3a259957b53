// SPDX-License-Identifier: MIT
// One level of the samplesort in place, written once for one thread and for a team: splitters
// from a sample; each stripe classified into per-class block buffers whose full blocks go back
// to the stripe's front; every full block sent to its bucket (a bucket's blocks in stripe order)
// and moved there; then each bucket's margins, the places its blocks do not cover, filled from
// the buffers in stripe order. Extra memory: a block per class and stripe, a block per class, and
// two per thread, with a word and a byte per block of the piece.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "../common/checks.hpp"
#include "../common/first_failure.hpp"
#include "block_permutation.hpp"
#include "blocks.hpp"
#include "piece.hpp"
#include "sharing.hpp"
#include "splitters.hpp"
#include "tunables.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// Everything one level keeps between its steps; one per thread that sorts pieces alone, and one
// that a team shares. Its storage grows to the largest level it has served and is kept.
template <class T>
struct level_state {
  splitters<T> sp;
  level_shape shape;
  stripe_buffers<T> stripes;
  std::vector<class_id> first_classes;  // stripe 0's classes, found before it moves
  block_permutation permutation;
  raw_storage<T> outside;  // per class: the block its aligned slots leave over; per thread: 2
  std::vector<std::ptrdiff_t> begins;      // per class and the end: where its bucket begins
  std::vector<std::ptrdiff_t> first_slot;  // per class: its first slot wholly inside its bucket
  std::vector<std::ptrdiff_t> blocks;      // per class: its full blocks
  std::vector<std::ptrdiff_t> placed;      // per class: those that go to its slots
  std::vector<std::ptrdiff_t> first_sent;  // per stripe and class: its blocks in earlier stripes
  std::vector<piece> children;             // the pieces the level leaves
  bool go = false;  // every thread goes on: written in a single, read after its barrier

  // Makes room for the level of shape s on `threads` threads. Throws std::bad_alloc.
  void prepare(const level_shape& s, std::ptrdiff_t threads) {
    stripes.prepare(s);
    first_classes.resize(static_cast<std::size_t>(s.first_stripe));
    permutation.prepare(s.slots());
    outside.reserve(static_cast<std::size_t>((s.classes + 2 * threads) * s.block));
    const auto classes = static_cast<std::size_t>(s.classes);
    begins.resize(classes + 1);
    first_slot.resize(classes);
    blocks.resize(classes);
    placed.resize(classes);
    first_sent.resize(classes * static_cast<std::size_t>(s.stripes));
    children.clear();
    children.reserve(classes);
  }
  T* outside_block(std::ptrdiff_t k) const { return outside.data() + k * shape.block; }
  T* held_block(int thread, int k) const { return outside_block(shape.classes + 2 * thread + k); }
};

// Moves `count` elements held at src to the raw places at dst, which then hold them.
template <class T>
void relocate(T* dst, T* src, std::ptrdiff_t count) noexcept {
  for (std::ptrdiff_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(dst + i)) T(std::move(src[i]));
    src[i].~T();
  }
}

// Given every stripe classified: the buckets, where each bucket's full blocks go (from the first
// slot wholly inside it; the one that may not fit goes outside), where each stripe's first block
// of each class goes among them, and the pieces the level leaves. Allocates nothing: prepare()
// reserved it all.
template <class T, class Classifier>
void plan_buckets(level_state<T>& st, const piece& p, const Classifier& by) noexcept {
  const level_shape& s = st.shape;
  const std::ptrdiff_t block = s.block;
  std::ptrdiff_t at = 0;
  for (std::ptrdiff_t c = 0; c < s.classes; ++c) {
    std::ptrdiff_t blocks = 0;
    std::ptrdiff_t count = 0;
    for (std::ptrdiff_t k = 0; k < s.stripes; ++k) {
      const auto i = static_cast<std::size_t>(k * s.classes + c);
      st.first_sent[i] = blocks;
      blocks += st.stripes.full_blocks[i];
      count += st.stripes.filled[i];
    }
    count += blocks * block;
    const auto cc = static_cast<std::size_t>(c);
    st.begins[cc] = at;
    st.first_slot[cc] = (at + block - 1) / block;
    const std::ptrdiff_t room =
        std::max<std::ptrdiff_t>(0, (at + count) / block - st.first_slot[cc]);
    st.blocks[cc] = blocks;
    st.placed[cc] = std::min(blocks, room);
    QUORLITH_DEBUG_ASSERT(blocks - st.placed[cc] <= 1);  // aligned slots: all but one at most
    at += count;
  }
  st.begins[static_cast<std::size_t>(s.classes)] = at;
  QUORLITH_DEBUG_ASSERT(at == s.n);
  for (std::ptrdiff_t c = 0; c < s.classes; ++c) {
    const auto cc = static_cast<std::size_t>(c);
    st.children.push_back(by.child(p, p.lo + st.begins[cc], p.lo + st.begins[cc + 1], c));
  }
}

// Sends each slot of stripe k: its full blocks, a bucket's in order, to their bucket's slots,
// and the slots it emptied as holding none. Stripes may be sent concurrently.
template <class T>
void send_stripe(level_state<T>& st, std::ptrdiff_t k) noexcept {
  const level_shape& s = st.shape;
  std::ptrdiff_t sent[max_classes];
  std::copy_n(st.first_sent.begin() + k * s.classes, s.classes, sent);
  const std::ptrdiff_t first = s.stripe_begin(k) / s.block;
  const std::ptrdiff_t full = st.stripes.states[static_cast<std::size_t>(k)].written / s.block;
  const std::ptrdiff_t end = k + 1 == s.stripes ? s.slots() : s.stripe_end(k) / s.block;
  for (std::ptrdiff_t slot = first; slot < full; ++slot) {
    const auto c = static_cast<std::size_t>(st.stripes.labels[static_cast<std::size_t>(slot)]);
    const std::ptrdiff_t j = sent[c]++;
    st.permutation.send(
        slot, j < st.placed[c] ? st.first_slot[c] + j : s.slots() + static_cast<std::ptrdiff_t>(c));
  }
  for (std::ptrdiff_t slot = full; slot < end; ++slot) st.permutation.send(slot, -1);
}

// Fills the margins of class c's bucket, the places its slots leave, with its elements held
// outside: the block left over, then each stripe's buffer in stripe order. Cannot throw.
template <class RandomIt, class T>
void fill_margins(RandomIt first, level_state<T>& st, std::ptrdiff_t c) noexcept {
  const level_shape& s = st.shape;
  const auto cc = static_cast<std::size_t>(c);
  const std::ptrdiff_t begin = st.begins[cc];
  const std::ptrdiff_t end = st.begins[cc + 1];
  const std::ptrdiff_t head =
      st.placed[cc] == 0 ? end - begin : st.first_slot[cc] * s.block - begin;
  const std::ptrdiff_t tail =
      st.placed[cc] == 0 ? end : (st.first_slot[cc] + st.placed[cc]) * s.block;
  std::ptrdiff_t filled = 0;
  const auto take = [&](T* held, std::ptrdiff_t count) {
    for (std::ptrdiff_t i = 0; i < count; ++i, ++filled) {
      first[filled < head ? begin + filled : tail + (filled - head)] = std::move(held[i]);
      held[i].~T();
    }
  };
  if (st.blocks[cc] > st.placed[cc]) take(st.outside_block(c), s.block);
  for (std::ptrdiff_t k = 0; k < s.stripes; ++k) {
    std::ptrdiff_t& held = st.stripes.fill(s, k, c);
    take(st.stripes.buffer(s, k, c), held);
    held = 0;
  }
  QUORLITH_DEBUG_ASSERT(filled == head + (end - tail));
}

// How a level by splitters sorts elements into classes: splitters drawn from a sample that
// lies in the piece's first places, each element's class by a walk down their tree; a class
// repeated in the sample gets an equality bucket, which is in order.
template <class T, class Compare>
struct by_splitters {
  splitters<T>& sp;
  Compare& comp;

  // Chooses the splitters for piece p of a; may throw, leaving p a permutation.
  template <class RandomIt>
  void choose(RandomIt a, const piece& p) {
    choose_splitters(a, p, comp, sp);
  }
  std::ptrdiff_t classes() const { return sp.classes(); }
  std::ptrdiff_t sample() const { return sp.sample; }  // the places to classify last
  // Classifies src[lo, hi) into classes[0, hi - lo), adding to counts[class]; may throw.
  template <class It>
  void classify(It src, std::ptrdiff_t lo, std::ptrdiff_t hi, class_id* classes,
                std::ptrdiff_t* counts) const {
    classify_any(sp, src, lo, hi, classes, counts, comp);
  }
  // The piece that class c of a level of `parent` leaves at [lo, hi).
  piece child(const piece& parent, std::ptrdiff_t lo, std::ptrdiff_t hi, std::ptrdiff_t c) const {
    return piece::part(lo, hi, parent.levels_left - 1, sp.equality && c % 2 == 1);
  }
};

// Runs one level of the piece p of a, by the threads of `team` (all of them call it), classified by
// `by` (see by_splitters), and leaves its pieces in st.children. Each thread has
// its own copy of `by`, whose choose() runs on one thread: what it decides lives in st. Returns
// false when a classification or an allocation threw, which failures then holds; every element is
// then back in p's places, a permutation of them.
template <class Policy, class RandomIt, class T, class Classifier>
bool distribute(const Policy& team, level_state<T>& st, RandomIt a, const piece& p, Classifier by,
                first_failure::record& failures) {
  const RandomIt first = a + p.lo;
  team.single([&] {
    st.go = false;
    failures.run([&] {
      by.choose(a, p);
      st.shape =
          shape_of(p.size(), static_cast<std::ptrdiff_t>(sizeof(T)), by.classes(), by.sample());
      st.prepare(st.shape, team.threads());
      st.go = true;
    });
  });
  if (!st.go) return false;
  const level_shape& s = st.shape;
  team.for_each(s.stripes - 1, [&](std::ptrdiff_t i) {
    if (failures.failed()) return;
    failures.run([&] {
      class_id classes[tunables::samplesort_chunk_elements];
      classify_stripe(first, s, i + 1, by, st.stripes, classes,
                      tunables::samplesort_chunk_elements);
    });
  });
  team.single([&] {
    st.go = false;
    if (failures.failed()) return;
    failures.run([&] {  // the sample's stripe last: the splitters may point into it
      classify_stripe(first, s, 0, by, st.stripes, st.first_classes.data(), s.first_stripe);
    });
    if (failures.failed()) return;
    plan_buckets(st, p, by);
    st.go = true;
  });
  if (!st.go) {
    team.for_each(s.stripes, [&](std::ptrdiff_t k) { put_back(first, s, k, st.stripes); });
    return false;
  }
  team.for_each(s.stripes, [&](std::ptrdiff_t k) { send_stripe(st, k); });
  const std::ptrdiff_t block = s.block;
  const std::ptrdiff_t slots = s.slots();
  const std::ptrdiff_t per_chunk =
      std::max<std::ptrdiff_t>(1, slots / (team.threads() * tunables::samplesort_move_chunks));
  team.for_each((slots + per_chunk - 1) / per_chunk, [&](std::ptrdiff_t chunk) {
    T* held[2] = {st.held_block(team.thread(), 0), st.held_block(team.thread(), 1)};
    st.permutation.move_from(
        chunk * per_chunk, std::min(slots, (chunk + 1) * per_chunk),
        [&](std::ptrdiff_t slot, int k) { lift(held[k], first + slot * block, block); },
        [&](int k, std::ptrdiff_t slot) {
          if (slot < slots) {
            put(first + slot * block, held[k], block);
          } else {
            relocate(st.outside_block(slot - slots), held[k], block);
          }
        },
        [&] { std::swap(held[0], held[1]); });
  });
  team.for_each(s.classes, [&](std::ptrdiff_t c) { fill_margins(first, st, c); });
  return true;
}

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
