#!/usr/bin/python3
"""Reference REML fits for tests/reml/matrix_reml_test.cpp.

The data come from an integer generator that the test reproduces exactly
in C++, so no fixture file is needed:
  u_k: s_0 = 12345, s_{k+1} = (1103515245 s_k + 12345) mod 2^31, u_k = s_k / 2^31
  Z (n x 60, row-major from the stream): sqrt(12) (u - 0.5)
  A0 = Z Z' / 60,  A1[i, j] = exp(-|i - j| / 4)  (a second matrix)
  X = [1, cov],  cov[i] = cos(0.9 (i+1))
  y[i] = 2 + 0.5 cov[i] + 0.12 sum_j Z[i, j] + 0.6 sin(0.3 (i+1)) + sqrt(12) (u - 0.5)
         (the last u continue the stream after Z)

The restricted log-likelihood -0.5 (log|V| + log|X'V^-1X| + y'Py) is
maximised directly (scipy, over the components), independently of the
AI/Fisher/EM updates the program uses.
Run: OMP_NUM_THREADS=1 /usr/bin/python3 this_file.
"""
import numpy as np
from scipy.optimize import minimize


def uniform_stream(count):
    s = 12345
    out = np.empty(count)
    for k in range(count):
        s = (1103515245 * s + 12345) % 2**31
        out[k] = s / 2**31
    return out


def make_data(n):
    u = uniform_stream(n * 60 + n)
    Z = np.sqrt(12.0) * (u[: n * 60].reshape(n, 60) - 0.5)
    e = np.sqrt(12.0) * (u[n * 60:] - 0.5)
    A0 = Z @ Z.T / 60.0
    idx = np.arange(n)
    A1 = np.exp(-np.abs(idx[:, None] - idx[None, :]) / 4.0)
    i = np.arange(1, n + 1, dtype=float)
    cov = np.cos(0.9 * i)
    X = np.column_stack([np.ones(n), cov])
    y = 2 + 0.5 * cov + 0.12 * Z.sum(axis=1) + 0.6 * np.sin(0.3 * i) + e
    return A0, A1, X, y


def reml_loglik(v, mats, X, y):
    V = sum(vi * M for vi, M in zip(v, mats))
    sign, logdetV = np.linalg.slogdet(V)
    if sign <= 0:
        return -np.inf
    Vi = np.linalg.inv(V)
    C = X.T @ Vi @ X
    _, logdetC = np.linalg.slogdet(C)
    P = Vi - Vi @ X @ np.linalg.solve(C, X.T @ Vi)
    return -0.5 * (logdetV + logdetC + y @ P @ y)


def fit(mats, X, y):
    Vp = np.var(y, ddof=1)
    q = len(mats)
    start = np.full(q, Vp / q)
    res = minimize(lambda v: -reml_loglik(v, mats, X, y), start, method="L-BFGS-B",
                   bounds=[(1e-8, None)] * q, options={"ftol": 1e-16, "gtol": 1e-12,
                                                        "maxiter": 10000})
    res = minimize(lambda v: -reml_loglik(v, mats, X, y), res.x, method="Nelder-Mead",
                   bounds=[(1e-8, None)] * q, options={"xatol": 1e-12, "fatol": 1e-14, "maxiter": 20000})
    v = res.x
    V = sum(vi * M for vi, M in zip(v, mats))
    Vi = np.linalg.inv(V)
    Cinv = np.linalg.inv(X.T @ Vi @ X)
    b = Cinv @ X.T @ Vi @ y
    return v, reml_loglik(v, mats, X, y), b, np.diag(Cinv), Vp


def show(name, values):
    print(f"{name}: " + ", ".join(f"{x:.12g}" for x in np.atleast_1d(values)))


if __name__ == "__main__":
    n = 40
    A0, A1, X, y = make_data(n)
    I = np.eye(n)
    print("== two components (A0, I)")
    v, L, b, varb, Vp = fit([A0, I], X, y)
    show("Vp", Vp); show("varcmp", v); show("logL", L); show("b", b); show("varb", varb)
    print("== three components (A0, A1, I)")
    v, L, b, varb, _ = fit([A0, A1, I], X, y)
    show("varcmp", v); show("logL", L); show("b", b); show("varb", varb)
    print("== log-likelihood at given components (A0, I)")
    show("L(0.25 Vp, 0.75 Vp)", reml_loglik([0.25 * Vp, 0.75 * Vp], [A0, I], X, y))
    show("L(Vp/3 x3)", reml_loglik([Vp / 3] * 3, [A0, A1, I], X, y))


def standardise(x):
    """A probe as the ZUR-exact scan prepares it: centred on the mean of its
    present values (NaN = missing), missing 0, divided by its sample SD."""
    present = ~np.isnan(x)
    out = np.where(present, x - np.nanmean(x), 0.0)
    return out / np.sqrt((out ** 2).sum() / (present.sum() - 1))


def probe_scan():
    """Probes of tests/omics/analyses/zur_exact_test.cpp: Z[:, k] for
    k = 0..4, then Z[:, 5] with individuals 3 and 17 missing."""
    A0, _, X, y = make_data(40)
    u = uniform_stream(40 * 60)
    Z = np.sqrt(12.0) * (u.reshape(40, 60) - 0.5)
    probes = [Z[:, k].copy() for k in range(6)]
    probes[5][[3, 17]] = np.nan
    I = np.eye(40)
    for k, x in enumerate(probes):
        Xp = np.column_stack([X, standardise(x)])
        v, L, b, varb, _ = fit([A0, I], Xp, y)
        print(f"probe {k}: b {b[-1]:.12g} se {np.sqrt(varb[-1]):.12g}")


if __name__ == "__main__":
    print("== probe scan (A0, I) with [X, standardised probe]")
    probe_scan()
