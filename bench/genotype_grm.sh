#!/usr/bin/env bash
# Reading a PLINK file set, allele frequencies and the GRM of N individuals
# and M SNPs (defaults 2000 and 20000, 5 % missing calls, from
# plink1.9 --dummy) against plink1.9 --make-grm-bin on the same files with the
# same thread count T (default 4). The two GRMs are compared entry by entry.
#   bench/genotype_grm.sh [build-dir] [N] [M] [T]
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
prog=$(bench_program "$build" genotype_grm_bench)

cd "$out"
plink1.9 --dummy "$n" "$m" 0.05 acgt --seed 1 --make-bed --out grm_bench >/dev/null
echo "GRM of $n individuals and $m SNPs on $t threads"
"$prog" grm_bench "$t" grm_bench.varn.bin | grep '^varn'
start=$(date +%s.%N)
plink1.9 --bfile grm_bench --make-grm-bin --threads "$t" --out grm_bench.plink >/dev/null
end=$(date +%s.%N)
"$python" - "$start" "$end" <<'PY'
import sys
import numpy as np
print("plink1.9 --make-grm-bin (read, frequencies, GRM, write) %8.1f ms"
      % ((float(sys.argv[2]) - float(sys.argv[1])) * 1e3))
a = np.fromfile("grm_bench.varn.bin", dtype="<f4").astype(float)
b = np.fromfile("grm_bench.plink.grm.bin", dtype="<f4").astype(float)
print("largest difference from PLINK: %.2e (relative %.2e)"
      % (np.abs(a - b).max(), (np.abs(a - b) / np.maximum(np.abs(b), 1e-3)).max()))
PY
