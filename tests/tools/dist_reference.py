#!/usr/bin/python3
"""Reference values for the distribution-library tests.

Prints C++ table rows; the tests pin them. Run as
    /usr/bin/python3 tests/tools/dist_reference.py <table>
with <table> one of: kernels, gamma, beta, pchisq, pt, qchisq.
The incomplete gamma and beta values are computed by mpmath at 50 digits;
scipy.special (gammainc, gammaincc, betainc) is compared with them and every
case where it is off by more than 1e-13 relative is listed on standard
error (scipy is not accurate to that level for large shapes near the mean).
"""
import sys

import mpmath as mp
import numpy as np
from scipy import special, stats

mp.mp.dps = 50


def g17(v):
    return repr(float(v))


def check(value, exact, what):
    exact = float(exact)
    if exact != 0 and abs(value - exact) > 1e-13 * abs(exact):
        sys.stderr.write("scipy off for %s: %r, mpmath %r\n" % (what, value, exact))
    return exact


def gamma_cases():
    e0 = 2.5e-4
    cases = []
    # a = 1/2 (error function) either side of x = 0.25 and of x = 1.1.
    cases += [(0.5, x) for x in (0.01, 0.2499, 0.25, 1.09, 1.1, 30.0, 700.0)]
    cases += [(0.4999, 0.2), (0.5001, 0.3)]
    # Small a: series below x = 1.1 (both forms), continued fraction above.
    cases += [(1e-10, 0.1), (1e-3, 0.2), (1e-3, 1.09), (0.3, 0.24), (0.3, 0.26),
              (0.3, 0.8), (0.9, 1.0), (0.9, 1.11), (0.999, 5.0), (0.2, 40.0)]
    # a near 1: finite sums from x = a up to x0 = 31, series up to ln 10.
    cases += [(1.0, 0.5), (1.0, 2.3), (1.0, 2.31), (1.0, 30.9), (1.0, 31.0), (1.001, 2.0),
              (1.5, 1.6), (1.5, 30.9), (2.0, 1.9), (2.5, 31.5), (7.5, 7.6), (7.3, 10.0)]
    # a near 15 and below big = 20: series, continued fraction, asymptotic.
    cases += [(14.9, 10.0), (15.0, 15.0), (15.2, 25.0), (15.0, 31.0), (19.9, 40.0),
              (19.99, 19.0)]
    # a >= 20: leading factor beyond |s| = 0.4, Temme between, Temme near 1.
    for a in (20.0, 40.0, 100.0, 1000.0, 1e5):
        rta = a ** 0.5
        for l in (0.59, 0.61, 1.39, 1.41, 1 - 0.9 * e0 / rta, 1 + 1.1 * e0 / rta, 1 - 5e-4,
                  1.0):
            cases.append((a, a * l))
    cases += [(40.0, 1.0), (100.0, 700.0), (1e5, 2e5)]
    return cases


def beta_cases():
    return [
        # tiny shapes
        (1e-20, 1e-20, 0.3), (0.5, 1e-17, 0.3), (1e-17, 0.5, 0.3), (1e-17, 2.0, 0.4),
        # min <= 1, max <= 1
        (0.3, 0.9, 0.4), (0.1, 0.9, 0.2), (0.05, 0.9, 0.35), (0.01, 0.9, 0.1),
        (0.9, 0.3, 0.6), (1.0, 1.0, 0.7),
        # min <= 1 < max
        (2.0, 0.5, 0.3), (0.5, 2.0, 0.35), (0.5, 2.0, 0.05), (0.5, 14.9, 0.09),
        (0.5, 15.1, 0.09), (0.2, 100.0, 0.01), (0.999, 1.001, 0.5), (1.0, 40.0, 0.1),
        # min > 1, b0 < 40
        (5.0, 7.0, 0.09), (2.0, 3.0, 0.2), (14.9, 20.0, 0.71), (15.1, 20.0, 0.72),
        (30.0, 39.5, 0.69), (41.0, 39.0, 0.7), (15.0, 1.5, 0.9), (1.5, 15.0, 0.1),
        # min > 1, b0 >= 40: continued fraction and large-parameter expansion
        (40.0, 41.0, 0.5), (99.0, 101.0, 0.45), (100.0, 100.0, 0.5), (101.0, 150.0, 0.3),
        (1000.0, 1100.0, 0.476), (1000.0, 1100.0, 0.48), (3000.0, 3000.0, 0.5), (3000.0, 3000.0, 0.505),
        (200.0, 50.0, 0.8), (1000.0, 40.0, 0.96),
    ]


def complementary(lower, upper):
    """Both tails at 50 digits; a tail whose series does not converge is
    taken as 1 minus the other."""
    lo = up = None
    try:
        lo = lower()
    except mp.libmp.NoConvergence:
        pass
    try:
        up = upper()
    except mp.libmp.NoConvergence:
        pass
    if lo is None:
        lo = 1 - up
    if up is None:
        up = 1 - lo
    return lo, up


