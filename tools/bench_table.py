#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns compare_sorts JSON (run with --benchmark_repetitions and --benchmark_format=json) into a
Markdown table of median times and of the ratios to each contender's baseline that compare_sorts
wrote (x_engine, x_straight, x_one_thread). Several files, say one per size, make one table. A run
without repetitions has no medians, and is refused."""
import json
import sys


RATIOS = ("x_engine", "x_straight", "x_one_thread")  # whichever a run carries


def main(paths):
    rows = {}  # name -> {n: (median ms, its ratio or None)}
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
            ratio = next((b[r] for r in RATIOS if r in b), None)
            rows.setdefault(name, {})[n] = (b["real_time"], ratio)
            order.setdefault(name, b.get("family_index", len(order)))
    if not rows:
        sys.exit("bench_table: no medians in " + ", ".join(paths) +
                 ": run compare_sorts with --benchmark_repetitions=3 (or more)")
    sizes.sort()
    ctx = report["context"]
    build = ", ".join(ctx[k] for k in ("compiler", "openmp_runtime") if k in ctx)
    print(f"{ctx['num_cpus']} cores, {ctx['date'][:10]}{'; ' + build if build else ''}; median "
          "of the repetitions; each time as a multiple of its baseline's median (as compare_sorts "
          "counted it), and in ms")
    print()
    print("| contender | " + " | ".join(f"n = {n:,}" for n in sizes) + " |")
    print("|---|" + "---|" * len(sizes))
    for name in sorted(rows, key=lambda r: order[r]):
        cells = []
        for n in sizes:
            t, ratio = rows[name].get(n, (None, None))
            if t is None:
                cells.append("")
            elif ratio is not None:
                cells.append(f"{ratio:.2f}x ({t:.1f} ms)")
            else:
                cells.append(f"{t:.1f} ms")
        print(f"| `{name}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: bench_table.py compare_sorts.json [more.json ...]")
    main(sys.argv[1:])
