#!/usr/bin/env bash
# The sQTL analyses on N individuals, G genes of I isoforms each and S SNPs
# on two chromosomes of 50 Mb (default 500 x 1,000 x 3 x 100,000), a cis
# window of 500 Kb around each gene: `varn --sqtl` (the isoform
# heterogeneity test of every gene and cis SNP) beside `varn --eqtl --cis`
# of the same isoforms and SNPs with the same window around each isoform
# (the regressions alone), on T threads (default 8) and on one; then
# `varn --sqtl --permutation` with R permutations (default 100) on one task
# of 20 (a twentieth of the genes). Each time is a whole run, reading and
# writing included. Reports the time per gene and per permutation of a gene.
#   bench/sqtl.sh [build-dir] [N] [G] [I] [S] [threads] [permutations]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-500}
genes=${3:-1000}
iso=${4:-3}
s=${5:-100000}
threads=${6:-8}
perms=${7:-100}
varn=$build/bin/varn
data=$root/bench/out/sqtl_${n}x${genes}x${iso}x${s}
python=/usr/bin/python3
source "$root/bench/lib.sh"
machine_note
mkdir -p "$data"

if [ ! -s "$data/iso.bod" ]; then
  echo "generating $n individuals, $genes genes of $iso isoforms, $s SNPs in $data"
  OMP_NUM_THREADS=4 "$python" - "$n" "$genes" "$iso" "$s" "$data" <<'PY'
