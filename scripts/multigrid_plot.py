#!/usr/bin/env python3
"""Draws time to solution and iteration growth against kappa from the output
of bench/multigrid_propagator.

    multigrid_plot.py OUTPUT.txt [OUTPUT.txt ...] CHART.png

Each OUTPUT holds the benchmark's rows (kappa solver iterations solve_s
setup_s total_s converged ...); lines starting with '#' and the header are
skipped, and the rows of all files are drawn together (a file per hopping
parameter or per run). The chart has two panels against kappa, one line per
solver: the seconds for the twelve sources, setup included, on a log scale,
and the iterations relative to the solver's at the smallest kappa it solved.
A solve that gave up is drawn as an open marker at the seconds it used.
Prints one line: the chart written, or why it was skipped.
"""
import sys

import norl_pyplot

USAGE = "usage: multigrid_plot.py OUTPUT.txt [OUTPUT.txt ...] CHART.png"


def rows(paths):
    out = []
    for path in paths:
        with open(path) as f:
            for line in f:
                fields = line.split()
                if not fields or fields[0].startswith("#") or fields[0] == "kappa":
                    continue
                if len(fields) < 7:
                    raise ValueError("%s: not a benchmark row: %s" % (path, line.strip()))
                out.append((float(fields[0]), fields[1], int(fields[2]), float(fields[5]), fields[6] == "yes"))
    if not out:
        raise ValueError("no benchmark rows in %s" % ", ".join(paths))
    return out


def chart(plt, paths, png):
    data = rows(paths)
    solvers = []
    for r in data:
        if r[1] not in solvers:
            solvers.append(r[1])
    fig, (top, bottom) = plt.subplots(2, 1, figsize=(6, 6), dpi=100, sharex=True)
    for solver in solvers:
        mine = sorted(r for r in data if r[1] == solver)
        line, = top.plot([r[0] for r in mine if r[4]], [r[3] for r in mine if r[4]], "o-", label=solver)
        failed = [r for r in mine if not r[4]]
        if failed:
            top.plot([r[0] for r in failed], [r[3] for r in failed], "o", mfc="none", color=line.get_color())
        solved = [r for r in mine if r[4]]
        if solved:
            first = solved[0][2]
            bottom.plot([r[0] for r in solved], [r[2] / first for r in solved], "o-", color=line.get_color(),
                        label=solver)
    top.set_yscale("log")
    top.set_ylabel("seconds, twelve sources")
    top.set_title("time to solution (open: gave up)")
    top.legend()
    bottom.set_xlabel("kappa")
    bottom.set_ylabel("iterations / first")
    bottom.axhline(1, color="grey", lw=0.8)
    fig.tight_layout()
    fig.savefig(png)


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        print(USAGE)
        return 2
    return norl_pyplot.draw("multigrid_plot.py", args[-1], lambda plt: chart(plt, args[:-1], args[-1]))


if __name__ == "__main__":
    sys.exit(main())
