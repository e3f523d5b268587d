#!/usr/bin/env bash
# Times --meta over BESD sets and over GWAS summary texts and, in the same
# run, numpy/pandas doing the same work (the references).
#
#   bench/meta.sh [varn] [probes] [snps] [stored] [gwas-snps] [threads]
#       (default 20000 probes x 100000 SNPs, 500 stored SNPs a probe,
#        1000000 GWAS SNPs, 4 threads)
#
# Generates (numpy, fixed seed) in a temporary directory:
# - three sparse BESD cohorts (formats 1, 1 and 3), each holding 95 % of the
#   probes and 95 % of the SNPs, every probe with `stored` SNPs of a window
#   of its cohort's table; 1 % of the SNPs with their alleles swapped in the
#   second cohort. Reference: numpy reading the three sets, building the
#   union of probes and SNPs, mapping every stored pair to it (swapped
#   effects negated), the inverse-variance sums per pair by one sort of the
#   pair keys and bincount, and writing the format-3 result with its tables.
# - three GWAS texts of `gwas-snps` SNPs each (95 % of a common pool, rows in
#   their own random order, 1 % swapped in the second, 0.1 % with another
#   allele pair in the third). Reference: pandas reading the texts, an outer
#   merge on the SNP name, the allele check, numpy IVW and scipy p-values,
#   writing the table.
# varn and the reference run in turn (bench_rounds rounds, BENCH_ROUNDS);
# the medians and the median ratio are printed. After the rounds the two
# BESD results and the two GWAS tables are compared value by value.
set -eu
. "$(dirname "$0")/lib.sh"
varn=${1:-build/bin/varn}
[ -d "$varn" ] && varn=$varn/bin/varn
probes=${2:-20000}
snps=${3:-100000}
stored=${4:-500}
gwas=${5:-1000000}
threads=${6:-4}
py=/usr/bin/python3
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
work=$(mktemp -d /tmp/varn_bench_meta_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
machine_note

$py - "$probes" "$snps" "$stored" "$gwas" <<'PY'
import sys
import numpy as np
import pandas as pd
P, S, M, G = (int(v) for v in sys.argv[1:5])
rng = np.random.default_rng(41)

# ---- BESD cohorts ----
chr_s = np.sort(rng.integers(1, 23, S))
bp_s = np.zeros(S, dtype=np.int64)
for c in range(1, 23):
    at = chr_s == c
    bp_s[at] = np.sort(rng.choice(200_000_000, at.sum(), replace=False)) + 1
al = np.array([['A', 'G'], ['C', 'T'], ['A', 'C'], ['G', 'T']])[np.arange(S) % 4]
freq = rng.uniform(0.05, 0.95, S).astype(np.float32)
pc = np.sort(rng.integers(1, 23, P))
pbp = rng.integers(1, 200_000_000, P)

def header(fmt, n, s, p):
    return np.array([fmt, n, s, p] + [-9] * 12, dtype='<i4').tobytes()

for k, fmt in enumerate([1, 1, 3]):
    ks = np.sort(rng.choice(S, int(0.95 * S), replace=False))
    kp = np.sort(rng.choice(P, int(0.95 * P), replace=False))
    a1, a2, fr = al[ks, 0].copy(), al[ks, 1].copy(), freq[ks].copy()
    if k == 1:
        sw = rng.random(len(ks)) < 0.01
        a1[sw], a2[sw] = al[ks[sw], 1], al[ks[sw], 0]
        fr[sw] = 1 - fr[sw]
    pd.DataFrame({0: chr_s[ks], 1: ['rs%d' % i for i in ks], 2: 0, 3: bp_s[ks], 4: a1, 5: a2,
                  6: fr}).to_csv('c%d.esi' % k, sep='\t', header=False, index=False)
    pd.DataFrame({0: pc[kp], 1: ['p%d' % j for j in kp], 2: 0, 3: pbp[kp],
                  4: ['G%d' % j for j in kp], 5: '+'}).to_csv('c%d.epi' % k, sep='\t', header=False,
                                                            index=False)
    ns = len(ks)
    start = rng.integers(0, ns - M, len(kp))
    rows = (start[:, None] + np.arange(M)[None, :]).astype('<u4')   # probe x M
    se = rng.uniform(0.02, 0.05, rows.shape).astype('<f4')
    b = (rng.standard_normal(rows.shape) * se).astype('<f4')
    vals = np.concatenate([b, se], axis=1).astype('<f4').ravel()
    V = vals.size
    with open('c%d.besd' % k, 'wb') as f:
        f.write(header(fmt, 1000 + k, ns, len(kp)))
        f.write(np.array([V], '<u8').tobytes())
        if fmt == 1:
            f.write((np.arange(len(kp) + 1, dtype='<u8') * 2 * M).tobytes())
            f.write(rows.tobytes())
        else:
            o = np.zeros(2 * len(kp) + 1, '<u8')
            o[1::2] = np.arange(len(kp)) * 2 * M + M
            o[2::2] = (np.arange(len(kp)) + 1) * 2 * M
            f.write(o.tobytes())
            f.write(np.concatenate([rows, rows], axis=1).tobytes())
        f.write(vals.tobytes())
open('besd.list', 'w').write('c0\nc1\nc2\n')

# ---- GWAS texts ----
pool = int(G / 0.95)
gal = np.array([['A', 'G'], ['C', 'T'], ['A', 'C'], ['G', 'T']])[np.arange(pool) % 4]
gfreq = rng.uniform(0.05, 0.95, pool)
for k in range(3):
    idx = rng.permutation(rng.choice(pool, G, replace=False))
    a1, a2, f = gal[idx, 0].copy(), gal[idx, 1].copy(), gfreq[idx].copy()
    se = rng.uniform(0.01, 0.05, G)
    b = rng.standard_normal(G) * se
    if k == 1:
        sw = rng.random(G) < 0.01
        a1[sw], a2[sw], f[sw], b[sw] = gal[idx[sw], 1], gal[idx[sw], 0], 1 - f[sw], -b[sw]
    if k == 2:
        bad = rng.random(G) < 0.001
        a2[bad] = np.where(a2[bad] == 'T', 'G', 'T')
    pd.DataFrame({'SNP': ['rs%d' % i for i in idx], 'A1': a1, 'A2': a2, 'freq': f.round(4),
                  'b': b, 'se': se, 'p': 0.5, 'N': 5000 + k}).to_csv(
        'g%d.txt' % k, sep=' ', index=False, float_format='%.6g')
open('gwas.list', 'w').write('g0.txt\ng1.txt\ng2.txt\n')
PY

varn_besd() { wall_seconds "$varn" --besd-flist besd.list --meta --thread-num "$threads" --out vm; }
varn_gwas() { wall_seconds "$varn" --gwas-flist gwas.list --meta --thread-num "$threads" --out vg.txt; }

numpy_besd() {
  $py - <<'PY'
import time
import numpy as np
import pandas as pd
t = time.time()
names = ['c0', 'c1', 'c2']
epi = [pd.read_csv(n + '.epi', sep='\t', header=None) for n in names]
esi = [pd.read_csv(n + '.esi', sep='\t', header=None) for n in names]
probes = pd.concat(epi).drop_duplicates(subset=[1]).sort_values([0, 3], kind='stable').reset_index(drop=True)
snps = pd.concat(esi).drop_duplicates(subset=[1]).sort_values([0, 3], kind='stable').reset_index(drop=True)
pid = pd.Series(np.arange(len(probes)), index=probes[1])
sid = pd.Series(np.arange(len(snps)), index=snps[1])
keys, B, E = [], [], []
for n, p, s in zip(names, epi, esi):
    raw = open(n + '.besd', 'rb').read()
    fmt = np.frombuffer(raw, '<i4', 1)[0]
    P = len(p)
    V = int(np.frombuffer(raw, '<u8', 1, 64)[0])
    if fmt == 1:
        o = np.frombuffer(raw, '<u8', P + 1, 72).astype(np.int64)
        r0 = 72 + 8 * (P + 1)
        rows = np.frombuffer(raw, '<u4', V // 2, r0)
        vals = np.frombuffer(raw, '<f4', V, r0 + 2 * V)
        m = (o[1:] - o[:-1]) // 2
        start = o[:-1]
        vi = np.repeat(start, m) + (np.arange(m.sum()) - np.repeat(np.cumsum(m) - m, m))
        b, e = vals[vi], vals[vi + np.repeat(m, m)]
    else:
        o = np.frombuffer(raw, '<u8', 2 * P + 1, 72).astype(np.int64)
        r0 = 72 + 8 * (2 * P + 1)
        rows_all = np.frombuffer(raw, '<u4', V, r0)
        vals = np.frombuffer(raw, '<f4', V, r0 + 4 * V)
        m = o[1::2] - o[0:-1:2]
        start = o[0:-1:2]
        vi = np.repeat(start, m) + (np.arange(m.sum()) - np.repeat(np.cumsum(m) - m, m))
        rows = rows_all[vi]
        b, e = vals[vi], vals[vi + np.repeat(m, m)]
    prow = np.repeat(pid[p[1]].to_numpy(), m)
    # allele check against the first cohort holding each SNP
    first = snps.set_index(1).loc[s[1]]
    flip = (s[4].to_numpy() == first[5].to_numpy()) & (s[5].to_numpy() == first[4].to_numpy())
    srow_map = sid[s[1]].to_numpy()
    srow = srow_map[rows]
    b = np.where(flip[rows], -b, b)
    keys.append(prow.astype(np.int64) * len(snps) + srow)
    B.append(b.astype(np.float64))
    E.append(e.astype(np.float64))
keys, B, E = np.concatenate(keys), np.concatenate(B), np.concatenate(E)
uk, inv = np.unique(keys, return_inverse=True)
w = 1 / (E * E)
W = np.bincount(inv, w)
Bs = np.bincount(inv, B * w)
beta = (Bs / W).astype('<f4')
se = (1 / np.sqrt(W)).astype('<f4')
pr = uk // len(snps)
sr = (uk % len(snps)).astype('<u4')
counts = np.bincount(pr, minlength=len(probes))
o = np.zeros(2 * len(probes) + 1, '<u8')
c0 = np.concatenate([[0], np.cumsum(2 * counts)])
o[0::2] = c0
o[1::2] = c0[:-1] + counts
starts = np.repeat(c0[:-1], counts)
within = np.arange(len(uk)) - np.repeat(np.cumsum(counts) - counts, counts)
V = 2 * len(uk)
rows = np.empty(V, '<u4'); vals = np.empty(V, '<f4')
rows[starts + within] = sr; rows[starts + counts.repeat(counts) + within] = sr
vals[starts + within] = beta; vals[starts + counts.repeat(counts) + within] = se
with open('nm.besd', 'wb') as f:
    f.write(np.array([3, 3003, len(snps), len(probes)] + [-9] * 12, '<i4').tobytes())
    f.write(np.array([V], '<u8').tobytes()); f.write(o.tobytes()); f.write(rows.tobytes()); f.write(vals.tobytes())
probes.to_csv('nm.epi', sep='\t', header=False, index=False)
snps.to_csv('nm.esi', sep='\t', header=False, index=False)
print(time.time() - t)
PY
}

numpy_gwas() {
  $py - <<'PY'
import time
import numpy as np
import pandas as pd
from scipy.stats import chi2
t = time.time()
tabs = [pd.read_csv('g%d.txt' % k, sep=' ', dtype={'SNP': str, 'A1': str, 'A2': str}) for k in range(3)]
m = tabs[0].rename(columns=lambda c: c if c == 'SNP' else c + '0')
for k in (1, 2):
    m = m.merge(tabs[k].rename(columns=lambda c: c if c == 'SNP' else c + str(k)), on='SNP', how='outer')
a1 = m['A10'].fillna(m['A11']).fillna(m['A12'])
a2 = m['A20'].fillna(m['A21']).fillna(m['A22'])
fr = m['freq0'].fillna(m['freq1']).fillna(m['freq2'])
W = np.zeros(len(m)); Bs = np.zeros(len(m)); N = np.zeros(len(m)); bad = np.zeros(len(m), bool)
for k in range(3):
    have = m['b%d' % k].notna().to_numpy()
    same = have & (m['A1%d' % k] == a1).to_numpy() & (m['A2%d' % k] == a2).to_numpy()
    swap = have & (m['A1%d' % k] == a2).to_numpy() & (m['A2%d' % k] == a1).to_numpy()
    bad |= have & ~same & ~swap
    b = np.where(swap, -m['b%d' % k].to_numpy(), m['b%d' % k].to_numpy())
    s = m['se%d' % k].to_numpy()
    use = same | swap
    w = np.where(use, 1 / (s * s), 0)
    W += w; Bs += np.where(use, b * w, 0); N += np.where(use, m['N%d' % k].fillna(0).to_numpy(), 0)
keep = ~bad
b = (Bs / W)[keep]; se = (1 / np.sqrt(W))[keep]
out = pd.DataFrame({'SNP': m['SNP'][keep], 'A1': a1[keep], 'A2': a2[keep], 'freq': fr[keep], 'b': b,
                    'se': se, 'p': chi2.sf((b / se) ** 2, 1), 'n': N[keep]})
out.to_csv('ng.txt', sep='\t', index=False, float_format='%.6g')
m['SNP'][bad].to_csv('ng.txt.failed.snp.list', index=False, header=False)
print(time.time() - t)
PY
}

echo "--meta of 3 sparse BESD cohorts: $probes probes x $snps SNPs, $stored stored a probe, $threads threads"
interleave "varn --meta --besd-flist" varn_besd "numpy (union, sort of pair keys, bincount)" numpy_besd
echo "--meta of 3 GWAS texts of $gwas SNPs, $threads threads"
interleave "varn --meta --gwas-flist" varn_gwas "pandas merge + numpy IVW" numpy_gwas

$py - <<'PY'
import numpy as np
import pandas as pd
def read3(prefix):
    P = sum(1 for _ in open(prefix + '.epi')); raw = open(prefix + '.besd', 'rb').read()
    V = int(np.frombuffer(raw, '<u8', 1, 64)[0]); r0 = 72 + 8 * (2 * P + 1)
    return (np.frombuffer(raw, '<u8', 2 * P + 1, 72), np.frombuffer(raw, '<u4', V, r0),
            np.frombuffer(raw, '<f4', V, r0 + 4 * V))
a, b = read3('vm'), read3('nm')
assert (a[0] == b[0]).all() and (a[1] == b[1]).all(), 'BESD layouts differ'
print('BESD results: %d values, largest relative difference %.2g' %
      (len(a[2]), np.max(np.abs(a[2] - b[2]) / np.abs(b[2]).clip(1e-6))))
v = pd.read_csv('vg.txt', sep='\t').set_index('SNP'); n = pd.read_csv('ng.txt', sep='\t').set_index('SNP')
assert len(v) == len(n), (len(v), len(n))
n = n.loc[v.index]
print('GWAS tables: %d rows, largest difference of b in units of its se %.2g, relative of se %.2g' %
      (len(v), np.max(np.abs(v.b - n.b) / n.se), np.max(np.abs(v.se - n.se) / n.se)))
PY
