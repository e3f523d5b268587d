#!/usr/bin/env python3
"""Fixtures and expected outputs of the BESD tests (tests/data/besd).

An independent numpy writer and reader of the .besd layouts (written from
the byte layouts: 64-byte header of sixteen little-endian int32 words, then
the dense or sparse body), random sets in every format with missing values
and probes without any stored SNP, and the selections, standardisation,
null-shrinking and queries the tests run varn for, computed here with numpy
and scipy. Deterministic (fixed seed): running it again reproduces the
committed files byte for byte.

    /usr/bin/python3 tests/tools/besd_reference.py [output-dir]
    /usr/bin/python3 tests/tools/besd_reference.py --check PREFIX EXPECTED
        reads both BESD sets with the numpy reader and compares them
        (tables, header words, values bit for bit)
"""
import os
import sys

import numpy as np
from scipy.stats import chi2

P, S, N = 15, 40, 321
SEED = 20231
MISSING = np.float32(-9)

# --------------------------------------------------------------------------
# Tables.


def chr_text(c):
    return {23: 'X', 24: 'Y', -9: 'NA'}.get(c, str(c))


def na_int(v):
    return 'NA' if v == -9 else str(v)


def epi_text(probes):
    """probes: list of (chr, id, bp, gene, strand) with strand '*' missing."""
    return ''.join('%s\t%s\t0\t%s\t%s\t%s\n' % (chr_text(c), i, na_int(bp), g,
                                              'NA' if s == '*' else s)
                   for c, i, bp, g, s in probes)


def esi_text(snps):
    """snps: list of (chr, id, bp, a1, a2, freq float32 or -9)."""
    out = []
    for c, i, bp, a1, a2, f in snps:
        ft = 'NA' if f == MISSING else '%g' % float(np.float32(f))
        out.append('%s\t%s\t0\t%s\t%s\t%s\t%s\n' % (chr_text(c), i, na_int(bp), a1, a2, ft))
    return ''.join(out)


def read_table(path, columns):
    rows = []
    with open(path) as f:
        for line in f:
            rows.append(line.split()[:columns])
    return rows


# --------------------------------------------------------------------------
# The .besd writer.


def header(fmt, n, s, p):
    return np.array([fmt, n, s, p] + [-9] * 12, dtype='<i4').tobytes()


def dense_bytes(fmt, n, beta, se):
    """Format 5 (probe-major), 4 (SNP-major) or 0 (old, 4-byte header)."""
    p, s = beta.shape
    if fmt == 4:
        body = np.empty((s, p, 2), dtype='<f4')
        body[:, :, 0] = beta.T
        body[:, :, 1] = se.T
        return header(4, n, s, p) + body.tobytes()
    body = np.concatenate([beta, se], axis=1).astype('<f4').tobytes()
    if fmt == 0:
        return np.array([0], dtype='<i4').tobytes() + body
    return header(5, n, s, p) + body


def sparse_bytes(fmt, n, s, probes):
    """probes: per probe a list of (row, beta, se) in stored order.
    Format 1, 3 or 'old' (format 3 body after the word of the float 3.0)."""
    rows = [np.array([r for r, _, _ in pr], dtype='<u4') for pr in probes]
    betas = [np.array([b for _, b, _ in pr], dtype='<f4') for pr in probes]
    ses = [np.array([e for _, _, e in pr], dtype='<f4') for pr in probes]
    values = np.concatenate([np.concatenate([b, e]) for b, e in zip(betas, ses)] +
                            [np.zeros(0, '<f4')]).astype('<f4')
    v = len(values)
    if fmt == 1:
        o = np.concatenate([[0], np.cumsum([2 * len(r) for r in rows])]).astype('<u8')
        body = (np.array([v], '<u8').tobytes() + o.tobytes() +
                np.concatenate(rows + [np.zeros(0, '<u4')]).astype('<u4').tobytes() +
                values.tobytes())
        return header(1, n, s, len(probes)) + body
    o = [0]
    for r in rows:
        o += [o[-1] + len(r), o[-1] + 2 * len(r)]
    body = (np.array([v], '<u8').tobytes() + np.array(o, '<u8').tobytes() +
            np.concatenate([np.concatenate([r, r]) for r in rows] +
                           [np.zeros(0, '<u4')]).astype('<u4').tobytes() + values.tobytes())
    if fmt == 'old':
        return np.array([0x40400000], '<i4').tobytes() + body
    return header(3, n, s, len(probes)) + body


