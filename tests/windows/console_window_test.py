#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows program in a console window, as a person meets it: Wine's console on a virtual
display, answers typed as keys, Ctrl-C pressed, the window closed. What the window shows is read
from the console itself, cell by cell (its text and its attribute), by console_cells.exe, which
also hosts the program in the window the way a shell would and notes the console's attribute
once the program has ended.

  console_window_test.py setup   --prefix DIR --state FILE --wine WINE --wineserver WINESERVER
  console_window_test.py cleanup --prefix DIR --state FILE --wineserver WINESERVER
  console_window_test.py run     --prefix DIR --state FILE --wine WINE --cells EXE
                                 --program EXE --failing EXE  [unittest arguments]

setup starts a virtual display (Xvfb) and a Wine prefix of the tests' own whose console starts
light grey on black, as Windows' does; cleanup ends its Wine server and the display and checks
that no process of either is left; run runs the tests, one window at a time."""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

NORMAL, FAILURE = "7", "c"  # attributes 7 and 12 as console_cells writes them
COLUMNS, ROWS = 160, 300  # the console's screen buffer: wider than any line of the program


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def prefix_processes(prefix):
    """The host's processes that run in the Wine prefix, as (pid, command line)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        if b"WINEPREFIX=" + prefix.encode() in environment:
            found.append((int(pid), command))
    return found


def setup(args):
    # -displayfd picks a free display and writes its number once the server is ready.
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x900x24",
                             "-nolisten", "tcp"], pass_fds=[write_end],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = ":" + f.readline().strip()
    environment = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all", DISPLAY=display)
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.makedirs(args.prefix, exist_ok=True)  # a server needs its prefix's folder
    if args.wineserver:
        # A server that stays until cleanup, started here with its output going nowhere: one that
        # a test's Wine program started would hold that test's output pipe open.
        subprocess.run([args.wineserver, "-p"], env=environment, check=True, timeout=60, **quiet)
    subprocess.run([args.wine, "wineboot", "--init"], env=environment, check=True, timeout=300,
                   **quiet)
    # Windows' console starts light grey on black (attribute 7); Wine's own default is white.
    for name, value in [("ScreenColors", 7), ("ScreenBufferSize", ROWS << 16 | COLUMNS),
                        ("WindowSize", 40 << 16 | COLUMNS)]:
        subprocess.run([args.wine, "reg", "add", "HKCU\\Console", "/v", name, "/t", "REG_DWORD",
                        "/d", str(value), "/f"], env=environment, check=True, timeout=120,
                       **quiet)
    with open(args.state, "w") as f:
        json.dump({"display": display, "xvfb": xvfb.pid}, f)


