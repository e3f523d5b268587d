#!/usr/bin/env bash
# The ZUR scan on a generated data set: the ORM, the REML fit and the probe
# statistics timed apart, beside one bare single-precision product of the
# probe loop's shape (V^-1 times all probes, OpenBLAS on the same threads),
# in turn for every round (see bench/lib.sh).
#   bench/zur_scan.sh [build-dir] [n] [m] [threads]     (default 2000 20000 4)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-2000}
m=${3:-20000}
threads=${4:-4}
out=$root/bench/out
mkdir -p "$out"
source "$root/bench/lib.sh"
prog=$(bench_program "$build" zur_scan_bench)
# The program times varn's probe statistics and then the bare product in
# the same process; one run per round, so the two alternate.
pairs=$(mktemp)
trap 'rm -f "$pairs"' EXIT
for _ in $(seq "$(bench_rounds)"); do
  "$prog" "$n" "$m" "$threads" > "$pairs.run"
  awk '/probe statistics/ { a = $3 } /bare sgemm/ { b = $6 } END { print a, b }' "$pairs.run" >> "$pairs"
done
machine_note
echo "ZUR probe statistics of $n individuals and $m probes, $threads threads (last run:)"
grep -E "ORM \(make_erm\)|REML fit" "$pairs.run"
report_rounds "varn probe statistics (mlma_calcu_stat)" "bare sgemm Vi * X" "$pairs"
rm -f "$pairs.run"