def kernel_cases():
    f = mp.mpf
    digamma = [(x, mp.digamma(f(x))) for x in (-7.3, -0.7, 1e-10, 0.2, 1.3, 2.9, 3.5, 100.0)]
    gamma = [(x, mp.gamma(f(x))) for x in (-14.5, -2.5, 0.3, 4.2, 14.9, 15.0, 60.2, 100.3)]
    gamln = [(x, mp.loggamma(f(x))) for x in (0.3, 2.0, 9.5, 12.0, 1e6)]
    betaln = [((a, b), mp.log(mp.beta(f(a), f(b))))
              for a, b in ((0.2, 1500.0), (3.0, 5.0), (7.0, 7.0), (1.5, 1.7), (50.0, 60.0),
                           (3.0, 2000.0), (0.3, 0.4), (2.5, 6.5))]
    erf = [(x, mp.erf(f(x))) for x in (-6.0, -1.0, 0.3, 0.7, 4.5, 5.7)]
    erfc = [(x, mp.erfc(f(x))) for x in (-5.0, -1.0, 0.3, 0.7, 4.5, 5.7, 26.0)]
    erfcx = [(x, mp.exp(f(x) ** 2) * mp.erfc(f(x))) for x in (-2.0, 0.3, 0.7, 4.5, 27.0)]
    alnrel = [(x, mp.log1p(f(x))) for x in (-0.9, -0.3, 1e-9, 0.3, 3.0)]
    rlog = [(x, f(x) - 1 - mp.log(f(x))) for x in (0.3, 0.7, 1.0001, 1.3, 2.0)]
    rlog1 = [(x, f(x) - mp.log1p(f(x))) for x in (-0.5, -0.3, 0.001, 0.3, 1.0)]
    rexp = [(x, mp.expm1(f(x))) for x in (-1.0, -0.1, 1e-5, 0.1, 2.0)]
    gam1 = [(x, 1 / mp.gamma(f(x) + 1) - 1) for x in (-0.4, 0.4, 1.4)]
    algdiv = [((a, b), mp.loggamma(f(b)) - mp.loggamma(f(a) + f(b)))
              for a, b in ((3.0, 10.0), (20.0, 8.5))]
    rows = []
    for name, cases in (("psi", digamma), ("Xgamm", gamma), ("gamln", gamln),
                        ("betaln", betaln), ("erf1", erf), ("erfc1", erfc), ("erfcx", erfcx),
                        ("alnrel", alnrel), ("rlog", rlog), ("rlog1", rlog1), ("rexp", rexp),
                        ("gam1", gam1), ("algdiv", algdiv)):
        for arg, value in cases:
            a, b = arg if isinstance(arg, tuple) else (arg, 0.0)
            rows.append((name, a, b, value))
    return rows


def table(name):
    if name == "kernels":
        for kernel, a, b, value in kernel_cases():
            print('    {"%s", %s, %s, %s},' % (kernel, g17(a), g17(b), g17(value)))
    elif name == "gamma":
        for a, x in gamma_cases():
            lo, up = complementary(lambda: mp.gammainc(a, 0, x, regularized=True),
                                   lambda: mp.gammainc(a, x, mp.inf, regularized=True))
            p = check(special.gammainc(a, x), lo, "P(%r,%r)" % (a, x))
            q = check(special.gammaincc(a, x), up, "Q(%r,%r)" % (a, x))
            print("    {%s, %s, %s, %s}," % (g17(a), g17(x), g17(p), g17(q)))
    elif name == "beta":
        for a, b, x in beta_cases():
            y = 1.0 - x
            lo, up = complementary(lambda: mp.betainc(a, b, 0, x, regularized=True),
                                   lambda: mp.betainc(b, a, 0, y, regularized=True))
            w = check(special.betainc(a, b, x), lo, "I(%r,%r,%r)" % (a, b, x))
            w1 = check(special.betainc(b, a, y), up, "1-I(%r,%r,%r)" % (a, b, x))
            print("    {%s, %s, %s, %s, %s}," % (g17(a), g17(b), g17(x), g17(w), g17(w1)))
    elif name == "pchisq":
        xs = np.logspace(-8, np.log10(2000.0), 23)
        for df in (0.3, 1, 2, 2.647, 5, 30, 100, 1000, 1e5):
            for x in xs:
                print("    {%s, %s, %s}," % (g17(x), g17(df), g17(stats.chi2.sf(x, df))))
    elif name == "pt":
        ts = np.logspace(-8, 3, 12)
        for df in (0.3, 1, 2, 2.647, 5, 30, 100, 1000, 1e5):
            for t in ts:
                print("    {%s, %s, %s}," % (g17(t), g17(df), g17(2 * stats.t.sf(t, df))))
    elif name == "qchisq":
        for p in np.logspace(-150, 0, 31):
            print("    {%s, %s}," % (g17(p), g17(stats.chi2.isf(p, 1))))
    else:
        sys.exit("unknown table " + name)


if __name__ == "__main__":
    table(sys.argv[1])
