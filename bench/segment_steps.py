#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The step table of bench/segment_steps.sh: segment_steps.py TRACE_DIR N...
# Each trace line is "<wall us> <GUI thread CPU us> <step> [a] [b]" (platform/step_trace.h);
# the files are named N-ROUND.trace. Prints medians over the rounds of each N.
import glob
import os
import statistics
import sys

PROBE_MODE, SEGMENT_MODE = "10", "20"
FINAL_KINDS = ("998", "999")


def load(path):
    rows = []
    for line in open(path):
        parts = line.split()
        if len(parts) >= 3:
            rows.append((int(parts[0]), int(parts[1]), parts[2], parts[3:]))
    rows.sort(key=lambda row: row[0])
    return rows


def first(rows, step, test=lambda args: True):
    return next((row for row in rows if row[2] == step and test(row[3])), None)


def last(rows, step, test=lambda args: True):
    return next((row for row in reversed(rows) if row[2] == step and test(row[3])), None)


def points(rows):
    finished = first(rows, "finished")
    saved = next((row for row in rows if row[2] == "saved-list" and finished and row[0] >= finished[0]), None)
    return {
        "exec": first(rows, "exec"),
        "main": first(rows, "main"),
        "window": first(rows, "window"),
        "command": first(rows, "command"),
        "probe spawn": first(rows, "spawn", lambda a: len(a) > 1 and a[1] == PROBE_MODE),
        "probe handshake": first(rows, "handshake"),
        "length report": first(rows, "plan"),
        "rows inserted": first(rows, "planned"),
        "first segment spawn": first(rows, "spawn", lambda a: len(a) > 1 and a[1] == SEGMENT_MODE),
        "last segment spawn": last(rows, "spawn", lambda a: len(a) > 1 and a[1] == SEGMENT_MODE),
        "last handshake": last(rows, "handshake"),
        "first final report": first(rows, "report", lambda a: a[0] in FINAL_KINDS),
        "last final report": last(rows, "report", lambda a: a[0] in FINAL_KINDS),
        "join": first(rows, "join"),
        "joined": first(rows, "joined"),
        "row final": finished,
        "file seen": first(rows, "file-seen"),
        "list saved": saved,
    }


# Steps between two points: (name, from, to).
STEPS = [
    ("start: exec to main()", "exec", "main"),
    ("start: main() to window", "main", "window"),
    ("window to DOWNLOAD command", "window", "command"),
    ("command to probe spawn", "command", "probe spawn"),
    ("probe: spawn to handshake", "probe spawn", "probe handshake"),
    ("probe: handshake to length report", "probe handshake", "length report"),
    ("segments: row inserts", "length report", "rows inserted"),
    ("segments: spawns, first to last", "first segment spawn", "last segment spawn"),
    ("segments: last spawn to last handshake", "last segment spawn", "last handshake"),
    ("transfer: first spawn to last final report", "first segment spawn", "last final report"),
    ("end: last final report to join (workers end)", "last final report", "join"),
    ("join", "join", "joined"),
    ("end: joined to row final", "joined", "row final"),
    ("end: row final to file seen by the script", "row final", "file seen"),
    ("end: row final to Url.list saved (at the quit that follows)", "row final", "list saved"),
    ("whole: exec to file seen", "exec", "file seen"),
]


def stalls(rows, start, end):
    gaps = [int(row[3][0]) for row in rows if row[2] == "stall" and start[0] <= row[0] <= end[0]]
    return gaps


def summary(rows):
    p = points(rows)
    out = {}
    for name, a, b in STEPS:
        if p[a] and p[b]:
            wall = (p[b][0] - p[a][0]) / 1000
            # The script's own lines carry no CPU of the GUI thread.
            if a == "exec":
                cpu = p[b][1] / 1000 if p[b][1] else float("nan")  # the program's first CPU
            else:
                cpu = (p[b][1] - p[a][1]) / 1000 if p[a][1] and p[b][1] else float("nan")
            out[name] = (wall, cpu)
    start, end = p["length report"], p["last handshake"]
    if start and end:
        gaps = stalls(rows, start, end)
        out["loop: longest wait during the segment start"] = (max(gaps) / 1000 if gaps else 0.0, float("nan"))
        out["loop: waits >= 10 ms during the segment start"] = (sum(1 for g in gaps if g >= 10000), float("nan"))
    gaps = stalls(rows, rows[0], rows[-1])
    out["loop: longest wait of the whole run"] = (max(gaps) / 1000 if gaps else 0.0, float("nan"))
    out["reports processed"] = (sum(1 for row in rows if row[2] == "report"), float("nan"))
    gui = max(row[1] for row in rows) / 1000
    out["GUI thread CPU, whole run"] = (gui, float("nan"))
    return out


def median(values):
    values = [v for v in values if v == v]
    return statistics.median(values) if values else float("nan")


def main():
    directory, counts = sys.argv[1], sys.argv[2:]
    tables = {}
    for n in counts:
        runs = [summary(load(path)) for path in sorted(glob.glob(os.path.join(directory, f"{n}-*.trace")))]
        tables[n] = {name: (median([r[name][0] for r in runs if name in r]), median([r[name][1] for r in runs if name in r]))
                     for name in (runs[0].keys() if runs else [])}
        tables[n]["_runs"] = len(runs)
    names = [name for name, _, _ in STEPS] + [
        "loop: longest wait during the segment start", "loop: waits >= 10 ms during the segment start",
        "loop: longest wait of the whole run", "reports processed", "GUI thread CPU, whole run"]
    print("| step (ms; GUI thread CPU ms) | " + " | ".join(f"N = {n} ({tables[n]['_runs']} runs)" for n in counts) + " |")
    print("|---|" + "---|" * len(counts))
    for name in names:
        cells = []
        for n in counts:
            wall, cpu = tables[n].get(name, (float("nan"), float("nan")))
            if name.startswith("reports") or name.startswith("loop: waits"):
                cells.append(f"{wall:.0f}")
            elif cpu == cpu:
                cells.append(f"{wall:.1f} ({cpu:.1f})")
            else:
                cells.append(f"{wall:.1f}")
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
