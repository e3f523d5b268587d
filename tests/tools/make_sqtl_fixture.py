#!/usr/bin/python3
"""Writes the sQTL fixture of tests/data/sqtl and the reference results on it.

Independent of the program: PLINK files written with numpy (.bed magic
6C 1B 01, SNP-major, code 00 two copies of the .bim's fifth-column allele,
01 missing, 10 one copy, 11 none), the BOD set by tests/tools/bod_fixture.py.

The data: 100 individuals; 80 SNPs (40 on chromosome 1 from 1,000,000 bp,
30 on 2 from 500,000, 10 on 3 from 100,000, at 10 Kb steps), about 1.5 % of
the genotypes missing, SNP s1_05 monomorphic; isoforms (probes sharing a
gene name in the .opi) of these genes, the annotation in anno.txt:
  GENEA  chr1, 3 isoforms; SNP s1_12 (at the gene end) changes isoform 1 by
         +1.6 and isoform 2 by -0.5 per copy, isoform 3 not: the planted sQTL
  GENEB  chr1, 2 isoforms, one common effect of s1_30 (no sQTL); written
         "geneb" in the annotation and "GeneB" in the .opi
  GENEC  chr2, 4 isoforms, isoform 2 with six missing values
  GENED  chr2, 3 isoforms, D2 = 2 D1 + 1 (D1 is removed as a duplicate)
  GENEE  chr3, 2 isoforms, E2 = 2 E1 - 2 (one isoform left: skipped)
  GENEF  chr1, one isoform only (never retained)
  GENEG  chr4, where no SNP is (kept in trans mode only)
  NOTANN 2 isoforms, not annotated; GENEZ annotated, no isoform
qcov.txt: one quantitative covariate, which also shifts every isoform.

References (gene, SNP, K, S, p, beta, se; then per tested isoform b, se):
  ref_cis.txt        mean-deviation statistic, cis window 100 Kb
  ref_pairwise.txt   pairwise-difference statistic, cis window 100 Kb
  ref_qcovar.txt     mean-deviation, cis 100 Kb, qcov.txt regressed out of
                     the isoforms first
  ref_trans.txt      mean-deviation, trans window 100 Kb
  ref_summary.txt    the summary-data test on the BESD set that --eqtl
                     --cis --cis-wind 5000 --no-fast-linear writes of this
                     data (complete-case slopes stored as 32-bit floats,
                     frequencies with six digits), cis window 100 Kb,
                     --nmecs 5: isoform correlations of the effects over
                     null SNPs (both |z| below the 1 % point)
  ref_summary_trans.txt  the same in trans mode, trans window 100 Kb (the
                     stored SNPs of the gene's chromosome outside it)
Slopes and standard errors: statsmodels OLS of the isoform on an intercept
and the dosage over the complete cases. The statistic: numpy, from the
formulas written out element by element. The p-value: R
survey::pchisqsum(S, df = rep(1, K), a = eigenvalues, lower.tail = FALSE,
method = "saddlepoint") (Rscript with r-cran-survey); the gene effect from
scipy.stats.chi2.isf(p, 1).

Run with Debian's Python and Rscript on PATH:

    /usr/bin/python3 tests/tools/make_sqtl_fixture.py [output-dir]
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.stats
import statsmodels.api as sm

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bod_fixture import write_bod_set  # noqa: E402
from make_qtl_fixture import bed_bytes  # noqa: E402

N = 100
CHROMS = [(1, 40, 1_000_000), (2, 30, 500_000), (3, 10, 100_000)]

GENES = [  # id in annotation, .opi gene name, chr, start, end, strand, isoforms
    ('GENEA', 'GENEA', 1, 1_100_000, 1_120_000, '+', 3),
    ('geneb', 'GeneB', 1, 1_250_000, 1_260_000, '-', 2),
    ('GENEC', 'GENEC', 2, 600_000, 610_000, '+', 4),
    ('GENED', 'GENED', 2, 700_000, 720_000, '-', 3),
    ('GENEE', 'GENEE', 3, 150_000, 160_000, '+', 2),
    ('GENEF', 'GENEF', 1, 1_300_000, 1_310_000, '+', 1),
    ('GENEG', 'GENEG', 4, 100_000, 120_000, '+', 2),
]


def make_data(rng):
    snps = []
    for c, count, start in CHROMS:
        for k in range(count):
            snps.append(('s%d_%02d' % (c, k), c, start + 10_000 * k))
    S = len(snps)
    freq = rng.uniform(0.15, 0.5, S)
    G = rng.binomial(2, freq, size=(N, S)).astype(int)
    mono = [s[0] for s in snps].index('s1_05')
    G[:, mono] = 0
    missing = rng.random((N, S)) < 0.015
    planted = [s[0] for s in snps].index('s1_12')
    common = [s[0] for s in snps].index('s1_30')
    missing[:, planted] = False
    Gm = np.where(missing, -1, G)

    cov = rng.normal(size=N)
    probes, rows, columns = [], [], []
    for gid, gname, c, start, end, strand, k in GENES + [('NOTANN', 'NOTANN', 2, 650_000, 660_000, '+', 2)]:
        shared = rng.normal(size=N)
        iso = []
        for i in range(k):
            iso.append(0.7 * shared + rng.normal(size=N) + 0.4 * cov)
        if gname == 'GENEA':
            iso[0] = iso[0] + 1.6 * G[:, planted]
            iso[1] = iso[1] - 0.5 * G[:, planted]
        if gname == 'GeneB':
            iso = [v + 0.5 * G[:, common] for v in iso]
        if gname == 'GENED':
            iso[1] = 2 * iso[0] + 1
        if gname == 'GENEE':
            iso[1] = 2 * iso[0] - 2
        for i, v in enumerate(iso):
            probes.append('%s_t%d' % (gname.upper(), i + 1))
            rows.append((str(c), str(start), gname, strand))
            columns.append(v)
    values = np.column_stack(columns)
    present = np.ones_like(values, dtype=bool)
    present[rng.choice(N, 6, replace=False), probes.index('GENEC_t2')] = False
    return snps, Gm, cov, probes, rows, values, present


# ---- the reference computations --------------------------------------------

def adjust(values, present, cov):
    out = values.copy()
    for j in range(values.shape[1]):
        keep = present[:, j]
        X = np.column_stack([np.ones(keep.sum()), cov[keep]])
        fit = sm.OLS(values[keep, j], X).fit()
        out[keep, j] = fit.resid
    return out


def slope(y, yp, x):
    keep = yp & (x >= 0)
    fit = sm.OLS(y[keep], sm.add_constant(x[keep].astype(float))).fit()
    return fit.params[1], fit.bse[1]


def pearson(a, b):
    return np.corrcoef(a, b)[0, 1]


def statistic(b, se, r, pairwise):
    K = len(b)
    c = np.array([[se[k] * se[l] * r[k, l] for l in range(K)] for k in range(K)])
    if not pairwise:
        bbar = b.mean()
        vbar = c.sum() / K ** 2
        rows = [c[k].sum() / K for k in range(K)]
        e = b - bbar
        C = np.array([[c[k, l] - rows[k] - rows[l] + vbar for l in range(K)] for k in range(K)])
    else:
        pairs = [(k, l) for k in range(K) for l in range(k + 1, K)]
        e = np.array([b[k] - b[l] for k, l in pairs])
        C = np.array([[c[k, m] - c[k, q] - c[l, m] + c[l, q] for (m, q) in pairs] for (k, l) in pairs])
    v = np.diag(C)
    S = float((e * e / v).sum())
    R = C / np.sqrt(np.outer(v, v))
    return S, np.linalg.eigvalsh(R)


def r_pchisqsum(tests):
    """survey::pchisqsum saddlepoint upper tails of (S, weights) pairs."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, 'in.txt')
        with open(src, 'w') as f:
            for S, w in tests:
                f.write(' '.join(repr(float(x)) for x in [S] + list(w)) + '\n')
        script = ('suppressMessages(library(survey)); '
                  'for (l in readLines("%s")) { v <- as.numeric(strsplit(l, " ")[[1]]); '
                  'w <- v[-1]; cat(sprintf("%%.17g\\n", pchisqsum(v[1], df = rep(1, length(w)), '
                  'a = w, lower.tail = FALSE, method = "saddlepoint"))) }' % src)
        out = subprocess.run(['Rscript', '-e', script], check=True, capture_output=True, text=True)
    return [float(x) for x in out.stdout.split()]


