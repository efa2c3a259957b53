#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""End-to-end transcripts of the Windows build of quorlith, run under Wine through pipes.

Every run gets OMP_NUM_THREADS=2: under Wine each wait on a contended lock is a round trip to
the wine server, so the generation loop's one lock slows down with every thread that contends
for it (10^6 items: 0.4 s of generation on two threads, 2.7 s on four, 81 s on fifteen), and a
team of one makes every run sort start eleven new threads for its nested region, which takes
about 56 ms each and now and then never returns. Two threads keep the largest arrays (10^8 items)
within a minute or two.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
GREETING = "Quorlith v.2.00 by Osmerand\n\nDo you want to run stress test first [Y/N]?\n"
ITEM = r"\(\d+ \d+\) "


def environment():
    env = dict(os.environ)
    env.update({"OMP_NUM_THREADS": "2", "WINEDEBUG": "-all"})
    return env


def windows_text(test, raw):
    """Checks that every line feed is part of a CRLF and nothing else is a stray byte, and
    returns the text with plain line feeds."""
    text = raw.decode("latin-1")
    test.assertNotIn("\x1b", text, "no colour codes on a pipe")
    test.assertIsNone(re.search(r"(?<!\r)\n", text), "every line end is CRLF")
    test.assertIsNone(re.search(r"\r(?!\n)", text), "no lone carriage return")
    return text.replace("\r\n", "\n")


def run(test, given_input, timeout=600):
    done = subprocess.run([ARGS.wine, ARGS.program], input=given_input.encode(),
                          capture_output=True, timeout=timeout, env=environment())
    return done.returncode, windows_text(test, done.stdout), windows_text(test, done.stderr)


class menu(unittest.TestCase):
    def test_answers_other_than_yes_or_no_end_at_once(self):
        for given in ["x\n", "?\n", "", "  \n\t\n"]:
            with self.subTest(given=given):
                status, out, err = run(self, given)
                self.assertEqual(status, 0)
                self.assertEqual(out, GREETING)
                self.assertEqual(err, "")


class single_run(unittest.TestCase):
    def test_count_and_answer_on_one_line(self):
        status, out, err = run(self, "n\n5 y\n")
        self.assertEqual(status, 0)
        self.assertEqual(err, "")
        expected = (re.escape(GREETING) +
                    r"Enter the number of data items N = generating an array of objects "
                    r"\(array size = 5\)\.\.\.\n"
                    r"sorting the array of objects in parallel\.\.\.\n"
                    r"Execution Time: \d+ ms depth = \d+ \(verification: passed\.\.\.\)\n"
                    r"Do you want to output the array \[Y/N\]\?(" + ITEM + r"){5}\n\n")
        self.assertRegex(out, "^" + expected + "$")

    def test_no_answer_prints_nothing_more(self):
        for given in ["n\n4\nn\n", "n\n100000\n"]:
            with self.subTest(given=given):
                status, out, _ = run(self, given)
                self.assertEqual(status, 0)
                self.assertTrue(out.endswith(
                    "(verification: passed...)\nDo you want to output the array [Y/N]?"), out)

    def test_failed_read_of_the_count_draws_a_size_and_never_waits(self):
        status, out, _ = run(self, "n\nabc\ny\n")
        self.assertEqual(status, 0)
        size = re.search(r"\(array size = (\d+)\)\.\.\.\n", out)
        self.assertIsNotNone(size, out)
        self.assertTrue(10_000_000 <= int(size.group(1)) <= 100_000_000)
        self.assertTrue(out.endswith(
            "(verification: passed...)\nDo you want to output the array [Y/N]?"), out)


class memory(unittest.TestCase):
    def test_a_count_beyond_the_machine_ends_with_a_message_and_status_1(self):
        for count, shown, message in [
                ("1000000000000000", "1000000000000000",
                 "quorlith: not enough memory for 1000000000000000 items\n"),
                ("-5", "18446744073709551611",
                 "quorlith: the item count 18446744073709551611 is out of range\n")]:
            with self.subTest(count=count):
                status, out, err = run(self, "n\n" + count + "\n")
                self.assertEqual(status, 1)
                self.assertEqual(err, message)
                self.assertTrue(out.endswith(
                    "generating an array of objects (array size = " + shown + ")...\n"), out)


PASS_END = re.compile(rb"verification: [^\r\n]*\r\n\r\n")  # a verdict and its empty line


def first_stress_pass(into_file, folder):
    """Starts the stress test with its output in a file or on a pipe, stops it as soon as one
    pass has arrived (or after 900 s) and returns whether it was still running, and the bytes."""
    raw_path = os.path.join(folder, "raw.txt")
    received = bytearray()
    with open(raw_path, "wb") as raw:
        child = subprocess.Popen([ARGS.wine, ARGS.program], stdin=subprocess.PIPE,
                                 stdout=raw if into_file else subprocess.PIPE,
                                 stderr=subprocess.STDOUT, env=environment())
        reader = None
        if not into_file:
            def read_pipe():
                for chunk in iter(lambda: child.stdout.read1(4096), b""):
                    received.extend(chunk)
            reader = threading.Thread(target=read_pipe, daemon=True)
            reader.start()
        child.stdin.write(b"y\n")
        child.stdin.close()
        deadline = time.time() + 900
        while time.time() < deadline and child.poll() is None:
            if into_file:
                with open(raw_path, "rb") as sofar:
                    received[:] = sofar.read()
            if PASS_END.search(bytes(received)):
                break
            time.sleep(1)
        still_running = child.poll() is None
        child.kill()
        child.wait()
        if reader:
            reader.join(10)
    if into_file:
        with open(raw_path, "rb") as written:
            received[:] = written.read()
    return still_running, bytes(received)


class stress_test(unittest.TestCase):
    def test_one_pass_into_a_file_or_a_pipe_is_whole_and_consistent(self):
        for into_file in (True, False):
            with self.subTest(into_file=into_file), tempfile.TemporaryDirectory() as folder:
                still_running, raw = first_stress_pass(into_file, folder)
                self.assertTrue(still_running, "the stress test ended by itself")
                text = windows_text(self, raw)
                self.assertTrue(text.startswith(GREETING + "generating an array of objects"), text)
                checked = os.path.join(folder, "passes.txt")
                with open(checked, "w") as out:
                    out.write(text)
                check = subprocess.run([ARGS.soak, "--check", checked], capture_output=True,
                                       text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--soak", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
