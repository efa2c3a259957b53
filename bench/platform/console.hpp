// SPDX-License-Identifier: MIT
// Text colour on the standard output and what a stop does to it: the console on Windows
// (console_windows.cpp), ANSI codes on a terminal elsewhere (console_posix.cpp).
#pragma once

#include <cstdint>

#ifdef _WIN32
using console_handle_t = void*;  // the console's own handle
#else
// Whether colour codes go into std::cout: only to a terminal that wants them.
struct console_handle_t {
  bool ansi;
};
#endif

// Console text attributes: light grey on black, the normal colour, and bright red on black.
constexpr std::uint16_t attribute_normal = 7;
constexpr std::uint16_t attribute_failure = 12;

// The handle of the standard output, taken once before main starts.
extern const console_handle_t console_handle;

// Takes the standard output's handle. On Windows, when it is a console, also installs a console
// control handler that restores the normal attribute when the user stops the program. Elsewhere,
// colour is used only when std::cout is a terminal, NO_COLOR is unset or empty and TERM is not
// "dumb"; then a stop by SIGINT, SIGTERM or SIGHUP also resets the terminal's colour before the
// process ends, unless the process was started with that signal ignored, which then stays ignored.
console_handle_t get_std_output_handle();

// Sets the colour of the text written from now on; on a terminal, by writing codes into std::cout.
// On Windows, flushes std::cout first, so that what was written before keeps the earlier colour.
void set_console_text_attribute(console_handle_t console, std::uint16_t attribute);
