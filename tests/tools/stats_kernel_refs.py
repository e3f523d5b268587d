#!/usr/bin/python3
"""Reference numbers for tests/stats/*_test.cpp.

The fixtures are drawn from the generator of tests/stats/kernel_fixtures.h
(a 64-bit LCG, uniform = (state >> 11) / 2^53), reproduced here, and the
numbers come from numpy / statsmodels. Run: /usr/bin/python3 tests/tools/stats_kernel_refs.py
"""
import numpy as np
import statsmodels.api as sm
from scipy.stats import chi2

MASK = (1 << 64) - 1


class Lcg:
    def __init__(self, seed):
        self.s = seed & MASK

    def uniform(self):
        self.s = (self.s * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.s >> 11) / float(1 << 53)

    def symmetric(self):  # uniform on [-1, 1)
        return 2.0 * self.uniform() - 1.0

    def matrix(self, rows, cols):  # filled row by row
        return np.array([[self.symmetric() for _ in range(cols)] for _ in range(rows)])

    def vector(self, n):
        return np.array([self.symmetric() for _ in range(n)])


def spd(seed, n, ridge):
    b = Lcg(seed).matrix(n, n)
    return b @ b.T / n + ridge * np.eye(n)


def show(name, values):
    print(name, " ".join("%.17g" % v for v in np.atleast_1d(values)))


# --- inversion: SPD 200 x 200 and an indefinite shift of it
A = spd(7, 200, 0.5)
Ai = np.linalg.inv(A)
show("spd.logdet", np.linalg.slogdet(A)[1])
show("spd.trace_inv", np.trace(Ai))
show("spd.entries", [Ai[0, 0], Ai[17, 123], Ai[199, 0], Ai[100, 100], Ai[57, 58], Ai[199, 199]])
r = Lcg(11).vector(200)
s = Lcg(12).vector(200)
show("spd.quad", [r @ Ai @ r, r @ Ai @ s])
show("spd.cond", np.linalg.cond(A))
Ind = A - 1.118 * np.eye(200)  # shift into a gap of the spectrum: indefinite, well conditioned
w = np.linalg.eigvalsh(Ind)
show("ind.eig_range", [w.min(), w.max(), (w < 0).sum(), np.abs(w).min()])
Indi = np.linalg.inv(Ind)
show("ind.logabsdet", np.linalg.slogdet(Ind)[1])
show("ind.entries", [Indi[0, 0], Indi[17, 123], Indi[199, 0], Indi[100, 100]])
show("ind.quad", [r @ Indi @ r, r @ Indi @ s])

# --- pseudo-inverse of a symmetric indefinite 6 x 6 matrix
M = Lcg(21).matrix(6, 6)
M = M + M.T
P = np.linalg.pinv(M)
show("pinv6.rows", P.reshape(-1))
show("pinv6.singular_values", np.linalg.svd(M, compute_uv=False))
G = Lcg(22).matrix(5, 3)
show("svd53.values", np.linalg.svd(G, compute_uv=False))

# --- OLS, n = 100, intercept + 3 covariates, tested x last
g = Lcg(31)
n = 100
C = np.column_stack([np.ones(n), g.vector(n), g.vector(n), g.vector(n)])
x = g.vector(n)
e = g.vector(n)
y = 0.5 + 0.3 * C[:, 1] - 0.2 * C[:, 2] + 0.1 * C[:, 3] + 0.25 * x + 0.5 * e
fit = sm.OLS(y, np.column_stack([C, x])).fit()
b, se = fit.params[-1], fit.bse[-1]
show("ols.b_se_p", [b, se, chi2.sf((b / se) ** 2, 1)])
# residuals on C with y missing at rows 3, 50, 77
keep = np.setdiff1d(np.arange(n), [3, 50, 77])
res = sm.OLS(y[keep], C[keep]).fit().resid
show("resid.rows_0_1_2_4_99", [res[0], res[1], res[2], res[3], res[-1]])
show("resid.sum_squares", (res ** 2).sum())

# --- logistic regression
X8 = np.column_stack([np.ones(8), np.arange(1, 9)])
y8 = np.array([0, 0, 1, 0, 1, 1, 0, 1])
lf = sm.Logit(y8, X8).fit(disp=0, tol=1e-12)
show("logit8.b_se_p", [lf.params[-1], lf.bse[-1], chi2.sf((lf.params[-1] / lf.bse[-1]) ** 2, 1)])
g = Lcg(41)
n = 500
c1 = 2 * g.vector(n)
xl = 2 * g.vector(n)
eta = -0.3 + 0.8 * c1 + 1.2 * xl
yl = np.array([1 if g.uniform() < 1 / (1 + np.exp(-v)) else 0 for v in eta])
XL = np.column_stack([np.ones(n), c1, xl])
lf = sm.Logit(yl, XL).fit(disp=0, tol=1e-12)
show("logit500.cases", yl.sum())
show("logit500.b_se_p", [lf.params[-1], lf.bse[-1], chi2.sf((lf.params[-1] / lf.bse[-1]) ** 2, 1)])

# --- mixed-model statistics: Vi given, V = inverse of Vi
n = 60
Vi = spd(51, n, 1.0)
V = np.linalg.inv(Vi)
g = Lcg(52)
C = np.column_stack([np.ones(n), g.vector(n), g.vector(n)])
x = g.vector(n)
x2 = g.vector(n)
yv = g.vector(n) + 0.4 * x + 0.3 * C[:, 1]
miss = [5, 17]
present = np.setdiff1d(np.arange(n), miss)
z = np.zeros(n)
z[present] = x[present] - x[present].mean()


def gls(design):
    f = sm.GLS(yv, design, sigma=V).fit()
    b = f.params[-1]
    se = np.sqrt(f.normalized_cov_params[-1, -1])
    # numpy GLS for cross-checking the statsmodels numbers
    A = design.T @ Vi @ design
    bn = np.linalg.solve(A, design.T @ Vi @ yv)[-1]
    assert abs(bn - b) < 1e-12 * max(1, abs(b))
    return [b, se, chi2.sf((b / se) ** 2, 1)]


show("mlm.centred_x", gls(z.reshape(-1, 1)))
show("mlm.raw_x2", gls(x2.reshape(-1, 1)))
show("mlm.covar_centred_x", gls(np.column_stack([C, z])))
show("mlm.covar_raw_x2", gls(np.column_stack([C, x2])))