import struct, sys
import numpy as np
n, G, I, S = (int(a) for a in sys.argv[1:5])
d = sys.argv[5]
rng = np.random.default_rng(25)
length = 50_000_000
chrom = np.repeat([1, 2], [S // 2, S - S // 2])
bp = np.concatenate([np.sort(rng.choice(length, S // 2, replace=False)) + 1,
                     np.sort(rng.choice(length, S - S // 2, replace=False)) + 1])
freq = rng.uniform(0.05, 0.95, S)
codes = np.array([0b11, 0b10, 0b00], dtype=np.uint8)
nb = (n + 3) // 4
gchrom = np.repeat([1, 2], [G // 2, G - G // 2])
gstart = np.concatenate([np.sort(rng.integers(600_000, length - 700_000, G // 2)),
                         np.sort(rng.integers(600_000, length - 700_000, G - G // 2))])
gend = gstart + rng.integers(5_000, 100_000, G)
# One planted sQTL per gene: the SNP nearest the gene start changes its
# first isoform only.
planted = np.array([np.searchsorted(bp[chrom == c], x) + (0 if c == 1 else S // 2)
                    for c, x in zip(gchrom, gstart)])
planted = np.minimum(planted, S - 1)
Gplant = np.zeros((n, G))
with open(d + "/geno.bed", "wb") as f:
    f.write(b"\x6c\x1b\x01")
    for j0 in range(0, S, 10000):
        j1 = min(S, j0 + 10000)
        X = rng.binomial(2, freq[j0:j1], size=(n, j1 - j0)).T
        for g in np.nonzero((planted >= j0) & (planted < j1))[0]:
            Gplant[:, g] = X[planted[g] - j0]
        c = np.zeros((j1 - j0, 4 * nb), dtype=np.uint8)
        c[:, :n] = codes[X]
        c = c.reshape(j1 - j0, nb, 4)
        f.write((c[:, :, 0] | c[:, :, 1] << 2 | c[:, :, 2] << 4 | c[:, :, 3] << 6).tobytes())
with open(d + "/geno.bim", "w") as f:
    f.writelines("%d\tsnp%d\t0\t%d\tA\tG\n" % (chrom[j], j, bp[j]) for j in range(S))
ids = ["s%d" % i for i in range(n)]
with open(d + "/geno.fam", "w") as f:
    f.writelines("%s %s 0 0 1 -9\n" % (i, i) for i in ids)
with open(d + "/anno.txt", "w") as f:
    f.writelines("%d\t%d\t%d\tGENE%d\t+\tname%d\n" % (gchrom[g], gstart[g], gend[g], g, g)
                 for g in range(G))
Y = np.empty((n, G * I))
for g in range(G):
    shared = rng.normal(size=n)
    for k in range(I):
        Y[:, g * I + k] = 0.6 * shared + rng.normal(size=n)
    Y[:, g * I] += 0.3 * Gplant[:, g]
with open(d + "/iso.oii", "w") as f:
    f.writelines("%s\t%s\t0\t0\tNA\n" % (i, i) for i in ids)
with open(d + "/iso.opi", "w") as f:
    f.writelines("%d\tGENE%d_t%d\t%d\tGENE%d\t+\n" % (gchrom[g], g, k, gstart[g], g)
                 for g in range(G) for k in range(I))
with open(d + "/iso.bod", "wb") as f:
    f.write(struct.pack("<III", 2, n, G * I))
    Y.T.astype("<f8").tofile(f)
PY
fi

common=(--befile "$data/iso" --bfile "$data/geno")
sqtl_run() {
  wall_seconds "$varn" "${common[@]}" --bed "$data/anno.txt" --sqtl --cis-wind 500 \
    --thread-num "$1" --out "$data/sqtl_$1"
}
eqtl_run() {
  wall_seconds "$varn" "${common[@]}" --eqtl --cis --cis-wind 500 --no-fast-linear \
    --thread-num "$1" --out "$data/eqtl_$1"
}
sqtl_many() { sqtl_run "$threads"; }
eqtl_many() { eqtl_run "$threads"; }
sqtl_one() { sqtl_run 1; }
eqtl_one() { eqtl_run 1; }

echo "varn --sqtl against varn --eqtl --cis of the same isoforms, $threads threads"
interleave "varn --sqtl, $threads threads" sqtl_many "varn --eqtl --cis, $threads threads" eqtl_many
many=$BENCH_A
eqtl_many_s=$BENCH_B
echo "the same on one thread"
interleave "varn --sqtl, 1 thread" sqtl_one "varn --eqtl --cis, 1 thread" eqtl_one
one=$BENCH_A
eqtl_one_s=$BENCH_B

tests=$(($(wc -l < "$data/sqtl_1_isoform_eQTL_effect.txt") - 1))
pairs=$("$python" -c "
import struct, sys
b = open('$data/eqtl_1.besd', 'rb').read()
print(struct.unpack('<Q', b[64:72])[0] // 2)")
printf '  %d gene-SNP tests (%d genes), %d isoform-SNP pairs of --eqtl\n' "$tests" "$genes" "$pairs"
printf '  per gene: %.2f ms on %d threads, %.2f ms on one thread\n' \
  "$(echo "1000 * $many / $genes" | bc -l)" "$threads" "$(echo "1000 * $one / $genes" | bc -l)"
printf '  --eqtl --cis per gene (its %d isoforms): %.2f ms on %d threads, %.2f ms on one\n' "$iso" \
  "$(echo "1000 * $eqtl_many_s / $genes" | bc -l)" "$threads" "$(echo "1000 * $eqtl_one_s / $genes" | bc -l)"

perm_genes=$(( (genes + 19) / 20 ))
perm_run() {
  wall_seconds "$varn" "${common[@]}" --bed "$data/anno.txt" --sqtl --cis-wind 500 --permutation \
    --permu-times "$perms" --simu-seed 2025 --task-num 20 --task-id 1 --thread-num "$1" \
    --out "$data/perm_$1"
}
perm_many() { perm_run "$threads"; }
perm_one() { perm_run 1; }
echo "varn --sqtl --permutation --permu-times $perms on about $perm_genes genes (task 1 of 20)"
interleave "permutation, $threads threads" perm_many "permutation, 1 thread" perm_one
printf '  per permutation of a gene: %.3f ms on %d threads, %.3f ms on one thread\n' \
  "$(echo "1000 * $BENCH_A / ($perm_genes * ($perms + 1))" | bc -l)" "$threads" \
  "$(echo "1000 * $BENCH_B / ($perm_genes * ($perms + 1))" | bc -l)"
