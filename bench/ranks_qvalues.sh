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

# The two kernels timed by the program and by the interpreter (after its
# start and imports), in turn for every round; times in seconds.
reference() {
  "$python" - "$n" "$out/ranks.bin" "${1:-}" <<'PY'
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
if sys.argv[3] == "check":
    mine = np.fromfile(sys.argv[2], dtype=np.float64)
    print("  ranks identical to rankdata:", bool(np.array_equal(mine, r)))
print(t1 - t0, t2 - t1)
PY
}
ranks=$(mktemp)
qvalues=$(mktemp)
trap 'rm -f "$ranks" "$qvalues"' EXIT
for _ in $(seq "$(bench_rounds)"); do
  read -r v_rank v_q <<<"$("$prog" "$n" "$out/ranks.bin" | awk '{ print $3 / 1000, $6 / 1000 }')"
  read -r r_rank r_q <<<"$(reference | tail -1)"
  echo "$v_rank $r_rank" >> "$ranks"
  echo "$v_q $r_q" >> "$qvalues"
done
machine_note
echo "average ranks of $n p-values"
report_rounds "varn getRank2R" "scipy.stats.rankdata" "$ranks"
echo "Benjamini-Hochberg q-values of $n p-values"
report_rounds "varn getQval" "statsmodels multipletests fdr_bh" "$qvalues"
reference check | sed '$d'
