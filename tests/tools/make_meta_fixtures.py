#!/usr/bin/env python3
"""Fixtures and expected outputs of the meta-analysis tests (tests/data/meta).

Three BESD cohorts (A: sparse format 1, B: sparse format 3, C: dense format
5) written with the independent numpy writer of besd_reference.py, three
GWAS summary texts and the EWAS texts of --gc, with what varn must make of
them computed here with numpy and scipy:

- the combined tables (union in order of first appearance, stable sort by
  chromosome and position, the allele check: rs1020 is swapped in B, rs1030
  has another allele pair in C and fails);
- --meta: inverse-variance weighting with B's swapped SNP negated, for the
  three sets (format 5) and for A and B (format 3);
- --mecs: per probe the Pearson correlation of the cohorts' betas over the
  common null SNPs of the cis window (--cis-wind 100 --nmecs 5), then GLS
  per SNP; cg09 has too few common null SNPs and is listed (written with
  the first set's values), as every probe of two or more sets is under
  --nmecs 100000 (mecs3_first);
- the GWAS union and its IVW, MeCS (Pearson on betas, the moment estimate
  of --mecs-mth 1, and a given --cor-mat) tables;
- --gc: lambda = median(z^2)/0.455 and the rescaled table.

Expected values are written with nine significant digits; the tests compare
them with varn's output at the tolerances they state. The EWAS halves of
one data set for the metafor comparison come from the same script
(ewas_half1.txt, ewas_half2.txt); their reference is made by
tests/tools/metafor_reference.R.

Deterministic (fixed seed): running it again reproduces the files.

    /usr/bin/python3 tests/tools/make_meta_fixtures.py [output-dir]
    Rscript tests/tools/metafor_reference.R [output-dir]
"""
import os
import sys

import numpy as np
from scipy.stats import chi2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from besd_reference import dense_bytes, epi_text, esi_text, read_besd, sparse_bytes, write  # noqa: E402

SEED = 2718
F32 = np.float32
MISSING = F32(-9)
NULL_CUT = chi2.isf(0.01, 1)  # --pmecs 0.01

# --------------------------------------------------------------------------
# BESD cohorts.

N_SNP = 100
N_PROBE = 10


def snp_universe():
    snps = []
    for i in range(N_SNP):
        c, bp = (1, 10000 * (i + 1)) if i < 80 else (2, 10000 * (i - 79))
        a1, a2 = [('A', 'G'), ('C', 'T'), ('A', 'C'), ('G', 'T')][i % 4]
        freq = F32(0.05 + 0.9 * ((i * 37) % 100) / 100)
        snps.append((c, 'rs%d' % (1000 + i), bp, a1, a2, freq))
    return snps


def probe_universe():
    probes = []
    for j in range(N_PROBE):
        c, bp = (1, 100000 * (j + 1)) if j < 8 else (2, [100000, 190000][j - 8])
        probes.append((c, 'cg%02d' % j, bp, 'GENE%d' % j, '+-'[j % 2]))
    return probes


# Cohort name, format, sample size, probe rows, SNP rows (indices into the
# universes, in table order).
def cohort_layouts(rng):
    c_snps = list(range(5, 95))
    rng.shuffle(c_snps)
    return [('A', 1, 500, list(range(0, 8)), list(range(0, 70))),
            ('B', 3, 400, list(range(2, 10)), list(range(10, 90))),
            ('C', 5, 300, [9, 0, 1, 2, 3, 4, 6, 7, 8], c_snps)]


COHORT_R = np.array([[1.0, 0.3, 0.2], [0.3, 1.0, 0.4], [0.2, 0.4, 1.0]])


