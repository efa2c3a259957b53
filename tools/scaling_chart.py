#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws how the sorts scale with threads, from compare_sorts JSON: one file per thread count
(--threads=T --benchmark_repetitions=R --benchmark_format=json), all of one size. Each contender
becomes a line of median time against threads; the counting sort, the bound for this data, is
drawn as the floor. Writes SVG. Needs matplotlib (Debian: python3-matplotlib).

    scaling_chart.py -o chart.svg t1.json t2.json t4.json t8.json t15.json
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_names import counts_items, split_run_name  # noqa: E402

FLOOR = "counting_sort/lower_bound"


def medians(paths):
    """{contender: {threads: median ms}}, the size, and the machine's description."""
    times, sizes, machine = {}, set(), ""
    for path in paths:
        with open(path) as f:
            report = json.load(f)
        ctx = report["context"]
        machine = f"{ctx['num_cpus']} cores, {ctx['date'][:10]}"
        for b in report["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            if not counts_items(b["run_name"]):
                continue  # the region gauge counts regions, not items
            name, n, threads = split_run_name(b["run_name"])
            if name.startswith(("partition_loop/", "shared_step/", "engine/phase", "broken/",
                                "generation/")):
                continue  # the chart compares whole sorts
            sizes.add(n)
            times.setdefault(name, {})[threads] = b["real_time"]
    if len(sizes) != 1:
        raise SystemExit(f"scaling_chart: the files hold {len(sizes)} sizes; give one size")
    return times, sizes.pop(), machine


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", required=True, help="the SVG file to write")
    parser.add_argument("json", nargs="+", help="compare_sorts JSON, one per thread count")
    args = parser.parse_args()
    times, n, machine = medians(args.json)

    try:
        import matplotlib
    except ImportError:
        raise SystemExit(f"scaling_chart: this Python ({sys.executable}) has no matplotlib; "
                         "install Debian's python3-matplotlib and run it with /usr/bin/python3")

    matplotlib.use("svg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(10, 5))
    handles, labels = [], []
    for name in sorted(times, key=lambda c: (c != "engine/parallel_stable_sort", c)):
        points = sorted(times[name].items())
        threads = [t for t, _ in points]
        ms = [m for _, m in points]
        if name == FLOOR:
            handles.append(ax.fill_between(threads, ms, 0, color="0.85"))
            labels.append("counting sort (the floor)")
            continue
        engine = name == "engine/parallel_stable_sort"
        (line,) = ax.plot(threads, ms, marker="o", linewidth=2.5 if engine else 1.2,
                          color="black" if engine else None)
        handles.append(line)
        # matplotlib leaves labels that start with "_" out of the legend; a zero-width space
        # in front keeps __gnu_parallel's in, and shows nothing.
        labels.append("\u200b" + name if name.startswith("_") else name)
    ax.set_xscale("log", base=2)
    ax.set_yscale("log")
    all_threads = sorted({t for c in times.values() for t in c})
    ax.set_xticks(all_threads, [str(t) for t in all_threads])
    ax.set_xlabel("threads (OpenMP default team; the engine's sort regions ask for 12)")
    ax.set_ylabel("median time (ms, log scale)")
    ax.set_title(f"Sorting {n:,} program-like records ({machine})")
    ax.grid(True, which="both", linewidth=0.3)
    ax.legend(handles, labels, fontsize="small", loc="upper left", bbox_to_anchor=(1.01, 1))
    fig.tight_layout()
    fig.savefig(args.output)


if __name__ == "__main__":
    main()
