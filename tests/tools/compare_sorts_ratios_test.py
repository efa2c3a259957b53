#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs compare_sorts with its repetitions interleaved at random and checks the ratios it wrote:
every time of a contender whose baseline ran carries its ratio, counted against the baseline's
median over all its repetitions (so the baseline's own median is exactly 1), and a contender whose
baseline did not run carries none.

    compare_sorts_ratios_test.py <compare_sorts> <source dir>
"""
import json
import subprocess
import sys


def run(compare_sorts, name_filter):
    out = subprocess.run([compare_sorts, "--size=20000", "--threads=2", "--benchmark_repetitions=3",
                          "--benchmark_enable_random_interleaving=true",
                          "--benchmark_min_time=0.001", "--benchmark_format=json",
                          "--benchmark_filter=" + name_filter],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def main():
    compare_sorts, source_dir = sys.argv[1], sys.argv[2]
    failures = []
    report = run(compare_sorts,
                 "^(engine/parallel_stable_sort|std::sort|reference_sort|generation/.*)/")
    for key in ("compiler", "openmp_runtime", "default_team", "engine_tunables", "commit"):
        if key not in report["context"]:
            failures.append(f"the context lacks {key}")
    # The commit is the one the build was made from, not the one of the last configure: the
    # test runs right after its build, so the tree still stands where it did then.
    described = subprocess.run(["git", "describe", "--always", "--dirty"], cwd=source_dir,
                               capture_output=True, text=True)
    if described.returncode == 0 and report["context"].get("commit") != described.stdout.strip():
        failures.append(f"the context names commit {report['context'].get('commit')!r} where "
                        f"the sources stand at {described.stdout.strip()!r}")
    for b in report["benchmarks"]:
        name = b["run_name"].split("/n:", 1)[0]
        counter = "x_one_thread" if name.startswith("generation/") else "x_engine"
        baseline = "generation/one_thread" if counter == "x_one_thread" else \
            "engine/parallel_stable_sort"
        kind = b.get("aggregate_name", "")
        if kind in ("", "mean", "median") and counter not in b:
            failures.append(f"{b['name']} has no {counter}")
        if kind in ("stddev", "cv") and counter in b:
            failures.append(f"{b['name']} gives a spread a ratio")
        if name == baseline and kind == "median" and b.get(counter) != 1:
            failures.append(f"{b['name']}: the baseline's median is {b.get(counter)} of itself")
    without_engine = run(compare_sorts, "^std::sort/")
    for b in without_engine["benchmarks"]:
        if "x_engine" in b:
            failures.append(f"{b['name']} has an x_engine with no engine run")
    if failures:
        sys.exit("compare_sorts_ratios_test:\n  " + "\n  ".join(failures))


if __name__ == "__main__":
    main()
