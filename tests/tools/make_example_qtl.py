#!/usr/bin/python3
"""Writes the example data set of the QTL scans, example/qtl:

  geno.bed/.bim/.fam   PLINK genotypes of 300 individuals at 3,000 SNPs on
                       chromosomes 1 and 2 (a SNP every 2 Kb), about 1 % of
                       the genotypes missing
  expr.oii/.opi/.bod   40 expression probes along both chromosomes; every
                       fourth has a cis-eQTL at a SNP within 50 Kb, probe 3
                       a variance QTL as well
  expr.qcovar          two quantitative covariates (age, a batch score)
  trait.phen           a trait whose spread grows with the genotype of one SNP
                       near the start of chromosome 2

The .bed file is written by the numpy writer of make_qtl_fixture.py; the
.bod file with struct.pack (12-byte header, probe-major
doubles, 1e10 missing). Fixed seed:

    /usr/bin/python3 tests/tools/make_example_qtl.py
"""
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_qtl_fixture import bed_bytes  # noqa: E402  (the same .bed writer)

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, '..', '..', 'example', 'qtl')
rng = np.random.default_rng(2027)
N, S, P = 300, 3000, 40
chroms = np.repeat([1, 2], S // 2)
bp = np.concatenate([np.arange(1, S // 2 + 1) * 2000] * 2)


freq = rng.uniform(0.05, 0.95, S)
G = rng.binomial(2, freq, size=(N, S))
alleles = [tuple(rng.choice(list('ACGT'), 2, replace=False)) for _ in range(S)]
age = rng.uniform(20, 70, N)
batch = rng.normal(0, 1, N)

probe_chr = np.repeat([1, 2], P // 2)
probe_bp = np.concatenate([np.linspace(50000, 2950000, P // 2).astype(int)] * 2)
Y = np.empty((N, P))
for i in range(P):
    y = rng.uniform(4, 9) + 0.01 * (age - 45) + 0.3 * batch + rng.normal(0, 1, N)
    if i % 4 == 0:
        near = np.flatnonzero((chroms == probe_chr[i]) & (np.abs(bp - probe_bp[i]) <= 50000))
        y += 0.6 * G[:, near[len(near) // 3]]
    if i == 3:
        near = np.flatnonzero((chroms == probe_chr[i]) & (np.abs(bp - probe_bp[i]) <= 50000))
        y += rng.normal(0, 1, N) * 0.8 * G[:, near[0]]
    Y[:, i] = y
Y[rng.random((N, P)) < 0.01] = np.nan
G[rng.random((N, S)) < 0.01] = -1
# The variance QTL of the trait: the SNP of chromosome 2's first 100 whose
# allele frequency is closest to one half.
vq = 1500 + int(np.argmin(np.abs(freq[1500:1600] - 0.5)))
trait = rng.normal(0, 1, N) * (1 + 0.7 * np.maximum(G[:, vq], 0))

os.makedirs(out, exist_ok=True)
fids = ['fam%03d' % i for i in range(N)]
iids = ['ind%03d' % i for i in range(N)]
with open(os.path.join(out, 'geno.bed'), 'wb') as f:
    f.write(bed_bytes(G))
with open(os.path.join(out, 'geno.fam'), 'w') as f:
    f.writelines('%s %s 0 0 %d -9\n' % (fids[i], iids[i], 1 + i % 2) for i in range(N))
with open(os.path.join(out, 'geno.bim'), 'w') as f:
    f.writelines('%d\trs%d\t0\t%d\t%s\t%s\n' % (chroms[j], 10000 + j, bp[j], alleles[j][0], alleles[j][1])
                 for j in range(S))
with open(os.path.join(out, 'expr.oii'), 'w') as f:
    f.writelines('%s\t%s\t0\t0\tNA\n' % (fids[i], iids[i]) for i in range(N))
with open(os.path.join(out, 'expr.opi'), 'w') as f:
    f.writelines('%d\tENSG%05d\t%d\tGENE%02d\t%s\n' % (probe_chr[i], 10000 + i, probe_bp[i], i, '+-'[i % 2])
                 for i in range(P))
with open(os.path.join(out, 'expr.bod'), 'wb') as f:
    f.write(struct.pack('<III', 0, N, P))
    for i in range(P):
        f.write(struct.pack('<%dd' % N, *[1e10 if np.isnan(v) else v for v in Y[:, i]]))
with open(os.path.join(out, 'expr.qcovar'), 'w') as f:
    f.writelines('%s %s %.2f %.4f\n' % (fids[i], iids[i], age[i], batch[i]) for i in range(N))
with open(os.path.join(out, 'trait.phen'), 'w') as f:
    f.writelines('%s %s %.6f\n' % (fids[i], iids[i], trait[i]) for i in range(N))
