#!/usr/bin/env python3
"""Writes the small example data set that `make demo` converts:
example/omics/expression.efile.txt, 40 expression probes (TPM-like, non-
negative) of 30 individuals in the efile layout, with a few missing values.
Standard library only, fixed seed.

    python3 tests/tools/make_example_omics.py
"""
import math
import os
import random

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, '..', '..', 'example', 'omics', 'expression.efile.txt')
rng = random.Random(11)
n, m = 30, 40
probes = ['ENSG%011d' % (1000 + 37 * j) for j in range(m)]
level = [rng.uniform(0, 6) for _ in range(m)]
lines = ['FID IID ' + ' '.join(probes)]
for i in range(n):
    row = []
    for j in range(m):
        if rng.random() < 0.02:
            row.append('NA')
        else:
            row.append('%.4f' % math.exp(level[j] + rng.gauss(0, 0.5)))
    lines.append('FAM%02d IND%02d ' % (i + 1, i + 1) + ' '.join(row))
os.makedirs(os.path.dirname(out), exist_ok=True)
with open(out, 'w') as f:
    f.write('\n'.join(lines) + '\n')
