#!/usr/bin/env python3
"""Writes the probe-correlation fixture under tests/data/bld/ and the numpy
references that tests/e2e/bld_test.cpp pins. numpy only; fixed seed.

    /usr/bin/python3 tests/tools/make_bld_fixture.py

Data: n = 15 individuals, P = 70 expression probes from four latent
factors, 5 % of the cells missing (so the pairs cross the 64-row blocks of
the product). Probe q10 is constant, q20 a copy of q03, q30 has no
chromosome and no position.

Files:
  corr.oii/.opi/.bod   the BOD set
  reference/r.txt      r of every pair in pair order ((1,0), (2,0), (2,1),
                       (3,0), ...): every probe centred on the mean of its
                       present values and divided by their sample SD (a
                       probe without spread is 0), missing values 0; r =
                       sum_i z_ia z_ib / (n - 1) with n = 15
  reference/hist.txt   numpy.histogram(r^2, bins=100, range=(0, 1)) counts,
                       one per line
No r^2 lies within 1e-4 of the sparse threshold the test uses (0.3).
"""
import os

import numpy as np

from bod_fixture import write_bod_set

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'data', 'bld')
REF = os.path.join(OUT, 'reference')

rng = np.random.default_rng(20260104)
n, P = 15, 70
values = rng.normal(size=(n, 4)) @ rng.normal(size=(4, P)) + rng.normal(scale=0.8, size=(n, P))
values += rng.uniform(1, 5, size=P)
present = rng.random((n, P)) >= 0.05
values[:, 10] = 4.25
present[:, 10] = True
values[:, 20] = values[:, 3]
present[:, 20] = present[:, 3]
fids = ['F%02d' % i for i in range(n)]
iids = ['I%02d' % i for i in range(n)]
probes = ['q%02d' % j for j in range(P)]
rows = [(str(1 + j % 22), str(2000 * (j + 1)), 'G%02d' % j, '-') for j in range(P)]
rows[30] = ('NA', 'NA', 'G30', '-')

os.makedirs(REF, exist_ok=True)
write_bod_set(os.path.join(OUT, 'corr'), fids, iids, probes, values, present, 2, rows)

Z = np.zeros((n, P))
for j in range(P):
    p = present[:, j]
    x = values[p, j] - values[p, j].mean()
    sd = np.sqrt((x * x).sum() / (p.sum() - 1))
    if sd > 1e-30:
        Z[p, j] = x / sd
R = Z.T @ Z / (n - 1)
r = np.array([R[k, j] for k in range(1, P) for j in range(k)])
assert np.min(np.abs(r * r - 0.3)) > 1e-4
with open(os.path.join(REF, 'r.txt'), 'w') as f:
    f.writelines('%.12g\n' % x for x in r)
counts, _ = np.histogram(r * r, bins=100, range=(0, 1))
with open(os.path.join(REF, 'hist.txt'), 'w') as f:
    f.writelines('%d\n' % c for c in counts)
