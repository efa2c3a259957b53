#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a header of the engine's helpers includes a room it must not: common/ includes
neither sort, neither sort includes the other, and the library's merges include only common/
(the library's entries, in samplesort/, use them).

    layer_includes_test.py <source tree>
"""
import os
import re
import sys

# room -> the rooms it may include, and the files of it that may also include others
ALLOWED = {
    "common": {"common"},
    "quicksort": {"common", "quicksort"},
    "samplesort": {"common", "samplesort", "merging"},
    "merging": {"common", "merging"},
}


def room_of(including_room, target):
    """The room an #include "target" written in including_room names."""
    parts = os.path.normpath(os.path.join(including_room, target)).split(os.sep)
    return parts[0] if parts[0] in ALLOWED else "outside"


def main():
    detail = os.path.join(sys.argv[1], "sort_engine", "include", "quorlith", "sort_engine",
                          "detail")
    broken = []
    seen = 0
    for room in ALLOWED:
        for name in sorted(os.listdir(os.path.join(detail, room))):
            seen += 1
            allowed = ALLOWED[room]
            with open(os.path.join(detail, room, name), encoding="utf-8") as header:
                for number, line in enumerate(header, 1):
                    match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not match:
                        continue
                    target = room_of(room, match.group(1))
                    if target != "outside" and target not in allowed:
                        broken.append(f"detail/{room}/{name}:{number}: includes {match.group(1)}")
    for line in broken:
        print(line)
    if seen == 0:
        print("no headers found below", detail)
        return 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
