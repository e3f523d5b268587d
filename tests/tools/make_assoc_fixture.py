#!/usr/bin/env python3
"""Writes the association-scan fixture of tests/data/assoc.

43 individuals and 25 probes (a BOD set), a quantitative trait, a
case-control trait coded 1/2, two quantitative covariates and one discrete
covariate with three classes. Three individuals drop out when the files are
read (a missing trait, a missing quantitative covariate, no line in the
discrete-covariate file), leaving 40. Small on purpose: with 40 individuals
and six columns the chi-square and t p-values of a coefficient differ
visibly.

Probes with a role of their own:
  P03, P12  a few missing values          P07  5 of the 40 missing (12.5 %)
  P08       on chromosome X               P10  no position
  P11       no orientation                P20  constant: cannot be tested
  P21       only 5 values present         P24  a copy of P05 (tied p-values)
  P25       missing for everyone

Standard library only and deterministic (fixed seed): running it again
reproduces the committed files byte for byte. The .bod file is packed here
(12-byte little-endian header, probe-major doubles, 1e10 for missing),
independently of the program's own writer.

    python3 tests/tools/make_assoc_fixture.py [output-dir]
"""
import os
import random
import struct
import sys

MISSING = 1e10
N_INDI = 43
N_PROBE = 25


def write(path, data):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    d = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'data', 'assoc')
    os.makedirs(d, exist_ok=True)
    rng = random.Random(12012)

    fid = ['F%02d' % (i + 1) for i in range(N_INDI)]
    iid = ['I%02d' % (i + 1) for i in range(N_INDI)]
    q1 = [round(rng.gauss(50, 10), 3) for _ in range(N_INDI)]
    q2 = [round(rng.gauss(0, 1), 4) for _ in range(N_INDI)]
    cls = [rng.choice(['low', 'mid', 'high']) for _ in range(N_INDI)]
    class_effect = {'low': -0.4, 'mid': 0.1, 'high': 0.5}
    y = [round(0.02 * q1[i] - 0.3 * q2[i] + class_effect[cls[i]] + rng.gauss(0, 1), 5)
         for i in range(N_INDI)]
    cc = [2 if y[i] + rng.gauss(0, 0.8) > 1.1 else 1 for i in range(N_INDI)]

    no_trait, no_qcovar, no_covar = 12, 6, 41  # 0-based individuals that drop out

    rows = []
    for p in range(N_PROBE):
        effect = 0.08 * (p % 9) - 0.2
        row = [round(effect * y[i] + 0.01 * q1[i] + 0.2 * class_effect[cls[i]] +
                     rng.gauss(0, 0.7), 6) for i in range(N_INDI)]
        rows.append(row)
    rows[19] = [0.5] * N_INDI
    rows[23] = list(rows[4])
    kept = [i for i in range(N_INDI) if i not in (no_trait, no_qcovar, no_covar)]
    for i in (3, 30):
        rows[2][i] = None
    for i in (0, 9, 17, 26, 35):
        rows[6][i] = None
    rows[11][22] = None
    rows[14][no_trait] = None
    rows[20] = [v if i in kept[:5] else None for i, v in enumerate(rows[20])]
    rows[24] = [None] * N_INDI

    oii = ''.join('%s\t%s\t0\t0\t%d\n' % (fid[i], iid[i], 1 + i % 2) for i in range(N_INDI))
    probes = []
    for p in range(N_PROBE):
        chrom = 'X' if p == 7 else str(1 + p % 3)
        bp = 'NA' if p == 9 else str(10000 * (p + 1))
        strand = 'NA' if p == 10 else '+-'[p % 2]
        probes.append('%s\tP%02d\t%s\tG%02d\t%s\n' % (chrom, p + 1, bp, p + 1, strand))
    header = struct.pack('<III', 0, N_INDI, N_PROBE)  # gene expression, value type 0
    body = b''.join(struct.pack('<%dd' % N_INDI, *[MISSING if v is None else v for v in r])
                    for r in rows)
    write(os.path.join(d, 'assoc.oii'), oii)
    write(os.path.join(d, 'assoc.opi'), ''.join(probes))
    write(os.path.join(d, 'assoc.bod'), header + body)

    write(os.path.join(d, 'assoc.phen'), ''.join(
        '%s %s %s\n' % (fid[i], iid[i], 'NA' if i == no_trait else repr(y[i]))
        for i in range(N_INDI)))
    write(os.path.join(d, 'assoc.cc.phen'), ''.join(
        '%s %s %s\n' % (fid[i], iid[i], 'NA' if i == no_trait else cc[i]) for i in range(N_INDI)))
    write(os.path.join(d, 'assoc.qcovar'), ''.join(
        '%s %s %s %s\n' % (fid[i], iid[i], repr(q1[i]), 'NA' if i == no_qcovar else repr(q2[i]))
        for i in range(N_INDI)))
    write(os.path.join(d, 'assoc.covar'), ''.join(
        '%s %s %s\n' % (fid[i], iid[i], cls[i]) for i in range(N_INDI) if i != no_covar))


if __name__ == '__main__':
    main()
