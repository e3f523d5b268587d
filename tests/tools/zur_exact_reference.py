#!/usr/bin/python3
"""Reference results of ZUR-exact on the ZUR fixture (tests/data/zur), pinned
in tests/e2e/zur_exact_test.cpp.

    OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/zur_exact_reference.py

Reads the BOD set, trait and covariate of the fixture, builds the ORM of all
400 probes (each probe centred on the mean of its present values and scaled
to unit sample SD, missing 0; A = Z Z' / N, N the probes present in both
individuals), and for ten probes fits
    y = [1, c, x] b + g + e,  Var(y) = s_o A + s_e I,
x the standardised probe (mean of the present values removed, missing 0,
divided by the sample SD), by REML: direct maximisation of the restricted
log-likelihood (scipy, then Newton steps on the gradient). Prints b and se
of x. The same model is then fitted by GEMMA (`gemma -lmm 1 -notsnp`, the
probe as a BIMBAM mean genotype, the ORM as the kinship, [1, c] as
covariates) as a second reference.
"""
import os
import shutil
import struct
import subprocess
import tempfile

import numpy as np
from scipy import optimize

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'data', 'zur')
PROBES = [0, 37, 81, 120, 163, 205, 248, 290, 333, 377]


def read_fixture():
    ids = [line.split()[:2] for line in open(os.path.join(DATA, 'zur.oii'))]
    names = [line.split()[1] for line in open(os.path.join(DATA, 'zur.opi'))]
    with open(os.path.join(DATA, 'zur.bod'), 'rb') as f:
        _, n, m = struct.unpack('<3I', f.read(12))
        vals = np.frombuffer(f.read(), dtype='<f8').reshape(m, n).T  # n x m
    pheno = {tuple(l.split()[:2]): float(l.split()[2]) for l in open(os.path.join(DATA, 'zur.phen'))}
    cov = {tuple(l.split()[:2]): float(l.split()[2]) for l in open(os.path.join(DATA, 'zur.qcovar'))}
    y = np.array([pheno[tuple(k)] for k in ids])
    c = np.array([cov[tuple(k)] for k in ids])
    return names, vals, y, c


def standardise(v):
    ok = v < 1e9
    x = np.zeros(len(v))
    x[ok] = v[ok] - v[ok].mean()
    return x / np.sqrt((x ** 2).sum() / (ok.sum() - 1)), ok


def orm(vals):
    cols = [standardise(vals[:, j]) for j in range(vals.shape[1])]
    Z = np.column_stack([z for z, _ in cols])
    ok = np.column_stack([o for _, o in cols]).astype(float)
    return (Z @ Z.T) / (ok @ ok.T)


def reml(y, X, A):
    n = len(y)
    mats = [A, np.eye(n)]

    def parts(theta):
        s = np.exp(theta)
        Vi = np.linalg.inv(s[0] * A + s[1] * np.eye(n))
        C = X.T @ Vi @ X
        P = Vi - Vi @ X @ np.linalg.solve(C, X.T @ Vi)
        return s, Vi, C, P

    def negll(theta):
        s, Vi, C, P = parts(theta)
        return 0.5 * (-np.linalg.slogdet(Vi)[1] + np.linalg.slogdet(C)[1] + y @ P @ y)

    def grad(theta):
        s, Vi, C, P = parts(theta)
        Py = P @ y
        return np.array([0.5 * (np.sum(P * M) - Py @ M @ Py) for M in mats]) * s

    theta = np.log(np.full(2, np.var(y, ddof=1) / 2))
    theta = optimize.minimize(negll, theta, jac=grad, method='BFGS', options={'gtol': 1e-10}).x
    for _ in range(5):
        h = 1e-5
        H = np.array([(grad(theta + h * e) - grad(theta - h * e)) / (2 * h) for e in np.eye(2)])
        theta = theta - np.linalg.solve((H + H.T) / 2, grad(theta))
    assert np.max(np.abs(grad(theta))) < 1e-8
    s, Vi, C, P = parts(theta)
    Cinv = np.linalg.inv(C)
    b = Cinv @ X.T @ Vi @ y
    return s, b[-1], np.sqrt(Cinv[-1, -1])


def gemma(names, xs, y, c, A):
    exe = shutil.which('gemma')
    if not exe:
        return None
    work = tempfile.mkdtemp()
    try:
        with open(os.path.join(work, 'geno.txt'), 'w') as f:
            for name, x in zip(names, xs):
                f.write(name + ',A,T,' + ','.join('%.17g' % v for v in x) + '\n')
        np.savetxt(os.path.join(work, 'pheno.txt'), y, fmt='%.17g')
        np.savetxt(os.path.join(work, 'cov.txt'), np.column_stack([np.ones(len(y)), c]), fmt='%.17g')
        np.savetxt(os.path.join(work, 'kin.txt'), A, fmt='%.17g', delimiter='\t')
        subprocess.run([exe, '-g', 'geno.txt', '-p', 'pheno.txt', '-c', 'cov.txt', '-k', 'kin.txt',
                        '-lmm', '1', '-notsnp', '-o', 'out'], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        rows = [l.split('\t') for l in open(os.path.join(work, 'output', 'out.assoc.txt'))]
        head = rows[0]
        return {r[head.index('rs')]: (float(r[head.index('beta')]), float(r[head.index('se')]))
                for r in rows[1:]}
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    names, vals, y, c = read_fixture()
    A = orm(vals)
    xs = [standardise(vals[:, j])[0] for j in PROBES]
    g = gemma([names[j] for j in PROBES], xs, y, c, A)
    print('probe\tnumpy_b\tnumpy_se\tgemma_b\tgemma_se\ts_o\ts_e')
    for j, x in zip(PROBES, xs):
        X = np.column_stack([np.ones(len(y)), c, x])
        s, b, se = reml(y, X, A)
        gb, gse = g[names[j]] if g else (float('nan'), float('nan'))
        print('%s\t%.10g\t%.10g\t%.10g\t%.10g\t%.6g\t%.6g' % (names[j], b, se, gb, gse, s[0], s[1]))
