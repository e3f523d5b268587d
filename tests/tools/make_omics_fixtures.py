#!/usr/bin/env python3
"""Writes the omics fixtures of tests/data/omics.

Independent of the C++ readers and writers: the .bod files are built here
with struct.pack (12-byte little-endian header of three unsigned words, then
probe-major little-endian doubles, 1e10 for missing). Standard library only;
deterministic (fixed seeds), so running it again reproduces the committed
files byte for byte.

    python3 tests/tools/make_omics_fixtures.py [output-dir]
"""
import os
import random
import struct
import sys

MISSING = 1e10


def bod_bytes(file_type, value_type, n, m, probe_major):
    """probe_major: list of m rows of n floats (None for missing)."""
    out = [struct.pack('<III', (file_type << 8) | value_type, n, m)]
    for row in probe_major:
        assert len(row) == n
        out.append(struct.pack('<%dd' % n, *[MISSING if v is None else v for v in row]))
    return b''.join(out)


def write(path, data):
    mode = 'wb' if isinstance(data, bytes) else 'w'
    with open(path, mode) as f:
        f.write(data)


def oii_text(indis):
    return ''.join('%s\t%s\t%s\t%s\t%s\n' % i for i in indis)


def opi_text(probes):
    return ''.join('%s\t%s\t%s\t%s\t%s\n' % p for p in probes)


def write_bod_set(d, prefix, file_type, value_type, indis, probes, rows):
    write(os.path.join(d, prefix + '.oii'), oii_text(indis))
    write(os.path.join(d, prefix + '.opi'), opi_text(probes))
    write(os.path.join(d, prefix + '.bod'),
          bod_bytes(file_type, value_type, len(indis), len(probes), rows))


def small_text_set(d):
    """A 5-individual, 4-probe efile with every missing token, its two tefile
    forms, and the BOD set --make-bod must write from it."""
    fids = ['F1', 'F2', 'F3', 'F4', 'F5']
    iids = ['I1', 'I2', 'I3', 'I4', 'I5']
    probes = ['cg01', 'cg02', 'cg03', 'cg04']
    # Tokens as they stand in the text, individual-major.
    tokens = [
        ['0.125', '1.5', 'NA', '3'],
        ['2.75', 'na', '0.333333', '1e-3'],
        ['.', '4.0625', '5.5', '-'],
        ['7.25', '-9', '0', '2.5E2'],
        ['+8.5', '0.000001', '12.875', '6.1'],
    ]
    missing = {'NA', 'na', '.', '-', '-9'}

    def value(t):
        return None if t in missing else float(t)

    lines = ['FID IID ' + ' '.join(probes)]
    for f, i, row in zip(fids, iids, tokens):
        lines.append(' '.join([f, i] + row))
    write(os.path.join(d, 'small.efile.txt'), '\n'.join(lines) + '\n')

    # Transposed, with a family-ID line and tabs.
    t = ['FID\t' + '\t'.join(fids), 'IID\t' + '\t'.join(iids)]
    for j, p in enumerate(probes):
        t.append('\t'.join([p] + [tokens[k][j] for k in range(5)]))
    write(os.path.join(d, 'small.tefile.txt'), '\n'.join(t) + '\n')

    rows = [[value(tokens[k][j]) for k in range(5)] for j in range(4)]
    write(os.path.join(d, 'small.expected.bod'), bod_bytes(0, 2, 5, 4, rows))
    write(os.path.join(d, 'small.expected.oii'),
          oii_text([(f, i, '0', '0', 'NA') for f, i in zip(fids, iids)]))
    write(os.path.join(d, 'small.expected.opi'),
          opi_text([('NA', p, 'NA', 'NA', 'NA') for p in probes]))


