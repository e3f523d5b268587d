#!/usr/bin/env python3
"""Writes the ZUR fixture under tests/data/zur/ and the numpy reference results
that tests/e2e/zur_test.cpp pins. numpy and scipy only; fixed seed.

    /usr/bin/python3 tests/tools/make_zur_fixture.py

Data: n = 300 individuals, m = 400 probes driven by four latent factors (two
for each half of the probes) and a little by the covariate, 1 % of the cells missing; one quantitative
covariate c; a trait y = 1 + 0.5 c + u + e whose omics share u is built from
the standardised probes.

Files:
  zur.oii/.opi/.bod      the BOD set
  zur.phen, zur.qcovar   trait and covariate (FID IID value)
  zur_a.orm.bin/.orm.id  ORM of individuals 1..200 from probes 1..200
  zur_b.orm.bin/.orm.id  ORM of individuals 51..300 (listed in shuffled order)
                         from probes 201..400
  zur_edge.oii/.opi/.bod six probes of the same individuals: a copy of probe
                         1, a constant probe, a probe with no value, a copy of
                         probe 2 on chromosome X with no orientation, a probe
                         with one value, a copy of probe 3 with no chromosome
                         and no position
  zur.indi.blp           BLUP file of the default fit for 280 of the
                         individuals (in shuffled order), as a REML run with
                         --reml-pred-rand writes it
  reference/*.txt        numpy results (see below); blup_probe.txt holds the
                         probe BLUP effects from zur.indi.blp, blup_probe_all.txt
                         those from the BLUP file of the default fit for every
                         individual (what --reml --reml-pred-rand writes)

Reference computation, for each run: the ORM of algorithm 1 (probes centred
on the mean of their present values, scaled to unit sample SD, missing values
0; A = Z Z' / N with N the number of probes present in both individuals), or
the ORMs read from the files (as 32-bit floats); REML for V = sum_k s_k A_k +
s_e I with X = [1, c], by direct maximisation of the restricted
log-likelihood (scipy.optimize, analytic gradient); then
  default:        y* = y - X b (b the GLS fixed effects); each probe
                  regressed on X by OLS over its present values, residuals
                  centred, missing 0; b = x'Vi y* / x'Vi x, se = sqrt(1/x'Vi x)
  no-preadj:      x the centred raw probe; b = x'Py / x'Px, se = sqrt(1/x'Px)
  lxpo 5:         the 20 probes with the smallest p of the simple regression
                  of y on each probe left out of the ORM; all probes tested
  orm_a, multi:   the ORMs of the files over the individuals they share
p = chi2.sf((b/se)^2, 1).
"""
import os
import struct
import sys

import numpy as np
from scipy.stats import chi2, t as tdist

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from numpy_reml import reml  # noqa: E402
OUT = os.path.join(HERE, '..', 'data', 'zur')
REF = os.path.join(OUT, 'reference')
MISSING = 1e10

rng = np.random.default_rng(20240613)
n, m, K = 300, 400, 4

fid = ['F%03d' % i for i in range(n)]
iid = ['I%03d' % i for i in range(n)]
c = rng.normal(size=n)
F = rng.normal(size=(n, K))
# Probes 1..200 load on the first two factors, probes 201..400 on the other
# two, so that the ORMs of the two halves differ.
L = np.zeros((K, m))
L[:2, :200] = rng.normal(scale=0.8, size=(2, 200))
L[2:, 200:] = rng.normal(scale=0.8, size=(2, 200))
gamma = rng.normal(scale=0.3, size=m)
raw = F @ L + np.outer(c, gamma) + rng.normal(size=(n, m))
mu = rng.uniform(2, 8, size=m)
sd = rng.uniform(0.5, 2, size=m)
vals = mu + sd * raw                      # n x m
miss = rng.random((n, m)) < 0.01
vals[miss] = MISSING


def standardised(v):
    """Algorithm-1 standardisation of an n x m block, missing -> 0."""
    z = np.zeros_like(v)
    ok = v < 1e9
    for j in range(v.shape[1]):
        o = ok[:, j]
        x = v[o, j]
        col = np.zeros(v.shape[0])
        col[o] = x - x.mean()
        s = np.sqrt((col ** 2).sum() / (o.sum() - 1)) if o.sum() > 1 else 0.0
        z[:, j] = col / s if abs(s) > 1e-30 else 0.0
    return z, ok.astype(float)


def orm(v):
    z, ok = standardised(v)
    N = ok @ ok.T
    A = np.where(N > 0, (z @ z.T) / np.where(N > 0, N, 1), 0.0)
    return A


