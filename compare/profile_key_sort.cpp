// SPDX-License-Identifier: MIT
// profile_key_sort: one key sort of the program's records (parallel_stable_sort's first phase,
// its 12-thread region), watched step by step. Writes, as JSON, every partition step, every job
// of a shared step and every final task that each thread ran, with its start, end and range, for
// tools/key_sort_timeline.py to chart and to find the longest chain in.
//   profile_key_sort [--size=N] [--warm-ups=K] [--out=FILE]   (10^7 items, 3 warm-ups, stdout)
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "options.hpp"
#include "record/data_item.hpp"
#include "record_sets.hpp"

// What one thread did: its events, and how deep it is inside work already watched (a final
// task's inner ranges and steps belong to the final task).
struct thread_log {
  struct event {
    int kind;
    const void* first;
    std::ptrdiff_t elements;
    std::int64_t start_ns;
    std::int64_t end_ns;
  };
  std::vector<event> events;
  int inside_final_task = 0;
  int thread = -1;
};

std::mutex logs_lock;
std::vector<thread_log*> logs;      // every thread's, kept until the program ends
std::atomic<bool> watching{false};  // on for the one sort that is watched
const auto epoch = std::chrono::steady_clock::now();

thread_log& own_log() {
  thread_local thread_log* log = [] {
    auto* made = new thread_log;
    made->thread = omp_get_thread_num();
    const std::lock_guard<std::mutex> hold(logs_lock);
    logs.push_back(made);
    return made;
  }();
  return *log;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              epoch)
      .count();
}

// The hooks must be complete before the engine's headers, which name the kinds of work: the
// kinds are declared here and checked against the engine's below.
namespace quorlith::detail::probe {
enum class work;
}
constexpr int job_kind = 2;
constexpr int final_task_kind = 3;

// The engine's hooks: steps and jobs are recorded unless they run inside a final task, which is
// recorded whole.
struct key_sort_probe {
  static std::int64_t begin(quorlith::detail::probe::work kind, const void*, std::ptrdiff_t) {
    if (!watching) return -1;
    thread_log& log = own_log();
    const bool final_task = static_cast<int>(kind) == final_task_kind;
    if (log.inside_final_task > 0) {
      log.inside_final_task += final_task;
      return -1;
    }
    log.inside_final_task += final_task;
    return now_ns();
  }
  static void end(std::int64_t token, quorlith::detail::probe::work kind, const void* first,
                  std::ptrdiff_t elements) {
    if (!watching) return;
    thread_log& log = own_log();
    const bool final_task = static_cast<int>(kind) == final_task_kind;
    log.inside_final_task -= final_task;
    if (token < 0) return;
    const std::int64_t end_ns = now_ns();
    // A thread takes a share's jobs one after the other: jobs of one share that follow within
    // joined_gap_ns of each other are kept as one event, so that a profile holds thousands of
    // events instead of a hundred thousand.
    constexpr std::int64_t joined_gap_ns = 2000;
    if (static_cast<int>(kind) == job_kind && !log.events.empty()) {
      auto& last = log.events.back();
      if (last.kind == static_cast<int>(kind) && last.first == first &&
          token - last.end_ns < joined_gap_ns) {
        last.end_ns = end_ns;
        last.elements += elements;
        return;
      }
    }
    log.events.push_back({static_cast<int>(kind), first, elements, token, end_ns});
  }
};

#define QUORLITH_STEP_PROBE key_sort_probe
#include "quorlith/sort_engine.hpp"

static_assert(static_cast<int>(quorlith::detail::probe::work::job) == job_kind &&
              static_cast<int>(quorlith::detail::probe::work::final_task) == final_task_kind);

namespace {

// The key order under a type of this file's own, so that the watched instantiations of the
// engine are this file's alone.
struct watched_key_order : comp_key {};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--size=", 0) != 0 && arg.rfind("--warm-ups=", 0) != 0 &&
        arg.rfind("--out=", 0) != 0) {
      std::cerr << "usage: profile_key_sort [--size=N] [--warm-ups=K] [--out=FILE]\n";
      return 2;
    }
  }
  const auto n =
      static_cast<std::size_t>(std::atof(library_option(argc, argv, "size", "1e7").c_str()));
  const int warm_ups = std::atoi(library_option(argc, argv, "warm-ups", "3").c_str());
  const std::string out = library_option(argc, argv, "out", "");
  quorlith::avoid_libomp_faults();
  const std::vector<data_item> input = uniform_records(n, 20261226);
  std::vector<data_item> v;
  for (int k = 0; k < warm_ups; ++k) {
    v = input;
    quorlith::detail::key_then_value::sort_by_key(v.begin(), v.end(), watched_key_order{});
  }
  v = input;
  watching = true;
  const std::int64_t start = now_ns();
  quorlith::detail::key_then_value::sort_by_key(v.begin(), v.end(), watched_key_order{});
  const std::int64_t end = now_ns();
  watching = false;
  if (!std::is_sorted(v.begin(), v.end(), comp_key{})) {
    std::cerr << "profile_key_sort: the key sort left the records unsorted\n";
    return 1;
  }

  static const char* const kinds[] = {"step", "shared_step", "job", "final_task", "share"};
  std::ofstream file;
  if (!out.empty()) file.open(out);
  std::ostream& json = out.empty() ? std::cout : file;
#ifdef __clang__
  const std::string compiler = "clang " __clang_version__;
#else
  const std::string compiler = "GCC " __VERSION__;
#endif
  json << "{\"compiler\": \"" << compiler << "\", \"elements\": " << n
       << ", \"team\": " << quorlith::sort_team_size << ", \"processors\": " << omp_get_num_procs()
       << ", \"start_ns\": " << start << ", \"end_ns\": " << end << ",\n \"events\": [";
  const char* separator = "\n  ";
  for (const thread_log* log : logs) {
    for (const auto& e : log->events) {
      // Steps and final tasks name their range by its offset; a share and its jobs by the
      // address of the share's counter, which ties them together.
      const bool ranged = e.kind == 0 || e.kind == 1 || e.kind == 3;
      const auto place =
          ranged ? static_cast<const data_item*>(e.first) - v.data()
                 : static_cast<std::ptrdiff_t>(reinterpret_cast<std::uintptr_t>(e.first));
      json << separator << "{\"thread\": " << log->thread << ", \"kind\": \"" << kinds[e.kind]
           << "\", \"" << (ranged ? "first" : "share") << "\": " << place
           << ", \"elements\": " << e.elements << ", \"start_ns\": " << e.start_ns
           << ", \"end_ns\": " << e.end_ns << "}";
      separator = ",\n  ";
    }
  }
  json << "\n]}\n";
  std::cerr << "profile_key_sort: " << n << " items sorted by key in "
            << static_cast<double>(end - start) / 1e6 << " ms (" << compiler << ")\n";
  return json ? 0 : 1;
}
