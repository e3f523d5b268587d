#!/usr/bin/env bash
# The linear association scans on M probes x N individuals with 10
# quantitative covariates (default 100,000 x 1,000, no missing values):
# `varn --linear` and `varn --linear --fast-linear` against a vectorised
# numpy least-squares reference on the same data (QR of the covariates; for
# all probes at once, the residual sums of squares and the cross-products
# with the residualised trait from two matrix products; the Wald chi-square
# p), in one run. Each time covers reading the data and the scan; varn's also
# covers writing its table. The b columns are compared with the reference.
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
  "$python" - "$m" "$n" "$data" <<'PY'
import sys
import numpy as np
m, n, d = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(12)
C = rng.normal(size=(n, 10))
y = C @ rng.normal(scale=0.2, size=10) + rng.normal(size=n)
V = rng.normal(size=(m, n)) + 0.05 * y[None, :] + (C @ rng.normal(scale=0.1, size=(10, m))).T
with open(d + "/set.bod", "wb") as f:
    np.array([0, n, m], dtype="<u4").tofile(f)
    V.astype("<f8").tofile(f)
ids = ["F%d\tI%d" % (i, i) for i in range(n)]
open(d + "/set.oii", "w").write("".join("%s\t0\t0\t1\n" % s for s in ids))
open(d + "/set.opi", "w").write("".join("%d\tp%d\t%d\tG%d\t+\n" % (1 + j % 22, j, j, j) for j in range(m)))
open(d + "/set.phen", "w").write("".join("%s\t%.8f\n" % (s, v) for s, v in zip(ids, y)))
open(d + "/set.qcovar", "w").write(
    "".join(s + "\t" + "\t".join("%.8f" % v for v in row) + "\n" for s, row in zip(ids, C)))
PY
fi

run() {  # run <label> <options...>: the shortest wall time of three varn runs
  local label=$1; shift
  local best="" t0 t1 t
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$varn" --befile "$data/set" --pheno "$data/set.phen" --qcovar "$data/set.qcovar" \
      --thread-num "$threads" "$@" > /dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$label $best"
}

echo "linear scans of $m probes x $n individuals, 10 covariates, $threads threads"
exact=$(run exact --linear --out "$data/exact")
fast=$(run fast --linear --fast-linear --out "$data/fast")
"$python" - "$data" "$m" "$n" "${exact#* }" "${fast#* }" <<'PY'
import sys, time
import numpy as np
from scipy import stats
d, m, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t_exact, t_fast = float(sys.argv[4]), float(sys.argv[5])


def reference():
    t0 = time.perf_counter()
    V = np.fromfile(d + "/set.bod", dtype="<f8", offset=12).reshape(m, n)
    y = np.loadtxt(d + "/set.phen", usecols=2)
    C = np.loadtxt(d + "/set.qcovar", usecols=range(2, 12))
    t1 = time.perf_counter()
    X = np.column_stack([np.ones(n), C])
    Q, _ = np.linalg.qr(X)
    ya = y - Q @ (Q.T @ y)
    VQ = V @ Q
    sxx = np.einsum("ij,ij->i", V, V) - np.einsum("ij,ij->i", VQ, VQ)
    b = (V @ ya) / sxx
    df = n - X.shape[1] - 1
    se = np.sqrt((ya @ ya - b * b * sxx) / df / sxx)
    p = stats.chi2.sf((b / se) ** 2, 1)
    t2 = time.perf_counter()
    return t2 - t0, t1 - t0, b


runs = [reference() for _ in range(3)]
ref, reading, b = min(runs, key=lambda r: r[0])
print("numpy reference   %7.2f s  (reading %.2f s, least squares %.2f s)" % (ref, reading, ref - reading))
for label, t, name in (("varn --linear", t_exact, "exact"), ("varn --fast-linear", t_fast, "fast")):
    got = np.loadtxt(d + "/%s.linear" % name, skiprows=1, usecols=(5, 6))
    rel = np.max(np.abs(got[:, 0] - b) / np.maximum(np.abs(b), 1e-3))
    print("%-18s %7.2f s  ratio to numpy %.2f  (largest relative difference of b %.1e)"
          % (label, t, t / ref, rel))
PY
