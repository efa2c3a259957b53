// SPDX-License-Identifier: MIT
// Times every phase of a single run and of a stress pass as the program runs them, with the
// program's own functions, so that the whole wait a user meets is accounted for, not only the
// timed sort. Usage: run_phases [items] (default 10^7). Prints one line per phase, in ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <vector>

#include "data_item.hpp"
#include "generation.hpp"
#include "quorlith/sort_engine.hpp"
#include "reference_sort.hpp"

namespace {

// A stream buffer that counts what is written to it and keeps none of it.
class discarding_buffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

void report(const char* run, const char* phase, double ms) {
  std::fprintf(stderr, "%-12s %-34s %9.1f ms\n", run, phase, ms);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t items = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10'000'000;
  discarding_buffer nothing;
  std::streambuf* console = std::cout.rdbuf(&nothing);  // init's announcement, the printed array

  {  // A single run: generate, sort, verify a copy, print the array on request.
    double total = 0;
    auto start = clock_type::now();
    std::vector<data_item> v;
    std::size_t n = items;
    init(v, {10'000'000, 100'000'000}, n);
    double ms = ms_since(start);
    total += ms;
    report("single run", "generation (init)", ms);
    start = clock_type::now();
    internal::parallel_stable_sort(v.begin(), v.end(), comp_key{}, comp_value{});
    ms = ms_since(start);
    total += ms;
    report("single run", "parallel_stable_sort", ms);
    start = clock_type::now();
    std::size_t pos = 0;
    const bool passed = verify_sorted(v, pos);
    ms = ms_since(start);
    total += ms;
    report("single run", "verification (copy and check)", ms);
    start = clock_type::now();
    print_items(v.begin(), v.end());
    ms = ms_since(start);
    report("single run", "printing the array, when asked", ms);
    start = clock_type::now();
    std::vector<data_item>().swap(v);
    ms = ms_since(start);
    total += ms;
    report("single run", "releasing the array", ms);
    report("single run", "sum, without printing", total);
    if (!passed) return 1;
  }
  {  // A stress pass: generate, copy, reference sort, parallel sort, verify a copy.
    double total = 0;
    auto start = clock_type::now();
    std::vector<data_item> reference;
    std::size_t n = items;
    init(reference, {10'000'000, 100'000'000}, n, 2);
    double ms = ms_since(start);
    total += ms;
    report("stress pass", "generation (init)", ms);
    start = clock_type::now();
    std::vector<data_item> parallel = reference;
    ms = ms_since(start);
    total += ms;
    report("stress pass", "the parallel copy", ms);
    start = clock_type::now();
    reference_sort(reference.begin(), reference.end(), comp_key{}, comp_value{});
    ms = ms_since(start);
    total += ms;
    report("stress pass", "reference_sort", ms);
    reference.clear();
    start = clock_type::now();
    internal::parallel_stable_sort(parallel.begin(), parallel.end(), comp_key{}, comp_value{});
    ms = ms_since(start);
    total += ms;
    report("stress pass", "parallel_stable_sort", ms);
    start = clock_type::now();
    std::size_t pos = 0;
    const bool passed = verify_sorted(parallel, pos);
    ms = ms_since(start);
    total += ms;
    report("stress pass", "verification (copy and check)", ms);
    start = clock_type::now();
    std::vector<data_item>().swap(parallel);
    std::vector<data_item>().swap(reference);
    ms = ms_since(start);
    total += ms;
    report("stress pass", "releasing both arrays", ms);
    report("stress pass", "sum", total);
    if (!passed) return 1;
  }
  std::cout.rdbuf(console);
}