def gene_effect(p, f, n):
    z2 = scipy.stats.chi2.isf(p, 1)
    d = 2 * f * (1 - f) * (n + z2)
    return np.sqrt(z2) / np.sqrt(d), 1 / np.sqrt(d)


def retained_genes(probes, rows, trans, snp_chroms):
    """Genes in order of first appearance of the .opi gene names, with their
    isoform columns, that pass the gene check."""
    order, members = [], {}
    for j, r in enumerate(rows):
        key = r[2].upper()
        if key not in members:
            order.append(key)
            members[key] = []
        members[key].append(j)
    anno = {g[0].upper(): g for g in GENES}
    out = []
    for key in order:
        if len(members[key]) < 2 or key not in anno:
            continue
        g = anno[key]
        if not trans and g[2] not in snp_chroms:
            continue
        out.append((g, members[key]))
    return out


def in_set(gene, snp, window_kb, trans):
    _, _, c, start, end, _, _ = gene
    lo, hi = max(0, start - 1000 * window_kb), end + 1000 * window_kb
    if trans:
        return not (snp[1] == c and lo < snp[2] < hi)
    return snp[1] == c and lo <= snp[2] <= hi


def individual_reference(snps, G, values, present, window_kb, trans, pairwise):
    """Lines (gene, SNP, K, S, weights, beta-less) of every tested pair."""
    n = values.shape[0]
    tests, lines = [], []
    for gene, cols in retained_genes(None, ROWS, trans, {s[1] for s in snps}):
        K0 = len(cols)
        r = np.eye(K0)
        for a in range(K0):
            for b in range(a + 1, K0):
                both = present[:, cols[a]] & present[:, cols[b]]
                r[a, b] = r[b, a] = pearson(values[both, cols[a]], values[both, cols[b]])
        kept = [a for a in range(K0) if not any(abs(r[a, b] - 1) < 1e-15 for b in range(a + 1, K0))]
        if len(kept) < 2:
            continue
        r = r[np.ix_(kept, kept)]
        cols = [cols[a] for a in kept]
        for j, snp in enumerate(snps):
            if not in_set(gene, snp, window_kb, trans):
                continue
            x = G[:, j]
            f = x[x >= 0].mean() / 2
            if f == 0 or f == 1:
                continue
            fits = [slope(values[:, c], present[:, c], x) for c in cols]
            b = np.array([t[0] for t in fits])
            se = np.array([t[1] for t in fits])
            S, w = statistic(b, se, r, pairwise)
            tests.append((S, w))
            lines.append((gene[0].upper(), snp[0], len(cols), S, f, b, se))
    return finish(tests, lines, n)


