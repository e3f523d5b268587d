#!/usr/bin/env bash
# Times ZUR-exact (a REML fit per probe) against ZUR (one REML fit, then a
# statistic per probe) and against GEMMA's per-SNP REML (`-lmm 1`, the same
# kind of work: one eigen-decomposition of the kinship, then a REML fit per
# variant) on one generated data set.
#
#   bench/zur_exact.sh [build dir or varn binary] [probes] [individuals] [threads]
#                                               (default 2000 x 1000, 1 thread)
#
# Generates (numpy, fixed seed) a BOD set, a trait and a covariate, then
# times:
#   --zur-exact                         all probes
#   --zur-exact --task-num 10 --task-id 1   the same set-up, a tenth of the
#                                       probes: the difference is the cost of
#                                       9/10 of the probes alone
#   --zur                               all probes
#   gemma -lmm 1 -notsnp                the probes as BIMBAM mean genotypes,
#                                       varn's ORM as the kinship (when gemma
#                                       is installed)
# each comparison in turn (A B A B ..., see bench/lib.sh), and prints seconds
# per probe.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
arg=${1:-build}
if [ -d "$arg" ]; then varn=$arg/bin/varn; else varn=$arg; fi
m=${2:-2000}
n=${3:-1000}
threads=${4:-1}
py=/usr/bin/python3
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
work=$(mktemp -d /tmp/varn_bench_zur_exact_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

OMP_NUM_THREADS=1 $py - "$m" "$n" <<'PY'
import struct
import sys
import numpy as np
m, n = int(sys.argv[1]), int(sys.argv[2])
rng = np.random.default_rng(11)
F = rng.normal(size=(n, 5))
vals = F @ rng.normal(scale=0.7, size=(5, m)) + rng.normal(size=(n, m))
c = rng.normal(size=n)
y = 1 + 0.5 * c + (vals[:, :50] @ rng.normal(scale=0.1, size=50)) + rng.normal(size=n)
vals[rng.random((n, m)) < 0.01] = 1e10
with open('set.oii', 'w') as f:
    f.writelines('F%d\tI%d\t0\t0\tNA\n' % (i, i) for i in range(n))
with open('set.opi', 'w') as f:
    f.writelines('%d\tp%d\t%d\tNA\tNA\n' % (1 + p % 22, p, 1000 * p) for p in range(m))
with open('set.bod', 'wb') as f:
    f.write(struct.pack('<3I', 2, n, m))
    np.ascontiguousarray(vals.T, dtype='<f8').tofile(f)
with open('set.phen', 'w') as f:
    f.writelines('F%d I%d %.10g\n' % (i, i, v) for i, v in enumerate(y))
with open('set.qcov', 'w') as f:
    f.writelines('F%d I%d %.10g\n' % (i, i, v) for i, v in enumerate(c))
# GEMMA's inputs: the standardised probes (as ZUR-exact fits them) and the
# covariates with their intercept column.
ok = vals < 1e9
with open('geno.txt', 'w') as f:
    for p in range(m):
        x = np.where(ok[:, p], vals[:, p] - vals[ok[:, p], p].mean(), 0.0)
        x /= np.sqrt((x ** 2).sum() / (ok[:, p].sum() - 1))
        f.write('p%d,A,T,' % p + ','.join('%.8g' % v for v in x) + '\n')
np.savetxt('pheno.txt', y, fmt='%.10g')
np.savetxt('cov.txt', np.column_stack([np.ones(n), c]), fmt='%.10g')
PY

common=(--befile set --pheno set.phen --qcovar set.qcov --thread-num "$threads")
exact() { wall_seconds "$varn" "${common[@]}" --zur-exact --out exact; }
tenth() { wall_seconds "$varn" "${common[@]}" --zur-exact --task-num 10 --task-id 1 --out tenth; }
zur() { wall_seconds "$varn" "${common[@]}" --zur --out zur; }
"$varn" "${common[@]}" --make-orm --out orm >/dev/null 2>&1

machine_note
echo "data: $m probes x $n individuals, $threads thread(s)"
interleave "ZUR-exact, all probes" exact "ZUR, all probes" zur
t_exact=$BENCH_A
interleave "ZUR-exact, all probes" exact "ZUR-exact, a tenth of the probes" tenth
marginal=$(echo "($BENCH_A - $BENCH_B) / ($m * 9 / 10)" | bc -l)
printf '  %-44s %9.6f s\n' "marginal cost of a probe" "$marginal"
printf '  %-44s %9.6f s\n' "ZUR-exact per probe overall" "$(echo "$t_exact / $m" | bc -l)"

if command -v gemma >/dev/null 2>&1; then
  # varn's ORM as GEMMA's kinship text (not timed).
  OMP_NUM_THREADS=1 $py - "$n" <<'PY'
import sys
import numpy as np
n = int(sys.argv[1])
low = np.fromfile('orm.orm.bin', dtype='<f4').astype(float)
A = np.zeros((n, n))
A[np.tril_indices(n)] = low
A = A + np.tril(A, -1).T
np.savetxt('kin.txt', A, fmt='%.8g', delimiter='\t')
PY
  gemma_run() {
    wall_seconds env OMP_NUM_THREADS="$threads" OPENBLAS_NUM_THREADS="$threads" gemma \
      -g geno.txt -p pheno.txt -c cov.txt -k kin.txt -lmm 1 -notsnp -o bench
  }
  interleave "ZUR-exact, all probes" exact "GEMMA -lmm 1 -notsnp, all probes" gemma_run
fi
