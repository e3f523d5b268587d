#!/usr/bin/python3
"""Writes the DAVARI fixture under tests/data/davari/ and the numpy/statsmodels
references that tests/e2e/davari_test.cpp compares with. Fixed seed.

    OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_fixture.py

Data: n = 150 individuals, m = 160 methylation probes on chromosomes 1-4 (40
each, 30 kb apart from 100 kb), driven by three latent factors, 1 % of the
cells missing. Four causal probes (the 6th of each chromosome) each have two
neighbours at 30 kb correlated with them (r about 0.85). One quantitative
covariate c. y = 1 + 0.5 c + 0.5 (sum of the causal probes) + u + e, u a
polygenic share spread over all probes.

Files:
  davari.oii/.opi/.bod       the BOD set (methylation, half-window 50 kb)
  davari.phen, davari.qcovar trait and covariate
  davari_all.orm.*           ORM of all probes (as the run computes it), in
                             the data set's individual order
  davari_shuffled.orm.*      the same matrix with the individuals shuffled
  davari_short.orm.*         the same without the last individual
  reference/marginal.txt     probe, OLS b, se and p = chi2.sf((b/se)^2, 1) of
                             y on [1, c, probe] over the probe's present
                             values (statsmodels OLS), in the run's order
                             (descending p)
  reference/common.txt       V(O1), V(O2), V(e) of the REML fit of
                             [A1, A2, I]: A1 the ORM of the first component
                             (p <= 0.05/m), A2 that of the other probes
  reference/default.txt      the .moment rows of the default run: the first
                             component's probes each refitted with its window
                             (same chromosome, |distance| <= 50 kb) left out
                             of both matrices, then the second component's
                             under the common fit (GLS of y - X b with V
                             fixed, the probe residualised on X over its
                             present values and centred)
  reference/stepwise.txt     the .AS.txt of --moment2-beta, from the Python
                             replica of the stepwise rules (stepwise_replica)
                             on the residual trait, p threshold 0.05 / (size
                             of the first component), R-squared bound 0.5 x
                             the null fit's share
  reference/stepwise_fdr.txt the same with --stepwise-fdr 0.05 (q-values)
  reference/prior.txt        the rows of --moment-prior: the probes the
                             replica selects from the first component on the
                             trait as loaded (p threshold 0.05 / size, bound
                             0.5) with their own fits, then the rest of the
                             first component and the second under the
                             common fit
  reference/no_preadj.txt the rows of the default run with --no-preadj-covar:
                             the same fits, each probe the last column of a
                             GLS of y on [1, c, probe] (centred, missing 0)
  reference/zur_fallback.txt the rows of --moment-num 0 when the common fit
                             fails: every probe, first component first,
                             under the REML fit of the ORM of all probes
  reference/stepwise_loaded.txt the .AS.txt of --moment-exact --stepwise-slct:
                             the probes of prior.txt's own fits
  reference/num0.txt         the rows of --moment-num 0: every probe under
                             the common fit, first component first
  reference/exact.txt        --moment-exact for six probes (three of each
                             component): b and se of the standardised probe
                             as a fixed effect beside [1, c], by REML on both
                             components' matrices less the probe's window
  davari_ge.oii/.opi/.bod    the probes of chromosome 1 as gene-expression
                             data, cg0030 made constant
  reference/excluded.txt     the .excluded.txt of --moment-cor --loud:
                             tested probe, excluded probe, r (r^2 > 0.6, and
                             the tested probe itself)

ORMs: probes standardised (mean of the present values removed, divided by
their sample SD), missing 0; A = Z Z' / N, N the probes present in both.
REML by direct maximisation of the restricted log-likelihood (scipy BFGS,
analytic gradient, then Newton steps).
"""
import os
import struct
import sys

import numpy as np
import statsmodels.api as sm
from scipy.stats import chi2

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import numpy_reml  # noqa: E402
import stepwise_replica  # noqa: E402

OUT = os.path.join(HERE, '..', 'data', 'davari')
REF = os.path.join(OUT, 'reference')
MISSING = 1e10

