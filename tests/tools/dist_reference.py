#!/usr/bin/python3
"""Reference values for the distribution-library tests.

Prints C++ table rows; the tests pin them. Run as
    /usr/bin/python3 tests/tools/dist_reference.py <table>
with <table> one of: kernels, gamma, beta, pchisq, pt, qchisq, families.
The incomplete gamma and beta values are computed by mpmath at 50 digits;
scipy.special (gammainc, gammaincc, betainc) is compared with them and every
case where it is off by more than 1e-13 relative is listed on standard
error (scipy is not accurate to that level for large shapes near the mean).
"""
import sys

import mpmath as mp
import numpy as np
from scipy import optimize, special, stats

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
        (5.0, 7.0, 0.09), (5.0, 7.0, 0.0995), (5.0, 7.0, 0.1005), (2.0, 3.0, 0.2), (14.9, 20.0, 0.71), (15.1, 20.0, 0.72),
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


# Argument layout of each driver after `which` (status and bound follow).
FAMILY_ARGS = {
    "bet": ("p", "q", "x", "y", "a", "b"),
    "bin": ("p", "q", "s", "xn", "pr", "ompr"),
    "f": ("p", "q", "f", "dfn", "dfd"),
    "fnc": ("p", "q", "f", "dfn", "dfd", "phonc"),
    "gam": ("p", "q", "x", "shape", "scale"),
    "nbn": ("p", "q", "s", "xn", "pr", "ompr"),
    "nor": ("p", "q", "x", "mean", "sd"),
    "poi": ("p", "q", "s", "xlam"),
    "chn": ("p", "q", "x", "df", "pnonc"),
}


