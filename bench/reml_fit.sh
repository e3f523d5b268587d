#!/usr/bin/env bash
# Times a REML fit (--reml, AI algorithm, no likelihood-ratio test) of one
# ORM of a given size and, in the same run, numpy doing the same iterations:
# per iteration one Cholesky inverse of V with its log-determinant, the
# projection P and the average-information step.
#
#   bench/reml_fit.sh [varn] [individuals] [threads]     (default 3000, 4)
#
# The ORM (Z Z' / m of a random n x 2n Z) and a trait with half of its
# variance on it are drawn by numpy with a fixed seed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
varn=${1:-build/bin/varn}
[ -d "$varn" ] && varn=$varn/bin/varn
n=${2:-3000}
threads=${3:-4}
py=/usr/bin/python3
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
work=$(mktemp -d /tmp/varn_bench_reml_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

$py - "$n" <<'PY'
import sys
import numpy as np
n = int(sys.argv[1])
rng = np.random.default_rng(11)
Z = rng.standard_normal((n, 2 * n))
A = Z @ Z.T / (2 * n)
A[np.tril_indices(n)].astype('<f4').tofile('o.orm.bin')
with open('o.orm.id', 'w') as f:
    f.writelines('F%d\tI%d\n' % (i, i) for i in range(n))
y = Z @ rng.standard_normal(2 * n) / np.sqrt(2 * n) + rng.standard_normal(n)  # Var = A + I
with open('y.phen', 'w') as f:
    f.writelines('F%d\tI%d\t%.8f\n' % (i, i, v) for i, v in enumerate(y))
np.save('A.npy', A)
np.save('y.npy', y)
PY

# One run first counts the iterations the reference then repeats.
"$varn" --orm o --pheno y.phen --reml --reml-no-lrt --thread-num "$threads" --out r > run.out 2>&1
iterations=$(grep -cE '^[0-9]+'$'\t' run.out || true)
iterations=$((iterations + 1))  # the EM start
varn_fit() { wall_seconds "$varn" --orm o --pheno y.phen --reml --reml-no-lrt --thread-num "$threads" --out r; }
numpy_fit() {
  OMP_NUM_THREADS=$threads OPENBLAS_NUM_THREADS=$threads $py - "$iterations" <<'PY'
import sys, time
import numpy as np
import scipy.linalg as sl
it = int(sys.argv[1])
A = np.load('A.npy').astype(np.float32).astype(np.float64)
y = np.load('y.npy')
n = len(y)
X = np.ones((n, 1))
v = np.array([0.5, 0.5]) * np.var(y, ddof=1)
t0 = time.time()
for _ in range(it):
    V = v[0] * A
    V[np.diag_indices(n)] += v[1]
    c = sl.cho_factor(V, lower=True)
    logdet = 2 * np.log(np.diag(c[0])).sum()
    Vi = sl.cho_solve(c, np.eye(n))
    ViX = Vi @ X
    P = Vi - ViX @ np.linalg.solve(X.T @ ViX, ViX.T)
    Py = P @ y
    U = np.column_stack([A @ Py, Py])
    AI = 0.5 * U.T @ (P @ U)
    score = 0.5 * (np.array([Py @ U[:, 0], Py @ Py]) - np.array([np.sum(P * A), np.trace(P)]))
    v = v + np.linalg.solve(AI, score)
print(time.time() - t0)
PY
}
machine_note
echo "REML fit, n = $n, $iterations iterations, $threads threads"
interleave "varn --reml --reml-no-lrt (whole run)" varn_fit "numpy iterations" numpy_fit
