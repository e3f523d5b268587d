#!/usr/bin/python3
"""Fixtures and reference numbers of tests/e2e/reml_test.cpp.

Generate (needs plink1.9; writes tests/data/reml/):
    /usr/bin/python3 tests/tools/make_reml_fixtures.py generate
Reference numbers from the committed files (numpy/scipy only):
    /usr/bin/python3 tests/tools/make_reml_fixtures.py refs

Genotypes of 160 individuals at 3 x 400 SNPs are drawn with numpy's
default_rng(20240611); plink1.9 --make-grm-bin makes one relationship matrix
per SNP set, renamed to orm_<k>.orm.bin / .orm.id. Traits:
  y1.phen  covariate effects + g1 (variance 1.0) + noise (variance 1.0)
  y3.phen  drawn from the three matrices (variance 1 each) + noise (0.8)
  b.phen   0/1: the top 30% of a liability g1 (0.6) + noise (0.4)
  q.txt    two quantitative covariates; c.txt sex (F/M) and batch (b1..b3)
The references maximise the restricted log-likelihood
    logL = -0.5 (log|V| + log|X'V^-1 X| + y'Py)
directly (scipy BFGS over log-variances, polished by Newton steps on the
score); standard errors come from the inverse average-information matrix
(and the inverse Fisher information) at the maximum.
"""
import os

os.environ.setdefault("OMP_NUM_THREADS", "1")  # small matrices: one BLAS thread is fastest
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import minimize
from scipy.stats import chi2, norm

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.normpath(os.path.join(HERE, "..", "data", "reml"))
N, SETS, M = 160, 3, 400


def ids():
    return [("fam%03d" % i, "ind%03d" % i) for i in range(N)]


def write_table(path, rows):
    with open(path, "w") as f:
        for r in rows:
            f.write("\t".join(str(x) for x in r) + "\n")


def generate():
    rng = np.random.default_rng(20240611)
    p = rng.uniform(0.1, 0.5, SETS * M)
    geno = rng.binomial(2, p, size=(N, SETS * M))
    tmp = tempfile.mkdtemp()
    try:
        with open(os.path.join(tmp, "sim.map"), "w") as f:
            for j in range(SETS * M):
                f.write("1\tsnp%d\t0\t%d\n" % (j, 1000 + 10 * j))
        with open(os.path.join(tmp, "sim.ped"), "w") as f:
            for i, (fid, iid) in enumerate(ids()):
                alleles = []
                for g in geno[i]:
                    alleles += {0: ["C", "C"], 1: ["A", "C"], 2: ["A", "A"]}[int(g)]
                f.write(" ".join([fid, iid, "0", "0", "0", "-9"] + alleles) + "\n")
        run = lambda *a: subprocess.run(["plink1.9", "--silent"] + list(a), cwd=tmp, check=True)
        run("--file", "sim", "--make-bed", "--out", "sim")
        os.makedirs(DATA, exist_ok=True)
        for k in range(SETS):
            with open(os.path.join(tmp, "set%d.txt" % k), "w") as f:
                f.write("\n".join("snp%d" % j for j in range(k * M, (k + 1) * M)) + "\n")
            run("--bfile", "sim", "--extract", "set%d.txt" % k, "--make-grm-bin", "--out", "g%d" % k)
            shutil.copy(os.path.join(tmp, "g%d.grm.bin" % k), os.path.join(DATA, "orm_%d.orm.bin" % (k + 1)))
            shutil.copy(os.path.join(tmp, "g%d.grm.id" % k), os.path.join(DATA, "orm_%d.orm.id" % (k + 1)))
    finally:
        shutil.rmtree(tmp)

    # Genetic values: standardised genotypes of each set times normal effects.
    z = (geno - geno.mean(0)) / geno.std(0)
    g = []
    for k in range(SETS):
        b = rng.normal(0, 1, M)
        v = z[:, k * M:(k + 1) * M] @ b
        g.append((v - v.mean()) / v.std())
    q = rng.normal(0, 1, (N, 2))
    sex = rng.choice(["F", "M"], N)
    batch = rng.choice(["b1", "b2", "b3"], N)
    fixed = 1.0 + 0.5 * q[:, 0] - 0.3 * q[:, 1] + 0.4 * (sex == "M") + \
        np.select([batch == "b2", batch == "b3"], [0.3, -0.2], 0.0)
    y1 = fixed + g[0] + rng.normal(0, 1, N)
    liability = np.sqrt(0.6) * g[0] + rng.normal(0, np.sqrt(0.4), N)
    cases = (liability > np.quantile(liability, 0.7)).astype(int)
    # y3 straight from the three matrices made above (seed chosen so that the
    # full and the reduced model both have interior maxima).
    r3 = np.random.default_rng(4)
    y3 = np.zeros(N)
    for k in range(SETS):
        w, U = np.linalg.eigh(read_orm(k + 1))
        y3 += U @ (np.sqrt(np.clip(w, 0, None)) * r3.normal(0, 1, N))
    y3 += r3.normal(0, np.sqrt(0.8), N)
    fi = ids()
    write_table(os.path.join(DATA, "y1.phen"), [(f, i, "%.6f" % v) for (f, i), v in zip(fi, y1)])
    write_table(os.path.join(DATA, "y3.phen"), [(f, i, "%.6f" % v) for (f, i), v in zip(fi, y3)])
    write_table(os.path.join(DATA, "b.phen"), [(f, i, v) for (f, i), v in zip(fi, cases)])
    write_table(os.path.join(DATA, "q.txt"), [(f, i, "%.6f" % a, "%.6f" % b) for (f, i), (a, b) in zip(fi, q)])
    write_table(os.path.join(DATA, "c.txt"), [(f, i, s, t) for (f, i), s, t in zip(fi, sex, batch)])


