#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns compare_sorts JSON (run with --benchmark_repetitions and --benchmark_format=json) into a
Markdown table of median times and of the ratios to each contender's baseline that compare_sorts
wrote (x_engine, x_straight, x_one_thread, x_parallel_sort; compare_shapes writes x_std_sort,
x_parallel_sort, x_calling_thread, x_block_indirect, x_sort_by_key_then_value). Several files, say one per size or one per thread count
(--threads), make one table with a column for each size and team; the region gauge and the
cut-off runs get tables of their own. A run without repetitions has no medians, and is refused."""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_names import counts_items, split_run_name  # noqa: E402


RATIOS = ("x_engine", "x_straight", "x_one_thread", "x_one_shape", "x_std_sort",
          "x_parallel_sort", "x_calling_thread", "x_block_indirect",
          "x_sort_by_key_then_value")  # whichever a run carries


def milliseconds(t):
    return f"{t:.1f} ms" if t >= 1 else f"{t:.3f} ms"


def main(paths):
    medians = []
    report = None
    for path in paths:
        with open(path) as f:
            report = json.load(f)
        medians += [b for b in report["benchmarks"] if b.get("aggregate_name") == "median"]
    if not medians:
        sys.exit("bench_table: no medians in " + ", ".join(paths) +
                 ": run compare_sorts with --benchmark_repetitions=3 (or more)")
    # The region gauge counts regions, not items, so it gets a table of its own after the sorts;
    # so do compare_shapes' cut-off runs, whose small sizes would add a column each to the rest.
    cut_off = [b for b in medians if b["run_name"].startswith("cut_off/")]
    sorts = [b for b in medians
             if counts_items(b["run_name"]) and not b["run_name"].startswith("cut_off/")]
    regions = [b for b in medians if not counts_items(b["run_name"])]
    ctx = report["context"]
    for i, group in enumerate(g for g in (sorts, cut_off, regions) if g):
        if i > 0:
            print()
        print_table(group, ctx, "regions" if group is regions else "items")


def print_table(medians, ctx, unit):
    rows = {}  # name -> {(n, team): (median ms, its ratio or None)}
    order = {}  # name -> family index, so that rows keep the benchmark's own order
    columns = []  # (n, team)
    for b in medians:
        name, n, team = split_run_name(b["run_name"])
        if (n, team) not in columns:
            columns.append((n, team))
        ratio = next((b[r] for r in RATIOS if r in b), None)
        rows.setdefault(name, {})[(n, team)] = (b["real_time"], ratio)
        order.setdefault(name, b.get("family_index", len(order)))
    columns.sort()
    several_teams = len({team for _, team in columns}) > 1
    one_size = len({n for n, _ in columns}) == 1
    build = ", ".join(ctx[k] for k in ("compiler", "openmp_runtime") if k in ctx)
    print(f"{ctx['num_cpus']} cores, {ctx['date'][:10]}{'; ' + build if build else ''}; median "
          "of the repetitions; each time as a multiple of its baseline's median (as compare_sorts "
          "counted it), and in ms" +
          (f"; {columns[0][0]:,} {unit}, a column for each default team"
           if several_teams and one_size else ""))
    print()
    def label(n, team):
        if not several_teams:
            return f"{n:,} {unit}" if unit != "items" else f"n = {n:,}"
        return f"{team} threads" if one_size else f"n = {n:,}, {team} threads"
    print("| contender | " + " | ".join(label(n, team) for n, team in columns) + " |")
    print("|---|" + "---|" * len(columns))
    for name in sorted(rows, key=lambda r: order[r]):
        cells = []
        for column in columns:
            t, ratio = rows[name].get(column, (None, None))
            if t is None:
                cells.append("")
            elif ratio is not None:
                cells.append(f"{ratio:.2f}x ({milliseconds(t)})")
            else:
                cells.append(milliseconds(t))
        print(f"| `{name}` | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: bench_table.py compare_sorts.json [more.json ...]")
    main(sys.argv[1:])
