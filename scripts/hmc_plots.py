#!/usr/bin/env python3
"""Draws an HMC chain's plaquette and dH histories from its history file.

    hmc_plots.py PREFIX.csv CHART.png [--skip N]

PREFIX.csv is the history Norl_hmc writes (header
trajectory,dH,accept,plaquette,iterations_1,...,seconds). The chart has two
panels against the trajectory number: the plaquette, and dH with the
rejected trajectories marked; the title gives the acceptance and
<exp(-dH)> over the trajectories after the first N (default 0). Prints one
line: the chart written, or why it was skipped. Debian's python3-matplotlib
is installed for the system's /usr/bin/python3: when another python3 comes
first on the PATH and lacks matplotlib, the script runs itself again with
that one.
"""
import csv
import math
import os
import sys

import norl_pyplot

USAGE = "usage: hmc_plots.py PREFIX.csv CHART.png [--skip N]"


def history(path):
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        for column in ("trajectory", "dH", "accept", "plaquette"):
            if column not in (reader.fieldnames or []):
                raise ValueError("%s has no column %s" % (path, column))
        rows = [(int(r["trajectory"]), float(r["dH"]), int(r["accept"]), float(r["plaquette"])) for r in reader]
    if not rows:
        raise ValueError("%s has no trajectories" % path)
    return rows


def chart(plt, path, out, skip):
    rows = history(path)
    kept = rows[skip:] or rows
    acceptance = sum(r[2] for r in kept) / len(kept)
    boltzmann = sum(math.exp(-r[1]) for r in kept) / len(kept)
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(6, 5), dpi=100, sharex=True)
    n = [r[0] for r in rows]
    top.plot(n, [r[3] for r in rows], "-", lw=0.8)
    top.set_ylabel("plaquette")
    top.set_title("%s: acceptance %.3f, <exp(-dH)> %.4f" % (os.path.basename(path), acceptance, boltzmann))
    bottom.plot(n, [r[1] for r in rows], "-", lw=0.6)
    rejected = [r for r in rows if not r[2]]
    if rejected:
        bottom.plot([r[0] for r in rejected], [r[1] for r in rejected], "x", ms=4, color="red", label="rejected")
        bottom.legend()
    bottom.axhline(0, color="grey", lw=0.8)
    bottom.set_xlabel("trajectory")
    bottom.set_ylabel("dH")
    if skip:
        for ax in (top, bottom):
            ax.axvline(rows[min(skip, len(rows) - 1)][0], color="grey", ls=":", lw=1)
    fig.tight_layout()
    fig.savefig(out)


def main():
    args = sys.argv[1:]
    skip = 0
    if "--skip" in args:
        at = args.index("--skip")
        try:
            skip = int(args[at + 1])
        except (IndexError, ValueError):
            print(USAGE)
            return 2
        del args[at:at + 2]
    if len(args) != 2 or skip < 0:
        print(USAGE)
        return 2
    return norl_pyplot.draw("hmc_plots.py", args[1], lambda plt: chart(plt, args[0], args[1], skip),
                            (OSError, ValueError, KeyError))


if __name__ == "__main__":
    sys.exit(main())
