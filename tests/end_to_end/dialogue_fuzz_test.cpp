// SPDX-License-Identifier: MIT
// A few hundred random, mostly malformed answers to the program's prompts. Every run must end by
// itself with status 0, the banner, and the single run's result lines wherever a count was read.
// The seed is fixed, so a failure reproduces; the failing input is printed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "child_process.hpp"
#include "program_run.hpp"

namespace {

using end_to_end::greeting;
using end_to_end::program;
constexpr int runs = 300;
constexpr unsigned seed = 20261222;
constexpr int max_count = 40;  // small counts keep every run fast

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
int fold(char c) {
  return static_cast<int>(static_cast<signed char>(c)) & ~0x20;
}

struct dialogue {
  std::string input;
  bool single_run = false;  // the menu answer was "n" or "N"
  std::size_t count = 0;
  bool prints_array = false;
};

class dialogue_maker {
 public:
  explicit dialogue_maker(unsigned s) : rng_(s) {}

  dialogue make() {
    dialogue d;
    d.input = blanks();
    switch (pick(4)) {
      case 0:  // nothing but white space, then the end of the input
        return d;
      case 1:  // an answer that is neither yes nor no, and whatever follows it
        d.input += not_yes_or_no();
        d.input += junk(pick(40));
        return d;
      default:  // no, then a count that reads, then anything
        break;
    }
    d.single_run = true;
    d.input += pick(2) ? 'n' : 'N';
    d.input += pick(3) ? "\n" : " ";
    d.input += blanks();
    if (pick(3) == 0) d.input += '+';
    d.count = 1 + pick(max_count);
    d.input += std::string(pick(3), '0') + std::to_string(d.count);
    const std::size_t after_count = d.input.size();
    d.input += after_digits();
    d.prints_array = first_answer_is_yes(d.input, after_count);
    return d;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  std::string blanks() {
    static const char kinds[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    std::string s;
    for (std::size_t i = pick(6); i > 0; --i) s += kinds[pick(sizeof kinds)];
    return s;
  }

  char any_byte() {
    switch (pick(5)) {
      case 0:
        return static_cast<char>(1 + pick(31));  // control bytes, white space among them
      case 1:
        return static_cast<char>(0x80 + pick(0x80));  // bytes above 0x7F
      case 2:
        return "+-.,eE0123456789"[pick(16)];  // signs and digits
      default:
        return static_cast<char>(0x20 + pick(0x5F));  // printable ASCII
    }
  }

  char not_yes_or_no() {
    for (;;) {
      const char c = any_byte();
      if (!is_blank(c) && fold(c) != 'Y' && fold(c) != 'N') return c;
    }
  }

  std::string junk(std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += any_byte();
    return s;
  }

  // What follows the digits of the count: letters glued on, white space, very long lines, or
  // nothing; never a digit, which would lengthen the count.
  std::string after_digits() {
    std::string s;
    switch (pick(5)) {
      case 0:
        s = "";
        break;
      case 1:
        s = "\n" + junk(pick(20));
        break;
      case 2:
        s = std::string(1, "abcxyz?!.YyNn"[pick(13)]) + junk(pick(20));
        break;
      case 3:
        s = blanks() + (pick(2) ? "y" : "Y") + junk(pick(20));
        break;
      default:
        s = " " + junk(2000 + pick(3000));
        break;  // a very long line
    }
    if (!s.empty() && s[0] >= '0' && s[0] <= '9') s[0] = 'q';
    return s;
  }

  // The output question takes the first character after the count that is not white space.
  static bool first_answer_is_yes(const std::string& input, std::size_t from) {
    for (std::size_t i = from; i < input.size(); ++i) {
      if (!is_blank(input[i])) return fold(input[i]) == 'Y';
    }
    return false;
  }

  std::mt19937 rng_;
};

std::size_t count_items(const std::string& out, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t i = out.find(") ", from); i != std::string::npos; i = out.find(") ", i + 2)) ++n;
  return n;
}

TEST(dialogue_fuzz, malformed_answers_end_by_themselves) {
  dialogue_maker maker(seed);
  for (int run = 0; run < runs; ++run) {
    const dialogue d = maker.make();
    SCOPED_TRACE(testing::Message()
                 << "run " << run << ", input " << testing::PrintToString(d.input));
    child_options options;
    options.input = d.input;
    options.environment = {{"OMP_NUM_THREADS", "1"}};
    options.timeout = std::chrono::seconds(60);
    const child_result result = run_child(program, options);
    ASSERT_TRUE(result.exited_with(0)) << result.wait_status << "\n" << result.out << result.err;
    ASSERT_EQ(result.out.compare(0, greeting.size(), greeting), 0) << result.out;
    if (!d.single_run) {
      EXPECT_EQ(result.out, greeting);
      continue;
    }
    const std::string size_line = "(array size = " + std::to_string(d.count) + ")...\n";
    EXPECT_NE(result.out.find(size_line), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(verification: passed...)\n"), std::string::npos);
    const std::string question = "Do you want to output the array [Y/N]?";
    const std::size_t asked = result.out.find(question);
    ASSERT_NE(asked, std::string::npos);
    const std::size_t after = asked + question.size();
    if (d.prints_array) {
      EXPECT_EQ(count_items(result.out, after), d.count);
      EXPECT_EQ(result.out.substr(result.out.size() - 4), ") \n\n");
    } else {
      EXPECT_EQ(after, result.out.size()) << "nothing after the question";
    }
  }
}

}  // namespace
