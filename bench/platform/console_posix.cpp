// SPDX-License-Identifier: MIT
// A terminal's colour by ANSI codes, and the reset that a stop by signal writes first.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "console.hpp"

const console_handle_t console_handle = get_std_output_handle();

namespace {

constexpr char ansi_reset[] = "\033[0m";

// Restores the terminal's colour, then ends the process by the same signal with its default action.
extern "C" void reset_colour_and_stop(int signal_number) {
  const ssize_t written = write(STDOUT_FILENO, ansi_reset, sizeof(ansi_reset) - 1);
  (void)written;         // nothing more can be done about a failed write here
  raise(signal_number);  // the handler was reset to the default by SA_RESETHAND
}

// Installs the reset for the stops that the program was started to heed. A stop that the parent
// left ignored (a job started in the background, nohup) stays ignored, as it would without colour.
void reset_colour_on_stop() {
  struct sigaction action {};
  action.sa_handler = reset_colour_and_stop;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(signal_number, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// True when std::cout is a terminal and neither NO_COLOR nor TERM=dumb declines colour.
bool terminal_wants_colour() {
  const char* no_colour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && !(no_colour && *no_colour) &&
         !(term && std::strcmp(term, "dumb") == 0);
}

// Maps a console attribute's foreground bits (blue 1, green 2, red 4, intensity 8) to ANSI codes.
void write_ansi_colour(std::uint16_t attribute) {
  if (attribute == attribute_normal) {
    std::cout << ansi_reset;
    return;
  }
  const int ansi_colour =
      ((attribute & 4) ? 1 : 0) | ((attribute & 2) ? 2 : 0) | ((attribute & 1) ? 4 : 0);
  const int base = (attribute & 8) ? 90 : 30;  // bright or normal foreground
  std::cout << "\033[" << base + ansi_colour << "m";
}

}  // namespace

console_handle_t get_std_output_handle() {
  const bool ansi = terminal_wants_colour();
  if (ansi) reset_colour_on_stop();
  return console_handle_t{ansi};
}

void set_console_text_attribute(console_handle_t console, std::uint16_t attribute) {
  if (console.ansi) write_ansi_colour(attribute);
}
