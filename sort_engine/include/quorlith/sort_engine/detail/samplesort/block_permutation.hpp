// SPDX-License-Identifier: MIT
// The permutation of a level's full blocks into their buckets. Every block's destination is
// fixed before any block moves (a bucket's blocks in stripe order), so the permutation, and with
// it the arrangement, is the input's; how the team shares the moves changes only who makes them.
// Each slot's block is taken out once, by whichever thread claims it first; a thread then
// carries it to its destination, takes out what is there, and carries that on, until a block
// lands in a slot whose own block has left. A slot is written only by the one block sent to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "../common/checks.hpp"
#include "../common/spin.hpp"

namespace quorlith {
namespace detail {
namespace samplesort {

// Block places (slots) are numbered in the piece: slot j is [j * block, (j + 1) * block). Slots
// from `slots` on stand for places outside the range, one block for each class.
class block_permutation {
 public:
  // What a slot of the range holds while the blocks move.
  enum state : std::uint8_t {
    empty,    // no block of its own (or its block has left): the block sent to it may land
    waiting,  // its own block, still to leave
    leaving,  // its own block is being taken out by the thread that claimed it
    settled,  // its own block was sent to it: nothing moves
  };

  // Makes room for a level of `slots` slots. Throws std::bad_alloc.
  void prepare(std::ptrdiff_t slots) {
    if (slots > capacity_) {
      dest_.reset(new std::ptrdiff_t[static_cast<std::size_t>(slots)]);
      states_.reset(new std::atomic<std::uint8_t>[static_cast<std::size_t>(slots)]);
      capacity_ = slots;
    }
    slots_ = slots;
  }

  // Sends the block in slot `from` to slot `to`, or marks `from` as holding no block of its own
  // (to < 0). Call once for every slot, before any block moves; slots may be sent concurrently.
  void send(std::ptrdiff_t from, std::ptrdiff_t to) noexcept {
    dest_[static_cast<std::size_t>(from)] = to;
    states_[static_cast<std::size_t>(from)].store(to < 0       ? empty
                                                  : to == from ? settled
                                                               : waiting,
                                                  std::memory_order_relaxed);
  }

  // Moves every block that leaves one of the slots [lo, hi) to where it is sent, and those it
  // displaces on to theirs. The team's threads call it on ranges of their own, after a barrier
  // that follows every send(); with `lift(slot, k)` moving slot's block into this thread's held
  // block k (0 or 1), `land(k, slot)` held block k to slot (of the range or outside) and
  // `swap_held()` exchanging which of its two held blocks is which.
  template <class Lift, class Land, class SwapHeld>
  void move_from(std::ptrdiff_t lo, std::ptrdiff_t hi, Lift&& lift, Land&& land,
                 SwapHeld&& swap_held) noexcept {
    for (std::ptrdiff_t s = lo; s < hi; ++s) {
      if (!claim(s)) continue;
      lift(s, 0);
      states_[static_cast<std::size_t>(s)].store(empty, std::memory_order_release);
      std::ptrdiff_t to = dest_[static_cast<std::size_t>(s)];
      for (;;) {  // held block 0 goes to `to`
        if (to >= slots_ || !take_if_waiting(to, lift)) {
          land(0, to);
          break;
        }
        const std::ptrdiff_t next = dest_[static_cast<std::size_t>(to)];
        land(0, to);  // its own block is in held block 1 now
        swap_held();
        to = next;
      }
    }
  }

 private:
  // Claims slot s's block for this thread if it is still waiting.
  bool claim(std::ptrdiff_t s) noexcept {
    std::uint8_t expected = waiting;
    return states_[static_cast<std::size_t>(s)].compare_exchange_strong(
        expected, leaving, std::memory_order_acquire, std::memory_order_relaxed);
  }

  // Before a block lands in slot `to`: takes out the slot's own block into held block 1 and
  // returns true if it was still waiting; else waits until whoever claimed it has taken it out
  // (a copy of one block) and returns false. Only the block sent to a slot lands there.
  template <class Lift>
  bool take_if_waiting(std::ptrdiff_t to, Lift& lift) noexcept {
    if (claim(to)) {
      lift(to, 1);
      states_[static_cast<std::size_t>(to)].store(empty, std::memory_order_relaxed);
      return true;
    }
    auto& st = states_[static_cast<std::size_t>(to)];
    while (st.load(std::memory_order_acquire) == leaving) spin::pause_once();
    QUORLITH_DEBUG_ASSERT(st.load(std::memory_order_relaxed) == empty);
    return false;
  }

  std::ptrdiff_t slots_ = 0;
  std::ptrdiff_t capacity_ = 0;
  std::unique_ptr<std::ptrdiff_t[]> dest_;               // per slot: where its block goes, or -1
  std::unique_ptr<std::atomic<std::uint8_t>[]> states_;  // per slot: a state
};

}  // namespace samplesort
}  // namespace detail
}  // namespace quorlith
