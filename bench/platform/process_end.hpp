// SPDX-License-Identifier: MIT
// How the program ends once its output is written.
#pragma once

// Flushes the standard streams and ends the process with status. On Windows it then skips the C
// runtime's exit handlers: among them is libgomp's teardown of its thread pool, which under Wine
// now and then waits forever on threads that have already stopped.
[[noreturn]] void end_process(int status);

// Whether a write to standard output has failed (a closed output, a full disk, a terminal that
// hung up): the stream is marked bad, or only stdout's error flag is set where the C library
// dropped the failed line itself.
bool output_was_lost();

// Ends the process with status 1 after one line on standard error that says the output could not
// be written, so that a user whose output went nowhere learns why the program stopped.
[[noreturn]] void end_after_lost_output();
