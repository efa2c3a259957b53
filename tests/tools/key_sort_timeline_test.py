#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the timeline script's figures on a hand-made profile of two threads: a shared root
step whose jobs ran on both, a step that thread 1 ran, three final tasks. Each figure is worked
out by hand in the comments.

    key_sort_timeline_test.py <key_sort_timeline.py> <fixture.json> <out.svg>
"""
import os
import sys
import unittest

script, fixture, svg = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
import key_sort_timeline as timeline  # noqa: E402


class figures_of_a_known_profile(unittest.TestCase):
    def setUp(self):
        self.profile = timeline.load(fixture)
        self.figures, self.lines = timeline.summary(self.profile, big=50)

    def test_idle_time_counts_a_shared_steps_owner_only_outside_its_waits(self):
        # thread 0: its own parts of the shared step [0, 2) and [8, 10), its job [2, 4), then
        # final tasks [10, 100): busy 96. thread 1: job [2, 6), step [12, 30), task [30, 60).
        self.assertEqual(self.figures["idle_ns"], {0: 4, 1: 48})

    def test_the_chain_that_ends_last_runs_through_its_parents(self):
        chain = [(n["kind"], n["first"], n["elements"]) for n in self.figures["chain"]]
        self.assertEqual(chain, [("shared_step", 0, 100), ("step", 40, 60),
                                 ("final_task", 70, 30)])
        self.assertEqual(self.figures["chain_work_ns"], 10 + 18 + 50)
        self.assertEqual(self.figures["longest_work_ns"], 78)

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
