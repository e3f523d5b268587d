#!/usr/bin/env python3
"""Writes the ReFACTor fixture under tests/data/refactor/ and the numpy
references that tests/e2e/refactor_test.cpp pins. numpy only; fixed seed.

    /usr/bin/python3 tests/tools/make_refactor_fixture.py

Data: n = 50 individuals, m = 200 methylation beta values; the first 60
probes follow the proportions of three cell types, the others are noise;
2 % of the cells missing. Probe 100 is constant, probe 101 has no value,
probe 102 a single one.

Files:
  meth.oii/.opi/.bod   the BOD set (methylation, beta values)
  meth.covar           a discrete covariate, "NA" for individual 7
  meth.qcovar          a quantitative covariate, -9 for individual 12 and
                       "NA" for individual 30
  subset.probes        30 probes (probe 100 among them), fewer than the
                       individuals
  reference/<run>.eigenval.txt, <run>.eigenvec.txt, <run>.sites.txt
      the numpy pipeline over the 47 individuals with both covariates:
      X = the probes centred on the mean of their present values, divided by
      their sample SD (probes with fewer than two values or no spread all
      0), missing 0; numpy.linalg.svd of X, L = the rank-K part
      U_K S_K V_K'; every column of L centred and divided by its sample SD;
      d_j = sum_i (X_ij - L_ij)^2, probes whose X column is all 0 left out;
      the t smallest d (numpy argsort, stable), in table order; M = X at
      those probes; numpy.linalg.eigh of M M', largest first. eigenvec
      files hold "FID IID v1 .. vN" per individual; sites.txt the probe IDs.
  runs: all      K = 3, t = 40, N = 5 over all probes
        subset   K = 3, t = 10, N = 4 over subset.probes (m = 30 < n)
        every    K = 2, t = 500, N = 3 over subset.probes: every probe
                 that varies is kept
"""
import os

import numpy as np

from bod_fixture import write_bod_set

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'data', 'refactor')
REF = os.path.join(OUT, 'reference')

rng = np.random.default_rng(20260102)
n, m = 50, 200
cells = rng.dirichlet([4, 3, 2], size=n)
profile = rng.normal(scale=2.5, size=(3, m))
profile[:, 60:] = 0
logit = cells @ profile + rng.normal(scale=0.3, size=(n, m)) + rng.normal(scale=1.5, size=m)
beta = 1 / (1 + np.exp(-logit))
present = rng.random((n, m)) >= 0.02
beta[:, 100] = 0.5
present[:, 100] = True
present[:, 101] = False
present[:, 102] = False
present[9, 102] = True
fids = ['F%02d' % i for i in range(n)]
iids = ['I%02d' % i for i in range(n)]
probes = ['cg%05d' % j for j in range(m)]

os.makedirs(REF, exist_ok=True)
write_bod_set(os.path.join(OUT, 'meth'), fids, iids, probes, beta, present,
              (1 << 8) | 0,   # methylation, beta values
              [(str(1 + j % 22), str(5000 * (j + 1)), 'G%03d' % j, '+') for j in range(m)])
with open(os.path.join(OUT, 'meth.covar'), 'w') as f:
    for i in range(n):
        f.write('%s %s %s\n' % (fids[i], iids[i], 'NA' if i == 7 else 'batch%d' % (i % 3)))
with open(os.path.join(OUT, 'meth.qcovar'), 'w') as f:
    for i in range(n):
        v = '-9' if i == 12 else 'NA' if i == 30 else '%.4f' % rng.normal()
        f.write('%s %s %s\n' % (fids[i], iids[i], v))
subset = sorted(set(rng.choice(np.arange(60), size=12, replace=False)) |
                set(rng.choice(np.arange(103, m), size=17, replace=False)) | {100})
with open(os.path.join(OUT, 'subset.probes'), 'w') as f:
    f.writelines(probes[j] + '\n' for j in subset)

kept = np.array([i for i in range(n) if i not in (7, 12, 30)])


def standardised(cols):
    X = np.zeros((len(kept), len(cols)))
    for c, j in enumerate(cols):
        p = present[kept, j]
        if p.sum() < 2:
            continue
        x = beta[kept, j][p] - beta[kept, j][p].mean()
        sd = np.sqrt((x * x).sum() / (p.sum() - 1))
        if sd > 1e-30:
            X[p, c] = x / sd
    return X


def refactor(name, cols, K, t, N):
    X = standardised(cols)
    U, S, Vt = np.linalg.svd(X, full_matrices=False)
    L = (U[:, :K] * S[:K]) @ Vt[:K]
    with np.errstate(invalid='ignore'):   # the all-0 columns, left out below
        L = (L - L.mean(axis=0)) / L.std(axis=0, ddof=1)
    d = ((X - L) ** 2).sum(axis=0)
    varies = np.flatnonzero(np.any(X != 0, axis=0))
    order = varies[np.argsort(d[varies], kind='stable')]
    sites = np.sort(order[:t])
    M = X[:, sites]
    w, v = np.linalg.eigh(M @ M.T)
    w, v = w[::-1], v[:, ::-1]
    with open(os.path.join(REF, name + '.eigenval.txt'), 'w') as f:
        f.writelines('%.17g\n' % x for x in w)
    with open(os.path.join(REF, name + '.eigenvec.txt'), 'w') as f:
        for r, i in enumerate(kept):
            f.write('%s\t%s\t%s\n' % (fids[i], iids[i], '\t'.join('%.17g' % x for x in v[r, :N])))
    with open(os.path.join(REF, name + '.sites.txt'), 'w') as f:
        f.writelines(probes[cols[s]] + '\n' for s in sites)


refactor('all', list(range(m)), 3, 40, 5)
refactor('subset', subset, 3, 10, 4)
refactor('every', subset, 2, 500, 3)
