// SPDX-License-Identifier: MIT
// Swaps the buffers of std::cout and std::cin for string streams for the life of the object, so
// that a test can feed the console's input and read back its exact output.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class console_capture {
 public:
  explicit console_capture(const std::string& input = "")
      : input_(input),
        saved_out_(std::cout.rdbuf(output_.rdbuf())),
        saved_in_(std::cin.rdbuf(input_.rdbuf())),
        saved_flags_(std::cout.flags()),
        saved_precision_(std::cout.precision()),
        saved_in_state_(std::cin.rdstate()) {
    std::cin.clear();
  }
  ~console_capture() {
    std::cout.rdbuf(saved_out_);
    std::cin.rdbuf(saved_in_);
    std::cout.flags(saved_flags_);
    std::cout.precision(saved_precision_);
    std::cin.clear(saved_in_state_);
  }
  console_capture(const console_capture&) = delete;
  console_capture& operator=(const console_capture&) = delete;

  std::string output() const { return output_.str(); }
  // What the console has not read yet.
  std::string unread() { return std::string(std::istreambuf_iterator<char>(input_), {}); }

 private:
  std::ostringstream output_;
  std::istringstream input_;
  std::streambuf* saved_out_;
  std::streambuf* saved_in_;
  std::ios_base::fmtflags saved_flags_;
  std::streamsize saved_precision_;
  std::ios_base::iostate saved_in_state_;
};
