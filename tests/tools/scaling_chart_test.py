#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the scaling chart from the fixtures and checks that every whole-sort contender in them
has its line named in the chart, the floor included, that the region gauge's rows, which
count regions rather than items, draw no line, and that the points are the medians' wall times:
for a team, CPU time is the sum of its threads' times, not what the user waits.

    scaling_chart_test.py <scaling_chart.py> <out.svg> <json> [<json> ...]
"""
import importlib.util
import json
import os
import re
import subprocess
import sys


def main():
    script, svg, *inputs = sys.argv[1:]
    subprocess.run([sys.executable, script, "-o", svg, *inputs], check=True)
    with open(svg) as f:
        # each text of the chart, without the zero-width space that may stand before a name
        texts = {t.lstrip("\u200b") for t in re.findall(r"<!-- (.*?) -->", f.read())}
    expected = {"counting sort (the floor)"}
    gauges = set()
    for path in inputs:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                name = b["run_name"].split("/n:", 1)[0]
                if name.startswith("regions/"):
                    gauges.add(name.split("/regions:", 1)[0])
                elif not name.startswith(("partition_loop/", "shared_step/", "engine/phase",
                                          "broken/", "counting_sort/")):
                    expected.add(name)
    missing = sorted(expected - texts)
    if missing:
        sys.exit(f"scaling_chart_test: no label in the chart for {missing}")
    if not gauges:
        sys.exit("scaling_chart_test: the fixtures hold no region gauge rows to leave out")
    drawn = sorted(gauges & texts)
    if drawn:
        sys.exit(f"scaling_chart_test: the region gauge was drawn as a sort: {drawn}")
    check_wall_times(script, inputs)


def check_wall_times(script, inputs):
    """Every point the chart draws is its median's real_time, on fixtures where the CPU time
    differs from it."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(script)))
    found = importlib.util.spec_from_file_location("scaling_chart", script)
    chart = importlib.util.module_from_spec(found)
    found.loader.exec_module(chart)
    times, _, _ = chart.medians(inputs)
    telling = 0
    for path in inputs:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("aggregate_name") != "median":
                    continue
                name, _, threads = chart.split_run_name(b["run_name"])
                if threads not in times.get(name, {}):
                    continue
                drawn = times[name][threads]
                if drawn != b["real_time"]:
                    sys.exit(f"scaling_chart_test: {b['run_name']} drawn at {drawn}, "
                             f"its wall time is {b['real_time']}")
                telling += b["cpu_time"] != b["real_time"]
    if telling == 0:
        sys.exit("scaling_chart_test: no fixture's CPU time differs from its wall time")


if __name__ == "__main__":
    main()
