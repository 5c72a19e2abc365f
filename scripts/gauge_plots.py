#!/usr/bin/env python3
"""Draws a quenched ensemble's plaquette history and a gradient-flow curve.

    gauge_plots.py --heatbath HEATBATH.txt PLAQUETTE.png
    gauge_plots.py --flow FLOW.txt [FLOW2.txt ...] FLOW.png

HEATBATH.txt is what Norl_heatbath printed ("sweep N plaquette P seconds S"
lines); the chart shows P against N. FLOW.txt is what Norl_flow printed
("flow t E_plaq E_clov t2E_clov Q" lines, then "t0 X"); the chart shows
t^2 E_clov against t for each file, the line t^2 E = 0.3 and t0 marked where
the output gives it. Prints one line: the chart written, or why it was
skipped. Debian's python3-matplotlib is installed for the system's
/usr/bin/python3: when another python3 comes first on the PATH and lacks
matplotlib, the script runs itself again with that one.
"""
import os
import sys

import norl_pyplot

USAGE = "usage: gauge_plots.py --heatbath HEATBATH.txt PLAQUETTE.png | --flow FLOW.txt [FLOW.txt ...] FLOW.png"


def rows(path, key):
    with open(path) as f:
        return [line.split() for line in f if line.startswith(key + " ")]


def heatbath_chart(plt, log, chart):
    sweeps = [(int(r[1]), float(r[3])) for r in rows(log, "sweep")]
    if not sweeps:
        raise ValueError("%s has no sweep lines" % log)
    fig, ax = plt.subplots(figsize=(6, 3.5), dpi=100)
    ax.plot([s for s, _ in sweeps], [p for _, p in sweeps], "-", lw=0.8)
    ax.set_xlabel("sweep")
    ax.set_ylabel("plaquette")
    ax.set_title(os.path.basename(log))
    fig.tight_layout()
    fig.savefig(chart)


def flow_chart(plt, logs, chart):
    fig, ax = plt.subplots(figsize=(6, 4), dpi=100)
    for log in logs:
        flow = [(float(r[1]), float(r[4])) for r in rows(log, "flow")]
        if not flow:
            raise ValueError("%s has no flow lines" % log)
        line, = ax.plot([t for t, _ in flow], [y for _, y in flow], "-", label=os.path.basename(log))
        t0 = [r for r in rows(log, "t0") if len(r) == 2]
        if t0:
            t = float(t0[0][1])
            ax.axvline(t, color=line.get_color(), ls=":", lw=1)
            ax.annotate("t0 = %.4f" % t, (t, 0.3), textcoords="offset points", xytext=(5, -15),
                        color=line.get_color())
    ax.axhline(0.3, color="grey", ls="--", lw=1)
    ax.set_xlabel("t / a^2")
    ax.set_ylabel("t^2 E(t)  (clover)")
    ax.legend()
    fig.tight_layout()
    fig.savefig(chart)


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("--heatbath", "--flow"):
        print(USAGE)
        return 2
    kind, inputs, chart = sys.argv[1], sys.argv[2:-1], sys.argv[-1]
    if kind == "--heatbath" and len(inputs) != 1:
        print(USAGE)
        return 2
    if kind == "--heatbath":
        drawing = lambda plt: heatbath_chart(plt, inputs[0], chart)
    else:
        drawing = lambda plt: flow_chart(plt, inputs, chart)
    return norl_pyplot.draw("gauge_plots.py", chart, drawing, (OSError, ValueError, IndexError))


if __name__ == "__main__":
    sys.exit(main())