def annotated_set(d):
    """12 probes with chromosomes, positions and gene fields for the
    selections; value of probe p, individual i: p * 100 + i + 0.25."""
    indis = [('F%d' % i, 'I%d' % i, '0', '0', '1' if i % 2 else '2') for i in range(8)]
    probes = [
        ('1', 'p00', '1000', 'A;B', '+'),
        ('1', 'p01', '150000', 'B', '-'),
        ('1', 'p02', '900000', 'AB', '+'),
        ('1', 'p03', '2500000', 'C,D', '-'),
        ('2', 'p04', '5000', 'B', '+'),
        ('2', 'p05', '800000', 'E', 'NA'),
        ('5', 'p06', '100', 'F', '+'),
        ('5', 'p07', '999000', 'G', '+'),
        ('5', 'p08', '1001000', 'G;H', '-'),
        ('X', 'p09', '20000', 'NA', '+'),
        ('Y', 'p10', '30000', 'K', '+'),
        ('5', 'p11', 'NA', 'L', '+'),
    ]
    rows = []
    for p in range(12):
        rows.append([None if (p, i) in {(3, 2), (7, 5)} else p * 100 + i + 0.25 for i in range(8)])
    write_bod_set(d, 'annot', 0, 0, indis, probes, rows)
    write(os.path.join(d, 'annot.keep.txt'), 'F1 I1\nF2 I2 extra\nF3 I3\nF5 I5\nF7 I7\nFX IX\n')
    write(os.path.join(d, 'annot.remove.txt'), 'F3 I3\nF0 I0\n')
    write(os.path.join(d, 'annot.probes.txt'), 'p08\np00 x\n\np05\nnot_there\np10\n')
    write(os.path.join(d, 'annot.exclude.txt'), 'p05\n')
    write(os.path.join(d, 'annot.genes.txt'), 'B\nG\n')


def grid_set(d):
    """100 probes of 7 individuals; value of probe p, individual i:
    p * 1000 + i. For the read strategies of the BOD reader."""
    indis = [('G%d' % i, 'J%d' % i, '0', '0', 'NA') for i in range(7)]
    probes = [(str(1 + p % 22), 'g%03d' % p, str(1000 * p), 'NA', 'NA') for p in range(100)]
    rows = [[float(p * 1000 + i) for i in range(7)] for p in range(100)]
    write_bod_set(d, 'grid', 0, 2, indis, probes, rows)


def qc_set(d):
    """Methylation beta values (file type 1, value type 0) of 24 probes and
    12 individuals for the quality-control filters, with a detection p-value
    file in the tefile layout."""
    rng = random.Random(20240611)
    n, m = 12, 24
    indis = [('Q%d' % i, 'S%d' % i, '0', '0', 'NA') for i in range(n)]
    probes = [(str(1 + p % 3), 'q%02d' % p, str(100 * p), 'NA', 'NA') for p in range(m)]
    rows = []
    for p in range(m):
        centre = rng.choice([0.02, 0.1, 0.5, 0.5, 0.5, 0.9, 0.97])
        spread = rng.choice([0.0, 0.005, 0.05, 0.15])
        row = []
        for i in range(n):
            v = min(max(centre + rng.uniform(-spread, spread), 0.0), 1.0)
            row.append(round(v, 6))
        # Missing cells: none, one, two or many per probe.
        k = rng.choice([0, 0, 0, 1, 2, 5])
        for i in rng.sample(range(n), k):
            row[i] = None
        rows.append(row)
    # Individual S3 misses a third of the probes.
    for p in range(0, m, 3):
        rows[p][3] = None
    write_bod_set(d, 'qc', 1, 0, indis, probes, rows)

    # Detection p-values: S0..S10 of the set plus an individual Z9 that the
    # set does not hold (S11 is absent from the file); one unknown probe.
    file_indis = [indis[i] for i in range(11)] + [('QZ', 'Z9', '0', '0', 'NA')]
    lines = ['FID\t' + '\t'.join(x[0] for x in file_indis),
             'IID\t' + '\t'.join(x[1] for x in file_indis)]
    for p in list(range(m)) + [-1]:
        pid = 'q%02d' % p if p >= 0 else 'unknown'
        vals = []
        for _ in file_indis:
            r = rng.random()
            vals.append('%.4f' % (0.2 * rng.random() if r < 0.12 else 0.04 * rng.random()))
        lines.append('\t'.join([pid] + vals))
    write(os.path.join(d, 'qc.dpval.txt'), '\n'.join(lines) + '\n')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    d = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'data', 'omics')
    os.makedirs(d, exist_ok=True)
    small_text_set(d)
    annotated_set(d)
    grid_set(d)
    qc_set(d)


if __name__ == '__main__':
    main()
