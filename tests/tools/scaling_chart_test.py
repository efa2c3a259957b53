#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the scaling chart from the fixtures and checks that every whole-sort contender in them
has its line named in the chart, the floor included.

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
    for path in inputs:
        with open(path) as f:
            for b in json.load(f)["benchmarks"]:
                name = b["run_name"].split("/n:", 1)[0]
                if not name.startswith(("partition_loop/", "shared_step/", "engine/phase",
                                        "broken/", "counting_sort/")):
                    expected.add(name)
    missing = sorted(expected - texts)
    if missing:
        sys.exit(f"scaling_chart_test: no label in the chart for {missing}")


if __name__ == "__main__":
    main()