def make_cohorts():
    rng = np.random.default_rng(SEED)
    snps, probes = snp_universe(), probe_universe()
    layouts = cohort_layouts(rng)
    # True effects: two SNPs near each probe carry one.
    true = np.zeros((N_PROBE, N_SNP))
    for j, (pc, _, pbp, _, _) in enumerate(probes):
        near = [i for i, s in enumerate(snps) if s[0] == pc and abs(s[2] - pbp) <= 20000]
        for i in near[:2]:
            true[j, i] = 0.4
    L = np.linalg.cholesky(COHORT_R)
    noise = np.einsum('kl,lps->kps', L, rng.standard_normal((3, N_PROBE, N_SNP)))
    cohorts = []
    for k, (name, fmt, n, prows, srows) in enumerate(layouts):
        se = (rng.uniform(0.8, 1.2, (N_PROBE, N_SNP)) / np.sqrt(n)).astype(F32)
        beta = (true + se * noise[k]).astype(F32)
        tab_snps = [snps[i] for i in srows]
        if name == 'B':  # rs1020 given with its alleles swapped
            at = srows.index(20)
            c, i, bp, a1, a2, f = tab_snps[at]
            tab_snps[at] = (c, i, bp, a2, a1, F32(1 - f))
            beta[:, 20] = -beta[:, 20]
        if name == 'C':  # rs1030 with another allele pair
            at = srows.index(30)
            c, i, bp, a1, a2, f = tab_snps[at]
            tab_snps[at] = (c, i, bp, 'A', 'G', f)
        tab_probes = [probes[j] for j in prows]
        # Values by (table probe, table SNP); -9 missing.
        B = np.full((len(prows), len(srows)), MISSING, F32)
        E = np.full((len(prows), len(srows)), MISSING, F32)
        if fmt == 5:
            for a, j in enumerate(prows):
                for b, i in enumerate(srows):
                    if rng.uniform() > 0.05:
                        B[a, b], E[a, b] = beta[j, i], se[j, i]
            data = dense_bytes(5, n, B, E)
        else:
            stored = []
            for a, j in enumerate(prows):
                pairs = []
                if not (name == 'A' and j == 7):  # cg07 has no values in A
                    for b, i in enumerate(srows):
                        s = snps[i]
                        if s[0] == probes[j][0] and abs(s[2] - probes[j][2]) <= 300000 and \
                                rng.uniform() > 0.1:
                            pairs.append((b, beta[j, i], se[j, i]))
                            B[a, b], E[a, b] = beta[j, i], se[j, i]
                order = rng.permutation(len(pairs))
                stored.append([pairs[o] for o in order])
            data = sparse_bytes(fmt, n, len(srows), stored)
        cohorts.append(dict(name=name, fmt=fmt, n=n, probes=tab_probes, snps=tab_snps, beta=B, se=E,
                            data=data, empty_probes={'cg07'} if name == 'A' else set()))
    return cohorts


def combined_tables(cohorts):
    """The union of the sets' tables: sorted probes, sorted SNPs with the
    flipped sets, the failed SNP names (record order)."""
    probe_rec, probe_at = [], {}
    for k, c in enumerate(cohorts):
        for row, p in enumerate(c['probes']):
            if p[1] not in probe_at:
                probe_at[p[1]] = len(probe_rec)
                probe_rec.append(dict(p=p, rows={}))
            r = probe_rec[probe_at[p[1]]]
            assert r['p'][2] == p[2]
            r['rows'][k] = row
    snp_rec, snp_at, failed = [], {}, set()
    for k, c in enumerate(cohorts):
        for row, s in enumerate(c['snps']):
            if s[1] in failed:
                continue
            if s[1] not in snp_at:
                snp_at[s[1]] = len(snp_rec)
                snp_rec.append(dict(s=s, rows={}, flip={}))
                snp_rec[-1]['rows'][k] = row
                continue
            r = snp_rec[snp_at[s[1]]]
            if (s[3], s[4]) == (r['s'][3], r['s'][4]):
                r['rows'][k] = row
            elif (s[3], s[4]) == (r['s'][4], r['s'][3]):
                r['rows'][k] = row
                r['flip'][k] = True
            else:
                failed.add(s[1])
                del snp_at[s[1]]
    failed_list = [r['s'][1] for r in snp_rec if r['s'][1] in failed]
    snp_rec = [r for r in snp_rec if r['s'][1] not in failed]
    probe_rec.sort(key=lambda r: (r['p'][0], r['p'][2]))  # Python's sort is stable
    snp_rec.sort(key=lambda r: (r['s'][0], r['s'][2]))
    return probe_rec, snp_rec, failed_list


