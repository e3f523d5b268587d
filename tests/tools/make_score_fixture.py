#!/usr/bin/env python3
"""Writes the individual-score fixture under tests/data/score/ and the numpy
references that tests/e2e/score_test.cpp pins. numpy only; fixed seed.

    /usr/bin/python3 tests/tools/make_score_fixture.py

Data: n = 12 individuals, m = 8 expression probes p0..p7, a few cells
missing; individual I10 has no value at all, probe p7 none either, p5 varies
little (SD about 0.1).

Files:
  expr.oii/.opi/.bod   the BOD set
  expr.phen            a trait, "NA" for I03
  weights.txt          no header: p0, p1 (listed twice: 1.5 then 0.7), p2
                       "na", p3 (with an extra field), p4 "NA", pX (not in
                       the data), p5, p6 "Na", p7
  header.txt           a header line; the probe in column 2 and the weight in
                       column 4 (--score header.txt 2 4), lines with more
                       fields than the header
  short.txt            a data line with fewer fields than the first
  reference/<run>.profile.txt
      FID IID PHENO CNT SCORE per individual (SCORE "NA" where CNT is 0),
      SCORE = sum(w x) / CNT:
        plain    weights.txt; present values only
        impute   weights.txt with --impute-mean: a missing value is the
                 probe's mean over the individuals' present values; p7 (no
                 value anywhere) is left out
        pheno    weights.txt with --pheno expr.phen (I03 left out)
        sdmin    weights.txt with --sd-min 0.5 (p5 dropped)
        header   header.txt 2 4
"""
import os

import numpy as np

from bod_fixture import write_bod_set

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'data', 'score')
REF = os.path.join(OUT, 'reference')

rng = np.random.default_rng(20260103)
n, m = 12, 8
fids = ['F%02d' % i for i in range(n)]
iids = ['I%02d' % i for i in range(n)]
probes = ['p%d' % j for j in range(m)]
values = np.round(rng.normal(loc=2, scale=1.5, size=(n, m)), 4)
values[:, 5] = np.round(3 + rng.normal(scale=0.1, size=n), 4)
present = rng.random((n, m)) >= 0.12
present[10, :] = False
present[:, 7] = False
pheno = np.round(rng.normal(size=n), 4)

os.makedirs(REF, exist_ok=True)
write_bod_set(os.path.join(OUT, 'expr'), fids, iids, probes, values, present, 2)
with open(os.path.join(OUT, 'expr.phen'), 'w') as f:
    for i in range(n):
        f.write('%s %s %s\n' % (fids[i], iids[i], 'NA' if i == 3 else '%g' % pheno[i]))

weight_lines = ['p0 0.5', 'p1 1.5', 'p2 na', 'p3 2.0 extra', 'p4 NA', 'pX 3', 'p5 0.8',
                'p1 0.7', 'p6 Na', 'p7 1.5']
with open(os.path.join(OUT, 'weights.txt'), 'w') as f:
    f.writelines(line + '\n' for line in weight_lines)
weights = {'p0': 0.5, 'p1': 0.7, 'p3': 2.0, 'p5': 0.8, 'p7': 1.5}

header_lines = ['SNP PROBE A1 BETA', 'x p2 A -0.25', 'x p4 C 1.75 more fields', 'x p6 G 0.4']
with open(os.path.join(OUT, 'header.txt'), 'w') as f:
    f.writelines(line + '\n' for line in header_lines)
with open(os.path.join(OUT, 'short.txt'), 'w') as f:
    f.write('p0 0.5 x\np1 0.25 y\np2 1.0\n')


def profile(name, w, impute=False, indi=range(n), with_pheno=False):
    cols = [probes.index(p) for p in sorted(w, key=probes.index)]
    means = {}
    for j in cols:
        p = present[:, j]
        means[j] = values[p, j].mean() if p.any() else None
    with open(os.path.join(REF, name + '.profile.txt'), 'w') as f:
        for i in indi:
            total, count = 0.0, 0
            for j in cols:
                if present[i, j]:
                    x = values[i, j]
                elif impute and means[j] is not None:
                    x = means[j]
                else:
                    continue
                total += w[probes[j]] * x
                count += 1
            score = '%.10e' % (total / count) if count else 'NA'
            phen = '%g' % pheno[i] if with_pheno else '-9'
            f.write('%s\t%s\t%s\t%d\t%s\n' % (fids[i], iids[i], phen, count, score))


profile('plain', weights)
profile('impute', weights, impute=True)
profile('pheno', weights, indi=[i for i in range(n) if i != 3], with_pheno=True)
profile('sdmin', {p: v for p, v in weights.items() if p != 'p5'})
profile('header', {'p2': -0.25, 'p4': 1.75, 'p6': 0.4})
