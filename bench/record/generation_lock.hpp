// SPDX-License-Identifier: MIT
// How a generation thread waits for the generation lock.
//
// The generation holds one OpenMP lock per item, and an item takes about 30 ns to draw and append.
// With libgomp's futex lock every waiter sleeps in the kernel and every release wakes one of
// them, so each item costs a wake-up and a team of 15 took 18 times as long as one thread; with
// libomp's queuing lock every release hands the lock to the next waiter in turn, which on a busy
// machine is often a thread that is not running. Here a waiter instead polls with omp_test_lock,
// first after a few pauses and then between sleeps that double, and takes the lock only when a
// poll finds it free. So the thread that holds the lock mostly takes it again at once, with the
// item engine's state and the array's end still in its cache; waiters steal the lock's cache line
// seldom; and a sleeping waiter leaves its core to the holder where threads outnumber cores.
#pragma once

#include <omp.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// --- Waiting for the generation lock (measured in compare_sorts' generation gauge) ---

// Polls spaced by busy pauses, the spacing doubling from one pause: a lock released for good (its
// holder has ended its share of the loop) is taken within a microsecond.
constexpr int generation_lock_pausing_polls = 3;

// The first sleep between polls after those; it doubles at each failed poll up to the longest.
// Polling every few microseconds made a team of 15 take 1.3 to 2.3 times as long as one thread on
// libomp: every poll steals the lock's cache line, and a poll that finds the lock free (libomp
// leaves it free for a third of each item) moves the engine's 2.5 KB of state to another core;
// sleeps of 0.2 to 1 ms still cost libomp's team 1.2 to 1.3 times under load, 1 to 5 ms 1.1.
// A thread that leaves the loop wakes the sleepers, so the lock rarely idles for a whole sleep.
constexpr std::chrono::microseconds generation_lock_first_sleep{1000};
constexpr std::chrono::microseconds generation_lock_longest_sleep{5000};

// Where the polling waiters of one generation lock sleep, so that a thread whose share of the
// loop is done can wake them at once: the lock may then stay free, and no waiter should sleep on.
struct generation_lock_waiters {
  std::mutex mutex;
  std::condition_variable woken;
};

// Takes lock as omp_set_lock does; a thread that finds it held polls it as described above,
// sleeping on waiters between polls.
void take_generation_lock(omp_lock_t& lock, generation_lock_waiters& waiters);

// Wakes every thread that sleeps between polls of the lock: called by a thread that leaves the
// loop, after its last release.
void wake_generation_lock_waiters(generation_lock_waiters& waiters);
