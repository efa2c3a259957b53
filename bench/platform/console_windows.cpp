// SPDX-License-Identifier: MIT
// The Windows console: its text attribute, and the stop handler that puts it back.
#include <windows.h>

#include <iostream>

#include "console.hpp"

const console_handle_t console_handle = get_std_output_handle();

namespace {

// Restores the normal attribute when the user stops the program (Ctrl-C, Ctrl-Break, closing the
// console window, logging off), then lets the default handler end the process. A Ctrl-C that the
// parent left ignored never reaches a handler, so it stays ignored.
BOOL WINAPI restore_colour_on_stop(DWORD event) {
  (void)event;
  SetConsoleTextAttribute(console_handle, attribute_normal);
  return FALSE;
}

}  // namespace

console_handle_t get_std_output_handle() {
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console != INVALID_HANDLE_VALUE && console != nullptr && GetConsoleMode(console, &mode))
    SetConsoleCtrlHandler(restore_colour_on_stop, TRUE);  // a real console: its colour can stick
  return console;
}

void set_console_text_attribute(console_handle_t console, std::uint16_t attribute) {
  // The attribute applies to what the console receives from now on, and std::cout may still hold
  // text of the earlier colour; on a file or a pipe the call fails and writes nothing.
  std::cout.flush();
  SetConsoleTextAttribute(console, attribute);
}
