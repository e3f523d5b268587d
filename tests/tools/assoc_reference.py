#!/usr/bin/env python3
"""Reference numbers of the association scans on tests/data/assoc, from
statsmodels and scipy, printed as the C++ table of
tests/omics/analyses/assoc_fixture_refs.h.

    /usr/bin/python3 tests/tools/assoc_reference.py > tests/omics/analyses/assoc_fixture_refs.h

Needs numpy, scipy, statsmodels (Debian's /usr/bin/python3). It reads the
fixture files directly, with its own parsing, and builds the design as the
program must: intercept, the two quantitative covariates, then one indicator
column for every class but the first (classes sorted: high, low, mid).
"""
import os
import struct
import sys

import numpy as np
import statsmodels.api as sm
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
D = os.path.join(HERE, '..', 'data', 'assoc')


def table(name):
    with open(os.path.join(D, name)) as f:
        return [line.split() for line in f if line.strip()]


def load():
    indis = [(r[0], r[1]) for r in table('assoc.oii')]
    probes = [r[1] for r in table('assoc.opi')]
    with open(os.path.join(D, 'assoc.bod'), 'rb') as f:
        data = f.read()
    _, n, m = struct.unpack('<III', data[:12])
    values = np.array(struct.unpack('<%dd' % (n * m), data[12:])).reshape(m, n)
    values[values >= 1e9] = np.nan
    phen = {(r[0], r[1]): r[2] for r in table('assoc.phen')}
    cc = {(r[0], r[1]): r[2] for r in table('assoc.cc.phen')}
    qcov = {(r[0], r[1]): r[2:] for r in table('assoc.qcovar')}
    cov = {(r[0], r[1]): r[2] for r in table('assoc.covar')}
    kept = [i for i, k in enumerate(indis)
            if phen.get(k, 'NA') != 'NA' and k in qcov and 'NA' not in qcov[k] and k in cov]
    keys = [indis[i] for i in kept]
    y = np.array([float(phen[k]) for k in keys])
    case = np.array([1 if cc[k] == '2' else 0 for k in keys])
    q = np.array([[float(v) for v in qcov[k]] for k in keys])
    classes = sorted(set(cov[k] for k in keys))
    dummies = np.array([[1.0 if cov[k] == c else 0.0 for c in classes[1:]] for k in keys])
    X = np.column_stack([np.ones(len(keys)), q, dummies])
    return probes, values[:, kept], y, case, X


def bh_average_ranks(p):
    """q = p m / r with r the average rank among the tested p-values, then
    the running minimum from the largest rank down, capped at 1."""
    p = np.asarray(p)
    r = stats.rankdata(p, method='average')
    m = len(p)
    q = p * m / r
    out = np.empty(m)
    for i in range(m):
        out[i] = min(1.0, q[r >= r[i]].min())
    return out


def main():
    probes, V, y, case, X = load()
    n, k = X.shape
    rows = []
    for j, name in enumerate(probes):
        x = V[j]
        ok = ~np.isnan(x)
        rec = {'name': name, 'n_used': int(ok.sum()), 'n_missing': int((~ok).sum())}
        varies = ok.sum() > 0 and np.nanmax(x) > np.nanmin(x)
        # Exact scan and its reverse: OLS on the present rows; Wald chi-square p.
        if varies and ok.sum() > k + 1:
            A = np.column_stack([X[ok], x[ok]])
            f = sm.OLS(y[ok], A).fit()
            b, se = f.params[-1], f.bse[-1]
            rec['lin'] = (b, se, stats.chi2.sf((b / se) ** 2, 1))
            g = sm.OLS(x[ok], np.column_stack([X[ok], y[ok]])).fit()
            b, se = g.params[-1], g.bse[-1]
            rec['rev'] = (b, se, stats.chi2.sf((b / se) ** 2, 1))
        # Fast scan: mean imputation over all 40, OLS t p-value.
        if varies:
            xi = np.where(ok, x, np.nanmean(x))
            f = sm.OLS(y, np.column_stack([X, xi])).fit()
            rec['fast'] = (f.params[-1], f.bse[-1], f.pvalues[-1])
        # Quantitative scan: simple regression over the pairs.
        if varies and ok.sum() >= 3:
            r = stats.linregress(x[ok], y[ok])
            effn = np.var(y[ok], ddof=1) / (np.var(x[ok], ddof=1) * r.stderr ** 2)
            rec['qassoc'] = (r.slope, r.stderr, r.rvalue ** 2, r.slope / r.stderr, r.pvalue, effn)
        # Logistic scan: Logit on the present rows.
        if varies and ok.sum() > k + 1:
            A = np.column_stack([X[ok], x[ok]])
            f = sm.Logit(case[ok], A).fit(disp=0, tol=1e-12, maxiter=200)
            b, se = f.params[-1], f.bse[-1]
            rec['logit'] = (np.exp(b), se, stats.chi2.sf((b / se) ** 2, 1))
        rows.append(rec)
    tested = [r for r in rows if 'lin' in r]
    for r, q in zip(tested, bh_average_ranks([r['lin'][2] for r in tested])):
        r['q'] = q

    def triple(r, key, width):
        v = r.get(key)
        return '{' + ', '.join('%.17g' % x for x in v) + '}' if v else '{' + ', '.join(['0'] * width) + '}'

    out = sys.stdout
    out.write('// Reference numbers of the association scans on tests/data/assoc, from\n'
              '//   /usr/bin/python3 tests/tools/assoc_reference.py\n'
              '// (statsmodels OLS and Logit, scipy linregress and chi2.sf; q-values by\n'
              '// Benjamini-Hochberg with average ranks). A probe without a test has\n'
              '// has_* false and zeros.\n'
              '#pragma once\n\nnamespace assoc_refs {\n\n'
              'constexpr int kIndividuals = %d;\nconstexpr int kColumns = %d;\n\n' % (n, k))
    out.write('struct ProbeRef {\n  const char* name;\n  int n_used, n_missing;\n'
              '  bool has_linear;\n  double linear[3];   // b, se, chi-square p\n'
              '  double reverse[3];  // b, se, chi-square p with the roles swapped\n'
              '  double q;           // BH q-value of the linear p\n'
              '  bool has_fast;\n  double fast[3];     // b, se, t p after mean imputation\n'
              '  bool has_qassoc;\n  double qassoc[6];   // slope, se, r2, t, p, EFFN\n'
              '  bool has_logit;\n  double logit[3];    // odds ratio, se of log OR, p\n};\n\n')
    out.write('constexpr ProbeRef kProbes[] = {\n')
    for r in rows:
        out.write('    {"%s", %d, %d,\n     %s, %s, %s, %.17g,\n     %s, %s,\n     %s, %s,\n     %s, %s},\n' % (
            r['name'], r['n_used'], r['n_missing'],
            'true' if 'lin' in r else 'false', triple(r, 'lin', 3), triple(r, 'rev', 3),
            r.get('q', 0.0),
            'true' if 'fast' in r else 'false', triple(r, 'fast', 3),
            'true' if 'qassoc' in r else 'false', triple(r, 'qassoc', 6),
            'true' if 'logit' in r else 'false', triple(r, 'logit', 3)))
    out.write('};\n\n}  // namespace assoc_refs\n')


if __name__ == '__main__':
    main()
