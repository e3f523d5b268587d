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
lib=$build/src
g++ -O2 -std=c++17 -fopenmp -DEIGEN_USE_BLAS -DMATHLIB_STANDALONE -I"$root/src" \
  -I/usr/include/eigen3 -I/usr/include/x86_64-linux-gnu/openblas-openmp \
  "$root/bench/zur_scan_bench.cpp" -o "$out/zur_scan_bench" \
  "$lib/libvarn_reml.a" "$lib/libvarn_genotype.a" "$lib/libvarn_omics_data.a" \
  "$lib/libvarn_stats.a" "$lib/libvarn_base.a" \
  -lgsl -llapacke -lopenblas -lRmath -luuid -lz -lpthread -lm
"$out/zur_scan_bench" "$n" "$m" "$threads"
