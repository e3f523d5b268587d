#!/usr/bin/python3
"""Writes the fixtures of tests/data/orm and the reference results the tests
compare against, computed here with numpy, scipy and statsmodels (not with
the program).

    /usr/bin/python3 tests/tools/make_orm_fixtures.py [output-dir]

Deterministic (fixed seeds). Needs numpy, scipy, statsmodels and plink1.9
on PATH (for the GRM fixtures, whose layout is that of the ORM files).

Files:
  expr.{bod,oii,opi}     12 individuals x 40 probes, missing cells, ties in
                         probes 0-5 (rounded to integers)
  qcov.txt, cov.txt      quantitative (2) and discrete (1, 3 classes)
                         covariates; I5 has an NA and is dropped
  expr.alg{1,2,3}.orm.{bin,N.bin}  ORM of --orm-alg 1, 2, 3 (float32 lower
                         triangle, row by row) from numpy
  expr.{std,rint,adj}.txt  values of --std-probe, --rint-probe, --adj-probe
                         per probe (rows) and kept individual (columns),
                         "NA" for missing; %.17g
  grmA.orm.*, grmB.orm.* plink1.9 --make-grm-bin on two halves of a small
                         genotype set (grmB without individual p3), renamed
  merged.expected.orm.{bin,N.bin,id}  sum(A N) / sum(N) over the common
                         individuals, in grmA's order
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import scipy.stats
import statsmodels.api as sm

MISSING = 1e10


def write(path, data):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def lower_triangle_bytes(M):
    n = M.shape[0]
    vals = [M[i, j] for i in range(n) for j in range(i + 1)]
    return struct.pack('<%df' % len(vals), *vals)


def read_lower_triangle(path, n):
    with open(path, 'rb') as f:
        vals = struct.unpack('<%df' % (n * (n + 1) // 2), f.read(4 * n * (n + 1) // 2))
    M = np.zeros((n, n))
    k = 0
    for i in range(n):
        for j in range(i + 1):
            M[i, j] = M[j, i] = vals[k]
            k += 1
    return M


def matrix_text(rows):
    out = []
    for row in rows:
        out.append(' '.join('NA' if v is None or np.isnan(v) else '%.17g' % v for v in row))
    return '\n'.join(out) + '\n'


# ---------------------------------------------------------------- omics set

def make_expression(rng):
    n, m = 12, 40
    Y = np.zeros((m, n))
    for p in range(m):
        centre = rng.uniform(-3, 8)
        for i in range(n):
            Y[p, i] = centre + rng.gauss(0, 1 + p % 3)
        Y[p] = np.round(Y[p], 0 if p < 6 else 3)
    # Missing cells: about 8 %, never more than 8 per probe.
    for p in range(m):
        for i in range(n):
            if rng.random() < 0.08:
                Y[p, i] = np.nan
    Y[7, :] = np.where(np.arange(n) < 2, np.nan, Y[7, :])  # two more in one probe
    return Y


def std_ddof1(Y):
    """Probe-major Y (nan missing) -> individuals x probes, centred, scaled
    with ddof=1, missing 0; presence matrix."""
    X = np.zeros((Y.shape[1], Y.shape[0]))
    P = ~np.isnan(Y.T)
    for j in range(Y.shape[0]):
        v = Y[j][~np.isnan(Y[j])]
        col = np.where(P[:, j], Y[j] - v.mean(), 0.0)
        X[:, j] = col / v.std(ddof=1)
    return X, P.astype(float)


def centred(Y):
    X = np.zeros((Y.shape[1], Y.shape[0]))
    P = ~np.isnan(Y.T)
    for j in range(Y.shape[0]):
        v = Y[j][~np.isnan(Y[j])]
        X[:, j] = np.where(P[:, j], Y[j] - v.mean(), 0.0)
    return X, P.astype(float)


def iterated(Y):
    """Probes and individuals standardised in turn (missing excluded), up to
    the probe check of |mean| < 0.001 and |sd - 1| < 0.001; missing 0."""
    Z = Y.T.copy()  # individuals x probes, nan missing
    P = ~np.isnan(Z)

    def std_axis(Z, axis):
        mean = np.nanmean(Z, axis=axis, keepdims=True)
        sd = np.nanstd(Z, axis=axis, ddof=1, keepdims=True)
        return (Z - mean) / sd

    def probes_ok(Z):
        mean = np.nanmean(Z, axis=0)
        sd = np.nanstd(Z, axis=0, ddof=1)
        return np.all(np.abs(mean) < 0.001) and np.all(np.abs(sd - 1) < 0.001)

    Z = std_axis(Z, 0)
    Z = std_axis(Z, 1)
    rounds = 0
    if not probes_ok(Z):
        for k in range(1, 11):
            rounds = k
            Z = std_axis(Z, 0)
            Z = std_axis(Z, 1)
            if probes_ok(Z) and k < 10:
                break
        if rounds == 10:
            Z = std_axis(Z, 0)
    return np.where(P, Z, 0.0), P.astype(float)


def orm_files(d, name, A, N):
    write(os.path.join(d, name + '.orm.bin'), lower_triangle_bytes(A))
    write(os.path.join(d, name + '.orm.N.bin'), lower_triangle_bytes(N))


def expression_set(d):
    rng = random.Random(1010)
    Y = make_expression(rng)
    m, n = Y.shape
    fids = ['F%d' % (i + 1) for i in range(n)]
    iids = ['I%d' % (i + 1) for i in range(n)]
    header = struct.pack('<III', 0, n, m)  # gene expression, TPM
    body = b''.join(struct.pack('<%dd' % n, *[MISSING if np.isnan(v) else v for v in Y[p]])
                    for p in range(m))
    write(os.path.join(d, 'expr.bod'), header + body)
    write(os.path.join(d, 'expr.oii'),
          ''.join('%s\t%s\t0\t0\t%d\n' % (f, i, 1 + k % 2) for k, (f, i) in enumerate(zip(fids, iids))))
    write(os.path.join(d, 'expr.opi'),
          ''.join('%d\tp%02d\t%d\tG%d\t+\n' % (1 + p % 3, p, 1000 * (p + 1), p) for p in range(m)))

    # --orm-alg 1: unit-variance probes, N = probes present in both.
    X, P = std_ddof1(Y)
    N = P @ P.T
    orm_files(d, 'expr.alg1', (X @ X.T) / N, N)
    # --orm-alg 2: centred probes, N = sum of the variances of the probes
    # present in both.
    Xc, P = centred(Y)
    c = P.sum(axis=0)
    v = np.where(c > 1, (Xc ** 2).sum(axis=0) / np.maximum(c - 1, 1), 0.0)
    N = (P * v) @ P.T
    orm_files(d, 'expr.alg2', (Xc @ Xc.T) / N, N)
    # --orm-alg 3: iterated standardisation, N = sqrt(a_ik a_ki) with
    # a_ik = sum over probes present in both of x_ij^2.
    Xi, P = iterated(Y)
    a = (Xi ** 2) @ P.T
    N = np.sqrt(a * a.T)
    orm_files(d, 'expr.alg3', (Xi @ Xi.T) / N, N)

    # --std-probe: centred and scaled (ddof 1) over present values.
    std_rows = []
    for p in range(m):
        v = Y[p][~np.isnan(Y[p])]
        std_rows.append((Y[p] - v.mean()) / v.std(ddof=1))
    write(os.path.join(d, 'expr.std.txt'), matrix_text(std_rows))
    # --rint-probe: normal quantiles of (average rank - 0.5) / n.
    rint_rows = []
    for p in range(m):
        row = np.full(n, np.nan)
        present = ~np.isnan(Y[p])
        r = scipy.stats.rankdata(Y[p][present], method='average')
        row[present] = scipy.stats.norm.ppf((r - 0.5) / present.sum())
        rint_rows.append(row)
    write(os.path.join(d, 'expr.rint.txt'), matrix_text(rint_rows))

    # Covariates: two quantitative (I5 has NA), one discrete of 3 classes.
    age = [round(rng.uniform(20, 70), 1) for _ in range(n)]
    score = [round(rng.gauss(0, 1), 3) for _ in range(n)]
    batch = [['b2', 'b1', 'b3'][k % 3] for k in range(n)]
    q_lines = []
    for k in range(n):
        a_txt = 'NA' if k == 4 else '%g' % age[k]
        q_lines.append('%s %s %s %s' % (fids[k], iids[k], a_txt, '%g' % score[k]))
    write(os.path.join(d, 'qcov.txt'), '\n'.join(q_lines) + '\n')
    write(os.path.join(d, 'cov.txt'), ''.join('%s\t%s\t%s\n' % (fids[k], iids[k], batch[k]) for k in range(n)))
    kept = [k for k in range(n) if k != 4]
    # Design: intercept, age, score, batch b2 and b3 (b1, the smallest, is
    # the reference).
    D = np.array([[1.0, age[k], score[k], batch[k] == 'b2', batch[k] == 'b3'] for k in kept], dtype=float)
    adj_rows = []
    for p in range(m):
        y = Y[p][kept]
        present = ~np.isnan(y)
        fit = sm.OLS(y[present], D[present]).fit()
        row = np.full(len(kept), np.nan)
        row[present] = fit.resid
        adj_rows.append(row)
    write(os.path.join(d, 'expr.adj.txt'), matrix_text(adj_rows))


# ---------------------------------------------------------------- GRMs

def grm_sets(d):
    rng = random.Random(77)
    n, snps = 10, 60
    tmp = tempfile.mkdtemp()
    try:
        ped = []
        for i in range(n):
            calls = []
            for s in range(snps):
                if rng.random() < 0.06:
                    calls += ['0', '0']
                else:
                    f = 0.2 + 0.6 * (s % 7) / 6
                    calls += ['A' if rng.random() < f else 'C', 'A' if rng.random() < f else 'C']
            ped.append(' '.join(['p%d' % i, 'p%d' % i, '0', '0', '1', '-9'] + calls))
        write(os.path.join(tmp, 'g.ped'), '\n'.join(ped) + '\n')
        write(os.path.join(tmp, 'g.map'), ''.join('1 s%d 0 %d\n' % (s, 1000 * (s + 1)) for s in range(snps)))
        write(os.path.join(tmp, 'first.txt'), ''.join('s%d\n' % s for s in range(30)))
        write(os.path.join(tmp, 'second.txt'), ''.join('s%d\n' % s for s in range(30, snps)))
        write(os.path.join(tmp, 'drop.txt'), 'p3 p3\n')
        run = lambda *a: subprocess.run(['plink1.9', '--file', os.path.join(tmp, 'g'), '--make-grm-bin',
                                         '--allow-no-sex'] + list(a), check=True, capture_output=True)
        run('--extract', os.path.join(tmp, 'first.txt'), '--out', os.path.join(tmp, 'A'))
        run('--extract', os.path.join(tmp, 'second.txt'), '--remove', os.path.join(tmp, 'drop.txt'),
            '--out', os.path.join(tmp, 'B'))
        for src, dst in (('A', 'grmA'), ('B', 'grmB')):
            for suffix in ('bin', 'N.bin', 'id'):
                shutil.copy(os.path.join(tmp, '%s.grm.%s' % (src, suffix)),
                            os.path.join(d, '%s.orm.%s' % (dst, suffix)))
    finally:
        shutil.rmtree(tmp)
    write(os.path.join(d, 'grm.list'), 'grmA\ngrmB\n')

    def load(name):
        ids = [l.split()[0] + ':' + l.split()[1] for l in open(os.path.join(d, name + '.orm.id'))]
        k = len(ids)
        return ids, read_lower_triangle(os.path.join(d, name + '.orm.bin'), k), \
            read_lower_triangle(os.path.join(d, name + '.orm.N.bin'), k)

    ida, Aa, Na = load('grmA')
    idb, Ab, Nb = load('grmB')
    common = [x for x in ida if x in idb]
    ia = [ida.index(x) for x in common]
    ib = [idb.index(x) for x in common]
    S = Aa[np.ix_(ia, ia)] * Na[np.ix_(ia, ia)] + Ab[np.ix_(ib, ib)] * Nb[np.ix_(ib, ib)]
    T = Na[np.ix_(ia, ia)] + Nb[np.ix_(ib, ib)]
    orm_files(d, 'merged.expected', np.where(T != 0, S / np.where(T != 0, T, 1), 0), T)
    write(os.path.join(d, 'merged.expected.orm.id'), ''.join('%s\t%s\n' % tuple(x.split(':')) for x in common))


def main():
    d = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'data', 'orm')
    os.makedirs(d, exist_ok=True)
    expression_set(d)
    grm_sets(d)


if __name__ == '__main__':
    main()