def probe_rows(cohorts, probes, snps, j, cis_kb=None):
    """The K rows of probe j: (cohort, betas, SEs) over the combined SNPs,
    -9 where empty; sets whose sparse block is empty do not count."""
    rows = []
    p = probes[j]
    for k, c in enumerate(cohorts):
        if k not in p['rows'] or p['p'][1] in c['empty_probes']:
            continue
        a = p['rows'][k]
        b = np.full(len(snps), MISSING, F32)
        e = np.full(len(snps), MISSING, F32)
        for s, r in enumerate(snps):
            if k not in r['rows']:
                continue
            if cis_kb is not None and not (r['s'][0] == p['p'][0] and
                                           max(p['p'][2] - 1000 * cis_kb, 0) <= r['s'][2] <= p['p'][2] + 1000 * cis_kb):
                continue
            v, se = c['beta'][a, r['rows'][k]], c['se'][a, r['rows'][k]]
            if se == MISSING:
                continue
            b[s] = -v if r['flip'].get(k) else v
            e[s] = se
        rows.append((k, b, e))
    return rows


def ivw(bs, ses):
    w = 1.0 / np.square(ses.astype(np.float64))
    return np.sum(bs.astype(np.float64) * w) / np.sum(w), 1.0 / np.sqrt(np.sum(w))


def pinv_eig(V):
    lam, U = np.linalg.eigh(V)
    singular = bool(np.any(np.abs(lam) < 1e-8))
    inv = np.where(np.abs(lam) < 1e-8, 0.0, 1.0 / np.where(lam == 0, 1, lam))
    return U @ np.diag(inv) @ U.T, singular


def gls(C, bs, ses):
    V = C * np.outer(ses, ses)
    Vi, singular = pinv_eig(V)
    u = Vi.sum(axis=0)
    W = u.sum()
    return (u @ bs) / W, 1.0 / np.sqrt(W) if W > 0 else np.nan, W, singular


def pearson(x, y):
    x, y = np.asarray(x, float), np.asarray(y, float)
    if len(x) < 2 or np.var(x) <= 0 or np.var(y) <= 0:
        return 0.0
    return float(np.corrcoef(x, y)[0, 1])


def mecs_probe(rows, nmecs):
    """(result pairs, 'nmecs' when the probe is not combined, whether some
    SNP had a W that is not positive) of one probe's rows under MeCS."""
    K = len(rows)
    S = len(rows[0][1])
    if K == 1:
        _, b, e = rows[0]
        return {s: (float(b[s]), float(e[s])) for s in range(S) if e[s] != MISSING}, None, False
    R = np.eye(K)
    est, missing = [], []
    for i in range(K):
        for j in range(i + 1, K):
            bi, ei, bj, ej = rows[i][1], rows[i][2], rows[j][1], rows[j][2]
            x, y = [], []
            for s in range(S):
                if ei[s] == MISSING or ej[s] == MISSING:
                    continue
                zi, zj = float(bi[s]) / float(ei[s]), float(bj[s]) / float(ej[s])
                if zi * zi < NULL_CUT and zj * zj < NULL_CUT:
                    x.append(float(bi[s]))
                    y.append(float(bj[s]))
            if len(x) < nmecs:
                missing.append((i, j))
            else:
                R[i, j] = R[j, i] = pearson(x, y)
                est.append(R[i, j])
    if missing and not est:
        # Not combined: the first set's values, as for a probe of one set.
        _, b, e = rows[0]
        return {s: (float(b[s]), float(e[s])) for s in range(S) if e[s] != MISSING}, 'nmecs', False
    for i, j in missing:
        R[i, j] = R[j, i] = np.mean(est)
    out, negative = {}, False
    for s in range(S):
        kept = [r for r in range(K) if rows[r][2][s] != MISSING and rows[r][2][s] < 1e10]
        if not kept:
            continue
        if len(kept) == 1:
            out[s] = (float(rows[kept[0]][1][s]), float(rows[kept[0]][2][s]))
            continue
        C = R[np.ix_(kept, kept)]
        b = np.array([float(rows[r][1][s]) for r in kept])
        e = np.array([float(rows[r][2][s]) for r in kept])
        beta, se, W, singular = gls(C, b, e)
        assert not singular
        if W > 0:
            out[s] = (beta, se)
        else:
            negative = True
    return out, None, negative


