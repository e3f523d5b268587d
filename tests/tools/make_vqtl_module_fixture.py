#!/usr/bin/python3
"""Writes the variance-QTL module fixture of tests/data/vqtl_module and the
numpy/SciPy reference results the end-to-end test pins.

The data (numpy, fixed seed):
  geno.bed/.bim/.fam  310 individuals, 500 variants: 250 on chromosome 1 and
                      250 numbered 23 (X) in the .bim, about 3 % missing
                      calls, one monomorphic variant, one without
                      heterozygotes, one allele of 20 and one of 17
                      characters, a few chromosome-23 lines out of position
                      order, and a quantitative phenotype column.
  expr.bod/.oii/.opi  20 probes (12 on chromosome 1, 7 on X written "X", one
                      on chromosome 2 that no variant shares) of 306
                      individuals in an order of their own: 300 of the .fam
                      individuals, 4 that are not in it, one repeated
                      individual, and family "AB" individual "C" where the
                      .fam has family "A" individual "BC". Missing values
                      are -9, 1e10, 1e9 and NaN. Probes 0 and 13 have a cis
                      variance effect, probe 5 a trans one.

The reference, independent of varn's code: individuals aligned in .oii order
by (family ID, individual ID) pairs; for each probe and each variant of its
window the usable individuals (genotype called, value present); DRM: |y -
median of y in the genotype group| regressed on the genotype with
scipy.stats.linregress; SVLM: the squared residuals of linregress(g, y)
regressed on g. Kept: every test in the cis-only runs, p <= 0.05 in the
others. The reference files list "probe variant beta se" per kept pair:

  reference_drm_cis.txt, reference_svlm_cis.txt      (default cis window 2 Mb)
  reference_drm_trans.txt, reference_svlm_trans.txt  (--trans --pthresh 0.05)
  reference_svlm_both.txt  (--cis --trans --cis-wind 1000000
                            --trans-wind 3000000 --pthresh 0.05)
  expected.epi, expected.esi  the tables varn writes beside the .besd

Run with Debian's Python:

    /usr/bin/python3 tests/tools/make_vqtl_module_fixture.py [output-dir]

and, to read varn's .besd files back with numpy and compare them with the
reference (outputs named <dir>/<method>_<mode>.besd):

    /usr/bin/python3 tests/tools/make_vqtl_module_fixture.py --check <dir>
"""
import os
import struct
import sys

import numpy as np
from scipy import stats

N_FAM = 310
N_VAR = 500
N_PROBE = 20
SEED = 26

MODES = {
    # name: (cis, trans, cis_wind, trans_wind, pthresh)
    'cis': (True, False, 2000000, 5000000, 1.0),
    'trans': (False, True, 2000000, 5000000, 0.05),
    'both': (True, True, 1000000, 3000000, 0.05),
}
RUNS = [('drm', 'cis'), ('svlm', 'cis'), ('drm', 'trans'), ('svlm', 'trans'), ('svlm', 'both')]