def cleanup(args):
    with open(args.state) as f:
        state = json.load(f)
    environment = dict(os.environ, WINEPREFIX=args.prefix)
    subprocess.run([args.wineserver, "-k"], env=environment, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([args.wineserver, "-w"], env=environment, timeout=60)
    os.kill(state["xvfb"], signal.SIGTERM)
    deadline = time.time() + 30
    while time.time() < deadline:
        left = prefix_processes(args.prefix)
        xvfb_alive = os.path.exists(f"/proc/{state['xvfb']}")
        if not left and not xvfb_alive:
            return
        time.sleep(0.2)
    sys.exit(f"left running: {left}, the display's server: {xvfb_alive}")


class console_window:
    """A console window that console_cells hosts a program in, driven by keys."""

    def __init__(self, args, state, program, team=2):
        self.args = args
        self.environment = dict(os.environ, WINEPREFIX=args.prefix, WINEDEBUG="-all",
                                DISPLAY=state["display"], OMP_NUM_THREADS=str(team))
        self.program_name = os.path.basename(program)
        handle, self.report = tempfile.mkstemp(prefix="console_window_", suffix=".txt")
        os.close(handle)
        os.unlink(self.report)
        self.console = subprocess.Popen(
            [args.wine, "wineconsole", windows_path(args.cells), "host",
             windows_path(self.report), windows_path(program)],
            env=self.environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.window = self.wait_for(self.find_window, "the console window", 60)
        self.host = self.wait_for(lambda: self.find("console_cells.exe"), "the host", 30)[0]
        self.wait_for(lambda: self.find(self.program_name), "the program", 30)

    def wine(self, *arguments, timeout=60):
        return subprocess.run([self.args.wine, self.args.cells, *arguments],
                              env=self.environment, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=timeout)

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.environment, check=True, timeout=30)

    def find_window(self):
        found = subprocess.run(["xdotool", "search", "--name", "console_cells"],
                               env=self.environment, capture_output=True, text=True)
        windows = found.stdout.split()
        return windows[-1] if windows else None

    def find(self, exe):
        return [int(pid) for pid in self.wine("find", exe).stdout.split()]

    @staticmethod
    def wait_for(condition, what, seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"no {what} after {seconds} s")

    def type(self, text):
        """Types text and Return into the window, as a person would."""
        self.xdotool("windowfocus", "--sync", self.window)
        if text:
            self.xdotool("type", "--delay", "20", text)
        self.xdotool("key", "Return")

    def press_ctrl_c(self):
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool("key", "ctrl+c")

    def lines(self):
        """The console's rows as (text, attributes), the blanks after the text dropped. The
        console is wider than any line the program writes, so a row is a line."""
        for _ in range(3):  # a Wine process now and then fails to start on a busy machine
            read = self.wine("read", str(self.host))
            if read.returncode == 0:
                break
        else:
            raise AssertionError(f"console_cells read: status {read.returncode} {read.stderr}")
        rows = read.stdout.replace("\r", "").split("\n")
        lines = []
        for text, attributes in zip(rows[0::2], rows[1::2]):
            kept = len(text.rstrip(" "))
            lines.append((text[:kept], attributes[:kept]))
        return lines

    def wait_for_screen(self, pattern, seconds=240):
        """Waits until the console's text, its lines joined by line feeds, matches pattern; returns
        the lines and the match."""
        def matched():
            lines = self.lines()
            found = re.search(pattern, "\n".join(text for text, _ in lines))
            return (lines, found) if found else None
        return self.wait_for(matched, f"screen matching {pattern!r}", seconds)

    def read_report(self):
        """(attribute, exit code) that the host noted when the program ended, or None before."""
        try:
            with open(self.report) as f:
                words = f.read().split()
            return (int(words[0]), int(words[1])) if len(words) == 2 else None
        except OSError:
            return None

    def ended_report(self, seconds=60):
        """(attribute, exit code) that the host noted once the program ended."""
        return self.wait_for(self.read_report, "note of the program's end", seconds)

    def stopped_by_ctrl_c(self, shown):
        """Waits for the end that the Ctrl-C just pressed brings. shown: the lines on screen
        shortly before it. The line being written when the key came may still end; a program
        that went on regardless writes a second one within seconds (a pass's next step, or a
        failed verdict before its pause), and fails the test then, not at the time limit."""
        def program_lines(lines):
            return [text for text, _ in lines if text and not text.startswith("[host]")]
        written = len(program_lines(shown))
        def ended_or_went_on():
            report = self.read_report()
            if report:
                return report
            now = program_lines(self.lines())
            if len(now) >= written + 2:
                raise AssertionError("the program went on after Ctrl-C:\n" +
                                     "\n".join(now[written:]))
            return None
        return self.wait_for(ended_or_went_on, "end after Ctrl-C", 60)

    def close(self):
        """Closes the window as its close box does, and waits for everything in it to end."""
        if self.console.poll() is None:
            self.wine("close", str(self.host))
        self.console.wait(timeout=60)
        self.wait_for(lambda: not any(re.search(r"console_cells|conhost|wineconsole|"
                                                + re.escape(self.program_name), command)
                                      for _, command in prefix_processes(self.args.prefix)),
                      "end of the window's processes", 30)
        if os.path.exists(self.report):
            os.unlink(self.report)


def attributes_of(*parts):
    """The attributes of a line made of (text, attribute) parts."""
    return "".join(attribute * len(text) for text, attribute in parts)


class window_test(unittest.TestCase):
    args = None
    state = None

    def open_window(self, program):
        window = console_window(self.args, self.state, program)
        self.addCleanup(window.close)
        return window

    def assert_line(self, line, pattern, attributes):
        """The line's text matches pattern, and each of its cells has the attribute that
        attributes (a function of the text) gives."""
        text, cells = line
        self.assertRegex(text, "^" + pattern + "$")
        self.assertEqual(cells, attributes(text), text)

    def assert_ended_in_normal_colour(self, window):
        attribute, _ = window.ended_report()
        self.assertEqual(attribute, 7, "the console's attribute after the program")
        lines, _ = window.wait_for_screen(r"\[host\] the program has ended")
        host_line = [line for line in lines if line[0] == "[host] the program has ended"][-1]
        self.assertEqual(host_line[1], NORMAL * len(host_line[0]), "the next prompt's colour")
        self.assertEqual(window.find(window.program_name), [], "the program has ended")


def all_normal(text):
    return NORMAL * len(text)


def split_at_arrow(before, after):
    """A timing line: its first half, up to the blank before "<-->", in one attribute, the rest
    in another."""
    return lambda text: attributes_of((text[:text.index("<-->")], before),
                                      (text[text.index("<-->"):], after))


TIMING = r"execution time \(std::sort\): \d+ ms <--> \(internal::parallel_sort\): \d+ ms"
PASSED = (r"verification: passed\.\.\. \[ time_diff: \d+\.\d\d ms \(ratio: -?\d+\.\d\d% "
          r"\(\d+\.\d\dx faster\)\) depth = \d+ \]")
GENERATING = r"generating an array of objects \(array size = \d+\)\.\.\."
SORTING = r"sorting an array\.\.\. \(sort type: array of objects\)"


def last_line_before_the_end(lines):
    """The program's last line: the one before the host's line, blank lines left out."""
    texts = [text for text, _ in lines if text]
    return texts[texts.index("[host] the program has ended") - 1]


class dialogue(window_test):
    def test_console_window_banner_and_single_run_with_the_array(self):
        window = self.open_window(self.args.program)
        window.wait_for_screen(r"Do you want to run stress test first \[Y/N\]\?$")
        window.type("n")
        window.wait_for_screen(r"N =$")
        window.type("5")
        window.wait_for_screen(r"output the array \[Y/N\]\?$")
        window.type("y")
        lines, _ = window.wait_for_screen(r"\[host\] the program has ended")
        expected = [
            r"Quorlith v\.2\.00 by Osmerand", "",
            r"Do you want to run stress test first \[Y/N\]\?n", "",
            r"Enter the number of data items N = 5",
            r"generating an array of objects \(array size = 5\)\.\.\.",
            r"sorting the array of objects in parallel\.\.\.",
            r"Execution Time: \d+ ms depth = \d+ \(verification: passed\.\.\.\)",
            r"Do you want to output the array \[Y/N\]\?y",
            r"(\(\d+ \d+\) ){4}\(\d+ \d+\)", "",
            r"\[host\] the program has ended", ""]
        start = [text for text, _ in lines].index("Quorlith v.2.00 by Osmerand")
        self.assertEqual(len(lines) - start, len(expected), lines[start:])
        for line, pattern in zip(lines[start:], expected):
            self.assert_line(line, pattern, all_normal)
        self.assert_ended_in_normal_colour(window)

    def test_console_window_stress_pass_then_ctrl_c_during_generation(self):
        window = self.open_window(self.args.program)
        window.wait_for_screen(r"\[Y/N\]\?$")
        window.type("y")
        lines, _ = window.wait_for_screen(PASSED + r"\n\n" + GENERATING)
        window.press_ctrl_c()
        window.stopped_by_ctrl_c(lines)
        first = [text for text, _ in lines].index("Do you want to run stress test first [Y/N]?y")
        passed = lines[first + 2:first + 7]
        self.assert_line(passed[0], GENERATING, all_normal)
        self.assert_line(passed[1], SORTING, all_normal)
        self.assert_line(passed[2], TIMING, all_normal)
        self.assert_line(passed[3], PASSED, all_normal)
        self.assertEqual(passed[4], ("", ""))
        self.assert_ended_in_normal_colour(window)
        self.assertRegex(last_line_before_the_end(window.lines()), "^" + GENERATING + "$",
                         "stopped while the second pass was generated")


class failed_verdict(window_test):
    def wait_for_failure(self, window):
        """Waits for a failed pass's pause, ends it with Return, and waits for the next pass to
        start (its generation, in the failure colour); returns the screen then."""
        window.wait_for_screen(r"verification: failed at pos: \d+$")
        window.type("")
        return window.wait_for_screen(r"failed at pos: \d+\n\n\(\d+ \d+\) \(0 0\)\n\n\n" +
                                      GENERATING)

    def test_console_window_failure_in_light_red_then_back_to_grey(self):
        window = self.open_window(self.args.failing)
        self.wait_for_failure(window)
        # The second pass passes; Ctrl-C while the third, failing again, sorts.
        lines, _ = window.wait_for_screen(PASSED + r"\n\n" + GENERATING + r"\n" + SORTING)
        window.press_ctrl_c()
        window.stopped_by_ctrl_c(lines)
        start = next(i for i, (text, _) in enumerate(lines) if re.match(GENERATING, text))
        failed_pass = lines[start:start + 8]
        self.assert_line(failed_pass[0], GENERATING, all_normal)  # before any verdict: grey
        self.assert_line(failed_pass[1], SORTING, all_normal)
        self.assert_line(failed_pass[2], TIMING, split_at_arrow(NORMAL, FAILURE))
        self.assert_line(failed_pass[3], r"verification: failed at pos: \d+", all_failure)
        self.assertEqual(failed_pass[4], ("", ""))  # the Return typed at the pause
        self.assert_line(failed_pass[5], r"\(\d+ \d+\) \(0 0\)", all_failure)
        self.assertEqual(failed_pass[6:8], [("", ""), ("", "")])
        next_pass = lines[start + 8:start + 14]
        self.assert_line(next_pass[0], GENERATING, all_failure)
        self.assert_line(next_pass[1], SORTING, all_failure)
        self.assert_line(next_pass[2], TIMING, split_at_arrow(FAILURE, NORMAL))
        self.assert_line(next_pass[3], PASSED, all_normal)
        self.assertEqual(next_pass[4], ("", ""))
        self.assert_line(next_pass[5], GENERATING, all_normal)
        self.assert_ended_in_normal_colour(window)
        self.assertRegex(last_line_before_the_end(window.lines()),
                         "^(" + SORTING + r"|execution time \(std::sort\): \d+ ms)$",
                         "stopped while the third pass sorted")

    def test_console_window_ctrl_c_while_the_failure_colour_is_on(self):
        window = self.open_window(self.args.failing)
        lines, _ = self.wait_for_failure(window)
        window.press_ctrl_c()
        window.stopped_by_ctrl_c(lines)
        self.assertEqual(lines[-2][1], FAILURE * len(lines[-2][0]), lines[-2])
        self.assert_ended_in_normal_colour(window)

    def test_console_window_closed_mid_pass(self):
        # Wine's console ends the processes in it when its window closes, without the close
        # event that Windows sends first; so the window and everything in it must be gone.
        window = self.open_window(self.args.failing)
        self.wait_for_failure(window)  # the failure colour is on
        window.wine("close", str(window.host))
        window.close()
        self.assertEqual(window.console.returncode, 0)
        self.assertEqual(window.find(window.program_name), [])


def all_failure(text):
    return FAILURE * len(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["setup", "cleanup", "run"])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--wine")
    parser.add_argument("--wineserver")
    parser.add_argument("--cells")
    parser.add_argument("--program")
    parser.add_argument("--failing")
    args, rest = parser.parse_known_args()
    args.prefix = os.path.abspath(args.prefix)
    if args.action == "setup":
        return setup(args)
    if args.action == "cleanup":
        return cleanup(args)
    with open(args.state) as f:
        window_test.state = json.load(f)
    window_test.args = args
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
