#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the scaling chart from the fixtures and checks that every whole-sort contender in them
has its line named in the chart, the floor included, and that the region gauge's rows, which
count regions rather than items, draw no line.

    scaling_chart_test.py <scaling_chart.py> <out.svg> <json> [<json> ...]
"""
import json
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


if __name__ == "__main__":
    main()
