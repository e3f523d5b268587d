#!/usr/bin/python3
"""Writes the genotype DAVARI fixture under tests/data/davari_geno/ and the
references that tests/e2e/davari_genotypes_test.cpp,
tests/genotype/genotype_mixed_model_test.cpp and
tests/moment/snp_components_test.cpp compare with. Fixed seed; needs plink2.

    OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_geno_fixture.py

Data: n = 200 individuals, 240 SNPs on chromosomes 1-3 (80 each, 100 kb
apart), in LD along each chromosome (a latent AR(1) normal per
individual and chromosome, thresholded at the SNP's allele frequency), no
missing genotype; SNP 77 (rs77) is monomorphic. Four causal SNPs (rs10,
rs50, rs120, rs200) and a polygenic share over every SNP; one quantitative
covariate c. The .fam lists the individuals in order; geno.keep keeps all
but the last 10, geno.remove lists those 10.

Files:
  geno.bed/.bim/.fam, geno.phen, geno.qcovar, geno.keep, geno.remove
  all.grm.*            GRM of all SNPs (as the run builds it), individuals
                       shuffled
  short.grm.*          the same without the first individual
  reference/plink2.txt plink2 --glm p-values (y on the SNP and c), SNP and P
  reference/grm0.txt   the GRM of the first component's SNPs: i, j, value for
                       the pairs of individuals 0..4 and the diagonal
  reference/common.txt V(O1), V(O2), V(e) of the common fit
  reference/default.txt the .moment rows of the default run: each first-
                       component SNP refitted without the SNPs of its window
                       (1,000 kb either side), then the others under the
                       common fit, in the SNP table's order
  reference/no_preadj.txt the same rows with the covariates kept in each
                       SNP's model (--no-preadj-covar)
  reference/common_rows.txt every SNP under the common fit, in the SNP
                       table's order (--moment-num 0)
  reference/null.txt   V(G), V(e) of the null fit (the GRM of all SNPs)
  reference/null_rows.txt every SNP under the null fit, in the SNP table's
                       order: b, se, p with the trait adjusted for the
                       covariates, then b, se, p with them in the model

The marginal scan is least squares of y on [1, c, dosage] (statsmodels OLS),
p = chi2.sf((b/se)^2, 1); the first component holds the SNPs with p at most
0.05/m. GRM (algorithm 1): dosage minus 2p, divided by sqrt(2p(1-p)) (0 for
the monomorphic SNP), A = Z Z' / N, N the SNPs genotyped in both (all of
them here). REML by direct maximisation (numpy_reml). A SNP's statistic:
x = dosage - 2p, b = x'Vi y* / x'Vi x with y* = y - X b (GLS), se =
sqrt(1 / x'Vi x); with the covariates kept in the model, b and se^2 are
the last entries of (W'Vi W)^-1 W'Vi y and of the diagonal of (W'Vi W)^-1,
W = [X, x].
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import statsmodels.api as sm
from scipy.stats import chi2, norm

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_qtl_fixture import bed_bytes  # noqa: E402
import numpy_reml  # noqa: E402

OUT = os.path.join(HERE, '..', 'data', 'davari_geno')
REF = os.path.join(OUT, 'reference')

rng = np.random.default_rng(20241127)
n, per_chr = 200, 80
S = 3 * per_chr
chrom = np.repeat([1, 2, 3], per_chr)
bp = np.tile(100000 * (1 + np.arange(per_chr)), 3)
snps = ['rs%d' % j for j in range(S)]
freq = rng.uniform(0.1, 0.5, size=S)
G = np.zeros((n, S), dtype=int)
for c in (1, 2, 3):
    cols = np.where(chrom == c)[0]
    for hap in range(2):
        z = np.zeros((n, len(cols)))
        z[:, 0] = rng.normal(size=n)
        for k in range(1, len(cols)):
            z[:, k] = 0.85 * z[:, k - 1] + np.sqrt(1 - 0.85 ** 2) * rng.normal(size=n)
        G[:, cols] += (z < norm.ppf(freq[cols])).astype(int)
G[:, 77] = 0
fid = ['F%03d' % i for i in range(n)]
iid = ['I%03d' % i for i in range(n)]
causal = [10, 50, 120, 200]

mu = G.mean(axis=0)          # 2p
var = mu * (1 - mu / 2)      # 2p(1-p)
Zs = np.where(var > 1e-50, (G - mu) / np.sqrt(np.where(var > 1e-50, var, 1)), 0.0)
cov = rng.normal(size=n)
y = (0.5 * cov + 0.45 * Zs[:, causal].sum(axis=1) + Zs @ rng.normal(scale=np.sqrt(0.4 / S), size=S)
     + rng.normal(scale=0.8, size=n))
X = np.column_stack([np.ones(n), cov])


def grm(cols):
    return Zs[:, cols] @ Zs[:, cols].T / len(cols)


def gls(j, Vi, b):
    if var[j] <= 1e-50:
        return None
    x = G[:, j] - mu[j]
    ya = y - X @ b
    q = x @ Vi @ x
    beta = (x @ Vi @ ya) / q
    se = np.sqrt(1 / q)
    return beta, se, chi2.sf((beta / se) ** 2, 1)


def gls_covar(j, Vi):
    if var[j] <= 1e-50:
        return None
    W = np.column_stack([X, G[:, j] - mu[j]])
    M = np.linalg.inv(W.T @ Vi @ W)
    coef = M @ (W.T @ Vi @ y)
    beta, se = coef[-1], np.sqrt(M[-1, -1])
    return beta, se, chi2.sf((beta / se) ** 2, 1)


def reml(As):
    s, Vi, _, XtViX = numpy_reml.reml(y, X, As, newton_steps=6, tolerance=1e-6)
    return s, Vi, np.linalg.solve(XtViX, X.T @ Vi @ y)


def write_grm(prefix, A, order):
    B = A[np.ix_(order, order)].astype(np.float32)
    with open(prefix + '.grm.bin', 'wb') as f:
        for i in range(len(order)):
            f.write(B[i, :i + 1].astype('<f4').tobytes())
    with open(prefix + '.grm.N.bin', 'wb') as f:
        for i in range(len(order)):
            f.write(np.full(i + 1, S, dtype='<f4').tobytes())
    with open(prefix + '.grm.id', 'w') as f:
        f.writelines('%s\t%s\n' % (fid[i], iid[i]) for i in order)


def fmt(v):
    return '%.10g' % v


def row(j, stats):
    return '%s\t%s\n' % (snps[j], 'NA\tNA\tNA' if stats is None else '\t'.join(fmt(v) for v in stats))


def main():
    os.makedirs(REF, exist_ok=True)
    with open(os.path.join(OUT, 'geno.bed'), 'wb') as f:
        f.write(bed_bytes(G))
    with open(os.path.join(OUT, 'geno.fam'), 'w') as f:
        f.writelines('%s %s 0 0 %d -9\n' % (fid[i], iid[i], 1 + i % 2) for i in range(n))
    with open(os.path.join(OUT, 'geno.bim'), 'w') as f:
        f.writelines('%d\t%s\t0\t%d\tA\tG\n' % (chrom[j], snps[j], bp[j]) for j in range(S))
    with open(os.path.join(OUT, 'geno.phen'), 'w') as f:
        f.writelines('%s %s %.10g\n' % (fid[i], iid[i], y[i]) for i in range(n))
    with open(os.path.join(OUT, 'geno.qcovar'), 'w') as f:
        f.writelines('%s %s %.10g\n' % (fid[i], iid[i], cov[i]) for i in range(n))
    with open(os.path.join(OUT, 'geno.keep'), 'w') as f:
        f.writelines('%s %s\n' % (fid[i], iid[i]) for i in range(n - 10))
    with open(os.path.join(OUT, 'geno.remove'), 'w') as f:
        f.writelines('%s %s\n' % (fid[i], iid[i]) for i in range(n - 10, n))
    A_all = grm(list(range(S)))
    write_grm(os.path.join(OUT, 'all'), A_all, list(rng.permutation(n)))
    write_grm(os.path.join(OUT, 'short'), A_all, list(range(1, n)))

    # plink2 --glm on the same files.
    work = tempfile.mkdtemp()
    try:
        for ext in ('.bed', '.bim', '.fam'):
            shutil.copy(os.path.join(OUT, 'geno' + ext), os.path.join(work, 'geno' + ext))
        with open(os.path.join(work, 'y.txt'), 'w') as f:
            f.write('#FID IID y\n')
            f.writelines('%s %s %.10g\n' % (fid[i], iid[i], y[i]) for i in range(n))
        with open(os.path.join(work, 'c.txt'), 'w') as f:
            f.write('#FID IID c\n')
            f.writelines('%s %s %.10g\n' % (fid[i], iid[i], cov[i]) for i in range(n))
        subprocess.run(['plink2', '--bfile', 'geno', '--pheno', 'y.txt', '--covar', 'c.txt', '--glm',
                        'hide-covar', 'allow-no-covars', '--out', 'g'], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        with open(os.path.join(work, 'g.y.glm.linear')) as f, open(os.path.join(REF, 'plink2.txt'), 'w') as out:
            head = f.readline().lstrip('#').split()
            for line in f:
                r = dict(zip(head, line.split()))
                out.write('%s\t%s\n' % (r['ID'], r['P']))
    finally:
        shutil.rmtree(work)

    # The marginal scan and the components.
    p = np.full(S, 2.0)
    for j in range(S):
        if var[j] <= 1e-50:
            continue
        fit = sm.OLS(y, np.column_stack([X, G[:, j]])).fit()
        p[j] = chi2.sf((fit.params[-1] / fit.bse[-1]) ** 2, 1)
    order = sorted(range(S), key=lambda j: -p[j])  # stable
    ascending = order[::-1]
    first = [j for j in ascending if p[j] <= 0.05 / S]
    second = [j for j in ascending if p[j] > 0.05 / S]
    print('first component:', [snps[j] for j in first], file=sys.stderr)
    A1 = grm(first)
    with open(os.path.join(REF, 'grm0.txt'), 'w') as f:
        for i in range(n):
            for k in range(i + 1):
                if i < 5 or i == k:
                    f.write('%d\t%d\t%s\n' % (i, k, fmt(A1[i, k])))
    # The last component: all SNPs less the first (sums and counts).
    A2 = (Zs @ Zs.T - Zs[:, first] @ Zs[:, first].T) / (S - len(first))
    s, Vi, b = reml([A1, A2])
    with open(os.path.join(REF, 'common.txt'), 'w') as f:
        f.write('V(O1)\t%s\nV(O2)\t%s\nV(e)\t%s\n' % (fmt(s[0]), fmt(s[1]), fmt(s[2])))
    with open(os.path.join(REF, 'default.txt'), 'w') as f, \
            open(os.path.join(REF, 'no_preadj.txt'), 'w') as g:
        for j in first:
            mats = []
            for members in (first, second):
                near = [k for k in members if chrom[k] == chrom[j] and abs(bp[k] - bp[j]) <= 1000000]
                keep = [k for k in members if k not in near]
                if keep:
                    mats.append(grm(keep))
            s_j, Vi_j, b_j = reml(mats)
            f.write(row(j, gls(j, Vi_j, b_j)))
            g.write(row(j, gls_covar(j, Vi_j)))
        for j in sorted(second):
            f.write(row(j, gls(j, Vi, b)))
            g.write(row(j, gls_covar(j, Vi)))
    with open(os.path.join(REF, 'common_rows.txt'), 'w') as f:
        for j in range(S):
            f.write(row(j, gls(j, Vi, b)))

    # The null fit on the GRM of all SNPs, and every SNP under it.
    s0, Vi0, b0 = reml([A_all])
    with open(os.path.join(REF, 'null.txt'), 'w') as f:
        f.write('V(G)\t%s\nV(e)\t%s\n' % (fmt(s0[0]), fmt(s0[1])))
    with open(os.path.join(REF, 'null_rows.txt'), 'w') as f:
        for j in range(S):
            both = [gls(j, Vi0, b0), gls_covar(j, Vi0)]
            f.write('%s\t%s\n' % (snps[j], '\t'.join(
                'NA\tNA\tNA' if v is None else '\t'.join(fmt(x) for x in v) for v in both)))


if __name__ == '__main__':
    main()
