// SPDX-License-Identifier: MIT
// What the end-to-end tests share: the built program, its greeting and pass lines as patterns,
// and runs of it on a pipe with a team of one.
#pragma once

#include <regex>
#include <string>
#include <utility>

#include "child_process.hpp"

namespace end_to_end {

inline const std::string program = QUORLITH_PATH;
inline const std::string greeting =
    "Quorlith v.2.00 by Osmerand\n\nDo you want to run stress test first [Y/N]?\n";
// The greeting as a pattern that matches exactly it.
inline const std::string greeting_pattern =
    std::regex_replace(greeting, std::regex(R"([.\[\]?])"), "\\$&");

// Generation takes a lock per item; a team of one takes it without contention, which keeps the
// large drawn arrays quick to make.
inline const std::pair<std::string, std::string> small_team{"OMP_NUM_THREADS", "1"};

// One printed item, as a pattern.
inline const std::string item = R"(\(\d+ \d+\) )";

// The four lines and the empty line of a passed stress pass.
inline const std::string passed_pass =
    "generating an array of objects \\(array size = \\d+\\)\\.\\.\\.\n"
    "sorting an array\\.\\.\\. \\(sort type: array of objects\\)\n"
    "execution time \\(std::sort\\): \\d+ ms (\033\\[0m)?<--> \\(internal::parallel_sort\\): \\d+ "
    "ms \n"
    "verification: passed\\.\\.\\. \\[ time_diff: \\d+\\.\\d\\d ms \\(ratio: -?\\d+\\.\\d\\d% "
    "\\(\\d+\\.\\d\\dx faster\\)\\) depth = \\d+ \\]\n\n";

// Runs the program on a pipe with the given input and a team of one.
inline child_result run_with_input(const std::string& input) {
  child_options options;
  options.input = input;
  options.environment = {small_team};
  return run_child(program, options);
}

inline bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the output holds a whole stress pass.
inline bool one_pass_done(const std::string& out) {
  return out.find(" ]\n\n") != std::string::npos;
}

// Whether the program has asked its first question.
inline bool greeting_read(const std::string& out) {
  return out.find("[Y/N]?") != std::string::npos;
}

}  // namespace end_to_end
