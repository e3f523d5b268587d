#!/usr/bin/env bash
# --make-bld (dense: every probe pair) on a generated BOD set of M probes x
# N individuals without missing values, beside numpy computing the same
# pairs block by block and writing them in the same order as float32, all
# on T threads, interleaved (median of the rounds' ratios).
#   bench/make_bld.sh [build-dir] [M] [N] [T]     (BENCH_ROUNDS rounds, at least 3)
# Two numpy references, both reading the .bod file and writing the values:
#   corrcoef  numpy.corrcoef of every pair of 1,000-probe blocks (it
#             correlates the stacked block pair, so it also forms the two
#             within-block quarters it does not need)
#   product   the probes standardised once, then Z_I' Z_J / (n - 1) per
#             block pair: the arithmetic varn does
# The varn time covers the whole run: reading the set, standardising, the
# products and writing the .bld, .ovi and .summary.txt files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
m=${2:-20000}
n=${3:-1000}
threads=${4:-4}
out=$root/bench/out
mkdir -p "$out"
python=/usr/bin/python3
data=$out/bld_${m}_${n}

if [ ! -f "$data.bod" ]; then
  PYTHONPATH=$root/bench "$python" - "$data" "$n" "$m" <<'PY'
import sys
import numpy as np
from bod_set import write_bod_set
prefix, n, m = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(7)
values = rng.normal(size=(m, 8)) @ rng.normal(size=(8, n)) + rng.normal(size=(m, n))
write_bod_set(prefix, values, range(n), range(m), type_word=2)
PY
fi

source "$root/bench/lib.sh"
varn_bld() {
  wall_seconds "$build/bin/varn" --befile "$data" --make-bld --thread-num "$threads" --out "$out/bld"
}
# numpy: $1 is corrcoef or product. The last line is the seconds, timed
# inside the interpreter (its start and numpy's import left out).
numpy_bld() {
  OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads "$python" - "$data" "$1" "$out/numpy.bld" <<'PY'
import sys, time
import numpy as np
prefix, how, path = sys.argv[1], sys.argv[2], sys.argv[3]
start = time.perf_counter()
with open(prefix + ".bod", "rb") as f:
    n, m = np.fromfile(f, dtype="<u4", count=3)[1:]
    V = np.fromfile(f, dtype="<f8").reshape(m, n)
B = 1000
if how == "product":
    Z = V - V.mean(axis=1, keepdims=True)
    Z /= Z.std(axis=1, ddof=1, keepdims=True)
with open(path, "wb") as out:
    for i0 in range(0, m, B):
        i1 = min(i0 + B, m)
        rows = np.empty((i1 - i0, i1))
        for j0 in range(0, i1, B):
            j1 = min(j0 + B, m)
            if how == "product":
                rows[:, j0:j1] = Z[i0:i1] @ Z[j0:j1].T / (n - 1)
            elif j0 == i0:
                rows[:, j0:j1] = np.corrcoef(V[i0:i1])
            else:
                rows[:, j0:j1] = np.corrcoef(V[i0:i1], V[j0:j1])[: i1 - i0, i1 - i0:]
        for k in range(i0, i1):
            rows[k - i0, :k].astype("<f4").tofile(out)
print(time.perf_counter() - start)
PY
}
numpy_corrcoef() { numpy_bld corrcoef; }
numpy_product() { numpy_bld product; }

echo "--make-bld of $m probes x $n individuals (all pairs), $threads threads"
machine_note
interleave "varn --make-bld (whole run)" varn_bld "numpy corrcoef of 1,000-probe blocks" numpy_corrcoef
interleave "varn --make-bld (whole run)" varn_bld "numpy product of standardised blocks" numpy_product
rm -f "$out/numpy.bld" "$out/bld.bld"