# ---- references ----

def read_orm(k):
    n = N
    tri = np.fromfile(os.path.join(DATA, "orm_%d.orm.bin" % k), dtype=np.float32).astype(np.float64)
    A = np.zeros((n, n))
    A[np.tril_indices(n)] = tri
    return A + np.tril(A, -1).T


def read_column(name, col):
    rows = [line.split() for line in open(os.path.join(DATA, name))]
    return [r[col] for r in rows]


def design(with_covariates):
    X = [np.ones(N)]
    if with_covariates:
        X += [np.array(read_column("q.txt", 2), float), np.array(read_column("q.txt", 3), float)]
        for col in (2, 3):
            values = read_column("c.txt", col)
            for cls in sorted(set(values))[1:]:
                X.append(np.array([1.0 if v == cls else 0.0 for v in values]))
    return np.column_stack(X)


def projection(As, v, X):
    V = sum(vi * Ai for vi, Ai in zip(v, As))
    Vi = np.linalg.inv(V)
    XtViX = X.T @ Vi @ X
    P = Vi - Vi @ X @ np.linalg.solve(XtViX, X.T @ Vi)
    return V, Vi, XtViX, P


def loglik(As, v, X, y):
    V, _, XtViX, P = projection(As, v, X)
    return -0.5 * (np.linalg.slogdet(V)[1] + np.linalg.slogdet(XtViX)[1] + y @ P @ y)


def score(As, P, y):
    Py = P @ y
    return np.array([0.5 * (Py @ A @ Py - np.sum(P * A)) for A in As])


def fisher(As, P):
    PA = [P @ A for A in As]
    return 0.5 * np.array([[np.sum(a * b.T) for b in PA] for a in PA])


def average_information(As, P, y):
    Py = P @ y
    U = np.column_stack([A @ Py for A in As])
    return 0.5 * U.T @ P @ U


def maximise(As, X, y):
    """Maximum over variances >= 0 by L-BFGS-B with the analytic score; an
    interior maximum is then polished by Newton steps on the score."""
    vp = np.var(y, ddof=1)
    f = lambda v: -loglik(As, v, X, y)
    grad = lambda v: -score(As, projection(As, v, X)[3], y)
    res = minimize(f, np.full(len(As), vp / len(As)), jac=grad, method="L-BFGS-B",
                   bounds=[(1e-12, None)] * len(As),
                   options={"ftol": 1e-15, "gtol": 1e-10, "maxiter": 5000})
    v = res.x
    if np.all(v > 1e-6 * vp):
        for _ in range(5):
            P = projection(As, v, X)[3]
            v = v + np.linalg.solve(fisher(As, P), score(As, P, y))
    assert np.all(v > 1e-6 * vp), v  # the fixtures keep every maximum interior
    return v


