#!/usr/bin/python3
"""Writes the SNP association fixture of tests/data/genotype and its references.

Data (numpy, fixed seed): 300 individuals, 40 SNPs on chromosomes 1 and 2
with allele frequencies in U(0.1, 0.9) and about 3 % missing calls; two
quantitative covariates; a quantitative trait with three causal SNPs (snp5,
snp12, snp27) plus snp20, a proxy that carries half of snp5's and half of
snp12's genotypes, and a 0/1 trait from a logistic model on snp5 and snp27.
The .bed is written here byte by byte (allele 1 = the first allele column).

PLINK 1.9 then gives the marginal references (files committed next to the
fixture):

    plink1.9 --bfile snpassoc --pheno snpassoc.phen --covar snpassoc.qcovar \\
        --linear hide-covar --ci 0.95 --keep-allele-order --allow-no-sex --out snpassoc
    plink1.9 --bfile snpassoc --pheno snpassoc.binphen --1 --covar snpassoc.qcovar \\
        --logistic hide-covar --ci 0.95 --keep-allele-order --allow-no-sex --out snpassoc

and statsmodels the same fits at full precision (OLS and Logit of the trait
on [1, covariates, dosage of allele 1] over the individuals genotyped at the
SNP), with p = chi2.sf((b/se)^2, 1).

The stepwise references come from an independent replica of the selection
rules (forward: the OLS t-test p-value of the candidate added to the chosen
SNPs; backward: chi2.sf(t^2, 1) of the OLS t statistics; q-values by
statsmodels' fdrcorrection) on the trait's residuals from the covariates.

Writes tests/genotype/snp_assoc_refs.h. Run with Debian's Python:

    /usr/bin/python3 tests/tools/make_snp_assoc_fixture.py
"""
import os
import shutil
import subprocess
import tempfile

import numpy as np
import statsmodels.api as sm
from scipy.stats import chi2
from statsmodels.stats.multitest import fdrcorrection

N = 300
M = 40
CAUSAL = {5: 0.40, 12: 0.40, 27: -0.45}
PROXY = 20
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', 'data', 'genotype')
HEADER = os.path.join(HERE, '..', 'genotype', 'snp_assoc_refs.h')


