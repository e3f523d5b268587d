#!/usr/bin/env python3
"""Writes the leave-one-chromosome-out ZUR fixture under tests/data/loco/ and
the numpy references that tests/omics/analyses/loco_zur_test.cpp pins.
numpy and scipy only; fixed seed.

    /usr/bin/python3 tests/tools/make_loco_fixture.py

Data: n = 100 individuals, 103 probes driven by six latent factors and a
little by the covariate c, 1 % of the cells missing:
  chromosome 1: probes 0..35 (probe 5 without orientation)
  chromosome 2: probes 36..63 (probe 40 constant)
  chromosome 3: probes 64..91
  chromosome 4: probes 92, 93, the trait plus noise
  chromosome X: probes 94..99
  no chromosome: probes 100..102
The trait is y = 1 + 0.5 c + u + e with u built from the standardised
probes of chromosomes 1 to 3 and e of variance 0.5.

Files:
  loco.oii/.opi/.bod, loco.phen, loco.qcovar   the data set
  reference/loo_orm.txt     for each autosome k: the leave-one-out ORM
                            sum_{j != k} N_j ORM_j / sum_{j != k} N_j
                            (ORM_j of algorithm 0 from the probes of
                            chromosome j, N_j their number): the entries
                            "k i j value" of the pairs of individuals
                            0, 1, 2, 3, 50, 99 and "k trace|sum|sumsq value"
  reference/<run>.loco.txt  "probe b se p" of every tested probe, in table
                            order ("NA" for an untested probe)
  reference/<run>.rsq.txt   "chr V(O) V(e)" of each chromosome's fit
  reference/fallback.txt    "lambda k value" of every count of principal
                            components tried, "best k", then the .linear rows
                            of the best scan "probe b se p nmiss"

Runs:
  default    covariates regressed out of the trait (GLS fixed effects) and of
             every probe (OLS on its present values), the probe then divided
             by the sample SD of its present values; probes of chromosome k
             tested against the fit of chromosome k's leave-one-out ORM:
             b = x'Vi y* / x'Vi x, se = sqrt(1 / x'Vi x), p = chi2_1 tail
  nopreadj   probes centred and divided by their SD, covariates kept in the
             model:
             b = x'P y / x'P x, se = sqrt(1 / x'P x)
  lxpo10     probes of chromosome 4 excluded; the ceil(0.1 m) probes with the
             smallest p of the simple regression of y on each probe (t test)
             are left out of the ORMs; every probe is tested, centred only
  fallback   the first fit fails: the ORM of every kept probe (algorithm 0)
             is decomposed; the probes are regressed on [1, c, the k leading
             eigenvectors] by OLS over their present values (p from
             (b/se)^2, 1 df); lambda = the value at position floor(m/2) of the
             sorted (b/se)^2 (untested probes 0), divided by 0.455; k follows
             the search of the program with the window [0.9, 1.1]

REML: V = s2 (h A + (1 - h) I), the restricted likelihood profiled over s2
and maximised over h by bounded Brent iterations (xatol 1e-13).
"""
import os
import sys

import numpy as np
from scipy import optimize, stats

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bod_fixture import write_bod_set  # noqa: E402

OUT = os.path.join(HERE, '..', 'data', 'loco')
REF = os.path.join(OUT, 'reference')

rng = np.random.default_rng(3104)
n = 100
fids = ['L%03d' % i for i in range(n)]
iids = ['M%03d' % i for i in range(n)]

chrom = [1] * 36 + [2] * 28 + [3] * 28 + [4] * 2 + [23] * 6 + [-9] * 3
m = len(chrom)
chrom = np.array(chrom)
probes = ['pr%03d' % j for j in range(m)]

c = rng.normal(size=n)
scales = np.array([3.0, 2.4, 1.8, 1.3, 0.9, 0.6])
F = rng.normal(size=(n, len(scales))) * scales
L = rng.normal(scale=0.5, size=(len(scales), m))
raw = F @ L + np.outer(c, rng.normal(scale=0.3, size=m)) + rng.normal(size=(n, m))
vals = rng.uniform(2, 8, size=m) + rng.uniform(0.5, 2, size=m) * raw
present = rng.random((n, m)) >= 0.01
vals[:, 40] = 5.0
present[:, 40] = True


def standardise(v, ok):
    """Algorithm 0: centred on the mean of the present values, scaled to unit
    sample SD over them (0 when the SD is not above 1e-30), missing 0."""
    okf = ok.astype(float)
    cnt = okf.sum(axis=0)
    mean = (np.where(ok, v, 0.0)).sum(axis=0) / np.maximum(cnt, 1)
    cen = np.where(ok, v - mean, 0.0)
    sd = np.sqrt((cen ** 2).sum(axis=0) / np.maximum(cnt - 1, 1))
    scale = np.where(sd > 1e-30, 1.0 / np.where(sd > 1e-30, sd, 1.0), 0.0)
    return cen * scale, okf


