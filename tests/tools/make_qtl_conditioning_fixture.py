#!/usr/bin/python3
"""Writes an ill-conditioned eQTL case to tests/data/qtl (files cond*) with
statsmodels references.

The data: 150 individuals, 40 SNPs on chromosome 1 (8 % of the genotypes
missing), four probes and three quantitative covariates: one on an age-like
scale, one equal to the dosage of SNP rs0 plus noise of sd 1e-3 (so rs0 is
almost collinear with the covariates: its residual keeps about 1e-6 of its
variance), and one of mean 1e5 and sd 1e3. Probe P0 has no missing value;
P1 (mean 1e4), P2 and P3 (mean 1e6) have 12 missing values each. The PLINK
files are written with the numpy writer of make_qtl_fixture.py, the BOD set
with struct.pack (1e10 for missing).

References (probe index, SNP index, beta, se of the SNP):
  ref_cond_exact.txt  statsmodels OLS of the probe on the covariates and the
                      SNP over the individuals where both are present
  ref_cond_fast.txt   statsmodels OLS with the missing genotypes replaced by
                      the SNP's mean dosage and the missing probe values by
                      the probe's mean
Both are checked here against the same fits with the covariates centred and
scaled (a well-conditioned statement of the same model) to 1e-7.
  cond.grm.bin, .grm.id  a GRM of the complete genotypes (standardised
                      dosages Z, Z Z' / S), float32 lower triangle; every
                      probe has a polygenic part Z u, so its genetic
                      variance is away from the boundary 0
  ref_cond_mlm.txt    numpy REML on that GRM and the identity (the reml of
                      make_qtl_fixture.py) with the covariates centred and
                      scaled and the probe centred (the same model, well
                      conditioned), missing probe values replaced by the
                      probe mean; then GLS of every SNP's centred dosage
                      (missing 0): beta, se on y - Cb, then beta, se with
                      the covariates fitted jointly
  cond_shift_expr.*   the probes with 1e8 added to P2 (the mixed model has
                      an intercept, so ref_cond_mlm.txt holds for them too)

Run with Debian's Python:

    /usr/bin/python3 tests/tools/make_qtl_conditioning_fixture.py [output-dir]
"""
import os
import struct
import sys

import numpy as np
import statsmodels.api as sm

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_qtl_fixture import bed_bytes, reml, write  # noqa: E402

N, S, P = 150, 40, 4