# --------------------------------------------------------------------------
# The .besd reader.


def read_besd(path, p, s):
    """Returns (format, words, data): data is (beta, se) for dense files and
    a list of per-probe lists of (row, beta, se) for sparse ones."""
    raw = open(path, 'rb').read()
    fmt = int(np.frombuffer(raw, '<i4', 1)[0])
    if fmt in (0, 0x40400000):
        words, h = [fmt], 4
    else:
        words, h = [int(w) for w in np.frombuffer(raw, '<i4', 16)], 64
        assert words[2] == s and words[3] == p and words[4:] == [-9] * 12, words
    if fmt in (0, 4, 5):
        assert len(raw) == h + 8 * p * s
        body = np.frombuffer(raw, '<f4', offset=h)
        if fmt == 4:
            pairs = body.reshape(s, p, 2)
            return fmt, words, (pairs[:, :, 0].T.copy(), pairs[:, :, 1].T.copy())
        rows = body.reshape(p, 2 * s)
        return fmt, words, (rows[:, :s].copy(), rows[:, s:].copy())
    v = int(np.frombuffer(raw, '<u8', 1, offset=h)[0])
    if fmt == 1:
        o = np.frombuffer(raw, '<u8', p + 1, offset=h + 8)
        r0 = h + 8 + 8 * (p + 1)
        rows = np.frombuffer(raw, '<u4', v // 2, offset=r0)
        vals = np.frombuffer(raw, '<f4', v, offset=r0 + 2 * v)
        assert len(raw) == r0 + 6 * v
        out = []
        for i in range(p):
            m = (int(o[i + 1]) - int(o[i])) // 2
            a = int(o[i])
            out.append([(int(rows[a // 2 + k]), vals[a + k], vals[a + m + k]) for k in range(m)])
        return fmt, words, out
    o = np.frombuffer(raw, '<u8', 2 * p + 1, offset=h + 8)
    r0 = h + 8 + 8 * (2 * p + 1)
    rows = np.frombuffer(raw, '<u4', v, offset=r0)
    vals = np.frombuffer(raw, '<f4', v, offset=r0 + 4 * v)
    assert len(raw) == r0 + 8 * v
    out = []
    for i in range(p):
        a, b = int(o[2 * i]), int(o[2 * i + 1])
        m = b - a
        assert list(rows[a:b]) == list(rows[b:b + m])
        out.append([(int(rows[a + k]), vals[a + k], vals[a + m + k]) for k in range(m)])
    return fmt, words, out


# --------------------------------------------------------------------------
# The random set.


def make_set():
    rng = np.random.default_rng(SEED)
    probes = []
    for i in range(P):
        c = [1, 2, 23, -9][i % 4]
        gene = 'NA' if i % 6 == 5 else ('G%d' % i if i % 5 else 'G%d,G%d' % (i, i + 1))
        probes.append((c, 'cg%04d' % (7 * i + 3), 1000 * (i + 1), gene, '*' if i % 7 == 6 else '+-'[i % 2]))
    snps = []
    for s in range(S):
        freq = MISSING if s % 9 == 4 else np.float32(rng.uniform(0.01, 0.99))
        snps.append((1 + s % 3, 'rs%d' % (1000 + 13 * s), 500 * s + 7, 'ACGT'[s % 4],
                     'TGCA'[s % 4], freq))
    beta = rng.normal(0, 0.3, (P, S)).astype(np.float32)
    se = rng.uniform(0.02, 0.2, (P, S)).astype(np.float32)
    missing = rng.random((P, S)) < 0.1
    beta[missing] = MISSING
    se[missing] = MISSING
    # Sparse storage: a random subset of the present pairs in random order;
    # probes 2 and 9 store nothing, SNP 5 is stored nowhere, and probe 11
    # stores only SNPs that the SNP list below leaves out.
    sparse = []
    for i in range(P):
        present = [s for s in range(S) if not missing[i, s] and s != 5]
        if i in (2, 9):
            chosen = []
        elif i == 11:
            chosen = [s for s in present if s in DROPPED_SNPS][:3]
        else:
            k = int(rng.integers(3, 12))
            chosen = list(rng.choice(present, size=min(k, len(present)), replace=False))
        sparse.append([(int(s), beta[i, s], se[i, s]) for s in chosen])
    return probes, snps, beta, se, sparse


# SNPs the --extract-snp list leaves out, and probes --exclude-probe removes.
DROPPED_SNPS = {0, 3, 7, 8, 12, 19, 20, 27, 33, 39}
DROPPED_PROBES = {1, 6, 13}


def kept_snps():
    return [s for s in range(S) if s not in DROPPED_SNPS]


def kept_probes():
    return [i for i in range(P) if i not in DROPPED_PROBES]


def select_sparse(sparse, probes_kept, snps_kept):
    new_row = {s: k for k, s in enumerate(snps_kept)}
    return [[(new_row[r], b, e) for r, b, e in sparse[i] if r in new_row] for i in probes_kept]


def standardise(values, sd):
    """float32 -> float64 division -> float32, missing values left alone."""
    v = values.astype(np.float64)
    out = (v / sd).astype(np.float32)
    return np.where(np.abs(v + 9) > 1e-6, out, values).astype(np.float32)


# --------------------------------------------------------------------------
# Query tables.


def fmt_g(v):
    return '%g' % v


def query_lines(snps, probes, pairs, threshold):
    """pairs: (snp table row, probe table row, beta, se) in output order."""
    lines = ['SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n']
    for s, i, b, e in pairs:
        z2 = (float(b) / float(e)) ** 2
        p = chi2.sf(z2, 1)
        if p > threshold:
            continue
        sc, sid, sbp, a1, a2, f = snps[s]
        pc, pid, pbp, gene, strand = probes[i]
        freq = 'NA' if not float(f) + 9 > 1e-6 else fmt_g(float(f))
        lines.append('\t'.join([sid, str(sc), str(sbp), a1, a2, freq, pid, str(pc), str(pbp), gene,
                                strand, fmt_g(float(b)), fmt_g(float(e)), fmt_g(p)]) + '\n')
    return ''.join(lines)


def dense_pairs(beta, se, probes_kept, snps_kept):
    return [(s, i, beta[i, s], se[i, s]) for i in probes_kept for s in snps_kept
            if abs(float(se[i, s]) + 9) >= 1e-6]


def sparse_pairs(sparse, probes_kept, snps_kept):
    keep = set(snps_kept)
    return [(r, i, b, e) for i in probes_kept for r, b, e in sparse[i] if r in keep]


# --------------------------------------------------------------------------


def write(path, data):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def main(out):
    probes, snps, beta, se, sparse = make_set()
    exp = os.path.join(out, 'expected')
    os.makedirs(exp, exist_ok=True)
    inputs = {'f5': dense_bytes(5, N, beta, se), 'f4': dense_bytes(4, N, beta, se),
              'f0': dense_bytes(0, N, beta, se), 'f1': sparse_bytes(1, N, S, sparse),
              'f3': sparse_bytes(3, N, S, sparse), 'fold': sparse_bytes('old', N, S, sparse)}
    for name, data in inputs.items():
        write(os.path.join(out, name + '.besd'), data)
        write(os.path.join(out, name + '.epi'), epi_text(probes))
        write(os.path.join(out, name + '.esi'), esi_text(snps))
        # The reader sees what the writer wrote.
        fmt, words, data_read = read_besd(os.path.join(out, name + '.besd'), P, S)
        if fmt in (0, 4, 5):
            assert (data_read[0] == beta).all() and (data_read[1] == se).all()
        else:
            assert data_read == sparse
    write(os.path.join(out, 'snps.txt'),
          ''.join('%s\n' % snps[s][1] for s in kept_snps()) + 'rs_not_there\n')
    write(os.path.join(out, 'probes_rm.txt'),
          ''.join('%s\n' % probes[i][1] for i in sorted(DROPPED_PROBES)) + 'cg_not_there\n')
    var = np.random.default_rng(SEED + 1).uniform(0.2, 3.0, P)
    write(os.path.join(out, 'var.txt'),
          ''.join('%s %.6f\n' % (probes[i][1], var[i]) for i in range(P)))
    var = np.array([float('%.6f' % v) for v in var])

    pk, sk = kept_probes(), kept_snps()
    write(os.path.join(exp, 'selected.epi'), epi_text([probes[i] for i in pk]))
    write(os.path.join(exp, 'selected.esi'), esi_text([snps[s] for s in sk]))
    # Dense inputs: format 5 of the selection; the old dense header has no
    # sample size.
    for name, n in (('f5', N), ('f4', N), ('f0', -9)):
        write(os.path.join(exp, 'mk_%s.besd' % name), dense_bytes(5, n, beta[np.ix_(pk, sk)],
                                                                  se[np.ix_(pk, sk)]))
    # Sparse inputs: format 1 (and 3 with --to-qpx) of the selection.
    sel = select_sparse(sparse, pk, sk)
    for name, n in (('f1', N), ('f3', N), ('fold', -9)):
        write(os.path.join(exp, 'mk_%s.besd' % name), sparse_bytes(1, n, len(sk), sel))
        write(os.path.join(exp, 'mk_%s_qpx.besd' % name), sparse_bytes(3, n, len(sk), sel))
    # Standardised by the variances (selection as above).
    sd = np.sqrt(var[pk])[:, None]
    write(os.path.join(exp, 'std_f5.besd'),
          dense_bytes(5, N, standardise(beta[np.ix_(pk, sk)], sd), standardise(se[np.ix_(pk, sk)], sd)))
    std_sparse = [[(r, standardise(np.array([b]), np.sqrt(var[i]))[0],
                    standardise(np.array([e]), np.sqrt(var[i]))[0]) for r, b, e in pr]
                  for i, pr in zip(pk, sel)]
    write(os.path.join(exp, 'std_f1.besd'), sparse_bytes(1, N, len(sk), std_sparse))
    # Null-shrinking after the selection: probes without a kept value, SNPs
    # without a value in any kept probe.
    null_probes = [i for i, pr in zip(pk, sel) if not pr]
    used = {r for pr in sel for r, _, _ in pr}
    null_snps = [sk[k] for k in range(len(sk)) if k not in used]
    write(os.path.join(exp, 'shrink.null.probe.list'), ''.join('%s\n' % probes[i][1] for i in null_probes))
    write(os.path.join(exp, 'shrink.null.snp.list'), ''.join('%s\n' % snps[s][1] for s in null_snps))
    pk2 = [i for i in pk if i not in null_probes]
    sk2 = [s for s in sk if s not in null_snps]
    write(os.path.join(exp, 'shrink.epi'), epi_text([probes[i] for i in pk2]))
    write(os.path.join(exp, 'shrink.esi'), esi_text([snps[s] for s in sk2]))
    write(os.path.join(exp, 'shrink.besd'), sparse_bytes(1, N, len(sk2), select_sparse(sparse, pk2, sk2)))
    # Queries: every non-missing pair (threshold 1) and those at p <= 0.01,
    # on the selection.
    probes_out = [(c, i, bp, g, s) for c, i, bp, g, s in probes]
    dense = dense_pairs(beta, se, pk, sk)
    sparse_list = sparse_pairs(sparse, pk, sk)
    for threshold, tag in ((1.0, 'all'), (0.01, 'p01')):
        for pairs in (dense, sparse_list):
            ps = [chi2.sf((float(b) / float(e)) ** 2, 1) for _, _, b, e in pairs]
            assert all(abs(p - threshold) > 1e-4 * threshold for p in ps), 'p too close to the threshold'
        write(os.path.join(exp, 'query_dense_%s.txt' % tag), query_lines(snps, probes_out, dense, threshold))
        write(os.path.join(exp, 'query_sparse_%s.txt' % tag),
              query_lines(snps, probes_out, sparse_list, threshold))


def check(prefix, expected):
    """Compares two BESD sets read by the numpy reader."""
    for suffix in ('.epi', '.esi'):
        a = read_table(prefix + suffix, 7)
        b = read_table(expected + suffix, 7)
        assert a == b, suffix
    p = len(read_table(prefix + '.epi', 6))
    s = len(read_table(prefix + '.esi', 7))
    fa, wa, da = read_besd(prefix + '.besd', p, s)
    fb, wb, db = read_besd(expected + '.besd', p, s)
    assert fa == fb and wa == wb, (fa, fb, wa, wb)
    if fa in (0, 4, 5):
        assert da[0].tobytes() == db[0].tobytes() and da[1].tobytes() == db[1].tobytes()
    else:
        assert [[(r, np.float32(b).tobytes(), np.float32(e).tobytes()) for r, b, e in x] for x in da] == \
               [[(r, np.float32(b).tobytes(), np.float32(e).tobytes()) for r, b, e in x] for x in db]
    print('%s equals %s: format %d, %d probes, %d SNPs' % (prefix, expected, fa, p, s))


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == '--check':
        check(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else
             os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'besd'))
