#!/usr/bin/env python3
"""Turns compare_sorts JSON (run with --benchmark_repetitions and --benchmark_format=json) into a
Markdown table of median times and of each contender's time as a multiple of its baseline's (the
engine's for sorts, the straight loop's for partition loops). Several files, say one per size, make
one table."""
import json
import sys


def main(paths):
    rows = {}
    sizes = []
    benchmarks = []
    for path in paths:
        with open(path) as f:
            report = json.load(f)
        benchmarks += report["benchmarks"]
    for b in benchmarks:
        if b.get("aggregate_name") != "median":
            continue
        name, rest = b["run_name"].split("/n:", 1)
        n = int(rest.split("/")[0])
        if n not in sizes:
            sizes.append(n)
        rows.setdefault(name, {})[n] = (b["real_time"], b.get("x_engine", b.get("x_straight")))
    ctx = report["context"]
    print(f"{ctx['num_cpus']} cores, {ctx['date'][:10]}; median of the repetitions; "
          "time in ms, and as a multiple of the baseline's time")
    print()
    print("| contender | " + " | ".join(f"n = {n:,}" for n in sizes) + " |")
    print("|---|" + "---|" * len(sizes))
    for name, by_size in rows.items():
        cells = []
        for n in sizes:
            t, x = by_size.get(n, (None, None))
            cells.append("" if t is None else f"{x:.2f}x ({t:.1f} ms)")
        print(f"| `{name}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
