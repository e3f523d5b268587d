#!/usr/bin/env bash
# Times --make-besd on large BESD sets beside numpy doing the same reads and
# writes (the tables with pandas, the values with np.fromfile/tofile and
# vectorised selection), in interleaved rounds.
#
#   bench/besd.sh [build|varn] [probes] [snps] [dense probes] [dense snps]
#       defaults: a format-1 set of 20000 probes x 200000 SNPs with 2 % of
#       the pairs stored (about 1 GB), a format-5 set of 2000 x 100000
#       (1.6 GB)
#
# Work timed, each as one varn run against one numpy script:
#   sparse, whole:     --make-besd of the format-1 set as it stands
#   sparse, selected:  --make-besd --extract-snp (half the SNPs)
#                      --exclude-probe (a tenth of the probes)
#   dense, selected:   the same selection on the format-5 set
# Outputs of both sides are compared byte for byte.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
varn=${1:-$here/../build/bin/varn}
[ -d "$varn" ] && varn=$varn/bin/varn
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
P=${2:-20000}
S=${3:-200000}
DP=${4:-2000}
DS=${5:-100000}
py=/usr/bin/python3
work=$(mktemp -d /tmp/varn_bench_besd_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
machine_note

$py - "$P" "$S" "$DP" "$DS" <<'PY'
import sys
import numpy as np
P, S, DP, DS = map(int, sys.argv[1:])
rng = np.random.default_rng(11)

def tables(prefix, p, s):
    with open(prefix + '.epi', 'w') as f:
        f.write(''.join('%d\tcg%d\t0\t%d\tG%d\t+\n' % (1 + i % 22, i, 1000 * i, i) for i in range(p)))
    freq = rng.uniform(0.01, 0.99, s).astype(np.float32)
    with open(prefix + '.esi', 'w') as f:
        f.write(''.join('%d\trs%d\t0\t%d\tA\tG\t%g\n' % (1 + k % 22, k, 100 * k, freq[k]) for k in range(s)))
    with open(prefix + '.snps.txt', 'w') as f:
        f.write(''.join('rs%d\n' % k for k in range(0, s, 2)))
    with open(prefix + '.probes.txt', 'w') as f:
        f.write(''.join('cg%d\n' % i for i in range(0, p, 10)))

def header(fmt, n, s, p):
    return np.array([fmt, n, s, p] + [-9] * 12, dtype='<i4').tobytes()

# Format 1: every probe stores m = 2 % of the SNPs, ascending.
tables('sp', P, S)
m = max(1, S // 50)
step = S // m
rows = (np.arange(m, dtype=np.uint32) * step)[None, :] + (np.arange(P, dtype=np.uint32) % step)[:, None]
with open('sp.besd', 'wb') as f:
    f.write(header(1, 500, S, P))
    np.array([2 * m * P], '<u8').tofile(f)
    (np.arange(P + 1, dtype='<u8') * (2 * m)).tofile(f)
    rows.astype('<u4').tofile(f)
    for i0 in range(0, P, 2000):
        n = min(2000, P - i0)
        beta = rng.normal(0, 0.1, (n, m)).astype('<f4')
        se = rng.uniform(0.01, 0.1, (n, m)).astype('<f4')
        np.hstack([beta, se]).tofile(f)
# Format 5 with 1 % missing pairs.
tables('de', DP, DS)
with open('de.besd', 'wb') as f:
    f.write(header(5, 500, DS, DP))
    for i in range(DP):
        beta = rng.normal(0, 0.1, DS).astype('<f4')
        se = rng.uniform(0.01, 0.1, DS).astype('<f4')
        miss = rng.random(DS) < 0.01
        beta[miss] = -9
        se[miss] = -9
        np.concatenate([beta, se]).tofile(f)
PY

# The numpy side: read the tables and lists, select, write the same files.
cat > ref.py <<'PY'
import sys, time
import numpy as np
import pandas as pd
t0 = time.time()
prefix, out, selected = sys.argv[1], sys.argv[2], sys.argv[3] == '1'
epi = pd.read_csv(prefix + '.epi', sep='\t', header=None, dtype=str, keep_default_na=False)
esi = pd.read_csv(prefix + '.esi', sep='\t', header=None, dtype=str, keep_default_na=False)
P, S = len(epi), len(esi)
pk = np.ones(P, bool)
sk = np.ones(S, bool)
if selected:
    snps = pd.read_csv(prefix + '.snps.txt', header=None, dtype=str)[0]
    probes = pd.read_csv(prefix + '.probes.txt', header=None, dtype=str)[0]
    sk = esi[1].isin(set(snps)).to_numpy()
    pk = ~epi[0 + 1].isin(set(probes)).to_numpy()
h = np.fromfile(prefix + '.besd', '<i4', 16)
fmt = int(h[0])
with open(out + '.besd', 'wb') as f:
    if fmt == 5:
        X = np.fromfile(prefix + '.besd', '<f4', offset=64).reshape(P, 2 * S)
        cols = np.concatenate([np.flatnonzero(sk), S + np.flatnonzero(sk)])
        np.array([5, h[1], sk.sum(), pk.sum()] + [-9] * 12, '<i4').tofile(f)
        X[np.ix_(np.flatnonzero(pk), cols)].tofile(f)
    else:
        V = int(np.fromfile(prefix + '.besd', '<u8', 1, offset=64)[0])
        o = np.fromfile(prefix + '.besd', '<u8', P + 1, offset=72).astype(np.int64)
        r0 = 72 + 8 * (P + 1)
        rows = np.fromfile(prefix + '.besd', '<u4', V // 2, offset=r0)
        vals = np.fromfile(prefix + '.besd', '<f4', V, offset=r0 + 2 * V)
        if selected:
            m = np.diff(o) // 2
            probe_of = np.repeat(np.arange(P), m)
            new_row = np.cumsum(sk) - 1
            keep = sk[rows] & pk[probe_of]
            counts = np.bincount(probe_of[keep], minlength=P)[pk]
            # betas of each probe, then its SEs: positions of the kept betas and SEs
            start = o[:-1][probe_of]
            k_in = np.arange(V // 2) - start // 2
            beta_at = (start + k_in)[keep]
            se_at = (start + m[probe_of] + k_in)[keep]
            kept_probe_rank = np.cumsum(pk) - 1
            rank = kept_probe_rank[probe_of[keep]]
            first = np.concatenate([[0], np.cumsum(2 * counts)[:-1]])
            within = np.arange(len(beta_at)) - np.repeat(np.cumsum(np.concatenate([[0], counts[:-1]])), counts)
            out_vals = np.empty(2 * len(beta_at), '<f4')
            out_vals[first[rank] + within] = vals[beta_at]
            out_vals[first[rank] + counts[rank] + within] = vals[se_at]
            rows, vals = new_row[rows[keep]].astype('<u4'), out_vals
            o = np.concatenate([[0], np.cumsum(2 * counts)]).astype('<u8')
            V = len(vals)
        np.array([1, h[1], sk.sum(), pk.sum()] + [-9] * 12, '<i4').tofile(f)
        np.array([V], '<u8').tofile(f)
        o.astype('<u8').tofile(f)
        rows.astype('<u4').tofile(f)
        vals.astype('<f4').tofile(f)
epi[2] = '0'
esi[2] = '0'
epi[pk].to_csv(out + '.epi', sep='\t', header=False, index=False)
esi[sk].to_csv(out + '.esi', sep='\t', header=False, index=False)
print(time.time() - t0)
PY

ref_run() { $py ref.py "$1" "$2" "$3"; }
varn_run() { wall_seconds "$varn" "$@"; }

cat sp.besd de.besd >/dev/null
echo "sparse set: $P probes x $S SNPs, 2 % stored ($(du -h sp.besd | cut -f1)); dense set: $DP x $DS ($(du -h de.besd | cut -f1))"

a_sw() { varn_run --beqtl-summary sp --make-besd --out v_sw; }
b_sw() { ref_run sp n_sw 0; }
interleave "varn --make-besd, sparse whole" a_sw "numpy, same reads and writes" b_sw
cmp v_sw.besd n_sw.besd && cmp v_sw.esi n_sw.esi && cmp v_sw.epi n_sw.epi || echo "WARNING: outputs differ"

a_ss() { varn_run --beqtl-summary sp --extract-snp sp.snps.txt --exclude-probe sp.probes.txt --make-besd --out v_ss; }
b_ss() { ref_run sp n_ss 1; }
interleave "varn --make-besd, sparse selected" a_ss "numpy, same reads and writes" b_ss
cmp v_ss.besd n_ss.besd && cmp v_ss.esi n_ss.esi && cmp v_ss.epi n_ss.epi || echo "WARNING: outputs differ"

a_ds() { varn_run --beqtl-summary de --extract-snp de.snps.txt --exclude-probe de.probes.txt --make-besd --out v_ds; }
b_ds() { ref_run de n_ds 1; }
interleave "varn --make-besd, dense selected" a_ds "numpy, same reads and writes" b_ds
cmp v_ds.besd n_ds.besd && cmp v_ds.esi n_ds.esi && cmp v_ds.epi n_ds.epi || echo "WARNING: outputs differ"
