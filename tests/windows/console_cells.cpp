// SPDX-License-Identifier: MIT
// A helper of the console-window tests: hosts a program in a console window, finds a process,
// reads the character cells of its console, or closes its console window as a person would, all
// through the Windows console interface.
//   console_cells host <file> <command line>
//                                     runs the command in this console, as a shell would, and
//                                     stays until the window is closed; Ctrl-C and Ctrl-Break
//                                     leave it running. When the program has ended (or at the
//                                     latest when the window closes) writes "<attribute> <exit
//                                     code>" to file, the console's attribute then, and writes a
//                                     line in that attribute, as a shell's prompt would appear
//   console_cells find <exe name>     the ids of the processes of that name, one a line, this
//                                     helper's own left out
//   console_cells read <process id>   each row of the console's screen buffer up to the cursor's:
//                                     a line of its text, then a line of one hex digit a cell,
//                                     the cell's attribute (its foreground colour; the
//                                     background of every cell is checked to be black)
//   console_cells close <process id>  sends the console window WM_CLOSE, as its close box does
// Ends with status 0, or 1 with a message on standard error.
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HANDLE output = INVALID_HANDLE_VALUE;  // the standard output met at the start, kept apart from any
                                       // console attached later

void put(const std::string& text) {
  DWORD written = 0;
  WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int fail(const std::string& message) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const std::string line =
      "console_cells: " + message + " (error " + std::to_string(GetLastError()) + ")\n";
  DWORD written = 0;
  WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  return 1;
}

int find(const char* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return fail("no process snapshot");
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (_stricmp(entry.szExeFile, name) == 0 && entry.th32ProcessID != GetCurrentProcessId())
      put(std::to_string(entry.th32ProcessID) + "\n");
  }
  CloseHandle(snapshot);
  return 0;
}

// Attaches to the console of process id, leaving any console of this process's own first.
bool attach(const char* id) {
  FreeConsole();
  return AttachConsole(static_cast<DWORD>(std::strtoul(id, nullptr, 10))) != 0;
}

int read(const char* id) {
  if (!attach(id)) return fail("cannot attach to the console of process " + std::string(id));
  const HANDLE screen =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info))
    return fail("cannot read the screen buffer");
  const DWORD width = static_cast<DWORD>(info.dwSize.X);
  std::vector<char> text(width);
  std::vector<WORD> attributes(width);
  std::string rows;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    DWORD got = 0;
    if (!ReadConsoleOutputCharacterA(screen, text.data(), width, COORD{0, y}, &got) ||
        !ReadConsoleOutputAttribute(screen, attributes.data(), width, COORD{0, y}, &got))
      return fail("cannot read row " + std::to_string(y));
    std::string digits;
    for (DWORD x = 0; x < width; ++x) {
      if (attributes[x] > 15)
        return fail("a cell with a background or more: " + std::to_string(attributes[x]));
      digits += "0123456789abcdef"[attributes[x]];
    }
    rows += std::string(text.data(), width) + "\n" + digits + "\n";
  }
  put(rows);
  return 0;
}

int close(const char* id) {
  if (!attach(id)) return fail("cannot attach to the console of process " + std::string(id));
  const HWND window = GetConsoleWindow();
  if (window == nullptr) return fail("the console has no window");
  FreeConsole();  // a close event must not end this helper too
  return PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : fail("cannot post WM_CLOSE");
}

PROCESS_INFORMATION hosted{};
std::string report_path;
volatile LONG reported = 0;

// Writes the console's attribute and the hosted program's exit code to report_path, once.
void report_end() {
  if (InterlockedExchange(&reported, 1) != 0) return;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
  DWORD code = 0;
  GetExitCodeProcess(hosted.hProcess, &code);
  const std::string line = std::to_string(info.wAttributes) + " " + std::to_string(code) + "\n";
  const HANDLE file = CreateFileA(report_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// Ctrl-C and Ctrl-Break are the hosted program's; a closing window ends the host too, once the
// program has had its time to end (Windows gives a close handler five seconds).
BOOL WINAPI host_stop_handler(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  WaitForSingleObject(hosted.hProcess, 4000);
  report_end();
  return FALSE;
}

int host(const char* report, const char* command) {
  report_path = report;
  SetConsoleCtrlHandler(host_stop_handler, TRUE);
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  std::string line = command;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &hosted))
    return fail("cannot start " + line);
  WaitForSingleObject(hosted.hProcess, INFINITE);
  report_end();
  const std::string prompt = "[host] the program has ended\n";
  DWORD written = 0;
  WriteConsoleA(GetStdHandle(STD_OUTPUT_HANDLE), prompt.data(), static_cast<DWORD>(prompt.size()),
                &written, nullptr);
  for (;;) Sleep(INFINITE);
}

}  // namespace

int main(int argc, char** argv) {
  output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc == 4 && std::strcmp(argv[1], "host") == 0) return host(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "find") == 0) return find(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return close(argv[2]);
  return fail(
      "usage: console_cells host <file> <command> | find <exe name> | read <process id> |"
      " close <process id>");
}