def values_text(fmt, n, probes, snps, results):
    lines = ['%d %d %d %d\n' % (fmt, n, len(snps), len(probes))]
    for j, res in enumerate(results):
        for s in sorted(res):
            b, e = res[s]
            lines.append('%s %s %.9g %.9g\n' % (probes[j]['p'][1], snps[s]['s'][1], F32(b), F32(e)))
    return ''.join(lines)


def besd_fixtures(out):
    cohorts = make_cohorts()
    for c in cohorts:
        prefix = os.path.join(out, c['name'])
        write(prefix + '.besd', c['data'])
        write(prefix + '.epi', epi_text(c['probes']))
        write(prefix + '.esi', esi_text(c['snps']))
        read_besd(prefix + '.besd', len(c['probes']), len(c['snps']))  # reads back
    write(os.path.join(out, 'besd3.list'), 'tests/data/meta/A\ntests/data/meta/B\ntests/data/meta/C\n')
    exp = os.path.join(out, 'expected')
    os.makedirs(exp, exist_ok=True)

    for tag, chosen, fmt in (('meta3', [0, 1, 2], 5), ('metaAB', [0, 1], 3)):
        cs = [cohorts[k] for k in chosen]
        probes, snps, failed = combined_tables(cs)
        write(os.path.join(exp, tag + '.epi'), epi_text([r['p'] for r in probes]))
        write(os.path.join(exp, tag + '.esi'), esi_text([r['s'] for r in snps]))
        write(os.path.join(exp, tag + '.failed.snp.list'), ''.join(f + '\n' for f in failed))
        results = []
        for j in range(len(probes)):
            rows = probe_rows(cs, probes, snps, j)
            res = {}
            for s in range(len(snps)):
                present = [(b[s], e[s]) for _, b, e in rows if e[s] != MISSING]
                if present:
                    res[s] = ivw(np.array([p[0] for p in present]), np.array([p[1] for p in present]))
            results.append(res)
        write(os.path.join(exp, tag + '.values'),
              values_text(fmt, sum(c['n'] for c in cs), probes, snps, results))
        if tag == 'meta3':
            tables = (probes, snps)

    probes, snps = tables
    results, listed, negative = [], [], []
    for j in range(len(probes)):
        res, why, neg = mecs_probe(probe_rows(cohorts, probes, snps, j, cis_kb=100), nmecs=5)
        results.append(res)
        if why:
            listed.append(probes[j]['p'][1])
        if neg:
            negative.append(probes[j]['p'][1])
    assert listed == ['cg09'], listed
    write(os.path.join(exp, 'mecs3.values'), values_text(3, 1200, probes, snps, results))
    write(os.path.join(exp, 'mecs3.nmecs5.probe.list'), ''.join(p + '\n' for p in listed))
    write(os.path.join(exp, 'mecs3.negative.probe.list'), ''.join(p + '\n' for p in negative))

    # --nmecs 100000: no pair of any probe has enough null SNPs, so every
    # probe of two or more sets is listed and written with its first set's
    # values.
    results, listed = [], []
    for j in range(len(probes)):
        res, why, _ = mecs_probe(probe_rows(cohorts, probes, snps, j, cis_kb=100), nmecs=100000)
        results.append(res)
        if why:
            listed.append(probes[j]['p'][1])
    write(os.path.join(exp, 'mecs3_first.values'), values_text(3, 1200, probes, snps, results))
    write(os.path.join(exp, 'mecs3_first.nmecs100000.probe.list'),
          ''.join(p + '\n' for p in listed))