def fit(y, C, x):
    r = sm.OLS(y, np.column_stack([C, x])).fit()
    return r.params[-1], r.bse[-1]


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'qtl')
    rng = np.random.default_rng(7)
    G = rng.binomial(2, rng.uniform(0.2, 0.8, S), size=(N, S))
    Gm = G.copy()
    Gm[rng.random((N, S)) < 0.08] = -1
    Q = np.column_stack([rng.normal(50, 10, N), G[:, 0] + 1e-3 * rng.normal(0, 1, N),
                         1e5 + 1e3 * rng.normal(0, 1, N)])
    Y = np.empty((N, P))
    for i in range(P):
        Y[:, i] = rng.normal(0, 1, N) + 0.3 * G[:, i] + 0.01 * Q[:, 0]
    Y[:, 1] += 1e4
    Y[:, 3] += 1e6
    for i in (1, 2, 3):
        Y[rng.choice(N, 12, replace=False), i] = np.nan
    # A polygenic part (from a generator of its own, so the draws above are
    # unchanged), so that the mixed model's genetic variance is away from
    # the boundary 0 in every probe.
    poly = np.random.default_rng(8)
    Z = (G - G.mean(0)) / G.std(0)
    Y += Z @ poly.normal(0, np.sqrt(0.6 / S), (S, P))

    fids = ['f%d' % k for k in range(N)]
    iids = ['i%d' % k for k in range(N)]
    os.makedirs(out_dir, exist_ok=True)
    write(os.path.join(out_dir, 'cond.bed'), bed_bytes(Gm))
    write(os.path.join(out_dir, 'cond.fam'),
          ''.join('%s %s 0 0 1 -9\n' % r for r in zip(fids, iids)))
    write(os.path.join(out_dir, 'cond.bim'),
          ''.join('1\trs%d\t0\t%d\tA\tG\n' % (j, 1000 * (j + 1)) for j in range(S)))
    write(os.path.join(out_dir, 'cond.qcovar'), ''.join(
        '%s %s %r %r %r\n' % (fids[k], iids[k], Q[k, 0], Q[k, 1], Q[k, 2]) for k in range(N)))
    shifted = Y.copy()
    shifted[:, 2] += 1e8
    for name, values in (('cond_expr', Y), ('cond_shift_expr', shifted)):
        write(os.path.join(out_dir, name + '.oii'),
              ''.join('%s\t%s\t0\t0\tNA\n' % r for r in zip(fids, iids)))
        write(os.path.join(out_dir, name + '.opi'),
              ''.join('1\tP%d\t%d\tG%d\t+\n' % (i, 5000 * (i + 1), i) for i in range(P)))
        write(os.path.join(out_dir, name + '.bod'), struct.pack('<III', 0, N, P) + b''.join(
            struct.pack('<%dd' % N, *[1e10 if np.isnan(v) else v for v in values[:, i]])
            for i in range(P)))

    C = np.column_stack([np.ones(N), Q])
    Cs = np.column_stack([np.ones(N), (Q - Q.mean(0)) / Q.std(0)])
    exact, fast = [], []
    for i in range(P):
        yf = Y[:, i].copy()
        yf[np.isnan(yf)] = np.nanmean(yf)
        for j in range(S):
            rows = (Gm[:, j] >= 0) & ~np.isnan(Y[:, i])
            xf = Gm[:, j].astype(float)
            xf[xf < 0] = xf[xf >= 0].mean()
            for lines, y, x, D, Ds in ((exact, Y[rows, i], Gm[rows, j], C[rows], Cs[rows]),
                                       (fast, yf, xf, C, Cs)):
                b, se = fit(y, D, x)
                bs, ses = fit(y, Ds, x)
                assert abs(b - bs) <= 1e-7 * se and abs(se - ses) <= 1e-7 * se, (i, j)
                lines.append('%d\t%d\t%.12g\t%.12g\n' % (i, j, b, se))
    write(os.path.join(out_dir, 'ref_cond_exact.txt'), ''.join(exact))
    write(os.path.join(out_dir, 'ref_cond_fast.txt'), ''.join(fast))

    # Mixed model on a GRM written here.
    A = (Z @ Z.T / S).astype('<f4')
    A.astype('<f4')[np.tril_indices(N)].tofile(os.path.join(out_dir, 'cond.grm.bin'))
    write(os.path.join(out_dir, 'cond.grm.id'), ''.join('%s\t%s\n' % r for r in zip(fids, iids)))
    A = A.astype(float)
    X = np.zeros((N, S))
    for j in range(S):
        present = Gm[:, j] >= 0
        X[present, j] = Gm[present, j] - Gm[present, j].mean()
    lines = []
    for i in range(P):
        y = Y[:, i].copy()
        y[np.isnan(y)] = np.nanmean(y)
        y -= y.mean()
        Vi, b, vg, ve = reml(y, Cs, A)
        assert vg > 0.05 * (vg + ve), (i, vg, ve)
        yadj = y - Cs @ b
        for j in range(S):
            x = X[:, j]
            se2 = 1 / (x @ Vi @ x)
            D = np.column_stack([Cs, x])
            cov = np.linalg.inv(D.T @ Vi @ D)
            bj = cov @ D.T @ Vi @ y
            lines.append('%d\t%d\t%.10g\t%.10g\t%.10g\t%.10g\n' %
                         (i, j, se2 * (x @ Vi @ yadj), np.sqrt(se2), bj[-1], np.sqrt(cov[-1, -1])))
    write(os.path.join(out_dir, 'ref_cond_mlm.txt'), ''.join(lines))


if __name__ == '__main__':
    main()