def finish(tests, lines, n):
    ps = r_pchisqsum(tests)
    out = []
    for (gene, snp, K, S, f, b, se), p in zip(lines, ps):
        beta, gse = gene_effect(p, f, n)
        iso = ' '.join('%.10g %.10g' % (b[k], se[k]) for k in range(K))
        out.append('%s %s %d %.12g %.12g %.10g %.10g %s\n' % (gene, snp, K, S, p, beta, gse, iso))
    return ''.join(out)


def summary_reference(snps, G, values, present, window_kb, nmecs, pmecs=0.01, trans=False):
    """The summary-data test on the BESD set of --eqtl --cis (every SNP of a
    probe's chromosome, a wide window) of the same data. A cis SNP must be
    stored for every isoform of the gene, a trans SNP for one at least; each
    test uses the isoforms that have the SNP."""
    n = values.shape[0]
    c_null = scipy.stats.chi2.isf(pmecs, 1)
    freq6 = {}
    stored = {}  # (column, SNP) -> (beta, se) as 32-bit floats
    for j, snp in enumerate(snps):
        x = G[:, j]
        f = x[x >= 0].mean() / 2
        freq6[j] = float('%g' % f)
        if f == 0 or f == 1:
            continue
        for col, row in enumerate(ROWS):
            if int(row[0]) != snp[1]:
                continue
            b, se = slope(values[:, col], present[:, col], x)
            stored[(col, j)] = (float(np.float32(b)), float(np.float32(se)))
    probe_chroms = {int(r[0]) for r in ROWS}
    tests, lines = [], []
    carried = all if not trans else any
    for gene, cols in retained_genes(None, ROWS, False, probe_chroms):
        rows_ = [j for j, snp in enumerate(snps) if in_set(gene, snp, window_kb, trans)
                 and carried((c, j) in stored for c in cols)]
        if not rows_:
            continue
        K0 = len(cols)
        missing = (-9.0, -9.0)
        beta = np.array([[stored.get((c, j), missing)[0] for c in cols] for j in rows_])
        se = np.array([[stored.get((c, j), missing)[1] for c in cols] for j in rows_])
        has = se != -9.0
        r = np.eye(K0)
        short, est = [], []
        for a in range(K0):
            for b in range(a + 1, K0):
                null = (has[:, a] & has[:, b] & ((beta[:, a] / se[:, a]) ** 2 < c_null)
                        & ((beta[:, b] / se[:, b]) ** 2 < c_null))
                if null.sum() < nmecs:
                    short.append((a, b))
                    r[a, b] = r[b, a] = 0
                else:
                    r[a, b] = r[b, a] = pearson(beta[null, a], beta[null, b])
                    est.append(r[a, b])
        if short and not est:
            continue
        for a, b in short:
            r[a, b] = r[b, a] = np.mean(est)
        drop = [a for a in range(K0) if any(abs(r[a, b] - 1) < 1e-15 for b in range(a + 1, K0))]
        keep = [a for a in range(K0) if a not in drop] if K0 - len(drop) >= 2 else list(range(K0))
        r = r[np.ix_(keep, keep)]
        for t, j in enumerate(rows_):
            use = [k for k, a in enumerate(keep) if has[t, a]]
            if len(use) < 2:
                continue
            cols_t = [keep[k] for k in use]
            b = beta[t, cols_t]
            s = se[t, cols_t]
            S, w = statistic(b, s, r[np.ix_(use, use)], False)
            tests.append((S, w))
            lines.append((gene[0].upper(), snps[j][0], len(cols_t), S, freq6[j], b, s))
    return finish(tests, lines, n)


