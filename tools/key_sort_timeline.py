#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads what profile_key_sort recorded of one key sort and tells where its time went: every
step of more than --big elements (start, end, range, the threads that worked on it), each
thread's idle time, and the longest chain (the steps from the whole range down to the work that
ended last, each of which could start only once the one before it had ended) against the whole,
with the work in it. Prints Markdown; with -o also draws the timeline as SVG (needs matplotlib,
Debian: python3-matplotlib).

    key_sort_timeline.py [-o timeline.svg] [--big=100000] profile.json
"""
import argparse
import json
import sys
import textwrap

RANGED = ("step", "shared_step", "final_task")


def load(path):
    with open(path) as f:
        return json.load(f)


def union_length(intervals):
    """The length covered by a list of (start, end) intervals."""
    total, reach = 0, None
    for start, end in sorted(intervals):
        if reach is None or start > reach:
            total += end - start
            reach = end
        elif end > reach:
            total += end - reach
            reach = end
    return total


def subtract(intervals, holes):
    """intervals with every part that lies in one of holes taken out."""
    out = []
    for start, end in intervals:
        pieces = [(start, end)]
        for h_start, h_end in holes:
            next_pieces = []
            for a, b in pieces:
                if h_end <= a or h_start >= b:
                    next_pieces.append((a, b))
                    continue
                if a < h_start:
                    next_pieces.append((a, h_start))
                if h_end < b:
                    next_pieces.append((h_end, b))
            pieces = next_pieces
        out.extend(pieces)
    return out


def busy_by_thread(profile):
    """{thread: busy ns}: its steps, jobs and final tasks, and the parts of its shared steps
    that it ran itself outside their dealt-out passes (where it waits, or takes jobs, which count
    as jobs)."""
    by_thread = {}
    for e in profile["events"]:
        by_thread.setdefault(e["thread"], []).append(e)
    busy = {}
    for thread, events in by_thread.items():
        shares = [(e["start_ns"], e["end_ns"]) for e in events if e["kind"] == "share"]
        own_parts = subtract([(e["start_ns"], e["end_ns"]) for e in events
                              if e["kind"] == "shared_step"], shares)
        work = [(e["start_ns"], e["end_ns"]) for e in events
                if e["kind"] in ("step", "job", "final_task")]
        busy[thread] = union_length(work + own_parts)
    return busy


def ranged_nodes(profile):
    """The steps and final tasks, each with the index of its parent: the smallest range that
    holds it among those that started before it."""
    nodes = sorted((e for e in profile["events"] if e["kind"] in RANGED),
                   key=lambda e: (-e["elements"], e["start_ns"]))
    # Larger ranges first, so that every parent is placed before its children; the parent is
    # the last placed range that holds the child, since ranges nest or lie apart.
    placed = []
    for node in nodes:
        node["parent"] = None
        lo, hi = node["first"], node["first"] + node["elements"]
        for k in range(len(placed) - 1, -1, -1):
            p = placed[k]
            if p["first"] <= lo and hi <= p["first"] + p["elements"] and p is not node and \
                    p["start_ns"] <= node["start_ns"]:
                node["parent"] = k
                break
        placed.append(node)
    return placed


def chain_to(nodes, k):
    """The nodes from the root down to node k."""
    chain = []
    while k is not None:
        chain.append(nodes[k])
        k = nodes[k]["parent"]
    return chain[::-1]


def share_threads(profile):
    """{(owner thread, step start): threads whose jobs served that shared step}."""
    steps = [e for e in profile["events"] if e["kind"] == "shared_step"]
    shares_by_id = {}
    for s in profile["events"]:
        if s["kind"] == "share":
            owner = next((st for st in steps if st["thread"] == s["thread"] and
                          st["start_ns"] <= s["start_ns"] and s["end_ns"] <= st["end_ns"]), None)
            if owner is not None:
                shares_by_id.setdefault(s["share"], []).append((s, owner))
    served = {}
    for j in profile["events"]:
        if j["kind"] != "job":
            continue
        # a share's counter may be used again by a later share: the one open when the job began
        for s, owner in shares_by_id.get(j["share"], []):
            if s["start_ns"] <= j["start_ns"] <= s["end_ns"]:
                served.setdefault((owner["thread"], owner["start_ns"]), set()).add(j["thread"])
                break
    return served


def summary(profile, big):
    """The figures, as a dict (the tests read it) and as Markdown lines."""
    start, whole = profile["start_ns"], profile["end_ns"] - profile["start_ns"]
    nodes = ranged_nodes(profile)
    last = max(range(len(nodes)), key=lambda k: nodes[k]["end_ns"])
    chain = chain_to(nodes, last)
    chain_work = sum(n["end_ns"] - n["start_ns"] for n in chain)
    longest_work = 0
    for k in range(len(nodes)):
        longest_work = max(longest_work,
                           sum(n["end_ns"] - n["start_ns"] for n in chain_to(nodes, k)))
    busy = busy_by_thread(profile)
    team = max(profile["team"], len(busy))
    idle = {t: whole - busy.get(t, 0) for t in range(team)}
    served = share_threads(profile)
    ms = lambda ns: ns / 1e6  # noqa: E731
    lines = [f"One key sort of {profile['elements']:,} records, {profile['compiler']}, a team of "
             f"{profile['team']} on {profile['processors']} processors: {ms(whole):.1f} ms."]
    if big > 0:
        lines += ["", f"Steps of more than {big:,} elements:", "",
                  "| start (ms) | end (ms) | first | elements | kind | threads |",
                  "|---|---|---|---|---|---|"]
    for n in sorted((n for n in nodes if 0 < big < n["elements"] and n["kind"] != "final_task"),
                    key=lambda n: n["start_ns"]):
        threads = len(served.get((n["thread"], n["start_ns"]), {n["thread"]}))
        lines.append(f"| {ms(n['start_ns'] - start):.2f} | {ms(n['end_ns'] - start):.2f} | "
                     f"{n['first']:,} | {n['elements']:,} | {n['kind'].replace('_', ' ')} | "
                     f"{threads} |")
    lines += ["", "The chain that ends last:", "",
              "| step | start (ms) | end (ms) | first | elements | kind | threads |",
              "|---|---|---|---|---|---|---|"]
    for k, n in enumerate(chain):
        threads = len(served.get((n["thread"], n["start_ns"]), {n["thread"]}))
        lines.append(f"| {k + 1} | {ms(n['start_ns'] - start):.2f} | "
                     f"{ms(n['end_ns'] - start):.2f} | {n['first']:,} | {n['elements']:,} | "
                     f"{n['kind'].replace('_', ' ')} | {threads} |")
    lines += ["", "| thread | idle (ms) | idle share |", "|---|---|---|"]
    for t in sorted(idle):
        lines.append(f"| {t} | {ms(idle[t]):.1f} | {idle[t] / whole:.0%} |")
    total_idle = sum(idle.values())
    closing = (f"Idle, all threads: {ms(total_idle):.1f} ms of {ms(whole * team):.1f} "
               f"thread-ms ({total_idle / (whole * team):.0%}). The chain that ends last: "
               f"{len(chain)} steps and final tasks from the whole range to the one that ended at "
               f"{ms(chain[-1]['end_ns'] - start):.1f} ms; their own work is {ms(chain_work):.1f} "
               f"ms ({chain_work / whole:.0%} of the whole), the rest of its span waits for a "
               f"thread. The longest chain of work: {ms(longest_work):.1f} ms "
               f"({longest_work / whole:.0%}).")
    lines += [""] + textwrap.wrap(closing, 100)
    figures = {"whole_ns": whole, "idle_ns": idle, "chain": chain, "chain_work_ns": chain_work,
               "longest_work_ns": longest_work, "served": served}
    return figures, lines


def draw(profile, figures, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        raise SystemExit(f"key_sort_timeline: this Python ({sys.executable}) has no matplotlib; "
                         "install Debian's python3-matplotlib and run it with /usr/bin/python3")
    start = profile["start_ns"]
    colour = {"step": "#4878d0", "job": "#ee854a", "final_task": "#c8c8c8",
              "shared_step": "#d65f5f"}
    fig, ax = plt.subplots(figsize=(10, 4.5))
    # One call per thread and kind: tens of thousands of jobs would otherwise take minutes.
    bars = {}
    for e in profile["events"]:
        if e["kind"] == "share":
            continue
        width = max((e["end_ns"] - e["start_ns"]) / 1e6, 0.01)
        bars.setdefault((e["thread"], e["kind"]), []).append(((e["start_ns"] - start) / 1e6,
                                                               width))
    for (thread, kind), spans in bars.items():
        # A thread's jobs follow one another with gaps of microseconds: drawn as one bar where
        # the gap is below what the chart can show, so that the file stays small.
        merged = []
        for left, width in sorted(spans) if kind == "job" else []:
            if merged and left - (merged[-1][0] + merged[-1][1]) < 0.01:
                merged[-1] = (merged[-1][0], max(merged[-1][1], left + width - merged[-1][0]))
            else:
                merged.append((left, width))
        spans = merged or spans
        height = 0.35 if kind == "shared_step" else 0.8
        bottom = thread - (0.5 if kind == "shared_step" else 0.4)
        ax.broken_barh(spans, (bottom, height), facecolors=colour[kind], linewidth=0)
    for n in figures["chain"]:
        left = (n["start_ns"] - start) / 1e6
        ax.plot([left, (n["end_ns"] - start) / 1e6], [n["thread"] + 0.45] * 2, color="black",
                linewidth=1.2)
    handles = [plt.Rectangle((0, 0), 1, 1, color=c) for c in colour.values()]
    ax.legend(handles + [plt.Line2D([0], [0], color="black")],
              ["step on one thread", "job of a shared step", "final task (ranges < 4,096)",
               "shared step, its owner's span", "the chain that ends last"],
              loc="upper center", bbox_to_anchor=(0.5, -0.14), fontsize=7, ncol=5)
    ax.set_xlabel("ms since the key sort began")
    ax.set_ylabel("thread")
    ax.set_yticks(range(profile["team"]))
    ax.set_title(f"One key sort of {profile['elements']:,} records on {profile['team']} threads "
                 f"({profile['compiler'].split(' (')[0]})", fontsize=9)
    fig.tight_layout()
    fig.savefig(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("profile")
    parser.add_argument("-o", "--output", help="the timeline as SVG")
    parser.add_argument("--big", type=int, default=100_000,
                        help="steps above this many elements are listed (0: none)")
    args = parser.parse_args()
    profile = load(args.profile)
    figures, lines = summary(profile, args.big)
    print("\n".join(lines))
    if args.output:
        draw(profile, figures, args.output)


if __name__ == "__main__":
    main()
