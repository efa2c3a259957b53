#include "platform.hpp"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include <iostream>
#else
#include <pthread.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#endif

namespace {

constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// The number at the start of text, in bytes with an optional B, K, M or G suffix (bare_unit, K or
// B, when there is none), as the runtimes' stack settings are written; 0 when it cannot be read.
std::size_t parse_stack_size(const char* text, char bare_unit) {
  char* end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  if (end == text) return 0;
  while (*end == ' ') ++end;
  switch (std::toupper(static_cast<unsigned char>(*end))) {
    case 'B':
      return static_cast<std::size_t>(number);
    case 'M':
      return static_cast<std::size_t>(number) << 20;
    case 'G':
      return static_cast<std::size_t>(number) << 30;
    case 'K':
      return static_cast<std::size_t>(number) << 10;
    default:
      return bare_unit == 'B' ? static_cast<std::size_t>(number)
                              : static_cast<std::size_t>(number) << 10;
  }
}

// The thread stack that the OpenMP runtime's settings ask for, in bytes; 0 when none is set.
// libgomp reads OMP_STACKSIZE, then GOMP_STACKSIZE; libomp reads KMP_STACKSIZE (bytes without a
// suffix), then GOMP_STACKSIZE, then OMP_STACKSIZE, and warns which one it ignores. Both orders
// were read off the stacks that the runtimes' threads got with several set at once.
std::size_t configured_stack_bytes() {
  struct setting {
    const char* name;
    char bare_unit;
  };
#ifdef KMP_VERSION_MAJOR  // libomp's omp.h
  const setting order[] = {{"KMP_STACKSIZE", 'B'}, {"GOMP_STACKSIZE", 'K'}, {"OMP_STACKSIZE", 'K'}};
#else
  const setting order[] = {{"OMP_STACKSIZE", 'K'}, {"GOMP_STACKSIZE", 'K'}};
#endif
  for (const setting& s : order) {
    const char* text = std::getenv(s.name);
    if (text != nullptr) return parse_stack_size(text, s.bare_unit);
  }
  return 0;
}

// The first whole number in a file, or unlimited when it holds none (memory.max holds "max").
std::size_t number_in_file(const std::string& path, bool& found) {
  std::ifstream file(path);
  unsigned long long number = 0;
  found = static_cast<bool>(file >> number);
  return found ? static_cast<std::size_t>(number) : unlimited;
}

}  // namespace

std::size_t cgroup_memory_headroom(const std::string& root, const std::string& self_cgroup) {
  std::size_t headroom = unlimited;
  std::istringstream lines(self_cgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // "0::/path" is the unified (v2) hierarchy; "N:memory:/path" or "N:a,memory:/path" is v1's.
    const auto first_colon = line.find(':');
    const auto second_colon = line.find(':', first_colon + 1);
    if (first_colon == std::string::npos || second_colon == std::string::npos) continue;
    const std::string controllers = line.substr(first_colon + 1, second_colon - first_colon - 1);
    std::string group = line.substr(second_colon + 1);
    std::string base, limit_file, usage_file;
    if (controllers.empty()) {
      base = root;
      limit_file = "memory.max";
      usage_file = "memory.current";
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      base = root + "/memory";
      limit_file = "memory.limit_in_bytes";
      usage_file = "memory.usage_in_bytes";
    } else {
      continue;
    }
    // A limit of any ancestor binds as well, so the group and each parent are looked at.
    for (;;) {
      const std::string dir = base + (group == "/" ? "" : group);
      bool has_limit = false;
      bool has_usage = false;
      const std::size_t limit = number_in_file(dir + "/" + limit_file, has_limit);
      const std::size_t usage = number_in_file(dir + "/" + usage_file, has_usage);
      if (has_limit && limit != unlimited) {
        headroom = std::min(headroom,
                            has_usage && usage < limit ? limit - usage : (has_usage ? 0 : limit));
      }
      if (group.empty() || group == "/") break;
      const auto slash = group.rfind('/');
      group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
  }
  return headroom;
}

const console_handle_t console_handle = get_std_output_handle();

#ifdef _WIN32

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

int console_stop_handler_result(unsigned long event) {
  return restore_colour_on_stop(event);
}

void set_console_text_attribute(console_handle_t console, std::uint16_t attribute) {
  // The attribute applies to what the console receives from now on, and std::cout may still hold
  // text of the earlier colour; on a file or a pipe the call fails and writes nothing.
  std::cout.flush();
  SetConsoleTextAttribute(console, attribute);
}

std::size_t physical_memory_bytes() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status)) return unlimited;  // unknown: no limit
  return static_cast<std::size_t>(status.ullTotalPhys);
}

memory_headroom memory_headroom_now() {
  return {physical_memory_bytes(), unlimited, unlimited};
}

void share_one_heap_under_limits() {}  // no per-process address-space limit to fill

std::size_t thread_stack_bytes() {
  const std::size_t configured = configured_stack_bytes();
  return configured ? configured : std::size_t{1} << 20;  // a Windows thread reserves 1 MB
}

std::size_t running_threads() {
  return 1;  // not counted here; every thread the runs need is counted as new
}

void end_process(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);  // every output is written; nothing else at exit matters to the program
}

#else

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

std::size_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return unlimited;  // unknown: no limit
  return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
}

namespace {

// The number of a "Name: <n>" field of /proc/self/status (sizes are in kB), or 0 when missing.
std::size_t own_status_number(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0)
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 10);
  }
  return 0;
}

// What a resource limit leaves beyond used bytes; unlimited when there is no limit.
std::size_t limit_headroom(int resource, std::size_t used) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

void share_one_heap_under_limits() {
#ifdef __GLIBC__
  rlimit address_space{}, data{};
  const bool limited =
      (getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY) ||
      (getrlimit(RLIMIT_DATA, &data) == 0 && data.rlim_cur != RLIM_INFINITY);
  if (limited) mallopt(M_ARENA_MAX, 1);
#endif
}

memory_headroom memory_headroom_now() {
  std::ifstream self_cgroup_file("/proc/self/cgroup");
  std::stringstream self_cgroup;
  self_cgroup << self_cgroup_file.rdbuf();
  const std::size_t resident = std::min(
      physical_memory_bytes(), cgroup_memory_headroom("/sys/fs/cgroup", self_cgroup.str()));
  return {resident, limit_headroom(RLIMIT_AS, own_status_number("VmSize") << 10),
          limit_headroom(RLIMIT_DATA, own_status_number("VmData") << 10)};
}

std::size_t thread_stack_bytes() {
  const std::size_t configured = configured_stack_bytes();
  if (configured) return configured;
  pthread_attr_t attributes;  // the runtime starts its threads with the default stack
  std::size_t stack = 8 << 20;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  }
  return stack;
}

std::size_t running_threads() {
  return std::max<std::size_t>(1, own_status_number("Threads"));
}

void end_process(int status) {
  std::exit(status);
}

#endif
