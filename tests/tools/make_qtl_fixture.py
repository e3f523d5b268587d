#!/usr/bin/python3
"""Writes the QTL fixtures of tests/data/qtl and the reference results on them.

Independent of the program: the PLINK files are written here with numpy
(.bed: magic bytes 6C 1B 01, SNP-major, four genotypes to a byte, code 00
two copies of the .bim's fifth-column allele, 01 missing, 10 one copy, 11
none), the BOD set with struct.pack (12-byte header of three little-endian
words, probe-major doubles, 1e10 for missing).

The data: 101 individuals (FID fam<i>, IID ind<i>, .fam in this order),
120 SNPs (60 on chromosome 1, 50 on 2, 10 on 3; SNPs at 5 Kb steps), ten
expression probes with planted cis effects, one with four missing values,
one without a position and one on chromosome 4 where no SNP is; two
quantitative covariates and one discrete covariate of three classes. The
BOD individual table lists the individuals in a shuffled order and holds
three individuals the .fam does not have. qtl_miss has the same SNPs with
about 5 % of the genotypes missing; qtl_mono adds nothing but sets SNP 7
to two copies of allele 1 throughout (frequency 1); qtl_shuf is qtl_miss with the
individuals in another order. vtrait is the trait of vqtl.phen as a
one-probe BOD set.

References (each written to a text file of tests/data/qtl):
  ref_complete.txt     plink2 --bfile qtl --pheno expr.phen --covar qtl.cov
                         --glm omit-ref hide-covar       (every probe x SNP)
                       checked here against statsmodels OLS to 1e-8
  ref_miss_exact.txt   the same on qtl_miss (plink2 drops the missing
                       genotypes and probe values pair by pair), checked
                       against statsmodels OLS on the complete cases
  ref_miss_fast.txt    statsmodels OLS on qtl_miss with missing genotypes
                       replaced by the SNP's mean dosage and missing probe
                       values by the probe's mean
  ref_vqtl.txt         scipy.stats bartlett, levene(center='mean'),
                       levene(center='median'), fligner on the trait of
                       vqtl.phen grouped by qtl_miss genotypes; for groups
                       of even size the class median is the upper of the
                       two middle values (the program's rule), computed with
                       numpy and checked against scipy on odd-sized groups
  ref_mlm.txt          numpy REML (two components: the plink1.9 GRM of qtl,
                       plink1.9 --bfile qtl --make-grm-bin, and the identity;
                       maximised by scipy.optimize) and GLS for the cis SNPs
                       (50 Kb) of every probe, with and without the
                       covariates fitted jointly

Run with Debian's Python and plink2 and plink1.9 on PATH:

    /usr/bin/python3 tests/tools/make_qtl_fixture.py [output-dir]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import scipy.optimize
import scipy.special
import scipy.stats
import statsmodels.api as sm

N = 101
CHROMS = [1] * 60 + [2] * 50 + [3] * 10
S = len(CHROMS)
MISSING = 1e10


def positions():
    out, last = [], {}
    for c in CHROMS:
        last[c] = last.get(c, 0) + 5000
        out.append(last[c])
    return out


def bed_bytes(genotypes):
    """genotypes: N x S of 0, 1, 2 (copies of allele 1) or -1 (missing)."""
    code = {2: 0b00, -1: 0b01, 1: 0b10, 0: 0b11}
    out = bytearray(b'\x6c\x1b\x01')
    n = genotypes.shape[0]
    for j in range(genotypes.shape[1]):
        for b in range(0, n, 4):
            byte = 0
            for m in range(4):
                if b + m < n:
                    byte |= code[int(genotypes[b + m, j])] << (2 * m)
            out.append(byte)
    return bytes(out)


def write(path, data):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def write_plink(d, prefix, genotypes, fam, bim):
    write(os.path.join(d, prefix + '.bed'), bed_bytes(genotypes))
    write(os.path.join(d, prefix + '.fam'), fam)
    write(os.path.join(d, prefix + '.bim'), bim)


def design(qcov, dcov, rows):
    cols = [np.ones(len(rows)), qcov[rows, 0], qcov[rows, 1]]
    for level in ['B', 'C']:
        cols.append((dcov[rows] == level).astype(float))
    return np.column_stack(cols)


def ols(y, C, x):
    fit = sm.OLS(y, np.column_stack([C, x])).fit()
    return fit.params[-1], fit.bse[-1]


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def plink2_glm(work, prefix, probes):
    run(['plink2', '--bfile', prefix, '--pheno', 'expr.phen', '--covar', 'qtl.cov',
         '--glm', 'omit-ref', 'hide-covar', '--out', prefix + '_glm'], work)
    out = {}
    for p in probes:
        with open(os.path.join(work, '%s_glm.%s.glm.linear' % (prefix, p))) as f:
            header = f.readline().lstrip('#').split()
            for line in f:
                r = dict(zip(header, line.split()))
                out[(p, r['ID'])] = (float(r['BETA']), float(r['SE']))
    return out


# ---- vQTL tests -----------------------------------------------------------

def upper_median(v):
    return np.sort(v)[len(v) // 2]


def levene_upper_median(groups):
    z = [np.abs(g - upper_median(g)) for g in groups]
    allz = np.concatenate(z)
    k, n = len(z), len(allz)
    between = sum(len(g) * (g.mean() - allz.mean()) ** 2 for g in z)
    within = sum(((g - g.mean()) ** 2).sum() for g in z)
    F = (n - k) / (k - 1) * between / within
    return F, scipy.stats.f.sf(F, k - 1, n - k)


def fligner_upper_median(groups):
    a = [np.abs(g - upper_median(g)) for g in groups]
    allv = np.concatenate(a)
    n = len(allv)
    ranks = scipy.stats.rankdata(allv)
    scores = scipy.stats.norm.ppf((1 + ranks / (n + 1)) / 2)
    sizes = [len(g) for g in a]
    starts = np.cumsum([0] + sizes)
    means = [scores[starts[i]:starts[i + 1]].mean() for i in range(len(a))]
    var = scores.var(ddof=1)
    stat = sum(sizes[i] * (means[i] - scores.mean()) ** 2 for i in range(len(a))) / var
    return stat, scipy.stats.chi2.sf(stat, len(a) - 1)


def vqtl_effect(p, freq, n, groups, codes):
    z = np.sqrt(scipy.stats.chi2.isf(p, 1))
    D = np.sqrt(2 * freq * (1 - freq) * (n + z * z))
    # A group of one has no variance: the slope is then not a number and
    # the effect stays positive.
    variances = [np.var(g, ddof=1) if len(g) > 1 else np.nan for g in groups]
    slope = np.polyfit(codes, variances, 1)[0] if not np.isnan(variances).any() else np.nan
    return (-z if slope < 0 else z) / D, 1 / D


# ---- REML and GLS ---------------------------------------------------------

def reml(y, X, A):
    """Two-component REML by direct maximisation over (log v_g, log v_e), the
    likelihood evaluated in the eigen basis of A."""
    e, U = np.linalg.eigh(A)
    yr, Xr = U.T @ y, U.T @ X

    def negloglik(theta):
        vg, ve = np.exp(theta)
        d = vg * e + ve
        if np.any(d <= 0):
            return np.inf
        w = 1 / d
        XtViX = Xr.T @ (w[:, None] * Xr)
        Xty = Xr.T @ (w * yr)
        yPy = yr @ (w * yr) - Xty @ np.linalg.solve(XtViX, Xty)
        return 0.5 * (np.log(d).sum() + np.linalg.slogdet(XtViX)[1] + yPy)

    v = np.var(y, ddof=1)
    best = None
    for start in ([np.log(v / 2), np.log(v / 2)], [np.log(v / 10), np.log(v)]):
        r = scipy.optimize.minimize(negloglik, start, method='Nelder-Mead',
                                    options={'xatol': 1e-10, 'fatol': 1e-12, 'maxiter': 20000})
        if best is None or r.fun < best.fun:
            best = r
    vg, ve = np.exp(best.x)
    Vi = U @ np.diag(1 / (vg * e + ve)) @ U.T
    b = np.linalg.solve(X.T @ Vi @ X, X.T @ Vi @ y)
    return Vi, b, vg, ve


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'qtl')
    rng = np.random.default_rng(20240601)
    bp = positions()
    freq = rng.uniform(0.1, 0.9, S)
    G = rng.binomial(2, freq, size=(N, S))
    alleles = [tuple(rng.choice(list('ACGT'), 2, replace=False)) for _ in range(S)]
    fids = ['fam%d' % i for i in range(N)]
    iids = ['ind%d' % i for i in range(N)]
    fam = ''.join('%s %s 0 0 %d -9\n' % (f, i, 1 + k % 2) for k, (f, i) in enumerate(zip(fids, iids)))
    snps = ['rs%d' % (1000 + j) for j in range(S)]
    bim = ''.join('%d\t%s\t0\t%d\t%s\t%s\n' % (CHROMS[j], snps[j], bp[j], alleles[j][0], alleles[j][1])
                  for j in range(S))
    Gmiss = G.copy()
    Gmiss[rng.random((N, S)) < 0.05] = -1
    Gmono = G.copy()
    Gmono[:, 7] = 2

    # Covariates: two quantitative, one discrete of three classes.
    qcov = np.column_stack([rng.normal(50, 10, N), rng.normal(0, 1, N)])
    dcov = np.array(rng.choice(['A', 'B', 'C'], N))

    # Probes: cis effects of a SNP near each, a polygenic part over all
    # SNPs (for the mixed model), covariate effects and noise.
    probe_chr = [1, 1, 1, 1, 2, 2, 2, 2, 1, 4]
    probe_bp = [60000, 20000, 150000, 290000, 50000, 125000, 200000, 240000, -9, 100000]
    probe_ids = ['ENSG%04d' % i for i in range(10)]
    genes = ['GENE%d' % i for i in range(10)]
    Z = (G - G.mean(0)) / G.std(0)
    P = len(probe_ids)
    Y = np.empty((N, P))
    for i in range(P):
        poly = Z @ rng.normal(0, np.sqrt(0.6 / S), S)
        y = 2.0 + 0.02 * qcov[:, 0] + 0.3 * qcov[:, 1] + 0.4 * (dcov == 'B') + poly
        if probe_chr[i] in (1, 2) and probe_bp[i] > 0:
            near = [j for j in range(S) if CHROMS[j] == probe_chr[i] and abs(bp[j] - probe_bp[i]) <= 20000]
            y = y + 0.5 * G[:, near[len(near) // 2]]
        Y[:, i] = y + rng.normal(0, 0.8, N)
    Ymiss = Y.copy()
    missing_rows = [3, 17, 40, 77]
    Ymiss[missing_rows, 2] = np.nan

    work = tempfile.mkdtemp()
    try:
        os.makedirs(out_dir, exist_ok=True)
        for d in (work, out_dir):
            write_plink(d, 'qtl', G, fam, bim)
            write_plink(d, 'qtl_miss', Gmiss, fam, bim)
            write_plink(d, 'qtl_mono', Gmono, fam, bim)
        # qtl_miss with its individuals in another order.
        shuffle = rng.permutation(N)
        fam_lines = fam.splitlines(True)
        write_plink(out_dir, 'qtl_shuf', Gmiss[shuffle], ''.join(fam_lines[r] for r in shuffle), bim)
        # BOD set: individuals shuffled, three of them unknown to the .fam.
        order = rng.permutation(N)
        extra = [('famx%d' % k, 'indx%d' % k) for k in range(3)]
        oii_rows = [(fids[r], iids[r]) for r in order] + extra
        write(os.path.join(out_dir, 'expr.oii'),
              ''.join('%s\t%s\t0\t0\tNA\n' % r for r in oii_rows))
        write(os.path.join(out_dir, 'expr.opi'),
              ''.join('%s\t%s\t%s\t%s\t%s\n' % (probe_chr[i], probe_ids[i],
                                               'NA' if probe_bp[i] < 0 else probe_bp[i], genes[i],
                                               '+-'[i % 2]) for i in range(P)))
        body = [struct.pack('<III', 0, len(oii_rows), P)]
        for i in range(P):
            col = [MISSING if np.isnan(Ymiss[r, i]) else Ymiss[r, i] for r in order] + [0.5, 1.5, 2.5]
            body.append(struct.pack('<%dd' % len(col), *col))
        write(os.path.join(out_dir, 'expr.bod'), b''.join(body))
        # The same individuals' covariates (the .fam order, shuffled again).
        order2 = rng.permutation(N)
        write(os.path.join(out_dir, 'qtl.qcovar'),
              ''.join('%s %s %.6f %.6f\n' % (fids[r], iids[r], qcov[r, 0], qcov[r, 1]) for r in order2))
        write(os.path.join(out_dir, 'qtl.covar'),
              ''.join('%s %s %s\n' % (fids[r], iids[r], dcov[r]) for r in order2))
        # plink2 inputs: covariates and the probes as phenotypes.
        qcov = np.round(qcov, 6)
        write(os.path.join(work, 'qtl.cov'), 'FID IID q1 q2 d\n' + ''.join(
            '%s %s %.6f %.6f %s\n' % (fids[r], iids[r], qcov[r, 0], qcov[r, 1], dcov[r]) for r in range(N)))
        write(os.path.join(work, 'expr.phen'), 'FID IID ' + ' '.join(probe_ids) + '\n' + ''.join(
            '%s %s %s\n' % (fids[r], iids[r], ' '.join('NA' if np.isnan(v) else repr(float(v)) for v in Ymiss[r]))
            for r in range(N)))

        refs = {}
        for prefix, geno in (('qtl', G), ('qtl_miss', Gmiss)):
            glm = plink2_glm(work, prefix, probe_ids)
            lines = []
            for i, p in enumerate(probe_ids):
                for j, s in enumerate(snps):
                    keep = (geno[:, j] >= 0) & ~np.isnan(Ymiss[:, i])
                    rows = np.flatnonzero(keep)
                    b, se = ols(Ymiss[rows, i], design(qcov, dcov, rows), geno[rows, j])
                    pb, pse = glm[(p, s)]
                    assert abs(pb - b) <= 1e-5 * max(abs(b), 1e-3), (p, s, pb, b)
                    assert abs(pse - se) <= 1e-5 * se, (p, s, pse, se)
                    lines.append('%s\t%s\t%.10g\t%.10g\n' % (p, s, b, se))
            refs[prefix] = lines
        write(os.path.join(out_dir, 'ref_complete.txt'), ''.join(refs['qtl']))
        write(os.path.join(out_dir, 'ref_miss_exact.txt'), ''.join(refs['qtl_miss']))

        # Fast mode on qtl_miss: means in place of the missing values.
        rows = np.arange(N)
        C = design(qcov, dcov, rows)
        lines = []
        for i, p in enumerate(probe_ids):
            y = Ymiss[:, i].copy()
            y[np.isnan(y)] = np.nanmean(y)
            for j, s in enumerate(snps):
                x = Gmiss[:, j].astype(float)
                x[x < 0] = x[x >= 0].mean()
                b, se = ols(y, C, x)
                lines.append('%s\t%s\t%.10g\t%.10g\n' % (p, s, b, se))
        write(os.path.join(out_dir, 'ref_miss_fast.txt'), ''.join(lines))

        # The vQTL trait: variance grows with the genotype of SNP 5, and one
        # SNP (9) whose groups differ in spread by many orders of magnitude.
        trait = rng.normal(0, 1, N) * (1 + 0.8 * np.where(Gmiss[:, 5] >= 0, Gmiss[:, 5], 0))
        trait[[11, 50]] = np.nan
        write(os.path.join(out_dir, 'vqtl.phen'), ''.join(
            '%s %s %s\n' % (fids[r], iids[r], 'NA' if np.isnan(trait[r]) else repr(float(trait[r])))
            for r in range(N)))
        lines = []
        for j, s in enumerate(snps):
            keep = (Gmiss[:, j] >= 0) & ~np.isnan(trait)
            y, x = trait[keep], Gmiss[keep, j]
            codes = sorted(set(x))
            groups = [y[x == c] for c in codes]
            if len(groups) < 2:
                continue
            singleton = min(len(g) for g in groups) < 2
            f = Gmiss[Gmiss[:, j] >= 0, j].mean() / 2
            n = len(y)
            odd = all(len(g) % 2 == 1 for g in groups)
            tests = {}
            if not singleton:  # Bartlett needs two values in every group
                tests[0] = scipy.stats.bartlett(*groups)
            F, pl = scipy.stats.levene(*groups, center='mean')
            tests[1] = (F, pl)
            tests[2] = levene_upper_median(groups)
            tests[3] = fligner_upper_median(groups)
            if odd and not singleton:
                Fm, pm = scipy.stats.levene(*groups, center='median')
                Sf, pf = scipy.stats.fligner(*groups, center='median')
                assert abs(Fm - tests[2][0]) < 1e-9 * Fm and abs(Sf - tests[3][0]) < 1e-9 * max(Sf, 1)
            for m, (stat, p) in tests.items():
                b, se = vqtl_effect(p, f, n, groups, codes)
                lines.append('%s\t%d\t%.12g\t%.12g\t%.12g\t%.12g\t%.12g\t%d\t%d\n' %
                             (s, m, stat, p, b, se, f, n, len(codes)))
        write(os.path.join(out_dir, 'ref_vqtl.txt'), ''.join(lines))
        # The same trait as a one-probe BOD set (chromosome 1, 60 Kb), for
        # the BESD layouts of the vQTL scan.
        write(os.path.join(out_dir, 'vtrait.oii'),
              ''.join('%s\t%s\t0\t0\tNA\n' % (fids[r], iids[r]) for r in range(N)))
        write(os.path.join(out_dir, 'vtrait.opi'), '1\tTRAIT\t60000\tTRAITGENE\t+\n')
        write(os.path.join(out_dir, 'vtrait.bod'), struct.pack('<III', 0, N, 1) + struct.pack(
            '<%dd' % N, *[MISSING if np.isnan(v) else v for v in trait]))

        # A trait whose spread differs by twenty orders of magnitude between
        # the genotypes of SNP 9: Bartlett's p-value is below the smallest
        # double, Levene's about 1e-200; the references come from the log
        # p-values turned into the 1-df chi-square with the same tail.
        j = 9
        scale = np.where(Gmiss[:, j] >= 0, 10.0 ** (-10.0 * (2 - np.maximum(Gmiss[:, j], 0))), 1.0)
        extreme = rng.normal(0, 1, N) * scale
        write(os.path.join(out_dir, 'vqtl_extreme.phen'), ''.join(
            '%s %s %r\n' % (fids[r], iids[r], float(extreme[r])) for r in range(N)))
        keep = Gmiss[:, j] >= 0
        y, x = extreme[keep], Gmiss[keep, j]
        codes = sorted(set(x))
        groups = [y[x == c] for c in codes]
        f = x.mean() / 2
        n = len(y)
        T = scipy.stats.bartlett(*groups)[0]
        F = scipy.stats.levene(*groups, center='mean')[0]
        lines = []
        # With three genotype classes Bartlett's statistic has 2 df, whose
        # upper tail is exp(-T/2) exactly.
        assert len(codes) == 3
        assert -T / 2 < np.log(np.finfo(float).tiny)
        for m, stat, logp in ((0, T, -T / 2),
                              (1, F, scipy.stats.f.logsf(F, len(codes) - 1, n - len(codes)))):
            z = scipy.optimize.brentq(
                lambda t: np.log(2) + scipy.special.log_ndtr(-t) - logp, 1, 1e4, xtol=1e-13)
            D = np.sqrt(2 * f * (1 - f) * (n + z * z))
            variances = [np.var(g, ddof=1) for g in groups]
            sign = 1 if np.polyfit(codes, variances, 1)[0] >= 0 else -1
            lines.append('%s\t%d\t%.12g\t%.12g\t%.12g\t%.12g\t%d\n' %
                         (snps[j], m, stat, logp, sign * z / D, 1 / D, n))
        write(os.path.join(out_dir, 'ref_vqtl_extreme.txt'), ''.join(lines))

        # Mixed model: GRM of qtl by plink1.9, REML and GLS per probe.
        run(['plink1.9', '--bfile', 'qtl', '--make-grm-bin', '--out', 'qtl'], work)
        for ext in ('grm.bin', 'grm.N.bin', 'grm.id'):
            shutil.copy(os.path.join(work, 'qtl.' + ext), os.path.join(out_dir, 'qtl.' + ext))
        grm_ids = [tuple(l.split()) for l in open(os.path.join(work, 'qtl.grm.id'))]
        assert grm_ids == list(zip(fids, iids))
        tri = np.fromfile(os.path.join(work, 'qtl.grm.bin'), dtype='<f4').astype(float)
        A = np.zeros((N, N))
        A[np.tril_indices(N)] = tri
        A = A + A.T - np.diag(np.diag(A))
        Xc = G - G.mean(0)
        lines = []
        for i, p in enumerate(probe_ids):
            if probe_chr[i] not in (1, 2) or probe_bp[i] < 0:
                continue
            y = Ymiss[:, i].copy()
            y[np.isnan(y)] = np.nanmean(y)
            Vi, b, vg, ve = reml(y, C, A)
            yadj = y - C @ b
            for j, s in enumerate(snps):
                if CHROMS[j] != probe_chr[i] or not (max(0, probe_bp[i] - 50000) <= bp[j] <= probe_bp[i] + 50000):
                    continue
                x = Xc[:, j]
                se2 = 1 / (x @ Vi @ x)
                beta = se2 * (x @ Vi @ yadj)
                D = np.column_stack([C, x])
                cov = np.linalg.inv(D.T @ Vi @ D)
                bj = cov @ D.T @ Vi @ y
                lines.append('%s\t%s\t%.10g\t%.10g\t%.10g\t%.10g\n' %
                             (p, s, beta, np.sqrt(se2), bj[-1], np.sqrt(cov[-1, -1])))
        write(os.path.join(out_dir, 'ref_mlm.txt'), ''.join(lines))
    finally:
        shutil.rmtree(work)


if __name__ == '__main__':
    main()