def family_rows():
    """(family, which, arguments, index of the output, expected, tolerance)."""
    sd = special
    rows = []

    def forward(fam, args, cdf, sf, tol):
        names = FAMILY_ARGS[fam]
        v = [args.get(n, 0.0) for n in names]
        rows.append((fam, 1, v, 0, cdf, tol))
        rows.append((fam, 1, v, 1, sf, tol))

    def inverse(fam, which, args, out, expected, check):
        names = FAMILY_ARGS[fam]
        v = [args.get(n, 0.0) for n in names]
        # scipy's inverses are searches accurate to about 1e-8 relative.
        if abs(check(expected) - args["p"]) > 1e-6 * args["p"]:
            sys.exit("inverse check failed for %s %d %r" % (fam, which, args))
        v[names.index(out)] = -1.0  # the output slot
        rows.append((fam, which, v, names.index(out), expected, 1e-6))

    def root(fn, lo, hi):
        return optimize.brentq(fn, lo, hi, xtol=1e-300, rtol=1e-15, maxiter=500)

    def skip(expected):
        # scipy's searches return 1e100 (or 1e-100) when they find no root.
        return not (1e-99 < abs(expected) < 1e99)

    for x, a, b in ((0.3, 2.0, 3.0), (0.01, 0.5, 7.5), (0.95, 40.0, 2.5)):
        forward("bet", dict(x=x, y=1 - x, a=a, b=b), stats.beta.cdf(x, a, b), stats.beta.sf(x, a, b), 1e-10)
    for s_, n, pr in ((3.0, 10.0, 0.3), (0.0, 25.0, 0.1), (40.0, 60.0, 0.55)):
        forward("bin", dict(s=s_, xn=n, pr=pr, ompr=1 - pr), stats.binom.cdf(s_, n, pr),
                stats.binom.sf(s_, n, pr), 1e-10)
    for f, m, n in ((2.5, 3.0, 7.0), (0.2, 1.0, 1.0), (1.1, 40.0, 200.0)):
        forward("f", dict(f=f, dfn=m, dfd=n), stats.f.cdf(f, m, n), stats.f.sf(f, m, n), 1e-10)
    for f, m, n, nc in ((2.5, 3.0, 7.0, 4.0), (0.8, 5.0, 12.0, 0.5), (6.0, 2.0, 30.0, 25.0)):
        forward("fnc", dict(f=f, dfn=m, dfd=n, phonc=nc), stats.ncf.cdf(f, m, n, nc),
                stats.ncf.sf(f, m, n, nc), 1e-6)
    for x, sh, rate in ((2.0, 3.0, 1.5), (0.05, 0.4, 2.0), (120.0, 100.0, 1.0)):
        forward("gam", dict(x=x, shape=sh, scale=rate), stats.gamma.cdf(x, sh, scale=1 / rate),
                stats.gamma.sf(x, sh, scale=1 / rate), 1e-10)
    for s_, n, pr in ((3.0, 5.0, 0.4), (0.0, 2.0, 0.9), (30.0, 8.0, 0.2)):
        forward("nbn", dict(s=s_, xn=n, pr=pr, ompr=1 - pr), stats.nbinom.cdf(s_, n, pr),
                stats.nbinom.sf(s_, n, pr), 1e-10)
    for x, m, sdv in ((1.3, 0.5, 2.0), (-9.0, 0.0, 1.0), (40.0, 1.0, 3.0)):
        forward("nor", dict(x=x, mean=m, sd=sdv), stats.norm.cdf(x, m, sdv), stats.norm.sf(x, m, sdv), 1e-10)
    for s_, lam in ((3.0, 2.5), (0.0, 0.1), (60.0, 40.0)):
        forward("poi", dict(s=s_, xlam=lam), stats.poisson.cdf(s_, lam), stats.poisson.sf(s_, lam), 1e-10)
    for x, df, nc in ((5.0, 3.0, 2.0), (0.5, 1.0, 0.3), (80.0, 10.0, 30.0), (3.0, 4.0, 1e-11)):
        forward("chn", dict(x=x, df=df, pnonc=nc), stats.ncx2.cdf(x, df, nc) if nc > 1e-10 else
                stats.chi2.cdf(x, df), stats.ncx2.sf(x, df, nc) if nc > 1e-10 else stats.chi2.sf(x, df),
                1e-6)

    for p in (0.2, 0.9):
        q = 1 - p
        a, b, x = 2.0, 3.0, 0.3
        inverse("bet", 2, dict(p=p, q=q, a=a, b=b), "x", sd.betaincinv(a, b, p),
                lambda v: sd.betainc(a, b, v))
        inverse("bet", 3, dict(p=p, q=q, x=x, y=1 - x, b=b), "a", sd.btdtria(p, b, x),
                lambda v: sd.betainc(v, b, x))
        inverse("bet", 4, dict(p=p, q=q, x=x, y=1 - x, a=a), "b", sd.btdtrib(a, p, x),
                lambda v: sd.betainc(a, v, x))
        n, pr, k = 20.0, 0.3, 5.0
        inverse("bin", 2, dict(p=p, q=q, xn=n, pr=pr, ompr=1 - pr), "s", sd.bdtrik(p, n, pr),
                lambda v: sd.betainc(n - v, v + 1, 1 - pr))
        inverse("bin", 3, dict(p=p, q=q, s=k, pr=pr, ompr=1 - pr), "xn", sd.bdtrin(k, p, pr),
                lambda v: sd.betainc(v - k, k + 1, 1 - pr))
        inverse("bin", 4, dict(p=p, q=q, s=k, xn=n), "pr", sd.bdtri(int(k), int(n), p),
                lambda v: sd.betainc(n - k, k + 1, 1 - v))
        m, dd, f = 4.0, 9.0, 1.7
        inverse("f", 2, dict(p=p, q=q, dfn=m, dfd=dd), "f", sd.fdtri(m, dd, p),
                lambda v: sd.fdtr(m, dd, v))
        if not skip(sd.fdtridfd(m, p, f)):
            inverse("f", 4, dict(p=p, q=q, f=f, dfn=m), "dfd", sd.fdtridfd(m, p, f),
                    lambda v: sd.fdtr(m, v, f))
        # scipy.special's noncentral F functions (ncfdtr, ncfdtri, ...) stop
        # their Poisson sums at 1e-4 and are off by up to 1e-5; the inverses
        # are roots of scipy.stats.ncf (accurate to double precision) instead.
        nc = 3.0
        inverse("fnc", 2, dict(p=p, q=q, dfn=m, dfd=dd, phonc=nc), "f",
                root(lambda v: stats.ncf.cdf(v, m, dd, nc) - p, 1e-6, 1e3),
                lambda v: stats.ncf.cdf(v, m, dd, nc))
        # Over DFN the lower tail at f = 1.7 only spans about 0.22 to 0.75.
        pf = 0.35 if p < 0.5 else 0.6
        inverse("fnc", 3, dict(p=pf, q=1 - pf, f=f, dfd=dd, phonc=nc), "dfn",
                root(lambda v: stats.ncf.cdf(f, v, dd, nc) - pf, 1e-3, 1e4),
                lambda v: stats.ncf.cdf(f, v, dd, nc))
        if p < 0.5:
            inverse("fnc", 5, dict(p=p, q=q, f=f, dfn=m, dfd=dd), "phonc",
                    root(lambda v: stats.ncf.cdf(f, m, dd, v) - p, 1e-6, 1e3),
                    lambda v: stats.ncf.cdf(f, m, dd, v))
        sh, rate, x = 2.5, 1.5, 2.0
        inverse("gam", 2, dict(p=p, q=q, shape=sh, scale=rate), "x", sd.gdtrix(rate, sh, p),
                lambda v: sd.gdtr(rate, sh, v))
        inverse("gam", 3, dict(p=p, q=q, x=x, scale=rate), "shape", sd.gdtrib(rate, p, x),
                lambda v: sd.gdtr(rate, v, x))
        inverse("gam", 4, dict(p=p, q=q, x=x, shape=sh), "scale", sd.gdtria(p, sh, x),
                lambda v: sd.gdtr(v, sh, x))
        n, pr, k = 6.0, 0.35, 9.0
        inverse("nbn", 2, dict(p=p, q=q, xn=n, pr=pr, ompr=1 - pr), "s", sd.nbdtrik(p, n, pr),
                lambda v: sd.betainc(n, v + 1, pr))
        inverse("nbn", 3, dict(p=p, q=q, s=k, pr=pr, ompr=1 - pr), "xn", sd.nbdtrin(k, p, pr),
                lambda v: sd.betainc(v, k + 1, pr))
        inverse("nbn", 4, dict(p=p, q=q, s=k, xn=n), "pr", sd.nbdtri(k, n, p),
                lambda v: sd.betainc(n, k + 1, v))
        mean, sdv, x = 1.0, 2.0, 0.4
        inverse("nor", 2, dict(p=p, q=q, mean=mean, sd=sdv), "x", mean + sdv * sd.ndtri(p),
                lambda v: stats.norm.cdf(v, mean, sdv))
        inverse("nor", 3, dict(p=p, q=q, x=x, sd=sdv), "mean", sd.nrdtrimn(p, sdv, x),
                lambda v: stats.norm.cdf(x, v, sdv))
        inverse("nor", 4, dict(p=p, q=q, x=x + (3.0 if p > 0.5 else -3.0), mean=x), "sd",
                sd.nrdtrisd(x, p, x + (3.0 if p > 0.5 else -3.0)),
                lambda v: stats.norm.cdf(x + (3.0 if p > 0.5 else -3.0), x, v))
        lam, k = 4.5, 3.0
        inverse("poi", 2, dict(p=p, q=q, xlam=lam), "s", sd.pdtrik(p, lam),
                lambda v: sd.gammaincc(v + 1, lam))
        inverse("poi", 3, dict(p=p, q=q, s=k), "xlam", sd.pdtri(int(k), p),
                lambda v: sd.gammaincc(k + 1, v))
        df, nc, x = 4.0, 2.5, 6.0
        inverse("chn", 2, dict(p=p, q=q, df=df, pnonc=nc), "x", sd.chndtrix(p, df, nc),
                lambda v: sd.chndtr(v, df, nc))
        pc = 0.2 if p < 0.5 else 0.6  # over DF the lower tail at x = 6 stays below 0.9
        inverse("chn", 3, dict(p=pc, q=1 - pc, x=x, pnonc=nc), "df", sd.chndtridf(x, pc, nc),
                lambda v: sd.chndtr(x, v, nc))
        if p < 0.5:
            inverse("chn", 4, dict(p=p, q=q, x=x, df=df), "pnonc", sd.chndtrinc(x, df, p),
                    lambda v: sd.chndtr(x, df, v))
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
        # the far tail on a log scale, then the body where most p-values lie
        body = [1e-3, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999999]
        for p in list(np.logspace(-150, 0, 31)) + body:
            print("    {%s, %s}," % (g17(p), g17(stats.chi2.isf(p, 1))))
    elif name == "families":
        for fam, which, v, out, expected, tol in family_rows():
            args = ", ".join(g17(a) for a in v + [0.0] * (6 - len(v)))
            print('    {"%s", %d, {%s}, %d, %s, %s},' % (fam, which, args, out, g17(expected), g17(tol)))
    else:
        sys.exit("unknown table " + name)


if __name__ == "__main__":
    table(sys.argv[1])
