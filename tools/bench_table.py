#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns compare_sorts JSON (run with --benchmark_repetitions and --benchmark_format=json) into a
Markdown table of median times and of each contender's time as a multiple of its baseline's (the
engine's for sorts, the straight loop's for partition loops). Several files, say one per size, make
one table."""
import json
import sys


def baseline_of(name):
    """The contender whose median time is the unit for name's ratio."""
    if name.startswith("partition_loop/"):
        return "partition_loop/straight/" + name.rsplit("/", 1)[1]
    return "engine/parallel_stable_sort"


def main(paths):
    rows = {}  # name -> {n: median ms}
    order = {}  # name -> family index, so that rows keep the benchmark's own order
    sizes = []
    report = None
    for path in paths:
        with open(path) as f:
            report = json.load(f)
        for b in report["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            name, rest = b["run_name"].split("/n:", 1)
            n = int(rest.split("/")[0])
            if n not in sizes:
                sizes.append(n)
            rows.setdefault(name, {})[n] = b["real_time"]
            order.setdefault(name, b.get("family_index", len(order)))
    sizes.sort()
    ctx = report["context"]
    print(f"{ctx['num_cpus']} cores, {ctx['date'][:10]}; median of the repetitions; "
          "each time as a multiple of its baseline's median, and in ms")
    print()
    print("| contender | " + " | ".join(f"n = {n:,}" for n in sizes) + " |")
    print("|---|" + "---|" * len(sizes))
    for name in sorted(rows, key=lambda r: order[r]):
        cells = []
        for n in sizes:
            t = rows[name].get(n)
            unit = rows.get(baseline_of(name), {}).get(n)
            if t is None:
                cells.append("")
            elif unit:
                cells.append(f"{t / unit:.2f}x ({t:.1f} ms)")
            else:
                cells.append(f"{t:.1f} ms")
        print(f"| `{name}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