ROWS = None


def main():
    global ROWS
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'sqtl')
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(20250)
    snps, G, cov, probes, rows, values, present = make_data(rng)
    ROWS = rows
    fids = ['F%d' % i for i in range(N)]
    iids = ['I%d' % i for i in range(N)]
    alleles = [('A', 'G') if k % 2 else ('C', 'T') for k in range(len(snps))]

    with open(os.path.join(out_dir, 'geno.bed'), 'wb') as f:
        f.write(bed_bytes(G))
    with open(os.path.join(out_dir, 'geno.fam'), 'w') as f:
        f.writelines('%s %s 0 0 %d -9\n' % (fids[i], iids[i], 1 + i % 2) for i in range(N))
    with open(os.path.join(out_dir, 'geno.bim'), 'w') as f:
        f.writelines('%d\t%s\t0\t%d\t%s\t%s\n' % (s[1], s[0], s[2], a[0], a[1])
                     for s, a in zip(snps, alleles))
    write_bod_set(os.path.join(out_dir, 'iso'), fids, iids, probes, values, present, 2, rows)
    with open(os.path.join(out_dir, 'anno.txt'), 'w') as f:
        for gid, gname, c, start, end, strand, _ in GENES + [('GENEZ', 'GENEZ', 2, 100, 200, '+', 0)]:
            f.write('%d\t%d\t%d\t%s\t%s\t%s_name\n' % (c, start, end, gid, strand, gname.upper()))
    with open(os.path.join(out_dir, 'qcov.txt'), 'w') as f:
        f.writelines('%s %s %.10f\n' % (fids[i], iids[i], cov[i]) for i in range(N))

    # The BOD file stores the values as doubles: the references use them.
    values = np.where(present, values, 0.0)
    refs = {
        'ref_cis.txt': individual_reference(snps, G, values, present, 100, False, False),
        'ref_pairwise.txt': individual_reference(snps, G, values, present, 100, False, True),
        'ref_qcovar.txt': individual_reference(snps, G, adjust(values, present, cov), present, 100,
                                               False, False),
        'ref_trans.txt': individual_reference(snps, G, values, present, 100, True, False),
        'ref_summary.txt': summary_reference(snps, G, values, present, 100, 5),
        'ref_summary_trans.txt': summary_reference(snps, G, values, present, 100, 5, trans=True),
    }
    for name, text in refs.items():
        with open(os.path.join(out_dir, name), 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()
