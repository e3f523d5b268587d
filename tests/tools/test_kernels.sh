#!/bin/sh
# Runs the numerical test suites (ctest label "numeric") once for each
# OpenBLAS core type this processor can run: the kernel OpenBLAS picks for
# itself, then Sandybridge (AVX), Haswell (AVX2 and FMA) and SkylakeX
# (AVX-512 F, BW, DQ and VL) where the processor has them. Fails when any
# run fails, after all have run.
#
#   tests/tools/test_kernels.sh BUILD_DIR [JOBS]
set -u
BUILD=${1:?usage: $0 BUILD_DIR [JOBS]}
JOBS=${2:-$(nproc 2>/dev/null || echo 4)}

flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null || true)
has() {
  for f in "$@"; do
    case " $flags " in *" $f "*) ;; *) return 1 ;; esac
  done
}

types="default"
if [ "$(uname -m)" = x86_64 ]; then
  has avx && types="$types Sandybridge"
  has avx2 fma && types="$types Haswell"
  has avx512f avx512bw avx512dq avx512vl && types="$types SkylakeX"
fi

failed=""
for t in $types; do
  echo "== numerical suites under OpenBLAS core type: $t"
  if [ "$t" = default ]; then
    (cd "$BUILD" && env -u OPENBLAS_CORETYPE ctest -L numeric --output-on-failure -j "$JOBS") ||
      failed="$failed $t"
  else
    (cd "$BUILD" && OPENBLAS_CORETYPE=$t ctest -L numeric --output-on-failure -j "$JOBS") ||
      failed="$failed $t"
  fi
done
if [ -n "$failed" ]; then
  echo "test-kernels: failures under:$failed"
  exit 1
fi
echo "test-kernels: passed under: $types"
