#!/usr/bin/env python3
"""Reference means and variances of tests/data/probe_stats/stats (pinned in
tests/e2e/probe_means_variances_test.cpp): np.nanmean and np.nanvar with
ddof=1 over the present values (1e10 is missing), for all six individuals
and for the four of keep.txt. numpy only; the .bod file is read directly.

    /usr/bin/python3 tests/tools/probe_means_variances_reference.py
"""
import os
import warnings

import numpy as np

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'probe_stats')
raw = np.fromfile(os.path.join(here, 'stats.bod'), dtype='<u4', count=3)
n, m = int(raw[1]), int(raw[2])
values = np.fromfile(os.path.join(here, 'stats.bod'), dtype='<f8', offset=12).reshape(m, n)
values = np.where(values >= 1e9, np.nan, values)
ids = [line.split()[1] for line in open(os.path.join(here, 'stats.opi'))]
keys = [' '.join(line.split()[:2]) for line in open(os.path.join(here, 'stats.oii'))]
kept = [keys.index(line.strip()) for line in open(os.path.join(here, 'keep.txt'))]

warnings.simplefilter('ignore')  # nanmean of no values, nanvar of one
for label, cols in (('all', list(range(n))), ('keep', kept)):
    print(label)
    for p, pid in enumerate(ids):
        row = values[p, cols]
        mean = np.nanmean(row)
        var = np.nanvar(row, ddof=1) if np.count_nonzero(~np.isnan(row)) > 1 else np.nan
        print('  {"%s", %.17g, %.17g},' % (pid, mean, var))
