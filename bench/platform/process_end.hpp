// SPDX-License-Identifier: MIT
// How the program ends once its output is written.
#pragma once

// Flushes the standard streams and ends the process with status. On Windows it then skips the C
// runtime's exit handlers: among them is libgomp's teardown of its thread pool, which under Wine
// now and then waits forever on threads that have already stopped.
[[noreturn]] void end_process(int status);