# --------------------------------------------------------------------------
# GWAS summaries.

GWAS_R = np.array([[1.0, 0.25, 0.1], [0.25, 1.0, 0.35], [0.1, 0.35, 1.0]])
GWAS_N = [1000, 800, 600]
GWAS_ROWS = [range(0, 150), range(30, 180), range(60, 200)]


def fmt_g(v):
    return '%g' % v


def make_gwas(out):
    rng = np.random.default_rng(SEED + 1)
    n_snp = 200
    alleles = [[('A', 'G'), ('C', 'T'), ('A', 'C'), ('G', 'T')][i % 4] for i in range(n_snp)]
    freq = rng.uniform(0.05, 0.95, n_snp)
    true = np.where(rng.uniform(size=n_snp) < 0.05, 0.15, 0.0)
    L = np.linalg.cholesky(GWAS_R)
    noise = L @ rng.standard_normal((3, n_snp))
    cohorts = []
    for k in range(3):
        rows = []
        for i in GWAS_ROWS[k]:
            se = rng.uniform(0.8, 1.2) / np.sqrt(GWAS_N[k])
            b = true[i] + se * noise[k, i]
            a1, a2 = alleles[i]
            f = freq[i]
            n = GWAS_N[k] - (i % 7)
            if k == 1 and i == 100:  # swapped alleles
                a1, a2, b, f = a2, a1, -b, 1 - f
            if k == 2 and i == 120:  # another allele pair: fails
                a2 = 'T' if a2 != 'T' else 'G'
            bt, st, ft, nt = '%.6g' % b, '%.6g' % se, '%.6g' % f, str(n)
            if k == 0 and i == 5:
                st = 'NA'
            if k == 0 and i == 1:
                st = 'NA'   # rs1 is only in cohort 0: no usable se at all
            if k == 1 and i == 40:
                bt = 'NA'   # a missing effect is missing, not 0
            if k == 2 and i == 70:
                ft = 'NA'
            if k == 1 and i == 50:
                nt = 'NA'
            p = chi2.sf((float(bt) / float(st)) ** 2, 1) if 'NA' not in (bt, st) else 1
            rows.append(('rs%d' % i, a1.lower() if i == 3 else a1, a2, ft, bt, st, '%.4g' % p, nt))
        path = os.path.join(out, 'gwas%d.txt' % (k + 1))
        write(path, 'SNP A1 A2 freq b se p N\n' + ''.join(' '.join(r) + '\n' for r in rows))
        cohorts.append(rows)
    write(os.path.join(out, 'gwas.list'),
          ''.join('tests/data/meta/gwas%d.txt\n' % (k + 1) for k in range(3)))
    write(os.path.join(out, 'gwas.cor.mat'), '1 0.2 0.15\n0.2 1 0.3\n0.15 0.3 1\n')
    return cohorts


def parse(v, missing):
    return missing if v in ('NA', 'na') else float(v)


def gwas_union(cohorts):
    recs, at, failed = [], {}, set()
    K = len(cohorts)
    for k, rows in enumerate(cohorts):
        for name, a1, a2, f, b, s, _, n in rows:
            a1, a2 = a1.upper(), a2.upper()
            b_v, s_v, n_v = parse(b, None), parse(s, -9.0), parse(n, -9)
            if b_v is None:
                b_v, s_v = 0.0, -9.0
            if name in failed:
                continue
            if name not in at:
                at[name] = len(recs)
                r = dict(name=name, a1=a1, a2=a2, freq=float(F32(parse(f, -9.0))), n=None,
                         b=[0.0] * K, s=[-9.0] * K)
                recs.append(r)
                sign = 1
            else:
                r = recs[at[name]]
                if (a1, a2) == (r['a1'], r['a2']):
                    sign = 1
                elif (a1, a2) == (r['a2'], r['a1']):
                    sign = -1
                else:
                    failed.add(name)
                    del at[name]
                    continue
            r['b'][k] = float(F32(sign * b_v))
            r['s'][k] = float(F32(s_v))
            if s_v != -9.0 and n_v != -9:
                r['n'] = (r['n'] or 0) + n_v
    failed_list = [r['name'] for r in recs if r['name'] in failed]
    return [r for r in recs if r['name'] not in failed], failed_list


