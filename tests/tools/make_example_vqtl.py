#!/usr/bin/env python3
"""Writes the example data set of the variance-QTL module (DRM and SVLM):
example/vqtl/geno.bed/.bim/.fam (200 individuals, 2,000 variants on
chromosomes 1 and 2, about 2 % missing calls) and example/vqtl/expr.bod/.oii/
.opi (12 expression probes of the same individuals, listed in another order,
a few values missing as -9). Probe cg0003's spread grows with the genotype
of variant rs0400 beside it, probe cg0008's with that of rs1500.
Standard library only, fixed seed.

    python3 tests/tools/make_example_vqtl.py
"""
import os
import random
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, '..', '..', 'example', 'vqtl')
rng = random.Random(2026)
n, m, probes = 200, 2000, 12

chrom = [1] * 1000 + [2] * 1000
pos = [100000 + 20000 * (j % 1000) + rng.randrange(15000) for j in range(m)]
freq = [rng.uniform(0.1, 0.5) for _ in range(m)]
geno = [[sum(rng.random() < freq[j] for _ in range(2)) for j in range(m)] for _ in range(n)]
for i in range(n):
    for j in range(m):
        if rng.random() < 0.02:
            geno[i][j] = -1

os.makedirs(out, exist_ok=True)
with open(os.path.join(out, 'geno.fam'), 'w') as f:
    for i in range(n):
        f.write('fam%03d ind%03d 0 0 %d -9\n' % (i, i, 1 + i % 2))
with open(os.path.join(out, 'geno.bim'), 'w') as f:
    for j in range(m):
        a1, a2 = rng.sample('ACGT', 2)
        f.write('%d\trs%04d\t0\t%d\t%s\t%s\n' % (chrom[j], j, pos[j], a1, a2))
bits = {2: 0, 1: 2, 0: 3, -1: 1}
with open(os.path.join(out, 'geno.bed'), 'wb') as f:
    f.write(bytes([0x6c, 0x1b, 0x01]))
    for j in range(m):
        block = bytearray((n + 3) // 4)
        for i in range(n):
            block[i // 4] |= bits[geno[i][j]] << (2 * (i % 4))
        f.write(bytes(block))

# Probes at the positions of every 170th variant; two with variance effects.
probe_var = [170 * k + 60 for k in range(probes)]
probe_var[3], probe_var[8] = 400, 1500
order = list(range(n))
rng.shuffle(order)
effects = {3: 400, 8: 1500}
values = []
for k in range(probes):
    row = []
    for i in order:
        g = geno[i][effects[k]] if k in effects else -1
        sd = 1.0 + 0.8 * g if g >= 0 else 1.0
        v = 6.0 + sd * rng.gauss(0, 1)
        row.append(-9.0 if rng.random() < 0.01 else v)
    values.append(row)
with open(os.path.join(out, 'expr.oii'), 'w') as f:
    for i in order:
        f.write('fam%03d\tind%03d\t0\t0\t%d\n' % (i, i, 1 + i % 2))
with open(os.path.join(out, 'expr.opi'), 'w') as f:
    for k in range(probes):
        j = probe_var[k]
        f.write('%d\tcg%04d\t%d\tGENE%02d\t%s\n' % (chrom[j], k, pos[j] + 5000, k, '+-'[k % 2]))
with open(os.path.join(out, 'expr.bod'), 'wb') as f:
    f.write(struct.pack('<BBHII', 2, 0, 0, n, probes))
    for row in values:
        f.write(struct.pack('<%dd' % n, *row))
