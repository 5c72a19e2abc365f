"""The matplotlib the chart scripts draw with, wherever python3 comes from.

    plt = norl_pyplot.pyplot()

returns matplotlib.pyplot on the Agg back end (files only, no display), and

    return norl_pyplot.draw("script.py", "chart.png", lambda plt: ..., errors)

draws with it and prints the one line the chart scripts end with: the chart
written (status 0), skipped without matplotlib (0), or the script's name and
the problem, one of the exception types errors (1).
Debian's python3-matplotlib is installed for the system's /usr/bin/python3:
when the running python3 is another one and lacks matplotlib, the calling
script is run again, with the same arguments, by the system's. Where no
python3 has it, pyplot() returns None and the caller says the chart was
skipped.
"""
import os
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def pyplot():
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        return plt
    except ImportError:
        script = os.path.abspath(sys.argv[0])
        if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, script] + sys.argv[1:])
        return None


def draw(script, chart, drawing, errors=(OSError, ValueError)):
    plt = pyplot()
    if plt is None:
        print("chart skipped: python3-matplotlib is not installed")
        return 0
    try:
        drawing(plt)
    except errors as problem:
        print("%s: %s" % (script, problem))
        return 1
    print("chart written: %s" % chart)
    return 0
