#!/usr/bin/env bash
# The linear association scans on M probes x N individuals with 10
# quantitative covariates (default 100,000 x 1,000, no missing values):
# `varn --linear` and `varn --linear --fast-linear` against a vectorised
# numpy least-squares reference on the same data (QR of the covariates; for
# all probes at once, the residual sums of squares and the cross-products
# with the residualised trait from two matrix products; the Wald chi-square
# p), run in turn (A B A B ..., see bench/lib.sh) and compared by the median
# of the rounds' ratios. Each time covers reading the data and the scan;
# varn's also covers writing its table. The b columns are compared with the
# reference.
#   bench/linear_scan.sh [build-dir] [M] [N] [threads (default 8)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
m=${2:-100000}
n=${3:-1000}
threads=${4:-8}
varn=$build/bin/varn
data=$root/bench/out/linear_${m}x${n}
python=/usr/bin/python3
mkdir -p "$data"

if [ ! -s "$data/set.bod" ]; then
  echo "generating $m probes x $n individuals in $data"
  PYTHONPATH=$root/bench "$python" - "$m" "$n" "$data" <<'PY'
import sys
import numpy as np
from bod_set import individual_ids, write_bod_set
m, n, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(12)
C = rng.normal(size=(n, 10))
y = C @ rng.normal(scale=0.2, size=10) + rng.normal(size=n)
V = rng.normal(size=(m, n)) + 0.05 * y[None, :] + (C @ rng.normal(scale=0.1, size=(10, m))).T
write_bod_set(d + "/set", V, range(n), range(m))
ids = individual_ids(range(n))
open(d + "/set.phen", "w").write("".join("%s\t%.8f\n" % (s, v) for s, v in zip(ids, y)))
open(d + "/set.qcovar", "w").write(
    "".join(s + "\t" + "\t".join("%.8f" % v for v in row) + "\n" for s, row in zip(ids, C)))
PY
fi

source "$root/bench/lib.sh"
options=(--befile "$data/set" --pheno "$data/set.phen" --qcovar "$data/set.qcovar" --thread-num "$threads")
exact() { wall_seconds "$varn" "${options[@]}" --linear --out "$data/exact"; }
fast() { wall_seconds "$varn" "${options[@]}" --linear --fast-linear --out "$data/fast"; }

# The reference: reading (np.fromfile, np.loadtxt) and the least squares of
# every probe, timed inside the interpreter (its start and numpy's import
# are left out); numpy's BLAS is the same OpenBLAS on the same threads. The
# last line is the time; with a first argument "check" it compares b with
# varn's tables instead.
reference() {
  OMP_NUM_THREADS=$threads "$python" - "$data" "$m" "$n" "${1:-}" <<'PY'
import sys, time
import numpy as np
from scipy import stats
d, m, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t0 = time.perf_counter()
V = np.fromfile(d + "/set.bod", dtype="<f8", offset=12).reshape(m, n)
y = np.loadtxt(d + "/set.phen", usecols=2)
C = np.loadtxt(d + "/set.qcovar", usecols=range(2, 12))
X = np.column_stack([np.ones(n), C])
Q, _ = np.linalg.qr(X)
ya = y - Q @ (Q.T @ y)
VQ = V @ Q
sxx = np.einsum("ij,ij->i", V, V) - np.einsum("ij,ij->i", VQ, VQ)
b = (V @ ya) / sxx
df = n - X.shape[1] - 1
se = np.sqrt((ya @ ya - b * b * sxx) / df / sxx)
p = stats.chi2.sf((b / se) ** 2, 1)
t1 = time.perf_counter()
if sys.argv[4] == "check":
    for name in ("exact", "fast"):
        got = np.loadtxt(d + "/%s.linear" % name, skiprows=1, usecols=(5, 6))
        rel = np.max(np.abs(got[:, 0] - b) / np.maximum(np.abs(b), 1e-3))
        print("  largest relative difference of b, %s scan and numpy: %.1e" % (name, rel))
print(t1 - t0)
PY
}

machine_note
echo "linear scans of $m probes x $n individuals, 10 covariates, $threads threads, whole runs"
interleave "varn --linear" exact "numpy least squares" reference
interleave "varn --linear --fast-linear" fast "numpy least squares" reference
reference check | sed '$d'
