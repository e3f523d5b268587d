#!/usr/bin/env bash
# The marginal SNP scans and the SNP mixed-model statistics of N individuals
# and M SNPs (defaults 2000 and 20000, 2 % missing calls, from
# plink1.9 --dummy) with two quantitative covariates, on T threads (default
# 4), against plink1.9 --linear and --logistic on the same files and against
# numpy's GLS of the same SNPs (float32 products for the plain form, float64
# with the covariates) with OpenBLAS on T threads. Results are compared.
#   bench/snp_assoc.sh [build-dir] [N] [M] [T]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-2000}
m=${3:-20000}
t=${4:-4}
out=$root/bench/out
mkdir -p "$out"
python=/usr/bin/python3
source "$root/bench/lib.sh"
skip_without plink1.9
prog=$(bench_program "$build" snp_assoc_bench)

cd "$out"
plink1.9 --dummy "$n" "$m" 0.02 acgt --seed 3 --make-bed --out assoc_bench >/dev/null
"$python" - <<'PY'
import numpy as np
rng = np.random.default_rng(5)
fam = [l.split() for l in open("assoc_bench.fam")]
n = len(fam)
cov = np.column_stack([rng.normal(40, 8, n), rng.normal(0, 1, n)])
y = 0.03 * cov[:, 0] + rng.normal(0, 1, n)
with open("assoc_bench.qcovar", "w") as f, open("assoc_bench.phen", "w") as p, \
        open("assoc_bench.binphen", "w") as b:
    for i, r in enumerate(fam):
        f.write("%s %s %.8f %.8f\n" % (r[0], r[1], cov[i, 0], cov[i, 1]))
        p.write("%s %s %.8f\n" % (r[0], r[1], y[i]))
        b.write("%s %s %d\n" % (r[0], r[1], int(y[i] > np.median(y))))
PY
common=(--bfile assoc_bench --covar assoc_bench.qcovar --keep-allele-order --allow-no-sex --ci 0.95 --threads "$t")
numpy_gls() {  # numpy_gls [check]: the two GLS forms' seconds, or the comparisons
  OMP_NUM_THREADS="$t" "$python" - "${1:-time}" <<'PY'
import sys, time
import numpy as np

def table(path, cols):
    rows = [l.split() for l in open(path)][1:]
    return np.array([[float(r[c]) if r[c] != "NA" else np.nan for c in cols] for r in rows])

def worst(a, b):
    ok = np.isfinite(a) & np.isfinite(b)
    return (np.abs(a[ok] - b[ok]) / np.maximum(np.abs(b[ok]), 1e-12)).max()

lv, lp = table("assoc_bench.varn.linear", [5, 6]), table("assoc_bench.plink.assoc.linear", [6, 7])
gv, gp = table("assoc_bench.varn.logistic", [5, 6]), table("assoc_bench.plink.assoc.logistic", [6, 7])
if sys.argv[1] == "check": print("  largest relative difference from PLINK (4 digits printed): linear b %.1e se %.1e, "
      "logistic OR %.1e se %.1e" % (worst(lv[:, 0], lp[:, 0]), worst(lv[:, 1], lp[:, 1]),
                                    worst(gv[:, 0], gp[:, 0]), worst(gv[:, 1], gp[:, 1])))

# numpy GLS of the same SNPs: dosages from plink's own recoding are not at
# hand, so they are decoded here from the .bed (allele 1 counted).
n = sum(1 for _ in open("assoc_bench.fam"))
msnp = sum(1 for _ in open("assoc_bench.bim"))
raw = np.fromfile("assoc_bench.bed", dtype=np.uint8)[3:].reshape(msnp, (n + 3) // 4)
codes = np.stack([(raw >> (2 * k)) & 3 for k in range(4)], axis=2).reshape(msnp, -1)[:, :n]
dose = np.choose(codes, [2.0, np.nan, 1.0, 0.0]).T
mu = np.nanmean(dose, axis=0)
X = np.where(np.isnan(dose), 0.0, dose - mu)
Z = np.where(np.isnan(dose), 0.0, (dose - mu) / np.sqrt(mu * (1 - mu / 2)))
N = (~np.isnan(dose)).astype(float)
G = (Z @ Z.T) / (N @ N.T)
Vi = np.linalg.inv(0.5 * G + 0.5 * np.eye(n))
y = np.array([float(l.split()[2]) for l in open("assoc_bench.phen")])
cov = np.array([[float(v) for v in l.split()[2:]] for l in open("assoc_bench.qcovar")])
C = np.column_stack([np.ones(n), cov])
t0 = time.perf_counter()
Xf = X.astype(np.float32)
W = Vi.astype(np.float32) @ Xf
q = (Xf * W).sum(0, dtype=np.float32).astype(float)
b = (y.astype(np.float32) @ W).astype(float) / q
se = np.sqrt(1 / q)
t1 = time.perf_counter()
ViC = Vi @ C
Mi = np.linalg.inv(C.T @ ViC)
W = Vi @ X
U = ViC.T @ X
qx = (X * W).sum(0) - (U * (Mi @ U)).sum(0)
bc = (y @ W - (C.T @ Vi @ y) @ Mi @ U) / qx
sec = np.sqrt(1 / qx)
t2 = time.perf_counter()
if sys.argv[1] != "check":
    print(t1 - t0, t2 - t1)
    sys.exit(0)
v = np.loadtxt("assoc_bench.varn.mlm")
ok = mu * (1 - mu / 2) > 0
print("  largest relative difference from numpy: plain b %.1e se %.1e, covariates b %.1e se %.1e"
      % (worst(v[ok, 0], b[ok]), worst(v[ok, 1], se[ok]), worst(v[ok, 2], bc[ok]), worst(v[ok, 3], sec[ok])))
PY
}
# Per round: varn's four scans (one program run, its own timings), then
# PLINK's two runs and numpy's two products.
files=()
for c in linear logistic plain covar; do files+=("$(mktemp)"); done
trap 'rm -f "${files[@]}"' EXIT
for _ in $(seq "$(bench_rounds)"); do
  read -r v_lin v_log v_plain v_cov <<<"$("$prog" assoc_bench "$t" assoc_bench.varn 2>&1 >/dev/null |
    awk '/^varn/ { print $3 / 1000, $6 / 1000, $10 / 1000, $14 / 1000 }')"
  p_lin=$(wall_seconds plink1.9 "${common[@]}" --pheno assoc_bench.phen --linear hide-covar --out assoc_bench.plink)
  p_log=$(wall_seconds plink1.9 "${common[@]}" --pheno assoc_bench.binphen --1 --logistic hide-covar \
    --out assoc_bench.plink)
  read -r n_plain n_cov <<<"$(numpy_gls | tail -1)"
  echo "$v_lin $p_lin" >> "${files[0]}"
  echo "$v_log $p_log" >> "${files[1]}"
  echo "$v_plain $n_plain" >> "${files[2]}"
  echo "$v_cov $n_cov" >> "${files[3]}"
done
machine_note
echo "SNP scans of $n individuals and $m SNPs on $t threads"
report_rounds "varn linear scan" "plink1.9 --linear hide-covar" "${files[0]}"
report_rounds "varn logistic scan" "plink1.9 --logistic hide-covar" "${files[1]}"
report_rounds "varn mixed-model statistics, plain" "numpy float32 GLS" "${files[2]}"
report_rounds "varn mixed-model statistics, covariates" "numpy float64 partitioned GLS" "${files[3]}"
numpy_gls check