# Trait: share 0.5 from the probes, residual 0.5, covariate effect 0.5.
zs, _ = standardised(vals)
w = rng.normal(scale=np.sqrt(0.5 / m), size=m)
u = zs @ w
y = 1.0 + 0.5 * c + u + rng.normal(scale=np.sqrt(0.5), size=n)

chrom = [1 + j % 22 for j in range(m)]
bp = [10000 + 1000 * j for j in range(m)]
genes = ['G%03d' % j for j in range(m)]
strands = ['+' if j % 2 == 0 else '-' for j in range(m)]
probes = ['cg%05d' % j for j in range(m)]


def write_bod(prefix, values, opi_rows):
    with open(prefix + '.oii', 'w') as f:
        for i in range(n):
            f.write('%s\t%s\t0\t0\t%d\n' % (fid[i], iid[i], 1 + i % 2))
    with open(prefix + '.opi', 'w') as f:
        for row in opi_rows:
            f.write('\t'.join(row) + '\n')
    with open(prefix + '.bod', 'wb') as f:
        f.write(struct.pack('<3I', 2, n, values.shape[1]))   # gene expression, "other"
        f.write(np.ascontiguousarray(values.T, dtype='<f8').tobytes())


def write_orm(prefix, A, rows, order):
    """ORM of the individuals `rows`, written in the order `order` (indices
    into rows) as .orm.bin (lower triangle, float32) and .orm.id."""
    idx = [rows[k] for k in order]
    B = A[np.ix_(order, order)].astype(np.float32)
    with open(prefix + '.orm.bin', 'wb') as f:
        for i in range(len(idx)):
            f.write(B[i, :i + 1].astype('<f4').tobytes())
    with open(prefix + '.orm.id', 'w') as f:
        for i in idx:
            f.write('%s\t%s\n' % (fid[i], iid[i]))
    return idx, B.astype(np.float64)


def probe_stats(vv, yv, X, Vi, P, preadj):
    out = []
    if preadj:
        b_fix = np.linalg.solve(X.T @ Vi @ X, X.T @ Vi @ yv)
        ys = yv - X @ b_fix
    for j in range(vv.shape[1]):
        v = vv[:, j]
        ok = v < 1e9
        x = np.zeros(len(v))
        if preadj:
            Xo = X[ok]
            coef = np.linalg.lstsq(Xo, v[ok], rcond=None)[0]
            r = v[ok] - Xo @ coef
            x[ok] = r - r.mean()
            q = x @ Vi @ x
            b = (x @ Vi @ ys) / q
        else:
            x[ok] = v[ok] - v[ok].mean()
            q = x @ P @ x
            b = (x @ P @ yv) / q
        se = np.sqrt(1.0 / q)
        out.append((b, se, chi2.sf((b / se) ** 2, 1)))
    return out


def write_ref(name, comps, stats, names):
    os.makedirs(REF, exist_ok=True)
    with open(os.path.join(REF, name + '.rsq.txt'), 'w') as f:
        for nm, s in zip(names, comps):
            f.write('%s\t%.10g\n' % (nm, s))
    with open(os.path.join(REF, name + '.zur.txt'), 'w') as f:
        for pid, (b, se, p) in zip(probes, stats):
            f.write('%s\t%.10g\t%.10g\t%.10g\n' % (pid, b, se, p))


os.makedirs(OUT, exist_ok=True)
opi = [[str(chrom[j]), probes[j], str(bp[j]), genes[j], strands[j]] for j in range(m)]
write_bod(os.path.join(OUT, 'zur'), vals, opi)
with open(os.path.join(OUT, 'zur.phen'), 'w') as f:
    for i in range(n):
        f.write('%s %s %.10g\n' % (fid[i], iid[i], y[i]))
with open(os.path.join(OUT, 'zur.qcovar'), 'w') as f:
    for i in range(n):
        f.write('%s %s %.10g\n' % (fid[i], iid[i], c[i]))

X = np.column_stack([np.ones(n), c])

# Default run: ORM from every probe.
A = orm(vals)
s, Vi, P, _ = reml(y, X, [A])
write_ref('default', s, probe_stats(vals, y, X, Vi, P, True), ['V(O)', 'V(e)'])
write_ref('nopreadj', s, probe_stats(vals, y, X, Vi, P, False), ['V(O)', 'V(e)'])

# BLUP file of the default fit for 280 individuals in shuffled order.
Py = P @ y
blp_rows = rng.permutation(n)[:280]
with open(os.path.join(OUT, 'zur.indi.blp'), 'w') as f:
    for i in blp_rows:
        f.write('%s\t%s\t%g\t%g\t%g\t%g\t\n' % (fid[i], iid[i], s[0] * Py[i], s[0] * (A @ Py)[i],
                                                s[1] * Py[i], s[1] * Py[i]))