def orm0(cols):
    z, okf = standardise(vals[:, cols], present[:, cols])
    counts = okf @ okf.T
    return np.divide(z @ z.T, counts, out=np.zeros((n, n)), where=counts > 0)


zs, _ = standardise(vals, present)
core = np.flatnonzero(chrom <= 3)
u = zs[:, core] @ rng.normal(scale=np.sqrt(0.6 / len(core)), size=len(core))
y = 1.0 + 0.5 * c + u + rng.normal(scale=np.sqrt(0.5), size=n)
for j in (92, 93):
    vals[:, j] = y + rng.normal(scale=1.2, size=n)
X = np.column_stack([np.ones(n), c])


def reml_fit(A):
    """REML of y on X with V = s2 (h A + (1 - h) I): (V(O), V(e), Vi, P)."""
    w, U = np.linalg.eigh(A)
    yt, Xt = U.T @ y, U.T @ X
    nc = n - X.shape[1]

    def pieces(h):
        d = h * w + (1 - h)
        XDX = Xt.T @ (Xt / d[:, None])
        b = np.linalg.solve(XDX, Xt.T @ (yt / d))
        r = yt - Xt @ b
        return d, XDX, (r ** 2 / d).sum()

    def neg_profile(h):
        d, XDX, q = pieces(h)
        if d.min() <= 0:
            return np.inf
        return 0.5 * (nc * np.log(q / nc) + np.log(d).sum() + np.linalg.slogdet(XDX)[1])

    h = optimize.minimize_scalar(neg_profile, bounds=(1e-6, 1 - 1e-6), method='bounded',
                                 options={'xatol': 1e-13}).x
    assert 0.05 < h < 0.95, h
    d, XDX, q = pieces(h)
    s2 = q / nc
    Vi = (U / (s2 * d)) @ U.T
    P = Vi - Vi @ X @ np.linalg.solve(X.T @ Vi @ X, X.T @ Vi)
    return h * s2, (1 - h) * s2, Vi, P


def tested_vector(j, adjust, unit_variance):
    """Probe j over the individuals: covariate residuals (adjust) or the
    centred values, missing 0; divided by the sample SD of the probe's
    present values with unit_variance (the scale of the standardised probes
    when no probe is left out of the ORMs); None when the probe does not
    vary."""
    ok = present[:, j]
    v = vals[ok, j]
    if np.ptp(v) == 0:
        return None
    x = np.zeros(n)
    if adjust:
        coef = np.linalg.lstsq(X[ok], v, rcond=None)[0]
        r = v - X[ok] @ coef
        x[ok] = r - r.mean()
    else:
        x[ok] = v - v.mean()
    if unit_variance:
        x /= np.std(v, ddof=1)
    return x


def loco(tested, orm_probes, preadj):
    """Per autosome in ascending order: the fit of its leave-one-out ORM and
    the statistics of its tested probes."""
    autosomes = sorted(set(chrom[tested]) & set(range(1, 23)))
    weighted = {k: (np.sum((chrom[orm_probes] == k)), orm0([j for j in orm_probes if chrom[j] == k]))
                for k in autosomes}
    rows, fits, loo = [], [], {}
    for k in autosomes:
        wsum = sum(weighted[j][0] for j in autosomes if j != k)
        A = sum(weighted[j][0] * weighted[j][1] for j in autosomes if j != k) / wsum
        loo[k] = A
        vo, ve, Vi, P = reml_fit(A)
        fits.append((k, vo, ve))
        ystar = y - X @ np.linalg.solve(X.T @ Vi @ X, X.T @ Vi @ y)
        for j in [j for j in tested if chrom[j] == k]:
            x = tested_vector(j, preadj, len(orm_probes) == len(tested))
            if x is None:
                rows.append((probes[j], None))
                continue
            W, t = (Vi, ystar) if preadj else (P, y)
            q = x @ W @ x
            b = (x @ W @ t) / q
            se = np.sqrt(1 / q)
            rows.append((probes[j], (b, se, stats.chi2.sf((b / se) ** 2, 1))))
    return rows, fits, loo


def write_run(name, rows, fits):
    with open(os.path.join(REF, name + '.loco.txt'), 'w') as f:
        for pid, r in rows:
            f.write('%s\tNA\tNA\tNA\n' % pid if r is None else '%s\t%.10g\t%.10g\t%.10g\n' % ((pid,) + r))
    with open(os.path.join(REF, name + '.rsq.txt'), 'w') as f:
        for k, vo, ve in fits:
            f.write('%d\t%.10g\t%.10g\n' % (k, vo, ve))


def qassoc_p(j):
    ok = present[:, j]
    if np.ptp(vals[ok, j]) == 0:
        return 2.0  # not tested: sorts as the least associated probe
    return stats.linregress(vals[ok, j], y[ok]).pvalue


