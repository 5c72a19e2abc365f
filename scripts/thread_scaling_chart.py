#!/usr/bin/env python3
"""Draws the Dhop rows of thread_scaling --csv as a PNG chart.

    thread_scaling_chart.py TABLE.csv CHART.png

Threads on x; per lattice size the measured Mflop/s (solid), and the
bandwidth roofline (dashed, the same for every size) on y. Prints one line:
the chart written, or why it was skipped (python3-matplotlib missing). Debian's python3-matplotlib is
installed for the system's /usr/bin/python3: when another python3 comes first
on the PATH and lacks matplotlib, the script runs itself again with that one.
"""
import csv
import sys

import norl_pyplot



def main():
    if len(sys.argv) != 3:
        print("usage: thread_scaling_chart.py TABLE.csv CHART.png")
        return 2
    table, chart = sys.argv[1], sys.argv[2]
    plt = norl_pyplot.pyplot()
    if plt is None:
        print("chart skipped: python3-matplotlib is not installed")
        return 0
    rows = {}
    with open(table, newline="") as f:
        for row in csv.DictReader(f):
            rows.setdefault(int(row["L"]), []).append(row)
    fig, ax = plt.subplots(figsize=(6, 4), dpi=100)
    for size, entries in sorted(rows.items()):
        threads = [int(r["threads"]) for r in entries]
        ax.plot(threads, [float(r["dhop_Mflops"]) for r in entries], "o-", label="Dhop %d^4" % size)
    # The roofline depends on the thread count only (one triad per count).
    entries = next(iter(rows.values()))
    ax.plot([int(r["threads"]) for r in entries], [float(r["roofline_Mflops"]) for r in entries], "k--",
            label="bandwidth roofline")
    ax.set_xlabel("threads")
    ax.set_ylabel("Mflop/s")
    ax.set_title("Wilson hopping term, 1320 flop/site")
    ax.legend(fontsize="small")
    ax.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(chart)
    print("chart written: %s" % chart)
    return 0


if __name__ == "__main__":
    sys.exit(main())
