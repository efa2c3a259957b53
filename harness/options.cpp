// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <cerrno>
#include <cstdlib>
#include <iostream>

// Reads options straight from argv in two ways: counts_of and flag_given remove what they match
// through take_option, so a later parser sees only the rest, while library_option looks without
// removing. Refused values end the program through usage_error, under the name held here.
const char* options_program = "compare_sorts";

namespace {

// Takes "--name=value" or "--name" from the command line, leaving the rest for the library.
std::vector<std::string> take_option(int& argc, char** argv, const std::string& name, bool& bare) {
  std::vector<std::string> values;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--" + name) {
      bare = true;
      values.emplace_back();
    } else if (arg.rfind("--" + name + "=", 0) == 0) {
      // The 3 covers the two dashes and the equals sign: for "--team=4", substr(7) leaves "4".
      values.push_back(arg.substr(name.size() + 3));
    } else {
      // kept never passes i, so this overwrites only slots already read, and the remaining
      // arguments keep their order.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return values;
}

[[noreturn]] void usage_error(const std::string& message) {
  std::cerr << options_program << ": " << message << " (see --help)\n";
  std::exit(2);
}

}  // namespace

std::vector<std::int64_t> counts_of(int& argc, char** argv, const std::string& name) {
  bool bare = false;
  std::vector<std::int64_t> counts;
  for (const std::string& value : take_option(argc, argv, name, bare)) {
    char* end = nullptr;
    errno = 0;
    const long long count = std::strtoll(value.c_str(), &end, 10);
    // A bare option arrives as an empty string and is refused here, as are "12x", which stops at
    // the x, and numbers too large for long long, which set errno.
    if (value.empty() || *end != '\0' || errno != 0 || count < 1)
      usage_error("--" + name + " needs a whole number from 1 up, as --" + name + "=N; got \"" +
                  value + "\"");
    counts.push_back(count);
  }
  return counts;
}

bool flag_given(int& argc, char** argv, const std::string& name) {
  bool bare = false;
  const auto values = take_option(argc, argv, name, bare);
  for (const std::string& value : values)
    if (!value.empty()) usage_error("--" + name + " takes no value");
  return !values.empty();
}

std::string library_option(int argc, char** argv, const std::string& name,
                           const std::string& fallback) {
  std::string value = fallback;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The last occurrence wins.
    if (arg.rfind("--" + name + "=", 0) == 0) value = arg.substr(name.size() + 3);
  }
  return value;
}
