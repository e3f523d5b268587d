#!/usr/bin/python3
"""Reference numbers for tests/reml/*_test.cpp.

The fixture of tests/reml/reml_fixtures.h is rebuilt here from the same 64-bit
LCG draws (tests/stats/kernel_fixtures.h), and every number comes from numpy
and scipy: the update rules by their textbook formulas, the REML estimates by
a direct numerical maximisation of the restricted log-likelihood
    logL = -0.5 (log|V| + log|X'V^-1 X| + y'Py)      (no constant)
with scipy.optimize. Run: /usr/bin/python3 tests/tools/reml_unit_refs.py
"""
import numpy as np
from scipy.optimize import minimize
from scipy.stats import chi2

MASK = (1 << 64) - 1


class Lcg:
    def __init__(self, seed):
        self.s = seed & MASK

    def uniform(self):
        self.s = (self.s * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.s >> 11) / float(1 << 53)

    def symmetric(self):
        return 2.0 * self.uniform() - 1.0

    def matrix(self, rows, cols):
        return np.array([[self.symmetric() for _ in range(cols)] for _ in range(rows)])

    def vector(self, n):
        return np.array([self.symmetric() for _ in range(n)])


N = 60


def fixture():
    n = N
    b = Lcg(101).matrix(n, n)
    A0 = 3.0 * (b @ b.T) / n
    A1 = np.zeros((n, n))
    for i in range(n):
        for j in range(n):
            if i == j:
                A1[i, j] = 1.0
            elif i // 5 == j // 5:
                A1[i, j] = 0.5
    I = np.eye(n)
    X = np.ones((n, 3))
    X[:, 1] = Lcg(102).vector(n)
    X[:, 2] = [1.0 if i % 3 == 0 else 0.0 for i in range(n)]
    g = Lcg(103)
    z0 = g.vector(n) * np.sqrt(3.0)
    fam = g.vector(n // 5) * np.sqrt(3.0)
    own = g.vector(n) * np.sqrt(3.0)
    e = g.vector(n) * np.sqrt(3.0)
    g0 = np.sqrt(3.0 / n) * (b @ z0)  # covariance A0
    g1 = np.sqrt(0.5) * fam[np.arange(n) // 5] + np.sqrt(0.5) * own  # covariance A1
    y = X @ np.array([1.0, 0.5, -0.3]) + np.sqrt(2.0) * g0 + g1 + np.sqrt(0.5) * e
    return [A0, A1, I], X, y


def projection(As, v, X):
    V = sum(vi * Ai for vi, Ai in zip(v, As))
    Vi = np.linalg.inv(V)
    XtViX = X.T @ Vi @ X
    P = Vi - Vi @ X @ np.linalg.inv(XtViX) @ X.T @ Vi
    return V, Vi, XtViX, P


def loglik(As, v, X, y):
    V, Vi, XtViX, P = projection(As, v, X)
    return -0.5 * (np.linalg.slogdet(V)[1] + np.linalg.slogdet(XtViX)[1] + y @ P @ y)


def ai_matrix(As, P, y):
    q = len(As)
    Py = P @ y
    return np.array([[0.5 * Py @ As[i] @ P @ As[j] @ Py for j in range(q)] for i in range(q)])


def fisher_matrix(As, P):
    q = len(As)
    return np.array([[np.trace(P @ As[i] @ P @ As[j]) for j in range(q)] for i in range(q)])


def maximise(As, X, y, start):
    """REML estimates by maximising logL over log-variances (BFGS with the
    analytic score), then polished by Newton steps on the same score."""
    def f(t):
        return -loglik(As, np.exp(t), X, y)

    def grad(t):
        v = np.exp(t)
        P = projection(As, v, X)[3]
        Py = P @ y
        score = np.array([0.5 * (Py @ A @ Py - np.trace(P @ A)) for A in As])
        return -score * v

    res = minimize(f, np.log(start), jac=grad, method="BFGS", options={"gtol": 1e-12, "maxiter": 10000})
    v = np.exp(res.x)
    for _ in range(20):  # Newton on the score with the observed-information-free Fisher matrix
        P = projection(As, v, X)[3]
        Py = P @ y
        score = np.array([0.5 * (Py @ A @ Py - np.trace(P @ A)) for A in As])
        v = v + np.linalg.solve(0.5 * fisher_matrix(As, P), score)
    return v


def show(name, values):
    print(name, ", ".join("%.17g" % x for x in np.atleast_1d(values).ravel()))


def main():
    As, X, y = fixture()
    n = N
    print("# one step from cur = (0.4, 0.3, 0.8)")
    cur = np.array([0.4, 0.3, 0.8])
    V, Vi, XtViX, P = projection(As, cur, X)
    show("logdet_V", np.linalg.slogdet(V)[1])
    show("logdet_XtViX", np.linalg.slogdet(XtViX)[1])
    show("P_entries(0,0 3,7 59,12)", [P[0, 0], P[3, 7], P[59, 12]])
    show("logL_at_cur", loglik(As, cur, X, y))
    trPA = np.array([np.trace(P @ A) for A in As])
    show("trPA", trPA)
    H = fisher_matrix(As, P)
    show("calcu_Hi", np.linalg.inv(H))
    Py = P @ y
    AI = ai_matrix(As, P, y)
    score = np.array([0.5 * (Py @ A @ Py - np.trace(P @ A)) for A in As])
    delta = np.linalg.solve(AI, score)
    show("ai_step_undamped", cur + delta)
    show("ai_step_damped", cur + 0.316 * delta)
    show("ai_Hi", np.linalg.inv(AI))
    R = np.array([Py @ A @ Py for A in As])
    show("fisher_step", np.linalg.solve(H, R))
    show("fisher_Hi", 2 * np.linalg.inv(H))
    show("em_step", cur + cur ** 2 * (R - trPA) / n)

    print("# REML maximum, model A0 + A1 + I")
    v3 = maximise(As, X, y, [0.5, 0.5, 0.5])
    show("reml3_estimates", v3)
    L3 = loglik(As, v3, X, y)
    show("reml3_logL", L3)
    _, Vi, XtViX, P = projection(As, v3, X)
    show("reml3_ai_Hi", np.linalg.inv(ai_matrix(As, P, y)))
    show("reml3_fisher_Hi", 2 * np.linalg.inv(fisher_matrix(As, P)))
    Hi = np.linalg.inv(ai_matrix(As, P, y))
    show("reml3_se", np.sqrt(np.diag(Hi)))
    Vp, var_Vp = v3.sum(), Hi.sum()
    show("reml3_Vp_se", [Vp, np.sqrt(var_Vp)])
    # delta method for ratios of sums of components to Vp
    def ratio(idx):
        s = v3[idx].sum()
        grad = np.array([(1.0 if j in idx else 0.0) / Vp - s / Vp ** 2 for j in range(3)])
        return s / Vp, np.sqrt(grad @ Hi @ grad)
    show("reml3_h1_se", ratio([0]))
    show("reml3_h2_se", ratio([1]))
    show("reml3_sum_se", ratio([0, 1]))
    C = np.linalg.inv(XtViX)
    show("reml3_fixed", C @ X.T @ Vi @ y)
    show("reml3_fixed_se", np.sqrt(np.diag(C)))
    Py = P @ y
    show("reml3_blup_rows0_1", [[v3[j] * (As[j] @ Py)[i] for j in range(3)] for i in range(2)])
    red = maximise(As[1:], X, y, [0.5, 0.5])
    L0 = loglik(As[1:], red, X, y)
    show("reml3_reduced_estimates", red)
    show("reml3_logL0", L0)
    lrt = max(0.0, 2 * (L3 - L0))
    show("reml3_LRT", lrt)
    show("reml3_Pval", chi2.sf(lrt, 1) / 2)

    print("# REML maximum, model A0 + I")
    As2 = [As[0], As[2]]
    v2 = maximise(As2, X, y, [0.5, 0.5])
    show("reml2_estimates", v2)
    show("reml2_logL", loglik(As2, v2, X, y))
    red2 = maximise([As[2]], X, y, [1.0])
    show("reml2_logL0", loglik([As[2]], red2, X, y))


if __name__ == "__main__":
    main()
