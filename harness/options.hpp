// SPDX-License-Identifier: MIT
// A benchmark's own options, taken from the command line before Google Benchmark (or nothing)
// reads the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program that names itself in the messages of a refused option.
extern const char* options_program;

// The values of --name=N, each a whole number from 1 up, taken out of argv; ends the program
// with status 2 and a one-line message on any other value.
std::vector<std::int64_t> counts_of(int& argc, char** argv, const std::string& name);

// Whether --name was given, taken out of argv; ends the program with status 2 when it has a value.
bool flag_given(int& argc, char** argv, const std::string& name);

// The value of --name=value among the library's options, left in argv, or fallback.
std::string library_option(int argc, char** argv, const std::string& name,
                           const std::string& fallback);
