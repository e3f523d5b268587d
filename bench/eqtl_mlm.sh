#!/usr/bin/env bash
# The mixed-model cis-eQTL scan (`varn --mlm --cis`, a REML fit per probe on
# the GRM of the SNPs, then GLS per window SNP) on N individuals, P probes
# and S SNPs on two chromosomes with a 1 Mb window (default 1,000 x 2,000 x
# 20,000), whole runs on 1 thread and on T threads (default 8), interleaved;
# the ratio is the speed-up of T threads over one.
#   bench/eqtl_mlm.sh [build-dir] [N] [P] [S] [threads]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-1000}
p=${3:-2000}
s=${4:-20000}
threads=${5:-8}
varn=$build/bin/varn
data=$root/bench/out/mlm_${n}x${p}x${s}
python=/usr/bin/python3
source "$root/bench/lib.sh"
machine_note
mkdir -p "$data"

if [ ! -s "$data/expr.bod" ]; then
  echo "generating $n individuals, $p probes, $s SNPs in $data"
  OMP_NUM_THREADS=4 PYTHONPATH=$root/bench "$python" - "$n" "$p" "$s" "$data" <<'PY'
import struct, sys
import numpy as np
from plink_set import (random_alleles, two_chromosome_probes, two_chromosome_snps, write_bed,
                       write_bim, write_fam)
n, P, S, d = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = np.random.default_rng(42)
chrom, bp = two_chromosome_snps(rng, S)
freq = rng.uniform(0.05, 0.95, S)
# Related individuals: families of four share half of their genotypes, so
# that the GRM carries a genetic variance for the fits to find.
G = rng.binomial(2, freq, size=(n, S))
family = np.arange(n) // 4
shared = rng.random((n, S)) < 0.5
G = np.where(shared, G[family * 4], G)
write_bed(d + "/geno", [G.T], n)
write_bim(d + "/geno", chrom, bp, *random_alleles(rng, S))
ids = ["s%d" % i for i in range(n)]
write_fam(d + "/geno", ids)
pchrom, pbp = two_chromosome_probes(rng, P)
Z = (G - G.mean(0)) / np.maximum(G.std(0), 1e-9)
# Each probe: a polygenic part over all SNPs (a variance of 0.3) and noise.
Y = Z @ rng.normal(scale=np.sqrt(0.3 / S), size=(S, P)) + rng.normal(size=(n, P))
C = rng.normal(size=(n, 3))
Y += C @ rng.normal(scale=0.3, size=(3, P))
with open(d + "/expr.oii", "w") as f:
    f.writelines("%s\t%s\t0\t0\tNA\n" % (i, i) for i in ids)
with open(d + "/expr.opi", "w") as f:
    f.writelines("%d\tgene%d\t%d\tG%d\t+\n" % (pchrom[i], i, pbp[i], i) for i in range(P))
with open(d + "/expr.bod", "wb") as f:
    f.write(struct.pack("<III", 0, n, P))
    Y.T.astype("<f8").tofile(f)
with open(d + "/expr.qcovar", "w") as f:
    f.writelines("%s %s %s\n" % (i, i, " ".join("%.8f" % v for v in row)) for i, row in zip(ids, C))
PY
fi

varn_run() {
  wall_seconds "$varn" --befile "$data/expr" --bfile "$data/geno" --qcovar "$data/expr.qcovar" \
    --mlm --cis --cis-wind 1000 --thread-num "$1" --out "$data/varn_$1"
}
varn_many() { varn_run "$threads"; }
varn_one() { varn_run 1; }
echo "--mlm --cis on $n individuals, $p probes, $s SNPs, 1 Mb window"
interleave "varn --mlm --cis, $threads threads" varn_many "varn --mlm --cis, 1 thread" varn_one
for ext in besd epi esi failed.probe.list; do
  cmp "$data/varn_1.$ext" "$data/varn_$threads.$ext"
done
echo "the two runs' .besd, .epi, .esi and failed-probe files are identical"
