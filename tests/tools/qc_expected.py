#!/usr/bin/env python3
"""Computes, with numpy, which probes and individuals of the qc fixture
survive each quality-control filter; the tests pin these sets.

    /usr/bin/python3 tests/tools/qc_expected.py
"""
import math
import os
import numpy as np

d = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'omics')
raw = np.fromfile(os.path.join(d, 'qc.bod'), dtype='<u4', count=3)
n, m = int(raw[1]), int(raw[2])
X = np.fromfile(os.path.join(d, 'qc.bod'), dtype='<f8', offset=12).reshape(m, n)
probes = [l.split()[1] for l in open(os.path.join(d, 'qc.opi'))]
indis = [l.split()[:2] for l in open(os.path.join(d, 'qc.oii'))]
M = np.where(X >= 1e9, np.nan, X)


def show(name, keep_probes=None, keep_indis=None):
    if keep_probes is not None:
        print(name, 'probes:', ' '.join(probes[p] for p in keep_probes))
    if keep_indis is not None:
        print(name, 'individuals:', ' '.join(indis[i][1] for i in keep_indis))


sd = np.array([np.nanstd(r, ddof=1) if np.sum(~np.isnan(r)) > 1 else np.nan for r in M])
show('sd-min 0.02', [p for p in range(m) if sd[p] >= 0.02])
mean = np.nanmean(M, axis=1)
show('beta 0.1..0.9', [p for p in range(m) if 0.1 < mean[p] < 0.9])
miss = np.isnan(M).sum(axis=1) / n
show('missing-ratio-probe 0.1', [p for p in range(m) if miss[p] <= 0.1])
show('  removed', [p for p in range(m) if miss[p] > 0.1])
imiss = np.isnan(M).sum(axis=0) / m
show('missing-ratio-indi 0.2', None, [i for i in range(n) if imiss[i] <= 0.2])
show('  removed', None, [i for i in range(n) if imiss[i] > 0.2])

# Detection p-values: columns of the file matched to the set's individuals.
lines = [l.split() for l in open(os.path.join(d, 'qc.dpval.txt'))]
fkeys = [f + ':' + i for f, i in zip(lines[0][1:], lines[1][1:])]
keys = [f + ':' + i for f, i in indis]
cols = [(k, fkeys.index(keys[k])) for k in range(n) if keys[k] in fkeys]
P = {}
for l in lines[2:]:
    if l[0] in probes:
        P[probes.index(l[0])] = np.array([float(l[1 + c]) for _, c in cols])
thr = 0.05
fails = {p: int((v > thr).sum()) for p, v in P.items()}
show('dpval method 0', [p for p in range(m) if fails.get(p, 0) == 0])
# Method 1, probe ratio 0.1 and sample ratio 0.1.
plimit = math.ceil(n * 0.1)
kept = [p for p in range(m) if fails.get(p, 0) <= plimit]
show('dpval method 1', kept)
ifails = [sum(int(P[p][c] > thr) for p in P) for c in range(len(cols))]
ilimit = math.ceil(len(kept) * 0.1)
drop = [cols[c][0] for c in range(len(cols)) if ifails[c] > ilimit]
show('dpval method 1', None, [i for i in range(n) if i not in drop])

# beta -> M of the first probe's first values.
print('beta2m q00:', ' '.join(repr(float(np.log2(b / (1 - b)))) for b in M[0][:4] if not np.isnan(b)))

# Mean M-value filter after --beta2m (0 and 1 clamped as the conversion does).
with np.errstate(divide='ignore'):
    Mv = np.where(M == 0, np.log2(1e-300), np.where(M == 1, np.log2(9999999171.59636), np.log2(M / (1 - M))))
mmean = np.nanmean(Mv, axis=1)
lo, hi = np.log2(0.1 / 0.9), np.log2(0.9 / 0.1)
show('m-value mean between log2(1/9) and log2(9)', [p for p in range(m) if lo < mmean[p] < hi])

# The --make-bod chain: detection p-values (method 1, threshold 0.05, ratios
# 0.1), then --sd-min 0.02, --upper-beta 0.9 --lower-beta 0.1,
# --missing-ratio-probe 0.1, --missing-ratio-indi 0.2; each step on what the
# previous ones left.
keep_p = list(kept)
keep_i = [i for i in range(n) if i not in drop]


def present(p):
    return [M[p][i] for i in keep_i if not np.isnan(M[p][i])]


keep_p = [p for p in keep_p if len(present(p)) > 1 and np.std(present(p), ddof=1) >= 0.02]
keep_p = [p for p in keep_p if not present(p) or 0.1 < np.mean(present(p)) < 0.9]
keep_p = [p for p in keep_p if sum(np.isnan(M[p][i]) for i in keep_i) / len(keep_i) <= 0.1]
keep_i = [i for i in keep_i if sum(np.isnan(M[p][i]) for p in keep_p) / len(keep_p) <= 0.2]
show('chain', keep_p, keep_i)