def probe_blup(path, kept, g):
    """Probe BLUP effects from the first BLUP column g of the individuals kept."""
    with open(path, 'w') as f:
        for j in range(m):
            xs = [(vals[i, j], g[i]) for i in kept if vals[i, j] < 1e9]
            pres = np.array([x for x, _ in xs])
            var = pres.var(ddof=1)
            inv = 0.0 if abs(var) < 1e-50 else 1.0 / var
            eff = len(kept) / m * inv * sum((x - pres.mean()) * gi for x, gi in xs) / len(xs)
            f.write('%s\t%.10g\n' % (probes[j], eff))


# As read back from the text files (6 significant digits).
probe_blup(os.path.join(REF, 'blup_probe.txt'), sorted(blp_rows),
           {i: float('%g' % (s[0] * Py[i])) for i in blp_rows})
probe_blup(os.path.join(REF, 'blup_probe_all.txt'), list(range(n)),
           {i: float('%g' % (s[0] * Py[i])) for i in range(n)})

# --lxpo 5: the simple regression of y on each probe; the 20 smallest p out.
pvals = []
for j in range(m):
    ok = vals[:, j] < 1e9
    xx, yy = vals[ok, j], y[ok]
    k = len(xx)
    sxx = ((xx - xx.mean()) ** 2).sum() / (k - 1)
    syy = ((yy - yy.mean()) ** 2).sum() / (k - 1)
    sxy = ((xx - xx.mean()) * (yy - yy.mean())).sum() / (k - 1)
    beta = sxy / sxx
    se = np.sqrt((syy / sxx - sxy ** 2 / sxx ** 2) / (k - 2))
    pvals.append(2 * tdist.sf(abs(beta / se), k - 2))
order = sorted(range(m), key=lambda j: -pvals[j])   # stable, largest p first
left = sorted(order[:m - int(np.ceil(m * 0.05))])
s_l, Vi_l, P_l, _ = reml(y, X, [orm(vals[:, left])])
write_ref('lxpo5', s_l, probe_stats(vals, y, X, Vi_l, P_l, True), ['V(O)', 'V(e)'])

# ORM files.
rows_a = list(range(200))
ids_a, A_a = write_orm(os.path.join(OUT, 'zur_a'), orm(vals[np.ix_(rows_a, range(200))]),
                       rows_a, list(range(200)))
rows_b = list(range(50, 300))
order_b = list(rng.permutation(len(rows_b)))
ids_b, A_b = write_orm(os.path.join(OUT, 'zur_b'), orm(vals[np.ix_(rows_b, range(200, 400))]),
                       rows_b, order_b)

# --orm zur_a: the 200 individuals of the file, in data-set order.
sel = rows_a
s_a, Vi_a, P_a, _ = reml(y[sel], X[sel], [A_a])
write_ref('orm_a', s_a, probe_stats(vals[sel], y[sel], X[sel], Vi_a, P_a, True), ['V(O)', 'V(e)'])

# --multi-orm zur_a, zur_b: the individuals common to both, data-set order.
common = [i for i in range(n) if i in set(ids_a) and i in set(ids_b)]
pa = [ids_a.index(i) for i in common]
pb = [ids_b.index(i) for i in common]
M1 = A_a[np.ix_(pa, pa)]
M2 = A_b[np.ix_(pb, pb)]
s_m, Vi_m, P_m, _ = reml(y[common], X[common], [M1, M2])
write_ref('multi', s_m, probe_stats(vals[common], y[common], X[common], Vi_m, P_m, True),
          ['V(O1)', 'V(O2)', 'V(e)'])

# Edge probes.
edge = np.full((n, 6), MISSING)
edge[:, 0] = vals[:, 0]
edge[:, 1] = 3.0
edge[:, 3] = vals[:, 1]
edge[7, 4] = 1.5
edge[:, 5] = vals[:, 2]
edge_opi = [['1', 'e_copy0', '100', 'GE0', '+'],
            ['1', 'e_constant', '200', 'GE1', '+'],
            ['2', 'e_nothing', '300', 'GE2', '-'],
            ['X', 'e_copy1_x', '400', 'GE3', 'NA'],
            ['3', 'e_single', '500', 'GE4', '+'],
            ['NA', 'e_copy2_na', 'NA', 'GE5', '-']]
write_bod(os.path.join(OUT, 'zur_edge'), edge, edge_opi)

print('default  V(O) %.6f V(e) %.6f' % tuple(s))
print('lxpo5    V(O) %.6f V(e) %.6f' % tuple(s_l))
print('orm_a    V(O) %.6f V(e) %.6f' % tuple(s_a))
print('multi    V(O1) %.6f V(O2) %.6f V(e) %.6f' % tuple(s_m))
