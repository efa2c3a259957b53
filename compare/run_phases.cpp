// SPDX-License-Identifier: MIT
// Times every phase of a single run and of a stress pass as the program runs them, with the
// program's own functions, so that the whole wait a user meets is accounted for, not only the
// timed sort. Usage: run_phases [items] (default: the smallest size that the program draws).
// Prints one line per phase, in ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "admission/admission.hpp"
#include "console/runs.hpp"
#include "quorlith/sort_engine.hpp"
#include "record/data_item.hpp"
#include "record/generation.hpp"
#include "record/reference_sort.hpp"

namespace {

// A stream buffer that takes what is written to it and keeps none of it.
class discarding_buffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The phases of one run, each timed and printed as it ends, and their sum.
class phase_timer {
 public:
  explicit phase_timer(const char* run) : run_(run) {}

  // Runs phase(), prints how long it took under name and, unless it is counted apart (printing,
  // which a user asks for), adds it to the sum.
  template <class Phase>
  void time(const char* name, Phase&& phase, bool counted = true) {
    const auto start = std::chrono::steady_clock::now();
    phase();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (counted) total_ += ms;
    report(name, ms);
  }

  // Prints the sum of the counted phases.
  void report_total(const char* name) const { report(name, total_); }

 private:
  void report(const char* phase, double ms) const {
    std::fprintf(stderr, "%-12s %-34s %9.1f ms\n", run_, phase, ms);
  }

  const char* run_;
  double total_ = 0;
};

// Admits a run of n items with copies alongside, as the program does before it generates, and
// ends the way the program ends a refused run.
void admit(const std::vector<data_item>& items, std::size_t n, std::size_t copies) {
  const run_verdict verdict = admit_run(items, n, copies);
  if (!verdict.admitted()) end_refused_run(verdict);
}

// Fills items with n generated items, asking before each growth of the array whether the rest of
// the run still fits, as the program does, or ends as the program ends when it does not.
void generate(std::vector<data_item>& items, std::size_t n, std::size_t copies) {
  const auto still_fits = [copies](const std::vector<data_item>& before, std::size_t left) {
    return rest_of_run_fits(before, left, copies, true);
  };
  if (!init(items, default_size_range(), n, {}, still_fits)) end_refused_run(out_of_memory(n));
}

// Asks, as the program does before it copies the array, whether the copies still fit.
void recheck(const std::vector<data_item>& items, std::size_t copies, bool sort_to_come) {
  if (!rest_of_run_fits(items, 0, copies, sort_to_come))
    end_refused_run(out_of_memory(items.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t items =
      argc > 1 ? std::strtoull(argv[1], nullptr, 10) : default_size_range().first;
  discarding_buffer nothing;
  std::streambuf* console = std::cout.rdbuf(&nothing);  // init's announcement, the printed array
  bool passed = true;

  {  // A single run: admit, generate, count, sort, verify a copy and count, print on request.
    phase_timer single("single run");
    std::vector<data_item> v;
    single.time("admission (admit_run)", [&] { admit(v, items, 1); });
    single.time("generation (init, growths rechecked)", [&] { generate(v, items, 1); });
    item_counts generated;
    single.time("census of the generated items", [&] { generated = count_items(v); });
    single.time("parallel_stable_sort", [&] {
      internal::parallel_stable_sort(v.begin(), v.end(), comp_key{}, comp_value{});
    });
    single.time("recheck before the copy", [&] { recheck(v, 1, false); });
    single.time("verification (copy and check)", [&] {
      std::size_t pos = 0;
      passed = verify_sorted(v, pos) && passed;
    });
    single.time("census of the sorted items", [&] {
      data_item item{};
      std::size_t in_sorted = 0;
      std::size_t in_generated = 0;
      passed = !first_count_difference(count_items(v), generated, item, in_sorted, in_generated) &&
               passed;
    });
    single.time(
        "printing the array, when asked", [&] { print_items(v.begin(), v.end()); }, false);
    single.time("releasing the array", [&] { std::vector<data_item>().swap(v); });
    single.report_total("sum, without printing");
  }
  {  // A stress pass: admit, generate, copy, both sorts, verify a copy, compare the two.
    phase_timer pass("stress pass");
    std::vector<data_item> reference;
    std::vector<data_item> parallel;
    pass.time("admission (admit_run)", [&] { admit(reference, items, 2); });
    pass.time("generation (init, growths rechecked)", [&] { generate(reference, items, 2); });
    pass.time("recheck before the copies", [&] { recheck(reference, 2, true); });
    pass.time("the parallel copy", [&] { parallel = reference; });
    pass.time("reference_sort", [&] {
      reference_sort(reference.begin(), reference.end(), comp_key{}, comp_value{});
    });
    pass.time("parallel_stable_sort", [&] {
      internal::parallel_stable_sort(parallel.begin(), parallel.end(), comp_key{}, comp_value{});
    });
    pass.time("recheck before the copy", [&] { recheck(parallel, 1, false); });
    pass.time("verification (copy and check)", [&] {
      std::size_t pos = 0;
      passed = verify_sorted(parallel, pos) && passed;
    });
    pass.time("comparison with the reference",
              [&] { passed = first_difference(parallel, reference) == parallel.size() && passed; });
    pass.time("releasing both arrays", [&] {
      std::vector<data_item>().swap(parallel);
      std::vector<data_item>().swap(reference);
    });
    pass.report_total("sum");
  }
  std::cout.rdbuf(console);
  return passed ? 0 : 1;
}
