"""The matplotlib the chart scripts draw with, wherever python3 comes from.

    plt = norl_pyplot.pyplot()

returns matplotlib.pyplot on the Agg back end (files only, no display).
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
