#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the timeline script's figures on hand-made profiles: two threads with a shared root
step whose one pass ran on both, and three threads whose shared steps deal out several passes
through one counter, as a thread's stack gives it again. Each figure is worked out by hand in
the comments.

    key_sort_timeline_test.py <key_sort_timeline.py> <fixtures directory> <out.svg>
"""
import os
import sys
import unittest

script, fixtures, svg = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
import key_sort_timeline as timeline  # noqa: E402


def expect_chain(test, nodes, work, longest):
    """The chain that ends last is nodes (kind, first, elements) from the root down, its own work
    is work ns, and the longest chain of work is longest ns."""
    chain = [(n["kind"], n["first"], n["elements"]) for n in test.figures["chain"]]
    test.assertEqual(chain, nodes)
    test.assertEqual(test.figures["chain_work_ns"], work)
    test.assertEqual(test.figures["longest_work_ns"], longest)


class figures_of_a_known_profile(unittest.TestCase):
    def setUp(self):
        self.profile = timeline.load(os.path.join(fixtures, "two_threads.json"))
        self.figures, self.lines = timeline.summary(self.profile, big=50)

    def test_idle_time_counts_a_shared_steps_owner_only_outside_its_waits(self):
        # thread 0: its own parts of the shared step [0, 2) and [8, 10), its job [2, 4), then
        # final tasks [10, 100): busy 96. thread 1: job [2, 6), step [12, 30), task [30, 60).
        self.assertEqual(self.figures["idle_ns"], {0: 4, 1: 48})

    def test_the_chain_that_ends_last_runs_through_its_parents(self):
        expect_chain(self, [("shared_step", 0, 100), ("step", 40, 60), ("final_task", 70, 30)],
                     work=10 + 18 + 50, longest=78)

    def test_a_shared_step_is_served_by_the_threads_of_its_jobs(self):
        self.assertEqual(self.figures["served"], {(0, 0): {0, 1}})
        # the two steps above 50 elements, in the order they started
        listed = [line for line in self.lines if line.startswith("| 0.00 |")]
        self.assertEqual(listed, ["| 0.00 | 0.00 | 0 | 100 | shared step | 2 |",
                                  "| 0.00 | 0.00 | 40 | 60 | step | 1 |"])

    def test_the_chart_is_drawn(self):
        timeline.draw(self.profile, self.figures, svg)
        with open(svg) as f:
            self.assertIn("<svg", f.read())


class figures_of_shares_that_reuse_their_counter(unittest.TestCase):
    # Thread 0 owns both shared steps. The root [0, 40) deals out three passes, two of them
    # through counter 7; its child [40, 70) deals out one, through counter 7 again.
    def setUp(self):
        self.profile = timeline.load(os.path.join(fixtures, "reused_shares.json"))
        self.figures, self.lines = timeline.summary(self.profile, big=100)

    def test_every_pass_is_taken_out_of_its_owners_wait(self):
        # thread 0: root's own parts [0, 2) [10, 12) [20, 22) [30, 40) and jobs [2, 5) [12, 14):
        # 21; the child's own parts [40, 42) [60, 70) and job [42, 50): 20; final task 80.
        # thread 1: jobs 6 + 6, step 39, final task 120. thread 2: jobs 6 + 15.
        self.assertEqual(self.figures["idle_ns"], {0: 200 - 121, 1: 200 - 171, 2: 200 - 21})

    def test_a_job_serves_the_pass_open_when_it_began(self):
        # Counter 7 is open three times: the job at 43 belongs to the child, not the root.
        self.assertEqual(self.figures["served"], {(0, 0): {0, 1, 2}, (0, 40): {0, 2}})
        listed = [line for line in self.lines if line.startswith("| 0.00 |")]
        self.assertEqual(listed, ["| 0.00 | 0.00 | 0 | 300 | shared step | 3 |",
                                  "| 0.00 | 0.00 | 0 | 150 | shared step | 2 |",
                                  "| 0.00 | 0.00 | 150 | 150 | step | 1 |"])

    def test_the_chain_runs_through_the_step_that_held_the_last_task(self):
        expect_chain(self, [("shared_step", 0, 300), ("step", 150, 150), ("final_task", 150, 150)],
                     work=40 + 39 + 120, longest=199)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
