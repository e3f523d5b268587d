#!/usr/bin/env bash
# The cis-eQTL scan on N individuals, P probes and S SNPs on two chromosomes
# with 10 quantitative covariates and a 1 Mb window (default 1,000 x 5,000
# x 200,000): `varn --eqtl --cis` on 1 and on T threads (default 8) beside
# FastQTL's nominal pass (`fastQTL --window 1e6`, every cis pair reported,
# in three chunks one after another; and as T chunks run at once, FastQTL's
# own way of using T cores)
# and QTLtools `cis --nominal 1 --window 1000000` on the same genotypes,
# expression values and covariates (no missing values, so that the three
# programs fit the same model). Each time is a whole run: reading the
# inputs, the scan, writing the results. The pairs all three report are
# compared (slopes and SEs with FastQTL's, squared correlations with
# QTLtools').
#   bench/eqtl_cis.sh [build-dir] [N] [P] [S] [threads]
# FastQTL and QTLtools are Debian packages (apt-get install fastqtl qtltools
# tabix); without them the script says so and stops.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-1000}
p=${3:-5000}
s=${4:-200000}
threads=${5:-8}
varn=$build/bin/varn
data=$root/bench/out/eqtl_${n}x${p}x${s}
python=/usr/bin/python3
source "$root/bench/lib.sh"
skip_without fastQTL
skip_without QTLtools
skip_without tabix
skip_without plink2
machine_note
mkdir -p "$data"

if [ ! -s "$data/expr.bed.gz.tbi" ]; then
  echo "generating $n individuals, $p probes, $s SNPs in $data"
  OMP_NUM_THREADS=4 PYTHONPATH=$root/bench "$python" - "$n" "$p" "$s" "$data" <<'PY'
import struct, sys
import numpy as np
from plink_set import (random_alleles, two_chromosome_probes, two_chromosome_snps, write_bed,
                       write_bim, write_fam)
n, P, S, d = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = np.random.default_rng(24)
chrom, bp = two_chromosome_snps(rng, S)
freq = rng.uniform(0.05, 0.95, S)
G0 = None
def genotype_blocks():
    global G0
    for j0 in range(0, S, 10000):
        j1 = min(S, j0 + 10000)
        G = rng.binomial(2, freq[j0:j1], size=(n, j1 - j0)).T  # SNPs x individuals
        if j0 == 0:
            G0 = G
        yield G
write_bed(d + "/geno", genotype_blocks(), n)
write_bim(d + "/geno", chrom, bp, *random_alleles(rng, S))
ids = ["s%d" % i for i in range(n)]
write_fam(d + "/geno", ids)
pchrom, pbp = two_chromosome_probes(rng, P)
C = rng.normal(size=(n, 10))
Y = rng.normal(size=(n, P)) + C @ rng.normal(scale=0.3, size=(10, P))
Y[:, :100] += 0.5 * G0[:100].T  # a few planted effects (their SNPs are not all cis)
with open(d + "/expr.oii", "w") as f:
    f.writelines("%s\t%s\t0\t0\tNA\n" % (i, i) for i in ids)
with open(d + "/expr.opi", "w") as f:
    f.writelines("%d\tgene%d\t%d\tG%d\t+\n" % (pchrom[i], i, pbp[i], i) for i in range(P))
with open(d + "/expr.bod", "wb") as f:
    f.write(struct.pack("<III", 0, n, P))
    Y.T.astype("<f8").tofile(f)
with open(d + "/expr.qcovar", "w") as f:
    f.writelines("%s %s %s\n" % (i, i, " ".join("%.8f" % v for v in row)) for i, row in zip(ids, C))
# FastQTL and QTLtools: a BED of the phenotypes (0-based start, end = start
# + 1 at the probe's position) and the covariates one per row.
with open(d + "/expr.bed", "w") as f:
    f.write("#chr\tstart\tend\tid\tgid\tstrand\t" + "\t".join(ids) + "\n")
    for i in range(P):
        f.write("%d\t%d\t%d\tgene%d\tgene%d\t+\t%s\n" % (pchrom[i], pbp[i] - 1, pbp[i], i, i,
                                                         "\t".join("%.8f" % v for v in Y[:, i])))
with open(d + "/covariates.txt", "w") as f:
    f.write("id\t" + "\t".join(ids) + "\n")
    for k in range(10):
        f.write("c%d\t%s\n" % (k, "\t".join("%.8f" % v for v in C[:, k])))
PY
  plink2 --bfile "$data/geno" --export vcf bgz id-paste=iid --out "$data/geno" >/dev/null
  tabix -f -p vcf "$data/geno.vcf.gz"
  # FastQTL reads the BED without the gid and strand columns.
  cut -f1-4,7- "$data/expr.bed" | bgzip -c > "$data/fastqtl.bed.gz"
  tabix -f -p bed "$data/fastqtl.bed.gz"
  bgzip -f "$data/expr.bed"
  tabix -f -p bed "$data/expr.bed.gz"
fi

