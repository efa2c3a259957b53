// The little that the console needs from the platform: text colour on the standard output and
// the size of the physical memory. Nothing else in the program knows which platform it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

#ifdef _WIN32
// Runs the console control handler that get_std_output_handle installs on a console, for the
// given event; it restores the normal attribute and returns 0, so that the process then ends.
int console_stop_handler_result(unsigned long event);
#endif

// Bytes of physical memory of the machine.
std::size_t physical_memory_bytes();

// Bytes that the process may still take under each kind of limit, SIZE_MAX where none applies:
// resident memory (the physical memory, and a control group's memory limit less what the group
// uses), address space (RLIMIT_AS less the process's size) and data (RLIMIT_DATA less its data).
struct memory_headroom {
  std::size_t resident;
  std::size_t address_space;
  std::size_t data;
};
memory_headroom memory_headroom_now();

// Under an address-space or data limit, makes every thread allocate from one shared heap. By
// default each thread that allocates reserves a heap of its own (64 MB of address space with
// glibc), which fills such a limit with reservations before the arrays get theirs. The program's
// threads allocate only under a lock, so sharing one heap costs them nothing.
void share_one_heap_under_limits();

// The room that control groups leave: the least of limit less usage over the group named in
// self_cgroup (the text of /proc/self/cgroup) and its ancestors, under the cgroup file system
// mounted at root. SIZE_MAX when no group limits memory or none can be read.
std::size_t cgroup_memory_headroom(const std::string& root, const std::string& self_cgroup);

// Bytes of stack that the OpenMP runtime gives each thread it starts.
std::size_t thread_stack_bytes();

// Threads that the process runs now, the calling one included.
std::size_t running_threads();

// Flushes the standard streams and ends the process with status. On Windows it then skips the C
// runtime's exit handlers: among them is libgomp's teardown of its thread pool, which under Wine
// now and then waits forever on threads that have already stopped.
[[noreturn]] void end_process(int status);
