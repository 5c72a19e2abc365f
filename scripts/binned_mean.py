#!/usr/bin/env python3
"""Mean and standard error of a Monte Carlo history from binned averages.

    binned_mean.py FILE... [--key sweep] [--column 3] [--skip N]

Reads the lines of each FILE that start with KEY (default "sweep", as
Norl_heatbath prints them), takes the number in COLUMN (counted from 0;
default 3, the plaquette) after skipping the first N such lines of the file
(the thermalisation, default 0), and for bins of 1, 2, 4, ... values prints
the mean, the standard error of the bin averages and the number of bins.
Several files are independent chains: each is cut into bins of its own (a
bin never spans two chains) and the bins of all of them are averaged
together. The error grows with the bin size while successive bins are
correlated and levels off once they are not: quote it from that plateau.
"""
import math
import sys


def parse(argv):
    options = {"--key": "sweep", "--column": "3", "--skip": "0"}
    args = []
    i = 0
    while i < len(argv):
        if argv[i] in options and i + 1 < len(argv):
            options[argv[i]] = argv[i + 1]
            i += 2
        elif argv[i].startswith("--"):
            raise ValueError("unknown option %s" % argv[i])
        else:
            args.append(argv[i])
            i += 1
    if not args:
        raise ValueError("FILE expected")
    return args, options["--key"], int(options["--column"]), int(options["--skip"])


def main():
    try:
        paths, key, column, skip = parse(sys.argv[1:])
        chains = []
        for path in paths:
            with open(path) as f:
                chains.append([float(line.split()[column]) for line in f if line.split()[:1] == [key]][skip:])
    except (OSError, ValueError, IndexError) as problem:
        print("binned_mean.py: %s" % problem)
        print("usage: binned_mean.py FILE... [--key sweep] [--column 3] [--skip N]")
        return 2
    values = [v for chain in chains for v in chain]
    if min(len(chain) for chain in chains) < 2:
        print("binned_mean.py: fewer than two values after skipping %d" % skip)
        return 1
    mean = sum(values) / len(values)
    print("values %d mean %.8f" % (len(values), mean))
    size = 1
    while min(len(chain) for chain in chains) // size >= 4:
        bins = [sum(chain[b * size:(b + 1) * size]) / size for chain in chains for b in range(len(chain) // size)]
        m = sum(bins) / len(bins)
        var = sum((x - m) ** 2 for x in bins) / (len(bins) - 1)
        print("bin %5d  bins %5d  mean %.8f  error %.8f" % (size, len(bins), m, math.sqrt(var / len(bins))))
        size *= 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