varn_run() {
  wall_seconds "$varn" --befile "$data/expr" --bfile "$data/geno" --qcovar "$data/expr.qcovar" \
    --eqtl --cis --cis-wind 1000 --thread-num "$1" --out "$data/varn_$1"
}
varn_one() { varn_run 1; }
varn_many() { varn_run "$threads"; }
# FastQTL processes the phenotypes in chunks, more of them than there are
# chromosomes: one core runs chunks 1 to 3 of 3 in turn; T cores run the T
# chunks of T at once (FastQTL's own way of using them).
fastqtl_chunk() {
  fastQTL --vcf "$data/geno.vcf.gz" --bed "$data/fastqtl.bed.gz" --cov "$data/covariates.txt" \
    --window 1e6 --chunk "$1" "$2" --out "$data/fastqtl_$2_$1.txt.gz" \
    --log "$data/fastqtl_$2_$1.log" >/dev/null 2>&1
}
fastqtl_run() {
  local t0 t1 k
  t0=$(date +%s.%N)
  for k in 1 2 3; do fastqtl_chunk "$k" 3; done
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
fastqtl_chunks() {
  local t0 t1 k
  t0=$(date +%s.%N)
  for k in $(seq "$threads"); do fastqtl_chunk "$k" "$threads" & done
  wait
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
qtltools_run() {
  wall_seconds QTLtools cis --vcf "$data/geno.vcf.gz" --bed "$data/expr.bed.gz" \
    --cov "$data/covariates.txt" --nominal 1 --window 1000000 --out "$data/qtltools.txt" \
    --log "$data/qtltools.log"
}

echo "varn --eqtl --cis on $threads threads against FastQTL's nominal pass"
interleave "varn, $threads threads" varn_many "FastQTL nominal (one process)" fastqtl_run
fq=$BENCH_B
many=$BENCH_A
echo "varn --eqtl --cis on $threads threads against FastQTL on $threads chunks at once"
interleave "varn, $threads threads" varn_many "FastQTL nominal, $threads processes" fastqtl_chunks
echo "varn --eqtl --cis on one thread against FastQTL's nominal pass"
interleave "varn, 1 thread" varn_one "FastQTL nominal (one process)" fastqtl_run
one=$BENCH_A
echo "varn --eqtl --cis on $threads threads against QTLtools cis --nominal"
interleave "varn, $threads threads" varn_many "QTLtools cis --nominal (one process)" qtltools_run
printf '  FastQTL (one process) / varn: %.1f on %d threads, %.1f on one thread\n' \
  "$(echo "$fq / $many" | bc -l)" "$threads" "$(echo "$fq / $one" | bc -l)"

# The pairs reported by all three, for the first 200 probes (every pair of
# 5,000 probes would not fit the comparison's dictionaries in memory):
# varn's slope and SE against FastQTL's (the same regression on covariate
# residuals of the probe and the SNP). QTLtools regresses the covariates out
# of the probe only, so its slope is varn's times var(x_res) / var(x), x_res
# the SNP's residual on the covariates; that is checked on the pairs of the
# first 50 probes.
OMP_NUM_THREADS=1 "$python" - "$data" "$n" <<'PY'
import gzip, struct, sys
import numpy as np
d, n = sys.argv[1], int(sys.argv[2])
esi = [l.split()[1] for l in open(d + "/varn_1.esi")]
epi = [l.split()[1] for l in open(d + "/varn_1.epi")]
chosen = set(epi[:200])
raw = open(d + "/varn_1.besd", "rb").read()
P = len(epi)
V = struct.unpack("<Q", raw[64:72])[0]
off = np.frombuffer(raw, "<u8", P + 1, 72).astype(np.int64)
rows_at = 72 + 8 * (P + 1)
rows = np.frombuffer(raw, "<u4", V // 2, rows_at)
vals = np.frombuffer(raw, "<f4", V, rows_at + 2 * V)
varn = {}
for i in range(min(P, 200)):
    a, b = off[i], off[i + 1]
    m = (b - a) // 2
    for k in range(m):
        varn[(epi[i], esi[rows[a // 2 + k]])] = (float(vals[a + k]), float(vals[a + m + k]))
del raw
fast = {}
for k in (1, 2, 3):
    with gzip.open(d + "/fastqtl_3_%d.txt.gz" % k, "rt") as f:
        for line in f:
            t = line.split()  # pid sid dist ma_samples ma_count maf pval slope slope_se
            if t[0] in chosen:
                fast[(t[0], t[1])] = (float(t[7]), float(t[8]))
qtl = {}
with open(d + "/qtltools.txt") as f:
    for line in f:
        t = line.split()  # ... var_id (8th) ... nom_pval r_squared slope best_hit
        if t[0] in chosen:
            qtl[(t[0], t[7])] = float(t[-2])
common = set(varn) & set(fast) & set(qtl)
slope = max(abs(varn[k][0] - fast[k][0]) / max(abs(fast[k][0]), fast[k][1]) for k in common)
se = max(abs(varn[k][1] - fast[k][1]) / fast[k][1] for k in common)
# var(x_res) / var(x) of the SNPs of the first 50 probes' pairs.
first = set(epi[:50])
pairs = [k for k in common if k[0] in first]
snps = sorted({int(k[1][3:]) for k in pairs})
nb = (n + 3) // 4
bed = np.memmap(d + "/geno.bed", dtype=np.uint8, mode="r", offset=3)
dosage = np.array([2.0, np.nan, 1.0, 0.0])
C = np.loadtxt(d + "/expr.qcovar", usecols=range(2, 12))
X1 = np.column_stack([np.ones(n), C])
ratio = {}
for j in snps:
    b = bed[j * nb:(j + 1) * nb]
    codes = np.stack([(b >> (2 * m)) & 3 for m in range(4)], axis=1).reshape(-1)[:n]
    x = dosage[codes]
    res = x - X1 @ np.linalg.lstsq(X1, x, rcond=None)[0]
    ratio["snp%d" % j] = res.var() / x.var()
qt = max(abs(varn[k][0] * ratio[k[1]] - qtl[k]) / max(abs(qtl[k]), varn[k][1]) for k in pairs)
print("  pairs of the first 200 probes: varn %d, FastQTL %d, QTLtools %d, common %d"
      % (len(varn), len(fast), len(qtl), len(common)))
print("  largest relative difference from FastQTL: slope %.1e, SE %.1e" % (slope, se))
print("  largest relative difference from QTLtools of the slope scaled to its model: %.1e (%d pairs)"
      % (qt, len(pairs)))
PY
