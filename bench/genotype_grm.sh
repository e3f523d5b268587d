#!/usr/bin/env bash
# Reading a PLINK file set, allele frequencies and the GRM of N individuals
# and M SNPs (defaults 2000 and 20000, 5 % missing calls, from
# plink1.9 --dummy) against plink1.9 --make-grm-bin on the same files with the
# same thread count T (default 4), run in turn (see bench/lib.sh). The two
# GRMs are compared entry by entry.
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
# varn's side: reading, frequencies and the GRM as the program times them;
# PLINK's: its whole run (the same work and the writing of the GRM).
varn_grm() { "$prog" grm_bench "$t" grm_bench.varn.bin | awk '/^varn/ { print ($3 + $6 + $9) / 1000 }'; }
plink_grm() { wall_seconds plink1.9 --bfile grm_bench --make-grm-bin --threads "$t" --out grm_bench.plink; }
machine_note
echo "GRM of $n individuals and $m SNPs on $t threads"
interleave "varn read, frequencies, GRM" varn_grm "plink1.9 --make-grm-bin (whole run)" plink_grm
"$python" - <<'PY'
import numpy as np
a = np.fromfile("grm_bench.varn.bin", dtype="<f4").astype(float)
b = np.fromfile("grm_bench.plink.grm.bin", dtype="<f4").astype(float)
print("  largest difference from PLINK: %.2e (relative %.2e)"
      % (np.abs(a - b).max(), (np.abs(a - b) / np.maximum(np.abs(b), 1e-3)).max()))
PY