def usable(s):
    return abs(s + 9) > 1e-6


def gwas_line(r, b, s):
    def g(v):
        return 'NA' if v == -9 else '%.9g' % F32(v)
    if b is None or not usable(s):
        b_t, s_t, p_t = 'NA', 'NA', 'NA'
    else:
        z = F32(F32(b) / F32(s))
        b_t, s_t, p_t = g(b), g(s), '%.9g' % chi2.sf(float(z) * float(z), 1)
    n_t = 'NA' if r['n'] is None else '%.9g' % F32(r['n'])
    return '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' % (r['name'], r['a1'], r['a2'], g(r['freq']), b_t, s_t,
                                                 p_t, n_t)


def gwas_pcc(recs, K):
    R = np.eye(K)
    for i in range(K):
        for j in range(i + 1, K):
            x, y = [], []
            for r in recs:
                if usable(r['s'][i]) and usable(r['s'][j]):
                    zi, zj = r['b'][i] / r['s'][i], r['b'][j] / r['s'][j]
                    if zi * zi < NULL_CUT and zj * zj < NULL_CUT:
                        x.append(r['b'][i])
                        y.append(r['b'][j])
            R[i, j] = R[j, i] = pearson(x, y)
    return R


def gwas_moment(recs, K):
    R = np.eye(K)
    for i in range(K):
        for j in range(i + 1, K):
            use = [r for r in recs if usable(r['s'][i]) and usable(r['s'][j])]
            si2 = np.array([r['s'][i] ** 2 for r in use])
            sj2 = np.array([r['s'][j] ** 2 for r in use])
            bi = np.array([r['b'][i] for r in use])
            bj = np.array([r['b'][j] for r in use])
            d = bi - bj
            c1 = np.cov(d, bi, ddof=1)[0, 1]
            c2 = np.cov(d, bj, ddof=1)[0, 1]
            mi, mj = si2.mean(), sj2.mean()
            R[i, j] = R[j, i] = (mi + mj - c1 + c2) / (2 * np.sqrt(mi * mj))
    return R


def gwas_tables(out, cohorts):
    exp = os.path.join(out, 'expected')
    recs, failed = gwas_union(cohorts)
    write(os.path.join(exp, 'gwas.failed.snp.list'), ''.join(f + '\n' for f in failed))
    K = 3
    header = 'SNP\tA1\tA2\tfreq\tb\tse\tp\tn\n'
    lines, pairwise = [], []
    for r in recs:
        use = [k for k in range(K) if usable(r['s'][k])]
        if use:
            b, s = ivw(np.array([r['b'][k] for k in use]), np.array([r['s'][k] for k in use]))
            line = gwas_line(r, b, s)
        else:
            line = gwas_line(r, None, -9)
        lines.append(line)
        if len(use) >= 2:
            pairwise.append(line)
    write(os.path.join(exp, 'gwas_meta.txt'), header + ''.join(lines))
    write(os.path.join(exp, 'gwas_meta_pairwise.txt'), header + ''.join(pairwise))
    cor_file = np.array([[1, 0.2, 0.15], [0.2, 1, 0.3], [0.15, 0.3, 1]])
    for tag, R in (('pcc', gwas_pcc(recs, K)), ('moment', gwas_moment(recs, K)), ('cormat', cor_file)):
        lines = []
        for r in recs:
            use = [k for k in range(K) if usable(r['s'][k])]
            if not use:
                lines.append(gwas_line(r, None, -9))
            elif len(use) == 1:
                lines.append(gwas_line(r, r['b'][use[0]], r['s'][use[0]]))
            else:
                b, s, W, singular = gls(R[np.ix_(use, use)], np.array([r['b'][k] for k in use]),
                                        np.array([r['s'][k] for k in use]))
                assert not singular and W > 0
                lines.append(gwas_line(r, b, s))
        write(os.path.join(exp, 'gwas_mecs_%s.txt' % tag), header + ''.join(lines))
        write(os.path.join(exp, 'gwas_mecs_%s.cor.mat' % tag),
              ''.join(''.join('%.9g\t' % v for v in row) + '\n' for row in R))