def make_data():
    rng = np.random.default_rng(SEED)
    fam_ids = [('F%03d' % (i // 2), 'I%03d' % i) for i in range(N_FAM)]
    fam_ids[7] = ('A', 'BC')
    fam_ids[11] = fam_ids[10]  # a repeated .fam individual: the first row counts

    chrom = np.array([1] * 250 + [23] * 250)
    pos = np.concatenate([np.sort(rng.choice(np.arange(600000, 50000000, 1000), 250, replace=False)),
                          np.sort(rng.choice(np.arange(600000, 50000000, 1000), 250, replace=False))])
    # Some chromosome-23 lines out of position order.
    for a, b in [(260, 300), (410, 270), (333, 499)]:
        pos[a], pos[b] = pos[b], pos[a]
    bases = np.array(list('ACGT'))
    a1 = [str(x) for x in rng.choice(bases, N_VAR)]
    a2 = [str(x) for x in rng.choice(bases, N_VAR)]
    a1[17] = 'ACGTACGTACGTACGTACGT'
    a2[321] = 'TTTTTGGGGGCCCCCAA'
    cm = np.round(rng.uniform(0, 80, N_VAR), 4)

    freq = rng.uniform(0.1, 0.5, N_VAR)
    geno = rng.binomial(2, freq, size=(N_FAM, N_VAR)).astype(np.int64)
    geno[:, 100] = 0                                  # monomorphic
    geno[:, 350] = 2 * rng.binomial(1, 0.4, N_FAM)    # no heterozygotes
    missing = rng.random((N_FAM, N_VAR)) < 0.03
    geno[missing] = -1

    # Individuals of the BOD set: 300 of the .fam rows in a shuffled order,
    # plus four of their own, one repeat and the look-alike of ("A", "BC").
    order = rng.permutation(N_FAM)[:300]
    oii_ids = [fam_ids[i] for i in order]
    oii_ids += [('X%d' % k, 'Y%d' % k) for k in range(4)]
    oii_ids.insert(50, oii_ids[20])   # repeated: only the first is aligned
    oii_ids.append(('AB', 'C'))
    perm = rng.permutation(len(oii_ids))
    oii_ids = [oii_ids[k] for k in perm]

    probe_chr = [1] * 12 + [23] * 7 + [2]
    probe_pos = list(rng.integers(1000000, 49000000, N_PROBE))
    probe_pos[0] = int(pos[40]) + 30000
    probe_pos[13] = int(pos[310]) - 20000
    probe_pos[4] = 500000          # the window reaches below position 0
    probe_pos[19] = 1200000
    genes = ['GENE%02d' % k for k in range(N_PROBE)]
    genes[3] = 'NA'
    orient = ['+', '-', 'NA'] * 6 + ['+', '-']

    # Values: genotype of the .fam row behind each .oii row (none for the
    # individuals that are not in the .fam file).
    fam_row = {}
    for r, key in enumerate(fam_ids):
        fam_row.setdefault(key, r)
    O = len(oii_ids)
    values = rng.normal(5.0, 1.0, size=(N_PROBE, O))
    for p, v, scale in [(0, 40, 0.6), (13, 310, 0.6), (5, 400, 0.7)]:
        for j, key in enumerate(oii_ids):
            r = fam_row.get(key)
            g = geno[r, v] if r is not None else -1
            if g >= 0:
                values[p, j] = 5.0 + (1 + scale * g) * rng.normal()
    cells = rng.random((N_PROBE, O))
    values[cells < 0.02] = -9
    values[(cells >= 0.02) & (cells < 0.03)] = 1e10
    values[3, 5] = 1e9
    values[8, 9] = np.nan
    values[8, 10] = -9.000001  # close to, but not, the missing code

    pheno = np.round(rng.normal(0, 1, N_FAM), 3)
    return dict(fam_ids=fam_ids, chrom=chrom, pos=pos, a1=a1, a2=a2, cm=cm, geno=geno,
                oii_ids=oii_ids, probe_chr=probe_chr, probe_pos=probe_pos, genes=genes,
                orient=orient, values=values, pheno=pheno)


def chrom_text(c):
    return {23: 'X', 24: 'Y'}.get(int(c), str(int(c)))


def write_data(d, out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, 'geno.fam'), 'w') as f:
        for (fid, iid), ph in zip(d['fam_ids'], d['pheno']):
            f.write('%s %s 0 0 %d %s\n' % (fid, iid, 1 + len(iid) % 2, repr(float(ph))))
    with open(os.path.join(out, 'geno.bim'), 'w') as f:
        for j in range(N_VAR):
            f.write('%d\trs%d\t%s\t%d\t%s\t%s\n' % (d['chrom'][j], j, repr(float(d['cm'][j])),
                                                   d['pos'][j], d['a1'][j], d['a2'][j]))
    bits = {2: 0, 1: 2, 0: 3, -1: 1}
    raw_len = (N_FAM + 3) // 4
    with open(os.path.join(out, 'geno.bed'), 'wb') as f:
        f.write(bytes([0x6c, 0x1b, 0x01]))
        for j in range(N_VAR):
            block = bytearray(raw_len)
            for k in range(N_FAM):
                block[k // 4] |= bits[int(d['geno'][k, j])] << (2 * (k % 4))
            f.write(bytes(block))
    with open(os.path.join(out, 'expr.oii'), 'w') as f:
        for fid, iid in d['oii_ids']:
            f.write('%s\t%s\t0\t0\tNA\n' % (fid, iid))
    with open(os.path.join(out, 'expr.opi'), 'w') as f:
        for p in range(N_PROBE):
            f.write('%s\tcg%05d\t%d\t%s\t%s\n' % (chrom_text(d['probe_chr'][p]), p,
                                                 d['probe_pos'][p], d['genes'][p], d['orient'][p]))
    with open(os.path.join(out, 'expr.bod'), 'wb') as f:
        f.write(struct.pack('<BBHII', 2, 0, 0, len(d['oii_ids']), N_PROBE))
        f.write(np.ascontiguousarray(d['values'], dtype='<f8').tobytes())


def align(d):
    fam_row = {}
    for r, key in enumerate(d['fam_ids']):
        fam_row.setdefault(key, r)
    taken, pairs = set(), []
    for j, key in enumerate(d['oii_ids']):
        r = fam_row.get(key)
        if r is None or r in taken:
            continue
        taken.add(r)
        pairs.append((j, r))
    return [j for j, _ in pairs], [r for _, r in pairs]


def missing_value(v):
    return (not np.isfinite(v)) or v == -9 or v >= 1e9


def tested(mode, probe_chr, probe_pos, chrom, pos):
    cis, trans, cw, tw, _ = MODES[mode]
    same = chrom == probe_chr
    in_cis = same & (pos >= probe_pos - cw) & (pos <= probe_pos + cw)
    out_trans = ~same | (pos < probe_pos - tw) | (pos > probe_pos + tw)
    if cis and not trans:
        return in_cis
    if trans and not cis:
        return out_trans
    return in_cis | out_trans


def regression(x, y):
    """Slope, its standard error and the two-sided t p-value, or None."""
    if len(x) < 3 or len(set(x.tolist())) < 2:
        return None
    fit = stats.linregress(x, y)
    return fit.slope, fit.stderr, fit.pvalue


def drm(g, y):
    d = np.empty_like(y)
    for k in (0, 1, 2):
        sel = g == k
        if sel.any():
            d[sel] = np.abs(y[sel] - np.median(y[sel]))
    return regression(g.astype(float), d)


def svlm(g, y):
    x = g.astype(float)
    first = regression(x, y)
    if first is None:
        return None
    fit = stats.linregress(x, y)
    r2 = (y - (fit.intercept + fit.slope * x)) ** 2
    return regression(x, r2)


def reference(d, method, mode):
    oii_rows, fam_rows = align(d)
    pthresh = MODES[mode][4]
    test = drm if method == 'drm' else svlm
    chrom = np.array([23 if c == 23 else c for c in d['chrom']])
    rows, near = [], []
    for p in range(N_PROBE):
        y_all = d['values'][p, oii_rows]
        ok_y = np.array([not missing_value(v) for v in y_all])
        window = tested(mode, d['probe_chr'][p], d['probe_pos'][p], chrom, d['pos'])
        for v in np.nonzero(window)[0]:
            g = d['geno'][fam_rows, v]
            use = ok_y & (g >= 0)
            res = test(g[use], y_all[use])
            if res is None or not np.isfinite(res[2]):
                continue
            beta, se, pval = res
            if pthresh < 1 and abs(pval - pthresh) < 1e-4 * pthresh:
                near.append((p, v, pval))
            if pval <= pthresh:
                rows.append((p, int(v), beta, se))
    if near:
        raise SystemExit('p-values next to the threshold, change the seed: %r' % near)
    return rows


def expected_tables(d):
    oii_rows, fam_rows = align(d)
    epi = ''.join('%s\tcg%05d\t0\t%d\t%s\t%s\n' % (chrom_text(d['probe_chr'][p]), p,
                                                    d['probe_pos'][p], d['genes'][p],
                                                    d['orient'][p]) for p in range(N_PROBE))
    esi = []
    for j in range(N_VAR):
        g = d['geno'][fam_rows, j]
        called = g[g >= 0]
        if len(called):
            freq = '%f' % (np.float32(called.sum()) / np.float32(2 * len(called)))
        else:
            freq = 'NA'
        esi.append('%s\trs%d\t%f\t%d\t%s\t%s\t%s\n' % (chrom_text(d['chrom'][j]), j,
                                                      np.float32(d['cm'][j]), d['pos'][j],
                                                      d['a1'][j], d['a2'][j], freq))
    return epi, ''.join(esi), len(oii_rows)


def read_besd(path):
    """numpy reader of a format-3 sparse .besd: {probe: [(row, beta, se)]}."""
    raw = open(path, 'rb').read()
    header = np.frombuffer(raw, '<i4', 16)
    assert header[0] == 3 and all(header[4:] == -9), header
    P = int(header[3])
    V = int(np.frombuffer(raw, '<u8', 1, 64)[0])
    offsets = np.frombuffer(raw, '<u8', 2 * P + 1, 72).astype(np.int64)
    base = 72 + (2 * P + 1) * 8
    rows = np.frombuffer(raw, '<u4', V, base)
    vals = np.frombuffer(raw, '<f4', V, base + 4 * V)
    assert len(raw) == base + 8 * V and offsets[0] == 0 and offsets[-1] == V
    out = {}
    for p in range(P):
        b0, b1, s1 = offsets[2 * p], offsets[2 * p + 1], offsets[2 * p + 2]
        assert (rows[b0:b1] == rows[b1:s1]).all()
        out[p] = list(zip(rows[b0:b1].tolist(), vals[b0:b1].tolist(), vals[b1:s1].tolist()))
    return header, out


def check(d, outdir):
    failures = 0
    _, _, aligned = expected_tables(d)
    for method, mode in RUNS:
        header, got = read_besd(os.path.join(outdir, '%s_%s.besd' % (method, mode)))
        assert header[1] == aligned and header[2] == N_VAR and header[3] == N_PROBE, header
        ref = {}
        for p, v, b, s in reference(d, method, mode):
            ref.setdefault(p, []).append((v, b, s))
        for p in range(N_PROBE):
            a, e = got.get(p, []), ref.get(p, [])
            if [x[0] for x in a] != [x[0] for x in e]:
                print('%s %s probe %d: rows differ' % (method, mode, p))
                failures += 1
                continue
            for (_, b, s), (_, rb, rs) in zip(a, e):
                if abs(b - rb) > 1e-5 * max(1.0, abs(rb)) or abs(s - rs) > 1e-5 * max(1.0, abs(rs)):
                    print('%s %s probe %d: %g %g vs %g %g' % (method, mode, p, b, s, rb, rs))
                    failures += 1
        print('%s %s: %d kept pairs checked' % (method, mode, sum(len(v) for v in ref.values())))
    sys.exit(1 if failures else 0)


def main():
    d = make_data()
    if len(sys.argv) > 2 and sys.argv[1] == '--check':
        check(d, sys.argv[2])
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'vqtl_module')
    write_data(d, out)
    epi, esi, _ = expected_tables(d)
    open(os.path.join(out, 'expected.epi'), 'w').write(epi)
    open(os.path.join(out, 'expected.esi'), 'w').write(esi)
    for method, mode in RUNS:
        with open(os.path.join(out, 'reference_%s_%s.txt' % (method, mode)), 'w') as f:
            for p, v, b, s in reference(d, method, mode):
                f.write('%d %d %.10g %.10g\n' % (p, v, b, s))


if __name__ == '__main__':
    main()
