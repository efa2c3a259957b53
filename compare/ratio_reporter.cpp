// SPDX-License-Identifier: MIT
#include "ratio_reporter.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <utility>

#include "options.hpp"

namespace {

// Holds back the benchmark library's runs until the end, so that each can be divided by its
// baseline's median, then passes them to the wrapped reporter. run_with_ratios wraps a display and
// a file reporter separately, so each gathers its own runs, while both read the rules in this map,
// keyed by function name. Rules must therefore be set before the runs are finalized.
std::map<std::string, ratio_rule> ratio_rules;

// Needs at least one value, since an empty vector has no middle to index; each list in Finalize
// gets one as it is created. Taking v by value leaves the caller's order alone. {4, 1, 3, 2} gives
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

}  // namespace

void set_ratio_rule(const std::string& name, ratio_rule rule) {
  ratio_rules[name] = std::move(rule);
}

bool ratios_after_all_runs::ReportContext(const Context& context) {
  // The library sets the streams on this wrapper, so the inner reporter must be given them before
  // it prints the context.
  inner_->SetOutputStream(&GetOutputStream());
  inner_->SetErrorStream(&GetErrorStream());
  return inner_->ReportContext(context);
}

void ratios_after_all_runs::ReportRuns(const std::vector<Run>& runs) {
  held_.insert(held_.end(), runs.begin(), runs.end());
}

void ratios_after_all_runs::Finalize() {
  // A benchmark's median over its repetitions: the library's own aggregate where it made one
  // (it alone is reported with --benchmark_report_aggregates_only), else that of its runs.
  std::map<std::pair<std::string, std::string>, std::vector<double>> times;  // name, args
  std::map<std::pair<std::string, std::string>, double> medians;
  for (const Run& run : held_) {
    if (run.error_occurred) continue;
    const std::pair<std::string, std::string> key{run.run_name.function_name, run.run_name.args};
    if (run.run_type == Run::RT_Iteration) times[key].push_back(run.GetAdjustedRealTime());
    if (run.aggregate_name == "median") medians[key] = run.GetAdjustedRealTime();
  }
  // emplace leaves an existing entry alone, so the library's own median wins over one computed
  // here.
  for (const auto& [key, runs] : times) medians.emplace(key, median(runs));
  for (Run& run : held_) {
    const auto rule = ratio_rules.find(run.run_name.function_name);
    if (rule == ratio_rules.end()) continue;
    const bool a_time = run.run_type == Run::RT_Iteration || run.aggregate_name == "mean" ||
                        run.aggregate_name == "median";
    const auto unit = medians.find({rule->second.baseline, run.run_name.args});
    if (!a_time || run.error_occurred || unit == medians.end()) {
      run.counters.erase(rule->second.counter);  // a spread has no ratio
      continue;
    }
    // A run of 50 against a median of 20 gets 2.5. Each time is in its own run's unit, so both
    // benchmarks must use the same one.
    run.counters[rule->second.counter] = run.GetAdjustedRealTime() / unit->second;
  }
  if (!held_.empty()) inner_->ReportRuns(held_);
  inner_->Finalize();
}

std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(const std::string& format,
                                                           const std::string& color,
                                                           const std::string& tabular) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  const bool coloured = color == "true" || color == "yes" || color == "1" ||
                        (color == "auto" && isatty(STDOUT_FILENO));
  const bool as_table = tabular == "true" || tabular == "yes" || tabular == "1";
  int options = benchmark::ConsoleReporter::OO_None;
  if (coloured) options |= benchmark::ConsoleReporter::OO_Color;
  if (as_table) options |= benchmark::ConsoleReporter::OO_Tabular;
  return std::make_unique<benchmark::ConsoleReporter>(
      static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
}

report_options report_options_of(int argc, char** argv) {
  return {library_option(argc, argv, "benchmark_format", "console"),
          library_option(argc, argv, "benchmark_color", "auto"),
          library_option(argc, argv, "benchmark_counters_tabular", "false"),
          library_option(argc, argv, "benchmark_out", ""),
          library_option(argc, argv, "benchmark_out_format", "json")};
}

void run_with_ratios(const report_options& options) {
  // The wrappers keep raw pointers, so the owners are declared first and destroyed last.
  const auto display = reporter_for(options.format, options.color, options.tabular);
  ratios_after_all_runs display_with_ratios(display.get());
  const auto file = reporter_for(options.out_format, "false", options.tabular);
  ratios_after_all_runs file_with_ratios(file.get());
  // The library refuses a file reporter when no output file is named.
  if (options.out.empty()) {
    benchmark::RunSpecifiedBenchmarks(&display_with_ratios);
  } else {
    benchmark::RunSpecifiedBenchmarks(&display_with_ratios, &file_with_ratios);
  }
}

void end_benchmark_program(int status) {
  std::cout.flush();
  // _Exit need not flush stdio buffers, so this has to come before it.
  std::fflush(nullptr);
#ifdef _WIN32
  std::_Exit(status);
#else
  std::exit(status);
#endif
}