def bed_bytes(g):
    code = {2: 0, 1: 2, 0: 3, -1: 1}  # copies of allele 1 -> .bed code
    out = bytearray(b'\x6c\x1b\x01')
    for j in range(g.shape[1]):
        block = bytearray((N + 3) // 4)
        for i in range(N):
            block[i // 4] |= code[int(g[i, j])] << (2 * (i % 4))
        out += block
    return bytes(out)


def simulate():
    rng = np.random.default_rng(16180)
    freq = rng.uniform(0.1, 0.9, M)
    freq[[5, 12, 27]] = [0.45, 0.5, 0.4]
    g = rng.binomial(2, freq, size=(N, M))
    # The proxy carries snp5's genotype in half of the individuals and
    # snp12's in the other half.
    half = rng.random(N) < 0.5
    g[:, PROXY] = np.where(half, g[:, 5], g[:, 12])
    covar = np.column_stack([rng.normal(50, 10, N), rng.normal(0, 1, N)])
    centred = g - g.mean(0)
    y = 0.02 * covar[:, 0] + 0.3 * covar[:, 1] + rng.normal(0, 1, N)
    for j, b in CAUSAL.items():
        y += b * centred[:, j]
    eta = -0.2 + 0.9 * centred[:, 5] - 0.8 * centred[:, 27] + 0.3 * covar[:, 1]
    ybin = (rng.random(N) < 1 / (1 + np.exp(-eta))).astype(int)
    missing = rng.random((N, M)) < 0.03
    g[missing] = -1
    return g, covar, y, ybin


def write_fixture(g, covar, y, ybin, out):
    bases = 'ACGT'
    rng = np.random.default_rng(7)
    with open(os.path.join(out, 'snpassoc.fam'), 'w') as f:
        for i in range(N):
            f.write('f%d i%d 0 0 %d -9\n' % (i, i, 1 + i % 2))
    with open(os.path.join(out, 'snpassoc.bim'), 'w') as f:
        for j in range(M):
            a = rng.choice(list(bases), 2, replace=False)
            f.write('%d\tsnp%d\t0\t%d\t%s\t%s\n' % (1 + j // 25, j, 5000 + 101 * j, a[0], a[1]))
    with open(os.path.join(out, 'snpassoc.bed'), 'wb') as f:
        f.write(bed_bytes(g))
    with open(os.path.join(out, 'snpassoc.phen'), 'w') as f:
        for i in range(N):
            f.write('f%d i%d %.10g\n' % (i, i, y[i]))
    with open(os.path.join(out, 'snpassoc.binphen'), 'w') as f:
        for i in range(N):
            f.write('f%d i%d %d\n' % (i, i, ybin[i]))
    with open(os.path.join(out, 'snpassoc.qcovar'), 'w') as f:
        for i in range(N):
            f.write('f%d i%d %.10g %.10g\n' % (i, i, covar[i, 0], covar[i, 1]))


def run_plink(work):
    common = ['--bfile', 'snpassoc', '--covar', 'snpassoc.qcovar', '--ci', '0.95',
              '--keep-allele-order', '--allow-no-sex', '--out', 'snpassoc']
    subprocess.run(['plink1.9', '--pheno', 'snpassoc.phen', '--linear', 'hide-covar'] + common,
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(['plink1.9', '--pheno', 'snpassoc.binphen', '--1', '--logistic', 'hide-covar']
                   + common, cwd=work, check=True, stdout=subprocess.DEVNULL)


def marginal(g, covar, y, ybin):
    lin, logit = [], []
    for j in range(M):
        used = g[:, j] >= 0
        X = np.column_stack([np.ones(used.sum()), covar[used], g[used, j]])
        r = sm.OLS(y[used], X).fit()
        b, se = r.params[-1], r.bse[-1]
        lin.append((b, se, chi2.sf((b / se) ** 2, 1), used.sum()))
        r = sm.Logit(ybin[used], X).fit(disp=0, tol=1e-12, maxiter=100)
        b, se = r.params[-1], r.bse[-1]
        logit.append((np.exp(b), se, chi2.sf((b / se) ** 2, 1), used.sum()))
    return lin, logit


# ---- independent replica of the stepwise rules ----

def qval(p):
    return fdrcorrection(np.asarray(p), alpha=0.05, method='indep')[1]


def stepwise(G, y, cand_p, p_thresh, fdr_thresh, forward_only, rsq_bound):
    """G: n x c genotypes of the candidates (ascending marginal p)."""
    n, c = G.shape
    ones = np.ones((n, 1))

    def ols(cols):
        return sm.OLS(y, np.hstack([ones, G[:, cols]])).fit()

    usable = [i for i in range(c) if 0 <= cand_p[i] <= 1]
    seed = min(usable, key=lambda i: cand_p[i])
    if p_thresh > 0:
        if cand_p[seed] >= p_thresh:
            return None
    elif qval(cand_p)[seed] >= fdr_thresh:
        return None
    fdr = p_thresh < 0
    chosen, pool, removed = [seed], [i for i in range(c) if i != seed], []
    while pool:
        # forward step
        r = ols(chosen)
        k = len(chosen)
        ssr = r.params @ (np.hstack([ones, G[:, chosen]]).T @ y)
        adj = 1 - (n - 1) * (1 - ssr / (y @ y)) / (n - k - 1)
        entered = False
        if adj <= rsq_bound:
            p = np.array([ols(chosen + [j]).pvalues[-1] for j in pool])
            best = int(np.argmin(p))
            stat = qval(p)[best] if fdr else p[best]
            entered = stat <= (fdr_thresh if fdr else p_thresh)
        if not entered:
            removed += pool
            pool = []
            break
        chosen.append(pool.pop(best))
        print('  forward adds candidate', chosen[-1])
        if forward_only:
            continue
        rsq = 0.0
        while len(chosen) >= 2:
            r = ols(chosen)
            X = np.hstack([ones, G[:, chosen]])
            rsq = (r.params @ (X.T @ y)) / (y @ y)
            p = chi2.sf(r.tvalues[1:] ** 2, 1)
            worst = int(np.argmax(p))
            stat = qval(p)[worst] if fdr else p[worst]
            if stat > (fdr_thresh if fdr else p_thresh):
                print('  backward drops candidate', chosen[worst])
                removed.append(chosen.pop(worst))
            else:
                break
        if rsq > rsq_bound:
            removed += pool
            pool = []
    return sorted(chosen), sorted(removed)


STEPWISE_CASES = [
    # name, p_thresh, fdr_thresh, forward_only, rsq_bound; the cases named
    # FailedSeed... give the best candidate a failed marginal test (p -9).
    ('PValueSteps', 0.05 / M, -1.0, False, 1.0),
    ('FdrSteps', -1.0, 0.05, False, 1.0),
    ('ForwardOnly', 0.05 / M, -1.0, True, 1.0),
    ('LooseThresholdRsqBound', 0.2, -1.0, False, 0.12),
    ('FailedSeedFdrSteps', -1.0, 0.05, False, 1.0),
]


def main():
    g, covar, y, ybin = simulate()
    work = tempfile.mkdtemp()
    try:
        write_fixture(g, covar, y, ybin, work)
        run_plink(work)
        for name in ['snpassoc.bed', 'snpassoc.bim', 'snpassoc.fam', 'snpassoc.phen',
                     'snpassoc.binphen', 'snpassoc.qcovar', 'snpassoc.assoc.linear',
                     'snpassoc.assoc.logistic']:
            shutil.copy(os.path.join(work, name), os.path.join(DATA, name))
    finally:
        shutil.rmtree(work)

    lin, logit = marginal(g, covar, y, ybin)

    # Stepwise input as the driver prepares it: the trait's residuals on the
    # covariate design, genotypes centred on the present mean with missing
    # calls at that mean, candidates in ascending marginal p.
    D = np.column_stack([np.ones(N), covar])
    resid = y - D @ np.linalg.lstsq(D, y, rcond=None)[0]
    G = np.empty((N, M))
    for j in range(M):
        used = g[:, j] >= 0
        G[:, j] = np.where(used, g[:, j] - g[used, j].mean(), 0.0)
    marg_p = np.array([x[2] for x in lin])
    order = np.argsort(marg_p, kind='stable')
    cases = []
    for name, pt, ft, fo, rb in STEPWISE_CASES:
        print(name, 'candidates', list(order[:5]))
        cand_p = marg_p[order].copy()
        if name.startswith('FailedSeed'):
            cand_p[0] = -9.0
        res = stepwise(G[:, order], resid, cand_p, pt, ft, fo, rb)
        sel, rem = res
        cases.append((name, pt, ft, fo, rb, [int(order[i]) for i in sel], [int(order[i]) for i in rem]))

    with open(HEADER, 'w') as f:
        f.write('// Generated by tests/tools/make_snp_assoc_fixture.py: statsmodels fits of the\n')
        f.write('// fixture tests/data/genotype/snpassoc (see the script for the commands).\n')
        f.write('#pragma once\n\n#include <vector>\n\nnamespace snp_assoc_refs {\n\n')
        f.write('struct Marginal { double b, se, p, used; };\n\n')
        f.write('// sm.OLS(y, [1, covar, dosage]) per SNP; p = chi2.sf((b/se)^2, 1).\n')
        f.write('constexpr Marginal kLinear[%d] = {\n' % M)
        for r in lin:
            f.write('    {%.17g, %.17g, %.17g, %d},\n' % r)
        f.write('};\n\n')
        f.write('// sm.Logit(y01, [1, covar, dosage]) per SNP: odds ratio, se of log OR, p.\n')
        f.write('constexpr Marginal kLogistic[%d] = {\n' % M)
        for r in logit:
            f.write('    {%.17g, %.17g, %.17g, %d},\n' % r)
        f.write('};\n\n')
        f.write('// Replica of the stepwise rules with statsmodels OLS p-values: SNP numbers\n')
        f.write('// (snp<k>) selected and removed, ascending.\n')
        f.write('struct Stepwise { const char* name; double p_thresh, fdr_thresh; bool forward_only;\n')
        f.write('                  double rsq_bound; std::vector<int> selected, removed; };\n\n')
        f.write('inline const std::vector<Stepwise>& stepwise_cases() {\n')
        f.write('  static const std::vector<Stepwise> cases = {\n')
        for name, pt, ft, fo, rb, sel, rem in cases:
            f.write('      {"%s", %.17g, %.17g, %s, %.17g,\n       {%s},\n       {%s}},\n' % (
                name, pt, ft, 'true' if fo else 'false', rb,
                ', '.join(map(str, sorted(sel))), ', '.join(map(str, sorted(rem)))))
        f.write('  };\n  return cases;\n}\n\n}  // namespace snp_assoc_refs\n')
    for c in cases:
        print(c[0], 'selected', sorted(c[5]), 'removed', len(c[6]))
    print('marginal p order', list(order[:8]), marg_p[order[:8]])


if __name__ == '__main__':
    main()
