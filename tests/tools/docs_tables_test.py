#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Re-prints every table of measured figures in docs/ from the recorded run it names and fails
on any difference, so that a table cannot drift from its data. A table of figures starts with
"| contender |", or is one that the key sort's timeline printed; the line above it names how it
was printed:

    <!-- printed by tools/bench_table.py docs/data/a.json [docs/data/b.json ...] -->
    <!-- printed by tools/key_sort_timeline.py docs/data/profile.json -->

    docs_tables_test.py <source tree>
"""
import difflib
import glob
import os
import re
import subprocess
import sys

MARKER = re.compile(r"<!-- printed by tools/(bench_table|key_sort_timeline)\.py "
                    r"((?:docs/data/\S+\.json ?)+)-->")


def tables_of(text):
    """The tables of a text, each a tuple of its lines."""
    tables, current = [], []
    for line in text.split("\n") + [""]:
        if line.startswith("|"):
            current.append(line)
        elif current:
            tables.append(tuple(current))
            current = []
    return tables


def main():
    root = sys.argv[1]
    failures, checked = [], 0
    for doc in sorted(glob.glob(os.path.join(root, "docs", "*.md"))):
        lines = open(doc).read().split("\n")
        name = os.path.relpath(doc, root)
        for at, line in enumerate(lines):
            if not line.startswith("|") or (at > 0 and lines[at - 1].startswith("|")):
                continue  # not the first line of a table
            above = next((lines[k] for k in range(at - 1, -1, -1) if lines[k].strip()), "")
            marker = MARKER.fullmatch(above.strip())
            if not marker:
                if line.startswith("| contender |"):
                    failures.append(f"{name}:{at + 1}: a table of figures without the line that "
                                    "printed it (<!-- printed by tools/bench_table.py ... -->)")
                continue
            end = at
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            table = tuple(lines[at:end])
            printed = subprocess.run(
                [sys.executable, os.path.join(root, "tools", marker.group(1) + ".py"),
                 *[os.path.join(root, f) for f in marker.group(2).split()]],
                capture_output=True, text=True)
            if printed.returncode != 0:
                failures.append(f"{name}:{at + 1}: {marker.group(1)} failed: "
                                f"{printed.stderr.strip()}")
                continue
            candidates = tables_of(printed.stdout)
            checked += 1
            if table in candidates:
                continue
            nearest = max(candidates, key=lambda t: difflib.SequenceMatcher(None, t, table).ratio())
            diff = "\n".join(difflib.unified_diff(nearest, table, "printed", name, lineterm=""))
            failures.append(f"{name}:{at + 1}: the table differs from what its data prints:\n{diff}")
    if failures:
        sys.exit("\n".join(failures))
    if checked == 0:
        sys.exit(f"docs_tables_test: no table of figures found under {root}/docs")
    print(f"docs_tables_test: {checked} tables match their recorded runs")


if __name__ == "__main__":
    main()
