#!/usr/bin/env python3
"""Writes the example data set that `make demo` runs ZUR on:
example/zur/demo.oii/.opi/.bod (150 individuals, 300 expression probes driven
by three latent factors, a few missing values), demo.phen (a trait with a
share from every probe and a larger one from the first five) and demo.qcovar (one covariate, age).
Standard library only, fixed seed.

    python3 tests/tools/make_example_zur.py
"""
import math
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, '..', '..', 'example', 'zur')
rng = random.Random(2026)
n, m, k = 150, 300, 3

age = [rng.uniform(20, 70) for _ in range(n)]
factors = [[rng.gauss(0, 1) for _ in range(k)] for _ in range(n)]
loadings = [[rng.gauss(0, 0.7) for _ in range(k)] for _ in range(m)]
level = [rng.uniform(3, 9) for _ in range(m)]
vals = [[level[j] + sum(f * l for f, l in zip(factors[i], loadings[j]))
         + 0.01 * (age[i] - 45) + rng.gauss(0, 1) for j in range(m)] for i in range(n)]

# Trait: small effects of every standardised probe and larger ones of the
# first five, plus age.
z = [[0.0] * m for _ in range(n)]
for j in range(m):
    col = [vals[i][j] for i in range(n)]
    mu = sum(col) / n
    sd = math.sqrt(sum((x - mu) ** 2 for x in col) / (n - 1))
    for i in range(n):
        z[i][j] = (col[i] - mu) / sd
w = [rng.gauss(0, math.sqrt(0.5 / m)) + (0.3 if j < 5 else 0.0) for j in range(m)]
trait = [sum(zz * ww for zz, ww in zip(z[i], w)) + 0.02 * age[i] + rng.gauss(0, math.sqrt(0.5))
         for i in range(n)]
for i in range(n):
    for j in range(m):
        if rng.random() < 0.005:
            vals[i][j] = 1e10

os.makedirs(out, exist_ok=True)
ids = [('FAM%03d' % (i + 1), 'IND%03d' % (i + 1)) for i in range(n)]
with open(os.path.join(out, 'demo.oii'), 'w') as f:
    for i, (fid, iid) in enumerate(ids):
        f.write('%s\t%s\t0\t0\t%d\n' % (fid, iid, 1 + i % 2))
with open(os.path.join(out, 'demo.opi'), 'w') as f:
    for j in range(m):
        f.write('%d\tENSG%011d\t%d\tGENE%03d\t%s\n'
                % (1 + j % 22, 5000 + 17 * j, 100000 + 25000 * j, j, '+-'[j % 2]))
with open(os.path.join(out, 'demo.bod'), 'wb') as f:
    f.write(struct.pack('<3I', 2, n, m))    # gene expression, value type "other"
    for j in range(m):
        f.write(struct.pack('<%dd' % n, *[vals[i][j] for i in range(n)]))
with open(os.path.join(out, 'demo.phen'), 'w') as f:
    for (fid, iid), y in zip(ids, trait):
        f.write('%s %s %.5f\n' % (fid, iid, y))
with open(os.path.join(out, 'demo.qcovar'), 'w') as f:
    for (fid, iid), a in zip(ids, age):
        f.write('%s %s %.1f\n' % (fid, iid, a))