def show(name, values):
    print("%-28s" % name, ", ".join("%.10g" % x for x in np.atleast_1d(values).ravel()))


def report(name, As, X, y, drop_first=True, prevalence=None):
    n = len(y)
    v = maximise(As, X, y)
    L = loglik(As, v, X, y)
    _, Vi, XtViX, P = projection(As, v, X)
    Hi_ai = np.linalg.inv(average_information(As, P, y))
    Hi_f = np.linalg.inv(fisher(As, P))
    k = len(As)
    Vp = v.sum()
    print("#", name)
    show("estimates", v)
    show("se_ai", np.sqrt(np.diag(Hi_ai)))
    show("se_fisher", np.sqrt(np.diag(Hi_f)))
    for label, Hi in (("ai", Hi_ai), ("fisher", Hi_f)):
        show("Vp_se_" + label, [Vp, np.sqrt(Hi.sum())])
        for j in range(k - 1):
            grad = np.array([(1.0 if i == j else 0.0) / Vp - v[j] / Vp ** 2 for i in range(k)])
            show("h%d_se_%s" % (j + 1, label), [v[j] / Vp, np.sqrt(grad @ Hi @ grad)])
        if k >= 3:
            s = v[:k - 1].sum()
            grad = np.array([(1.0 if i < k - 1 else 0.0) / Vp - s / Vp ** 2 for i in range(k)])
            show("sum_se_" + label, [s / Vp, np.sqrt(grad @ Hi @ grad)])
    show("logL", L)
    if drop_first:
        red = As[1:]
        vr = maximise(red, X, y)
        L0 = loglik(red, vr, X, y)
        lrt = max(0.0, 2 * (L - L0))
        show("logL0", L0)
        show("LRT", lrt)
        show("Pval", chi2.sf(lrt, 1) / 2)
    C = np.linalg.inv(XtViX)
    show("fixed", C @ X.T @ Vi @ y)
    show("fixed_se", np.sqrt(np.diag(C)))
    Py = P @ y
    show("blup_row0", [v[j] * (As[j] @ Py)[0] for j in range(k)])
    show("blup_row159", [v[j] * (As[j] @ Py)[n - 1] for j in range(k)])
    b = C @ X.T @ Vi @ y
    show("residual_rows0_1", (y - X @ b)[:2])
    if prevalence is not None:
        P_case = y.mean()
        K = prevalence
        z = norm.pdf(norm.isf(K))
        factor = K * K * (1 - K) ** 2 / (z * z * P_case * (1 - P_case))
        grad = np.array([(1.0 if i == 0 else 0.0) / Vp - v[0] / Vp ** 2 for i in range(k)])
        show("case_fraction", P_case)
        show("h1_L_se_ai", [v[0] / Vp * factor, np.sqrt(grad @ Hi_ai @ grad) * factor])


def refs():
    A = [read_orm(k) for k in (1, 2, 3)]
    I = np.eye(N)
    y1 = np.array(read_column("y1.phen", 2), float)
    y3 = np.array(read_column("y3.phen", 2), float)
    b = np.array(read_column("b.phen", 2), float)
    report("--orm orm_1 --pheno y1.phen", [A[0], I], design(False), y1)
    report("--orm orm_1 --pheno y1.phen --qcovar q.txt --covar c.txt", [A[0], I], design(True), y1)
    report("--multi-orm (orm_1 orm_2 orm_3) --pheno y3.phen", [A[0], A[1], A[2], I], design(False), y3)
    report("--orm orm_1 --pheno b.phen --prevalence 0.1", [A[0], I], design(False), b, prevalence=0.1)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "generate":
        generate()
    refs()
