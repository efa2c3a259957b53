# SPDX-License-Identifier: MIT
"""How compare_sorts names its runs, read the same way by bench_table.py and scaling_chart.py."""
import re


def split_run_name(run_name):
    """'engine/parallel_stable_sort/n:10/team:15' -> ('engine/parallel_stable_sort', 10, 15): the
    contender, the first argument's value (the size, or the regions of a region gauge) and the
    team (0 when the name gives none; runs before 2.1 called it "threads")."""
    parts = run_name.split("/")
    first_arg = next(i for i, part in enumerate(parts) if re.fullmatch(r"\w+:\d+", part))
    args = dict(part.split(":", 1) for part in parts[first_arg:] if ":" in part)
    team = args.get("team", args.get("threads", 0))
    return "/".join(parts[:first_arg]), int(parts[first_arg].split(":", 1)[1]), int(team)


def counts_items(run_name):
    """Whether the run's first argument is a count of items: the region gauge counts regions."""
    return not run_name.startswith("regions/")
