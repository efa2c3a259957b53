// SPDX-License-Identifier: MIT
// Ratios that can only be counted once every run is done: each time as a multiple of its
// baseline's median, and the reporters that compare_sorts' options ask for.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// Each benchmark's baseline and the counter that names its time as a multiple of the baseline's.
struct ratio_rule {
  std::string baseline;
  std::string counter;
};

// Gives the benchmark name its ratio rule.
void set_ratio_rule(const std::string& name, ratio_rule rule);

// Holds every run until all have run, then sets each one's ratio to its baseline's median time
// at the same size and team (over all its repetitions, whichever order they ran in) and hands
// the runs on. A ratio counted while the runs went on would divide by whatever part of the
// baseline had run so far, or by nothing.
class ratios_after_all_runs : public benchmark::BenchmarkReporter {
 public:
  explicit ratios_after_all_runs(benchmark::BenchmarkReporter* inner) : inner_(inner) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

 private:
  benchmark::BenchmarkReporter* inner_;
  std::vector<Run> held_;
};

// A reporter of the format that --benchmark_format or --benchmark_out_format names (JSON or the
// console's; Google Benchmark has deprecated its CSV), the console's coloured and tabular as
// --benchmark_color and --benchmark_counters_tabular ask.
std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(const std::string& format,
                                                           const std::string& color,
                                                           const std::string& tabular);

// The library's reporting options, read from argv before benchmark::Initialize takes them out.
struct report_options {
  std::string format, color, tabular, out, out_format;
};
report_options report_options_of(int argc, char** argv);

// Runs every registered benchmark and reports it, with the ratios counted once all have run, on
// the console in the format asked and, when --benchmark_out names a file, there too.
void run_with_ratios(const report_options& options);

// Ends a benchmark program with status once its output is written. On Windows the C runtime's
// exit handlers are skipped: libgomp's teardown of its thread pool now and then waits forever
// under Wine, as the program's does (docs/windows.md).
[[noreturn]] void end_benchmark_program(int status);