def linear_scan(extra):
    """OLS of y on [1, c, extra, probe] over the probe's present values."""
    out = []
    for j in range(m):
        ok = present[:, j]
        v = vals[ok, j]
        if np.ptp(v) == 0:
            out.append((probes[j], None, int(ok.sum())))
            continue
        D = np.column_stack([X[ok], extra[ok], v])
        G = np.linalg.inv(D.T @ D)
        coef = G @ D.T @ y[ok]
        rss = ((y[ok] - D @ coef) ** 2).sum()
        se = np.sqrt(rss / (ok.sum() - D.shape[1]) * G[-1, -1])
        b = coef[-1]
        out.append((probes[j], (b, se, stats.chi2.sf((b / se) ** 2, 1)), int(ok.sum())))
    return out


def genomic_lambda(rows):
    z = sorted(0.0 if r is None else (r[0] / r[1]) ** 2 for _, r, _ in rows)
    return z[len(z) // 2] / 0.455


def pc_search(r):
    """The program's search for the number of components (window [1-r, 1+r])."""
    w, U = np.linalg.eigh(orm0(list(range(m))))
    U = U[:, ::-1]
    half = n // 2
    lo, hi = max(1 - r, 0), 1 + r
    k = min(half, 2)
    lower = upper = k
    best, best_k, best_rows, trials = 1e6, None, None, []
    while True:
        rows = linear_scan(U[:, :k])
        lam = genomic_lambda(rows)
        trials.append((k, lam))
        if abs(1 - best) > abs(1 - lam):
            best, best_k, best_rows = lam, k, rows
        if lam > hi:
            if upper == k:
                nxt = 2 * k
                upper = nxt
            else:
                nxt = (k + upper) // 2
            if nxt == k or nxt > half:
                break
            lower, k = k, nxt
        elif lam >= lo:
            break
        else:
            if lower == k:
                nxt = k // 2
                lower = nxt
            else:
                nxt = (k + lower) // 2
            if nxt == k:
                break
            upper, k = k, nxt
    return trials, best_k, best_rows


os.makedirs(REF, exist_ok=True)
opi = []
for j in range(m):
    name = {23: 'X', -9: 'NA'}.get(int(chrom[j]), str(chrom[j]))
    opi.append((name, str(5000 + 700 * j), 'GL%03d' % j, 'NA' if j == 5 else '+-'[j % 2]))
write_bod_set(os.path.join(OUT, 'loco'), fids, iids, probes, vals, present, 2, opi)
with open(os.path.join(OUT, 'loco.phen'), 'w') as f:
    f.writelines('%s %s %.10g\n' % (fids[i], iids[i], y[i]) for i in range(n))
with open(os.path.join(OUT, 'loco.qcovar'), 'w') as f:
    f.writelines('%s %s %.10g\n' % (fids[i], iids[i], c[i]) for i in range(n))

everything = list(range(m))
rows, fits, loo = loco(everything, everything, True)
write_run('default', rows, fits)
with open(os.path.join(REF, 'loo_orm.txt'), 'w') as f:
    sample = [0, 1, 2, 3, 50, 99]
    for k, A in loo.items():
        for a in sample:
            for b in sample:
                if b <= a:
                    f.write('%d %d %d %.12g\n' % (k, a, b, A[a, b]))
        f.write('%d trace %.12g\n%d sum %.12g\n%d sumsq %.12g\n' %
                (k, np.trace(A), k, A.sum(), k, (A ** 2).sum()))
rows, fits, _ = loco(everything, everything, False)
write_run('nopreadj', rows, fits)

kept = [j for j in everything if chrom[j] != 4]
pv = {j: qassoc_p(j) for j in kept}
by_p = sorted(kept, key=lambda j: -pv[j])  # stable: largest p first
left = sorted(by_p[:len(kept) - int(np.ceil(len(kept) * 0.1))])
rows, fits, _ = loco(kept, left, True)
write_run('lxpo10', rows, fits)

# The two trait copies must be the most associated probes of the full set
# (the test that leaves chromosome 4 without ORM probes relies on it).
pv_all = sorted(everything, key=lambda j: qassoc_p(j))
assert set(pv_all[:2]) == {92, 93}, pv_all[:3]

trials, best_k, best_rows = pc_search(0.1)
with open(os.path.join(REF, 'fallback.txt'), 'w') as f:
    for k, lam in trials:
        f.write('lambda %d %.10g\n' % (k, lam))
    f.write('best %d\n' % best_k)
    for pid, r, cnt in best_rows:
        f.write('%s\tNA\tNA\tNA\t%d\n' % (pid, cnt) if r is None else
                '%s\t%.10g\t%.10g\t%.10g\t%d\n' % ((pid,) + r + (cnt,)))
print('fits', fits)
print('pc trials', trials, 'best', best_k)