rng = np.random.default_rng(20240921)
n, m = 150, 160
fid = ['F%03d' % i for i in range(n)]
iid = ['I%03d' % i for i in range(n)]
probes = ['cg%04d' % j for j in range(m)]
chrom = [1 + j // 40 for j in range(m)]
bp = [100000 + 30000 * (j % 40) for j in range(m)]
causal = [5, 45, 85, 125]

F = rng.normal(size=(n, 3))
L = rng.normal(scale=0.2, size=(3, m))
raw = F @ L + rng.normal(size=(n, m))
for j in causal:
    for k in (j - 1, j + 1):
        raw[:, k] = 0.85 * raw[:, j] / raw[:, j].std() * raw[:, k].std() + 0.5 * raw[:, k]
c = rng.normal(size=n)
vals = 0.5 + 0.1 * raw
miss = rng.random((n, m)) < 0.01
for j in causal:
    miss[:, j] = False
vals_present = vals.copy()
vals[miss] = MISSING


def standardise(v):
    """Probe-wise: centre on the present values' mean, divide by their
    sample SD; missing stays NaN."""
    z = np.full_like(v, np.nan)
    for j in range(v.shape[1]):
        ok = v[:, j] < 1e9
        x = v[ok, j] - v[ok, j].mean()
        z[ok, j] = x / np.sqrt((x ** 2).sum() / (ok.sum() - 1))
    return z


Zs = standardise(vals)
Z0 = np.nan_to_num(Zs)
P = (~np.isnan(Zs)).astype(float)

zc = Z0[:, causal]
u = Z0 @ rng.normal(scale=np.sqrt(0.4 / m), size=m)
y = 1.0 + 0.5 * c + 0.35 * zc.sum(axis=1) + u + rng.normal(scale=0.8, size=n)
X = np.column_stack([np.ones(n), c])


def write_bod(prefix, values, cols, type_word):
    with open(prefix + '.oii', 'w') as f:
        for i in range(n):
            f.write('%s\t%s\t0\t0\t%d\n' % (fid[i], iid[i], 1 + i % 2))
    with open(prefix + '.opi', 'w') as f:
        for j in cols:
            f.write('%d\t%s\t%d\tGENE%d\t%s\n' % (chrom[j], probes[j], bp[j], j // 10, '+-'[j % 2]))
    with open(prefix + '.bod', 'wb') as f:
        f.write(struct.pack('<3I', type_word, n, len(cols)))
        f.write(np.ascontiguousarray(values[:, cols].T, dtype='<f8').tobytes())


def sums(cols):
    return Z0[:, cols] @ Z0[:, cols].T, P[:, cols] @ P[:, cols].T


def divide(S, N):
    return np.where(N > 0, S / np.where(N > 0, N, 1), 0.0)


def write_orm(prefix, A, N, order):
    B = A[np.ix_(order, order)].astype(np.float32)
    C = N[np.ix_(order, order)].astype(np.float32)
    with open(prefix + '.orm.bin', 'wb') as f:
        for i in range(len(order)):
            f.write(B[i, :i + 1].astype('<f4').tobytes())
    with open(prefix + '.orm.N.bin', 'wb') as f:
        for i in range(len(order)):
            f.write(C[i, :i + 1].astype('<f4').tobytes())
    with open(prefix + '.orm.id', 'w') as f:
        for i in order:
            f.write('%s\t%s\n' % (fid[i], iid[i]))


def reml(yv, Xv, As):
    """Estimates (one per matrix, residual last), V^-1 and GLS b."""
    s, Vi, _, XtViX = numpy_reml.reml(yv, Xv, As, newton_steps=6, tolerance=1e-7)
    return s, Vi, np.linalg.solve(XtViX, Xv.T @ Vi @ yv)


def probe_stat(j, Vi, b):
    """GLS of y - X b on the standardised probe residualised on X over its
    present values, centred, missing 0."""
    ok = ~np.isnan(Zs[:, j])
    coef = np.linalg.lstsq(X[ok], Zs[ok, j], rcond=None)[0]
    r = Zs[ok, j] - X[ok] @ coef
    x = np.zeros(n)
    x[ok] = r - r.mean()
    ya = y - X @ b
    q = x @ Vi @ x
    beta = (x @ Vi @ ya) / q
    se = np.sqrt(1 / q)
    return beta, se, chi2.sf((beta / se) ** 2, 1)


def probe_stat_covar(j, Vi):
    """--no-preadj-covar: GLS of y on [X, probe], the standardised probe
    centred on its present values, missing 0; b and se of its column."""
    ok = ~np.isnan(Zs[:, j])
    x = np.zeros(n)
    x[ok] = Zs[ok, j] - Zs[ok, j].mean()
    W = np.column_stack([X, x])
    C = np.linalg.inv(W.T @ Vi @ W)
    beta = (C @ W.T @ Vi @ y)[-1]
    se = np.sqrt(C[-1, -1])
    return beta, se, chi2.sf((beta / se) ** 2, 1)


def fmt(v):
    return '%.10g' % v


def main():
    os.makedirs(REF, exist_ok=True)
    write_bod(os.path.join(OUT, 'davari'), vals, list(range(m)), (1 << 8) | 2)  # methylation
    ge = vals.copy()
    ge[:, 30] = 0.5
    write_bod(os.path.join(OUT, 'davari_ge'), ge, list(range(40)), 2)  # gene expression
    with open(os.path.join(OUT, 'davari.phen'), 'w') as f:
        f.writelines('%s\t%s\t%.10g\n' % (fid[i], iid[i], y[i]) for i in range(n))
    with open(os.path.join(OUT, 'davari.qcovar'), 'w') as f:
        f.writelines('%s\t%s\t%.10g\n' % (fid[i], iid[i], c[i]) for i in range(n))
    S_all, N_all = sums(list(range(m)))
    A_all = divide(S_all, N_all)
    write_orm(os.path.join(OUT, 'davari_all'), A_all, N_all, list(range(n)))
    shuffled = list(rng.permutation(n))
    write_orm(os.path.join(OUT, 'davari_shuffled'), A_all, N_all, shuffled)
    write_orm(os.path.join(OUT, 'davari_short'), A_all, N_all, list(range(n - 1)))

    # Marginal scan: OLS of y on [1, c, probe] over the probe's present values.
    marg = []
    for j in range(m):
        ok = ~np.isnan(Zs[:, j])
        fitted = sm.OLS(y[ok], np.column_stack([X[ok], Zs[ok, j]])).fit()
        b, se = fitted.params[-1], fitted.bse[-1]
        marg.append((j, b, se, chi2.sf((b / se) ** 2, 1)))
    order = sorted(range(m), key=lambda j: -marg[j][3])  # stable: descending p
    with open(os.path.join(REF, 'marginal.txt'), 'w') as f:
        for j in order:
            f.write('%s\t%s\t%s\t%s\n' % (probes[j], fmt(marg[j][1]), fmt(marg[j][2]), fmt(marg[j][3])))
    ascending = order[::-1]
    tau = 0.05 / m
    first = [j for j in ascending if marg[j][3] <= tau]
    second = [j for j in ascending if marg[j][3] > tau]
    print('first component:', [probes[j] for j in first], file=sys.stderr)

    # Component sums and the common fit.
    S0, N0 = sums(first)
    A1 = divide(S0, N0)
    A2 = divide(S_all - S0, N_all - N0)
    s, Vi, b = reml(y, X, [A1, A2])
    with open(os.path.join(REF, 'common.txt'), 'w') as f:
        f.write('V(O1)\t%s\nV(O2)\t%s\nV(e)\t%s\n' % (fmt(s[0]), fmt(s[1]), fmt(s[2])))

    def window_matrices(j):
        mats = []
        if True:
            for members, S, N in ((first, S0, N0), (second, S_all - S0, N_all - N0)):
                near = [k for k in members if chrom[k] == chrom[j] and abs(bp[k] - bp[j]) <= 50000]
                if len(near) == len(members):
                    continue
                if not near:
                    mats.append(divide(S, N))
                    continue
                Sw, Nw = sums(near)
                mats.append(divide(S - Sw, N - Nw))
        return mats

    def own_fit(j):
        s_j, Vi_j, b_j = reml(y, X, window_matrices(j))
        return probe_stat(j, Vi_j, b_j)

    # --moment-exact: the probe (standardised, missing 0) as a fixed effect.
    with open(os.path.join(REF, 'exact.txt'), 'w') as f:
        for j in first[:3] + second[:3]:
            Xp = np.column_stack([X, Z0[:, j]])
            s_j, Vi_j, _, XtViX = numpy_reml.reml(y, Xp, window_matrices(j), newton_steps=6, tolerance=1e-7)
            C = np.linalg.inv(XtViX)
            b_j = C @ Xp.T @ Vi_j @ y
            f.write('%s\t%s\t%s\n' % (probes[j], fmt(b_j[-1]), fmt(np.sqrt(C[-1, -1]))))

    def write_rows(name, own, common):
        with open(os.path.join(REF, name), 'w') as f:
            for j in own:
                f.write('%s\t%s\t%s\t%s\n' % ((probes[j],) + tuple(fmt(v) for v in own_fit(j))))
            for j in common:
                f.write('%s\t%s\t%s\t%s\n' % ((probes[j],) + tuple(fmt(v) for v in probe_stat(j, Vi, b))))

    # The default run: own fits for the first component, then the rest.
    write_rows('default.txt', first, second)
    # The same fits with the covariates kept in each probe's model.
    with open(os.path.join(REF, 'no_preadj.txt'), 'w') as f:
        for j in first:
            _, Vi_j, _ = reml(y, X, window_matrices(j))
            f.write('%s\t%s\t%s\t%s\n' % ((probes[j],) + tuple(fmt(v) for v in probe_stat_covar(j, Vi_j))))
        for j in second:
            f.write('%s\t%s\t%s\t%s\n' % ((probes[j],) + tuple(fmt(v) for v in probe_stat_covar(j, Vi))))
    write_rows('num0.txt', [], first + second)

    # --moment2-beta: null fit on the ORM of all probes, then the selection
    # on the residual trait.
    s_null, Vi_null, b_null = reml(y, X, [A_all])
    hsq_null = s_null[0] / (s_null[0] + s_null[1])
    # The fallback of a run whose common fit fails ("Degrade to ZUR"): every
    # probe of --moment-num 0 under the fit of the ORM of all probes.
    with open(os.path.join(REF, 'zur_fallback.txt'), 'w') as f:
        for j in first + second:
            f.write('%s\t%s\t%s\t%s\n' % ((probes[j],) + tuple(fmt(v) for v in probe_stat(j, Vi_null, b_null))))
    print('null fit', s_null, file=sys.stderr)
    resid = y - X @ np.linalg.lstsq(X, y, rcond=None)[0]
    C = Z0[:, first].copy()
    for k, j in enumerate(first):
        ok = ~np.isnan(Zs[:, j])
        C[~ok, k] = Zs[ok, j].mean()
    pfirst = [marg[j][3] for j in first]
    for name, pstep, fdr in (('stepwise.txt', 0.05 / len(first), -9), ('stepwise_fdr.txt', -9, 0.05)):
        picked = stepwise_replica.select(resid, C, pfirst, pstep, fdr, False, 0.5 * hsq_null)
        chosen = first if picked is None else [first[k] for k in picked[0]]
        with open(os.path.join(REF, name), 'w') as f:
            f.writelines(probes[j] + '\n' for j in chosen)
        print(name, [probes[j] for j in chosen], 'hsq_null', hsq_null, file=sys.stderr)

    # --moment-prior: the selection on the trait as loaded, without a null fit.
    picked = stepwise_replica.select(y, C, pfirst, 0.05 / len(first), -9, False, 0.5)
    own = [] if picked is None else [first[k] for k in picked[0]]
    rest = [] if picked is None else [first[k] for k in picked[1]]
    write_rows('prior.txt', own, rest + second)
    # --moment-exact --stepwise-slct selects the same way (the trait as
    # loaded, no null fit, the bound unscaled): its .AS.txt.
    with open(os.path.join(REF, 'stepwise_loaded.txt'), 'w') as f:
        f.writelines(probes[j] + '\n' for j in own)
    print('prior', [probes[j] for j in own], file=sys.stderr)

    # --moment-cor --loud: correlations of the standardised probes.
    with open(os.path.join(REF, 'excluded.txt'), 'w') as f:
        for j in first:
            r = Z0.T @ Z0[:, j] / (n - 1)
            for k in range(m):
                if r[k] ** 2 > 0.6 or k == j:
                    f.write('%s\t%s\t%s\n' % (probes[j], probes[k], fmt(r[k])))


if __name__ == '__main__':
    main()
