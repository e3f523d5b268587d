#!/usr/bin/env bash
# Average ranks and Benjamini-Hochberg q-values of N p-values (default
# 200000, half of them tied): varn's kernels against scipy.stats.rankdata and
# statsmodels multipletests(method='fdr_bh') on the same values, in one run.
# The ranks of both are compared element by element.
#   bench/ranks_qvalues.sh [build-dir] [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-200000}
out=$root/bench/out
mkdir -p "$out"
python=/usr/bin/python3

source "$root/bench/lib.sh"
prog=$(bench_program "$build" ranks_qvalues_bench)

echo "ranks and q-values of $n p-values"
"$prog" "$n" "$out/ranks.bin"
"$python" - "$n" "$out/ranks.bin" <<'PY'
import sys, time
import numpy as np
from scipy.stats import rankdata
from statsmodels.stats.multitest import multipletests
n = int(sys.argv[1])
i = np.arange(n, dtype=np.int64)
p = np.floor(((i * 7919 + 13) % 1000003) / 1000003.0 * 1e5) / 1e5
t0 = time.perf_counter(); r = rankdata(p)
t1 = time.perf_counter(); multipletests(p, method="fdr_bh")
t2 = time.perf_counter()
print("scipy  rankdata  %8.1f ms   fdr_bh  %8.1f ms" % ((t1 - t0) * 1e3, (t2 - t1) * 1e3))
mine = np.fromfile(sys.argv[2], dtype=np.float64)
print("ranks identical to rankdata:", bool(np.array_equal(mine, r)))
PY
