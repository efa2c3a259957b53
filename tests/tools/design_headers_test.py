#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a header below sort_engine/include/quorlith is missing from the header table of
docs/engine-design.md, or when the table names a header that does not exist, so that the map of
the engine cannot drift from its files.

    design_headers_test.py <source tree>
"""
import os
import re
import sys


def main():
    root = sys.argv[1]
    include = os.path.join(root, "sort_engine", "include", "quorlith")
    on_disk = set()
    for folder, _, files in os.walk(include):
        for name in files:
            if name.endswith(".hpp"):
                on_disk.add(os.path.relpath(os.path.join(folder, name), include))
    with open(os.path.join(root, "docs", "engine-design.md"), encoding="utf-8") as doc:
        listed = set(re.findall(r"^\| `([^`]+\.hpp)` \|", doc.read(), re.MULTILINE))
    missing = sorted(on_disk - listed)
    stale = sorted(listed - on_disk)
    for header in missing:
        print(f"docs/engine-design.md: no row for {header}")
    for header in stale:
        print(f"docs/engine-design.md: a row for {header}, which does not exist")
    return 1 if missing or stale else 0


if __name__ == "__main__":
    sys.exit(main())
