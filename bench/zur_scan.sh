#!/usr/bin/env bash
# The ZUR scan on a generated data set: the ORM, the REML fit and the probe
# statistics timed apart, beside one bare single-precision product of the
# probe loop's shape (V^-1 times all probes, OpenBLAS on the same threads).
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
"$prog" "$n" "$m" "$threads"
