"""REML of a trait on relationship matrices by direct maximisation of the
restricted log-likelihood, for the references of the fixture scripts.

    s, Vi, P, XtViX = reml(y, X, [A1, A2, ...])

V = sum_k s_k A_k + s_e I; s holds the estimates (one per matrix, the
residual last). scipy BFGS on the log-variances with the analytic gradient,
then Newton steps on the gradient (Hessian by central differences) to
settle the maximum well below the fit tolerances of the program.
"""
import numpy as np
from scipy import optimize


def reml(yv, X, As, newton_steps=5, tolerance=1e-8):
    nn = len(yv)
    mats = list(As) + [np.eye(nn)]

    def parts(theta):
        s = np.exp(theta)
        V = sum(si * M for si, M in zip(s, mats))
        Vi = np.linalg.inv(V)
        XtViX = X.T @ Vi @ X
        P = Vi - Vi @ X @ np.linalg.solve(XtViX, X.T @ Vi)
        return s, V, Vi, XtViX, P

    def negll(theta):
        s, V, Vi, XtViX, P = parts(theta)
        return 0.5 * (np.linalg.slogdet(V)[1] + np.linalg.slogdet(XtViX)[1] + yv @ P @ yv)

    def grad(theta):
        s, V, Vi, XtViX, P = parts(theta)
        Py = P @ yv
        g = np.array([0.5 * (np.sum(P * M) - Py @ M @ Py) for M in mats])
        return g * s

    theta = np.log(np.full(len(mats), np.var(yv, ddof=1) / len(mats)))
    theta = optimize.minimize(negll, theta, jac=grad, method='BFGS', options={'gtol': 1e-9}).x
    for _ in range(newton_steps):
        g0 = grad(theta)
        h = 1e-5
        H = np.array([(grad(theta + h * e) - grad(theta - h * e)) / (2 * h)
                      for e in np.eye(len(theta))])
        theta = theta - np.linalg.solve((H + H.T) / 2, g0)
    s, V, Vi, XtViX, P = parts(theta)
    assert np.max(np.abs(grad(theta))) < tolerance, grad(theta)
    return s, Vi, P, XtViX
