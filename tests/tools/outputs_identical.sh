#!/usr/bin/env bash
# Runs the same analyses with two varn binaries (say main's and a branch's)
# on the repository fixtures and on a generated medium data set (with
# missing values, so that the per-probe paths and several probe blocks are
# used), at 1, 3 and 8 threads, and compares every output file but the logs
# byte for byte: the second binary at each thread count against the first at
# one thread, and the first at 8 threads against itself at 1.
#   tests/tools/outputs_identical.sh BEFORE AFTER [work-dir]
# Prints one line per difference and ends with status 1 when there is any.
set -euo pipefail
before=$(readlink -f "$1")
after=$(readlink -f "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${3:-$(mktemp -d /tmp/varn_identical.XXXXXX)}
mkdir -p "$work"
d=$root/tests/data
gen=$work/gen

if [ ! -s "$gen/holes.bod" ]; then
  mkdir -p "$gen"
  /usr/bin/python3 - "$gen" <<'PY'
import sys
import numpy as np
d = sys.argv[1]
rng = np.random.default_rng(7)
n, m = 400, 3000
C = rng.normal(size=(n, 3))
y = C @ np.array([0.3, -0.2, 0.1]) + rng.normal(size=n)
V = rng.normal(size=(m, n)) + 0.1 * y[None, :] + rng.normal(scale=2, size=(m, 1))
V[rng.random((m, n)) < 0.02] = 1e10      # 2 % missing, spread over most probes
V[::7] = np.where(V[::7] > 1e9, V[::7] - V[::7] + 0.5, V[::7])  # some complete probes
V[5] = 0.25                               # a constant probe: untested
V[9, : n - 3] = 1e10                      # too few values left
with open(d + "/set.bod", "wb") as f:
    np.array([0, n, m], dtype="<u4").tofile(f)
    V.astype("<f8").tofile(f)
ids = ["F%d\tI%d" % (i, i) for i in range(n)]
open(d + "/set.oii", "w").write("".join("%s\t0\t0\t%d\n" % (s, 1 + i % 2) for i, s in enumerate(ids)))
open(d + "/set.opi", "w").write("".join("%d\tp%d\t%d\tG%d\t+\n" % (1 + j % 22, j, 100 * j, j) for j in range(m)))
open(d + "/set.phen", "w").write("".join("%s\t%.8f\n" % (s, v) for s, v in zip(ids, y)))
open(d + "/set.cc.phen", "w").write("".join("%s\t%d\n" % (s, int(v > 0)) for s, v in zip(ids, y)))
open(d + "/set.qcovar", "w").write(
    "".join(s + "\t" + "\t".join("%.8f" % v for v in row) + "\n" for s, row in zip(ids, C)))
open(d + "/set.keep", "w").write("".join(s + "\n" for s in ids[::3]))
# Many missing values: the counts of the ORM go through the product.
W = rng.normal(size=(500, n))
W[rng.random(W.shape) < 0.3] = 1e10
with open(d + "/holes.bod", "wb") as f:
    np.array([0, n, 500], dtype="<u4").tofile(f)
    W.astype("<f8").tofile(f)
open(d + "/holes.oii", "w").write(open(d + "/set.oii").read())
open(d + "/holes.opi", "w").write("".join("1\tq%d\t%d\tNA\tNA\n" % (j, j) for j in range(500)))
open(d + "/set.probes", "w").write("".join("p%d\n" % j for j in range(0, m, 5)))
PY
fi

A="--befile $d/assoc/assoc --pheno $d/assoc/assoc.phen --qcovar $d/assoc/assoc.qcovar --covar $d/assoc/assoc.covar"
Z="--befile $d/zur/zur --pheno $d/zur/zur.phen --qcovar $d/zur/zur.qcovar"
G="--befile $gen/set --pheno $gen/set.phen --qcovar $gen/set.qcovar"
cases=(
  "linear|$A --linear"
  "linear_fdr|$A --linear --fdr"
  "fast|$A --linear --fast-linear"
  "fast_fdr|$A --linear --fast-linear --fdr"
  "reverse|$A --linear --reverse-assoc"
  "qassoc|$A --assoc --eff-n"
  "logistic|--befile $d/assoc/assoc --pheno $d/assoc/assoc.cc.phen --qcovar $d/assoc/assoc.qcovar --logistic"
  "orm1|--befile $d/orm/expr --make-orm-bin --orm-alg 1"
  "orm2|--befile $d/orm/expr --make-orm-bin --orm-alg 2"
  "orm3|--befile $d/orm/expr --make-orm-bin --orm-alg 3"
  "orm_gz|--befile $d/orm/expr --make-orm-gz"
  "bod_annot|--befile $d/omics/annot --make-bod"
  "bod_subset|--befile $d/omics/annot --keep $d/omics/annot.keep.txt --extract-probe $d/omics/annot.probes.txt --make-bod"
  "bod_grid|--befile $d/omics/grid --make-bod"
  "zur_exact|$Z --zur-exact"
  "zur|$Z --zur"
  "mlm|--befile $d/qtl/expr --bfile $d/qtl/qtl --covar $d/qtl/qtl.covar --qcovar $d/qtl/qtl.qcovar --mlm --cis --cis-wind 50"
  "mlm_joint|--befile $d/qtl/expr --bfile $d/qtl/qtl --grm $d/qtl/qtl --qcovar $d/qtl/qtl.qcovar --mlm --cis --cis-wind 50 --no-preadj-covar"
  "zur_demo|--befile $root/example/zur/demo --pheno $root/example/zur/demo.phen --qcovar $root/example/zur/demo.qcovar --zur"
  "gen_linear|$G --linear"
  "gen_reverse|$G --linear --reverse-assoc"
  "gen_fast|$G --linear --fast-linear"
  "gen_logistic|--befile $gen/set --pheno $gen/set.cc.phen --qcovar $gen/set.qcovar --logistic"
  "gen_orm|--befile $gen/set --make-orm-bin"
  "gen_orm2|--befile $gen/set --make-orm-bin --orm-alg 2"
  "gen_orm_holes|--befile $gen/holes --make-orm-bin"
  "gen_orm_holes3|--befile $gen/holes --make-orm-bin --orm-alg 3"
  "gen_subset_bod|--befile $gen/set --keep $gen/set.keep --extract-probe $gen/set.probes --make-bod"
  "gen_subset_linear|$G --keep $gen/set.keep --linear"
  "pca|--befile $d/pca/pca --pca 5"
  "pca_orm|--orm $d/pca/ext --keep $d/pca/ext.keep --pca 5"
  "refactor|--befile $d/refactor/meth --refactor 5 --celltype-num 3 --dmr-num 40"
  "score|--befile $d/score/expr --score $d/score/weights.txt --impute-mean"
  "bld|--befile $d/bld/corr --make-bld --loud"
  "bld_sparse|--befile $d/bld/corr --make-bld --r2-thresh 0.3"
  "gen_pca|--befile $gen/set --pca 10"
  "gen_refactor|--befile $gen/set --refactor 5 --celltype-num 4 --dmr-num 200"
  "gen_bld|--befile $gen/set --make-bld"
  "gen_bld_sparse|--befile $gen/set --make-bld --r2-thresh 0.05 --task-num 3 --task-id 2"
)

run_case() {  # run_case BINARY THREADS NAME OPTIONS: outputs in $work/NAME/<tag>
  local dir=$work/$3/$4
  rm -rf "$dir" && mkdir -p "$dir"
  # shellcheck disable=SC2086
  (cd "$dir" && "$1" $5 --thread-num "$2" --out out > screen.txt 2>&1) || echo "exit $?" >> "$dir/screen.txt"
}

same_outputs() {  # same_outputs DIR_A DIR_B LABEL
  local status=0 f
  for f in $(cd "$1" && ls | grep -v -E '\.log$|^screen\.txt$'); do
    if [ ! -f "$2/$f" ]; then echo "$3: $f missing"; status=1
    elif ! cmp -s "$1/$f" "$2/$f"; then echo "$3: $f differs"; status=1; fi
  done
  for f in $(cd "$2" && ls | grep -v -E '\.log$|^screen\.txt$'); do
    [ -f "$1/$f" ] || { echo "$3: $f is new"; status=1; }
  done
  return $status
}

failed=0
for c in "${cases[@]}"; do
  name=${c%%|*}
  opts=${c#*|}
  run_case "$before" 1 "$name" before1 "$opts"
  run_case "$before" 8 "$name" before8 "$opts"
  for t in 1 3 8; do run_case "$after" "$t" "$name" "after$t" "$opts"; done
  count=$(cd "$work/$name/before1" && ls | grep -c -v -E '\.log$|^screen\.txt$' || true)
  ok=1
  [ "$count" -gt 0 ] || { echo "$name: no output file (see $work/$name/before1/screen.txt)"; ok=0; }
  same_outputs "$work/$name/before1" "$work/$name/before8" "$name (before, 8 threads)" || ok=0
  for t in 1 3 8; do same_outputs "$work/$name/before1" "$work/$name/after$t" "$name (after, $t threads)" || ok=0; done
  if [ "$ok" = 1 ]; then echo "same: $name ($count files)"; else failed=1; fi
done
exit $failed
