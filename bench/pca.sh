#!/usr/bin/env bash
# --pca 20 on a stored ORM of N individuals beside numpy.linalg.eigh of the
# same matrix, both on T threads, interleaved (median of the rounds' ratios).
#   bench/pca.sh [build-dir] [N] [T]     (BENCH_ROUNDS rounds, at least 3)
# The varn time covers the whole run: reading the .orm.bin file, the
# decomposition (all eigenvalues, 20 eigenvectors) and writing the files.
# The numpy time is eigh alone (all eigenvalues and all eigenvectors) on the
# matrix already in memory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
n=${2:-5000}
threads=${3:-4}
out=$root/bench/out
mkdir -p "$out"
python=/usr/bin/python3
data=$out/pca_orm_$n

if [ ! -f "$data.orm.bin" ]; then
  "$python" - "$data" "$n" <<'PY'
import sys
import numpy as np
prefix, n = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(3)
m = 2 * n
Z = rng.normal(size=(n, m)) + rng.normal(size=(n, 5)) @ rng.normal(size=(5, m))
Z -= Z.mean(axis=0)
Z /= Z.std(axis=0, ddof=1)
A = (Z @ Z.T) / m
A[np.tril_indices(n)].astype("<f4").tofile(prefix + ".orm.bin")
with open(prefix + ".orm.id", "w") as f:
    f.writelines("F%d\tI%d\n" % (i, i) for i in range(n))
PY
fi

source "$root/bench/lib.sh"
varn_pca() { wall_seconds "$build/bin/varn" --orm "$data" --pca 20 --thread-num "$threads" --out "$out/pca"; }
numpy_eigh() {
  OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads "$python" - "$data" "$n" <<'PY'
import sys, time
import numpy as np
prefix, n = sys.argv[1], int(sys.argv[2])
A = np.zeros((n, n))
A[np.tril_indices(n)] = np.fromfile(prefix + ".orm.bin", dtype="<f4")
A = A + A.T - np.diag(np.diag(A))
start = time.perf_counter()
w, v = np.linalg.eigh(A)
print(time.perf_counter() - start)
PY
}

echo "--pca 20 of an ORM of $n individuals, $threads threads"
machine_note
interleave "varn --orm --pca 20 (whole run)" varn_pca "numpy.linalg.eigh (decomposition only)" numpy_eigh