# --------------------------------------------------------------------------
# EWAS: the summary of --gc and the two halves of one data set.

def ewas_gc(out):
    rng = np.random.default_rng(SEED + 2)
    rows = []
    for j in range(41):
        chr_t = ['1', '5', 'X', 'NA', '22'][j % 5]
        bp_t = 'NA' if j == 7 else str(5000 * (j + 1))
        se = rng.uniform(0.05, 0.2)
        b = rng.standard_normal() * se * 1.3
        b_t, se_t = '%.6g' % b, '%.6g' % se
        if j == 4:
            se_t = 'NA'
        if j == 9:
            se_t = '0'
        if j == 12:
            b_t = 'NA'
        rows.append((chr_t, 'cg%03d' % j, bp_t, 'GENE%d' % j, '+-'[j % 2], b_t, se_t, '0.5', '100'))
    write(os.path.join(out, 'ewas_gc.txt'), 'Chr Probe bp Gene Orientation b se p N\n' +
          ''.join(' '.join(r) + '\n' for r in rows))
    z2 = [(float(b) / float(s)) ** 2 for _, _, _, _, _, b, s, _, _ in rows
          if 'NA' not in (b, s) and float(s) > 0]
    lam = np.sort(z2)[len(z2) // 2] / 0.455
    lines = ['Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\n']
    for c, name, bp, gene, orient, b, s, _, _ in rows:
        if 'NA' in (b, s) or float(s) <= 0:
            lines.append('%s\t%s\t%s\t%s\t%s\tNA\tNA\tNA\n' % (c, name, bp, gene, orient))
            continue
        nb = float(b) / np.sqrt(lam)
        lines.append('%s\t%s\t%s\t%s\t%s\t%.9g\t%.9g\t%.9g\n' % (
            {'X': 'X', 'NA': 'NA'}.get(c, c), name, bp, gene, orient, nb, float(s),
            chi2.sf((nb / float(s)) ** 2, 1)))
    write(os.path.join(out, 'expected', 'ewas_gc.txt'), ''.join(lines))
    write(os.path.join(out, 'expected', 'ewas_gc.lambda'), '%.9g\n' % lam)


def ewas_halves(out):
    rng = np.random.default_rng(SEED + 3)
    n, m = 400, 30
    X = rng.standard_normal((n, m))
    y = X[:, :3] @ np.array([0.3, -0.2, 0.15]) + rng.standard_normal(n)
    for h, rows in ((1, slice(0, n // 2)), (2, slice(n // 2, n))):
        lines = ['Chr Probe bp Gene Orientation b se p N\n']
        for j in range(m):
            x, t = X[rows, j], y[rows]
            D = np.column_stack([np.ones(len(x)), x])
            coef, res, _, _ = np.linalg.lstsq(D, t, rcond=None)
            sigma2 = res[0] / (len(x) - 2)
            se = np.sqrt(sigma2 * np.linalg.inv(D.T @ D)[1, 1])
            lines.append('%d cg%03d %d GENE%d %s %.8g %.8g %.6g %d\n' % (
                1 + j % 3, j, 10000 * (j + 1), j, '+-'[j % 2], coef[1], se,
                chi2.sf((coef[1] / se) ** 2, 1), len(x)))
        write(os.path.join(out, 'ewas_half%d.txt' % h), ''.join(lines))
    write(os.path.join(out, 'ewas_halves.list'),
          'tests/data/meta/ewas_half1.txt\ntests/data/meta/ewas_half2.txt\n')


def main(out):
    os.makedirs(os.path.join(out, 'expected'), exist_ok=True)
    besd_fixtures(out)
    gwas_tables(out, make_gwas(out))
    ewas_gc(out)
    ewas_halves(out)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else
         os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'meta'))
