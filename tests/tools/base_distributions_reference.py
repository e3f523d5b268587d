#!/usr/bin/python3
"""Reference values pinned in tests/base/*_test.cpp for the vector utilities,
the classic distribution functions, the weighted chi-square sums and the
beta fit. Run with Debian's python3 (numpy, scipy):

    /usr/bin/python3 tests/tools/base_distributions_reference.py
"""
import numpy as np
from scipy import stats, special, optimize

np.set_printoptions(precision=17)


def section(title):
    print("\n# " + title)


section("vector statistics (numpy)")
x = np.array([2.5, -1.0, 4.0, 0.5, 3.0, 7.25])
y = np.array([1.0, 0.0, 2.5, -2.0, 4.0, 6.0])
w = np.array([1.0, 2.0, 0.5, 1.5, 3.0, 1.0])
print("sum", repr(x.sum()))
print("mean", repr(x.mean()))
print("var ddof=1", repr(x.var(ddof=1)))
print("cov", repr(np.cov(x, y, ddof=1)[0, 1]))
print("weighted mean", repr(np.average(x, weights=w)))
print("corrcoef", repr(np.corrcoef(x, y)[0, 1]))
print("ssy", repr((x * x).sum()), "msy", repr(x.sum() ** 2 / len(x)))
print("upper median", repr(np.sort(x)[len(x) // 2]))
z = np.array([3.0, 1e10, -2.0, 5.5, 1e10])
present = z < 1e9
centred = np.where(present, z - z[present].mean(), 0.0)
print("standardise", repr(centred / centred.std(ddof=1)))
Y = np.array([[1.0, 2.0], [0.0, -1.0], [2.5, 3.0], [-2.0, 0.5], [4.0, 1.0], [6.0, 2.0]])
print("Y'x/(n-1)", repr(Y.T @ x / (len(x) - 1)))

section("classic distributions (scipy)")
for a, b, xx in [(0.5, 0.5, 0.3), (2.0, 3.0, 0.4), (10.0, 0.5, 0.95), (0.7, 40.0, 0.01),
                 (150.0, 200.0, 0.45)]:
    print("betai", a, b, xx, repr(special.betainc(a, b, xx)))
for df, t in [(10, stats.t.isf(0.025, 10)), (3, 1.2), (25, -2.7), (1, 40.0), (200, 4.5)]:
    print("t two-sided", df, repr(t), repr(2 * stats.t.sf(abs(t), df)))
for d1, d2, f in [(2, 10, 3.5), (5, 30, 1.1), (1, 1, 0.3), (12, 400, 2.4)]:
    print("F", d1, d2, f, repr(stats.f.sf(f, d1, d2)))
for df, q in [(1, stats.chi2.isf(0.05, 1)), (1, 0.3), (3, 7.8), (10, 25.0), (2, 60.0),
              (50, 40.0), (0.5, 2.0)]:
    print("chisq", df, repr(q), repr(stats.chi2.sf(q, df)))
print("z 0.975", repr(stats.norm.isf(0.025)))
for p in ["1e-300", "1e-200", "1e-100", "1e-50", "1e-20", "1e-10", "1e-6", "0.001",
          "0.025", "0.1", "0.3", "0.45", "0.4999", "0.5"]:
    print("isf", p, repr(stats.norm.isf(float(p))))

section("minimal standard generator with a 32-entry shuffle (independent rewrite)")


class Ran1:
    M, A = 2147483647, 16807

    def __init__(self):
        self.table = [0] * 32
        self.last = 0

    def draw(self, seed):
        if seed <= 0 or self.last == 0:
            seed = -seed if seed < 0 else 1
            for j in range(39, -1, -1):
                seed = self.A * seed % self.M
                if j < 32:
                    self.table[j] = seed
            self.last = self.table[0]
        seed = self.A * seed % self.M
        j = self.last // 67108864
        self.last = self.table[j]
        self.table[j] = seed
        return min(self.last / self.M, 1 - 3.0e-16), seed


for start in (-1, -5):
    g, seed, out = Ran1(), start, []
    for _ in range(5):
        u, seed = g.draw(seed)
        out.append(u)
    print("ran1 from", start, [repr(v) for v in out])
g, seed = Ran1(), -1
for _ in range(9960):
    _, seed = g.draw(seed)
print("seed after 9960 draws from -1:", seed)

section("sums of weighted chi-squares")
wts = np.array([2.0, 1.0, 0.5, 0.25])


def saddlepoint(Q, w):
    d = w.max()
    w = w / d
    x = Q / d
    kp = lambda z: (w / (1 - 2 * z * w)).sum() - x
    if w.min() < 0:
        lower = 0.499995 / w.min()
    else:
        lower = -0.01 if x > w.sum() else -0.5 * len(w) / x
    zeta = optimize.brentq(kp, lower, 0.499995, xtol=1e-14)
    k0 = -0.5 * np.log(1 - 2 * zeta * w).sum()
    k2 = 2 * ((w / (1 - 2 * zeta * w)) ** 2).sum()
    ww = np.sign(zeta) * np.sqrt(2 * (x * zeta - k0))
    v = zeta * np.sqrt(k2)
    u = ww + np.log(v / ww) / ww
    return zeta, u


for Q in (10.0, 0.8):
    zeta, u = saddlepoint(Q, wts)
    print("saddlepoint Q", Q, "zeta", repr(zeta), "u", repr(u),
          "exact upper normal tail at u", repr(stats.norm.sf(u)))
zeta, u = saddlepoint(-1.0, np.array([1.0, -0.5]))
print("mixed signs (1, -0.5) Q=-1 zeta", repr(zeta), "tail", repr(stats.norm.sf(u)))
print("Satterthwaite Q=10", repr(stats.chi2.sf(10 * 12 / 17, 45 / 17)))
print("Satterthwaite Q=3.75", repr(stats.chi2.sf(3.75 * 12 / 17, 45 / 17)))
print("Satterthwaite Q=0 (all-positive weights)", repr(stats.chi2.sf(0.0, 45 / 17)))
print("Satterthwaite Q=1e6", repr(stats.chi2.sf(1e6 * 12 / 17, 45 / 17)))
q95 = stats.chi2.isf(0.05, 1)
zeta, u = saddlepoint(q95, np.array([1.0]))
print("one weight at chi2(1) 95% point", repr(q95), "u", repr(u), "tail", repr(stats.norm.sf(u)))

section("beta fit on Beta(0.8, 200) sample from splitmix64 uniforms")
MASK = (1 << 64) - 1


def splitmix64(state):
    state = (state + 0x9E3779B97F4A7C15) & MASK
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
    return state, z ^ (z >> 31)


state, u = 20240611, []
for _ in range(2000):
    state, r = splitmix64(state)
    u.append(((r >> 11) + 0.5) / 2.0 ** 53)
sample = special.betaincinv(0.8, 200.0, np.array(u))
print("first values", repr(sample[:3]))
a, b, _, _ = stats.beta.fit(sample, floc=0, fscale=1)
loglik = stats.beta.logpdf(sample, a, b).sum()
m, v = sample.mean(), sample.var(ddof=1)
s1 = ((1 - m) * m / v - 1) * m
print("scipy fit", repr(a), repr(b), "loglik", repr(loglik))
print("moment start", repr(s1), repr((1 / m - 1) * s1))
res = optimize.minimize(lambda t: -stats.beta.logpdf(sample, t[0], t[1]).sum(), [a, b],
                        method="Nelder-Mead", options={"xatol": 1e-10, "fatol": 1e-12})
print("refined optimum", repr(res.x), "loglik", repr(-res.fun))
