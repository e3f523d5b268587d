#!/usr/bin/env python3
"""Reference values for tests/stats: simple regressions, variance tests,
ranks and Benjamini-Hochberg q-values, from SciPy and statsmodels.

The data sets are built from integer formulas with dyadic scaling, so the
C++ tests rebuild exactly the same doubles (see the matching helpers in
tests/stats/*_test.cpp).

    /usr/bin/python3 tests/tools/small_stats_reference.py          # print values
    /usr/bin/python3 tests/tools/small_stats_reference.py --fixture # also write
        tests/data/qvalues_bh_1000.txt
"""
import os
import sys

import numpy as np
import scipy
import statsmodels
import statsmodels.api as sm
from scipy import stats
from statsmodels.stats.multitest import multipletests


def show(name, values):
    print(name + ":", ", ".join(repr(float(v)) for v in np.atleast_1d(values)))


# ---- simple regression -------------------------------------------------
def regression_data():
    i = np.arange(1, 21)
    x = ((i * i) % 23) / 4.0 + 0.5 * ((i * 31) % 17) / 8.0
    y = ((i * 7919) % 101) / 16.0 + 0.25 * x
    return y, x


def adjusted_data():
    i = np.arange(1, 16)
    c1 = ((i * 31) % 17) / 8.0
    c2 = (i % 5) - 2.0
    x = ((i * i) % 23) / 4.0 + 0.5 * c1
    y = ((i * 7919) % 101) / 16.0 + 0.25 * x - 0.125 * c2
    return y, x, c1, c2


def regression():
    print("# scipy.stats.linregress", scipy.__version__)
    r = stats.linregress([1, 2, 3, 4, 5], [2, 4, 5, 4, 5])
    show("worked example slope se p r intercept se_a", [r.slope, r.stderr, r.pvalue, r.rvalue,
                                                         r.intercept, r.intercept_stderr])
    y, x = regression_data()
    r = stats.linregress(x, y)
    show("n20 slope se p r intercept se_a", [r.slope, r.stderr, r.pvalue, r.rvalue,
                                             r.intercept, r.intercept_stderr])
    print("# statsmodels OLS", statsmodels.__version__)
    y, x, c1, c2 = adjusted_data()
    X = np.column_stack([np.ones_like(x), c1, c2, x])
    fit = sm.OLS(y, X).fit()
    show("adjusted b se p", [fit.params[3], fit.bse[3], fit.pvalues[3]])


# ---- variance tests ----------------------------------------------------
def variance_data(sizes, falling=False):
    """Classes 0, 1, 2 interleaved until the smallest is full, then the rest
    of class 0, of class 1 and of class 2 in turn."""
    m = min(sizes)
    g = [i % 3 for i in range(3 * m)]
    for c in range(3):
        g += [c] * (sizes[c] - m)
    n = len(g)
    g = np.array(g)
    idx = np.arange(n)
    scale = 1.0 + 0.5 * ((2 - g) if falling else g)
    y = (((idx * 7919) % 1013) / 64.0 - 8.0) * scale
    geno = g + (idx % 4) * 0.2
    return y, geno, g


def effect(p, freq, y, g):
    n = len(y)
    z = np.sqrt(stats.chi2.isf(p, 1)) if p < 1 else 0.0
    d = np.sqrt(2 * freq * (1 - freq) * (n + z * z))
    codes = np.unique(g)
    v = [np.var(y[g == c], ddof=1) for c in codes]
    slope = np.polyfit(codes.astype(float), v, 1)[0]
    return (z / d if slope >= 0 else -z / d), 1 / d


def upper_median_deviations(y, g):
    out = []
    for c in np.unique(g):
        v = y[g == c]
        out.append(np.abs(v - np.sort(v)[len(v) // 2]))
    return out


def fligner_upper_median(y, g):
    groups = upper_median_deviations(y, g)
    allz = np.concatenate(groups)
    n = len(allz)
    a = stats.norm.ppf(stats.rankdata(allz) / (2 * (n + 1)) + 0.5)
    cuts = np.cumsum([0] + [len(z) for z in groups])
    abar = a.mean()
    s = sum(len(z) * (a[cuts[j]:cuts[j + 1]].mean() - abar) ** 2 for j, z in enumerate(groups))
    s /= np.var(a, ddof=1)
    return s, stats.chi2.sf(s, len(groups) - 1)


def variance_tests():
    freq = 0.3
    for label, sizes, falling in [("odd", (51, 61, 39), False), ("odd_falling", (51, 61, 39), True),
                                  ("even", (50, 60, 40), False)]:
        y, geno, g = variance_data(sizes, falling)
        groups = [y[g == c] for c in range(3)]
        print("# data", label, "N", len(y), "sizes", sizes)
        res = [("bartlett", stats.bartlett(*groups)),
               ("levene_mean", stats.levene(*groups, center="mean")),
               ("levene_median_scipy", stats.levene(*groups, center="median")),
               ("fligner_scipy", stats.fligner(*groups, center="median"))]
        if label == "even":
            f = stats.f_oneway(*upper_median_deviations(y, g))
            res.append(("levene_upper_median", f))
            res.append(("fligner_upper_median", fligner_upper_median(y, g)))
        for name, r in res:
            stat, p = float(r[0]), float(r[1])
            e, se = effect(p, freq, y, g)
            show(label + " " + name + " effect se p stat", [e, se, p, stat])


# ---- ranks and q-values ------------------------------------------------
def ranks_qvalues(write_fixture):
    print("# scipy.stats.rankdata")
    show("rank (3.2, 1, 3.2, 2, 5, 5, 5, -1, 0)",
         stats.rankdata([3.2, 1, 3.2, 2, 5, 5, 5, -1, 0]))
    i = np.arange(1000)
    u = (((i * 7919) % 10007) + 1) / 10008.0
    p = u * u * u
    assert len(np.unique(p)) == 1000
    q = multipletests(p, method="fdr_bh")[1]
    print("# multipletests fdr_bh on 1000 p-values: sum of q", repr(float(q.sum())))
    mixed = [0.01, -9.0, 0.04, 2.0, 0.03, 0.2, float("nan")]
    valid = [v for v in mixed if 0 <= v <= 1]
    show("bh of the valid part of (0.01, -9, 0.04, 2, 0.03, 0.2, nan)",
         multipletests(valid, method="fdr_bh")[1])
    if write_fixture:
        path = os.path.join(os.path.dirname(__file__), "..", "data", "qvalues_bh_1000.txt")
        with open(path, "w") as out:
            out.write("# p q: statsmodels multipletests(p, method='fdr_bh'), "
                      "tests/tools/small_stats_reference.py --fixture\n")
            for a, b in zip(p, q):
                out.write("%.17g %.17g\n" % (a, b))


if __name__ == "__main__":
    regression()
    variance_tests()
    ranks_qvalues("--fixture" in sys.argv)
