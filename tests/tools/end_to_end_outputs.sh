#!/bin/sh
# Runs the REML, ZUR, ZUR-exact, association-scan and ORM analyses on the
# repository fixtures and keeps everything they produce: every output file,
# the screen output and the log (with the lines that name the clock, the
# build and the host taken out, and the run set-up's thread lines, which
# name the cores and the environment of the machine; the checkout's path
# written <ROOT>, so that two checkouts compare equal), and the exit status
# of each run.
#
#   tests/tools/end_to_end_outputs.sh VARN OUTDIR [REFERENCE_DIR]
#
# With a reference directory (an OUTDIR of an earlier build) the two are
# compared file by file and the script fails on any difference. A
# refactoring keeps the outputs of these runs byte for byte.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 VARN OUTDIR [REFERENCE_DIR]" >&2
  exit 2
fi
VARN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
OUT=$2
REF=${3:-}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
D=$ROOT/tests/data

rm -rf "$OUT"
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)

# Lists of relationship matrices the runs name.
LISTS=$OUT/lists
mkdir -p "$LISTS"
printf '%s\n%s\n%s\n' "$D/reml/orm_1" "$D/reml/orm_2" "$D/reml/orm_3" > "$LISTS/three.txt"
printf '%s\n%s\n' "$D/zur/zur_a" "$D/zur/zur_b" > "$LISTS/zur_two.txt"
printf '%s\n' "$D/zur/zur_a" > "$LISTS/zur_one.txt"
printf '%s\n%s\n' "$D/orm/grmA" "$D/orm/grmB" > "$LISTS/grm.txt"
awk 'NR % 3 != 0 {print $1, $2}' "$D/zur/zur.phen" > "$LISTS/keep.txt"
awk 'NR % 7 == 0 {print $1, $2}' "$D/zur/zur.phen" > "$LISTS/remove.txt"
# A trait for the 30 individuals of the example text data.
awk 'NR > 1 {print $1, $2, (NR * 37 % 101) / 10}' "$ROOT/example/omics/expression.efile.txt" \
  > "$LISTS/expression.phen"
# The ORM of a data set under its plink names, for --grm.
mkdir -p "$OUT/grm"
cp "$D/reml/orm_1.orm.bin" "$OUT/grm/g.grm.bin"
cp "$D/reml/orm_1.orm.id" "$OUT/grm/g.grm.id"
cp "$D/reml/orm_2.orm.bin" "$OUT/grm/h.grm.bin"
cp "$D/reml/orm_2.orm.id" "$OUT/grm/h.grm.id"
printf '%s\n%s\n' "$D/reml/orm_1" "$D/reml/orm_3" > "$LISTS/two.txt"
awk 'NR % 4 != 0 {print $1, $2}' "$D/reml/y1.phen" > "$LISTS/keep_reml.txt"

# run NAME ARGS...: runs varn in OUT/NAME with --out NAME/r (unless ARGS
# names its own --out) and records the status, the screen and the log.
run() {
  name=$1
  shift
  dir=$OUT/$name
  mkdir -p "$dir"
  status=0
  (cd "$dir" && "$VARN" "$@" > screen.raw 2> errors.raw) || status=$?
  echo "$status" > "$dir/status"
  for f in "$dir"/screen.raw "$dir"/errors.raw "$dir"/*.log; do
    [ -f "$f" ] || continue
    # Progress counters ("%3.0f%%\r") interleave by thread: dropped.
    grep -v -e '^Analysis started at ' -e '^\* Build at ' -e '^Analysis finished: ' \
      -e '^Computational time: ' -e '^Hostname: ' -e '^Threads: ' \
      -e '^Warning: [0-9]* threads were asked for, but ' "$f" |
      sed -e "s/[ 0-9][ 0-9][0-9]%$(printf '\r')//g" -e "s|$ROOT|<ROOT>|g" > "$f.kept" || true
    rm -f "$f"
  done
}

Z="--befile $D/zur/zur --pheno $D/zur/zur.phen --qcovar $D/zur/zur.qcovar"
A="--befile $D/assoc/assoc --qcovar $D/assoc/assoc.qcovar --covar $D/assoc/assoc.covar"
R="--pheno $D/reml/y1.phen"

# --reml
run reml_orm --orm "$D/reml/orm_1" $R --reml --out r
run reml_fisher --orm "$D/reml/orm_1" $R --reml --reml-alg 1 --reml-maxit 1000 --out r
run reml_em --orm "$D/reml/orm_1" $R --reml --reml-alg 2 --reml-maxit 1000 --out r
run reml_full --orm "$D/reml/orm_1" $R --qcovar "$D/reml/q.txt" --covar "$D/reml/c.txt" \
  --reml --reml-est-fix --output-residual --reml-pred-rand --thread-num 2 --out r
run reml_multi --pheno "$D/reml/y3.phen" --reml --multi-orm "../lists/three.txt" --out r
run reml_multi_nolrt --pheno "$D/reml/y3.phen" --multi-orm "../lists/three.txt" --reml --out r
run reml_grm --grm ../grm/g $R --reml --out r
run reml_prevalence --orm "$D/reml/orm_1" --pheno "$D/reml/b.phen" --prevalence 0.1 --reml --out r
run reml_priors --orm "$D/reml/orm_1" $R --reml --reml-priors-var 0.5,1.5 --out r
run reml_cutoff --orm "$D/reml/orm_1" $R --reml --orm-cutoff 0.15 --out r
run reml_befile $Z --reml --reml-pred-rand --out r
run reml_befile_lists $Z --keep ../lists/keep.txt --remove ../lists/remove.txt --reml --out r
run reml_efile --efile "$ROOT/example/omics/expression.efile.txt" --pheno ../lists/expression.phen \
  --reml --reml-maxit 500 --out r
run reml_multi_grm --pheno "$D/reml/y3.phen" --reml --multi-orm "../lists/two.txt" --grm ../grm/h \
  --out r
run reml_orm_lists --orm "$D/reml/orm_1" $R --keep ../lists/keep_reml.txt --reml --out r
run reml_maxit --orm "$D/reml/orm_1" $R --reml --reml-maxit 1 --reml-pred-rand --out r
run reml_no_pheno --orm "$D/reml/orm_1" --reml --out r

# --zur
run zur $Z --zur --out r
run zur_threads $Z --zur --thread-num 3 --out r
run zur_lists $Z --zur --keep ../lists/keep.txt --remove ../lists/remove.txt --orm "$D/zur/zur_b" \
  --out r
run zur_nopreadj $Z --zur --no-preadj-covar --out r
run zur_std $Z --zur --std-probe --out r
run zur_lxpo $Z --zur --lxpo 5 --out r
run zur_orm $Z --zur --orm "$D/zur/zur_a" --out r
run zur_multi $Z --zur --multi-orm "../lists/zur_two.txt" --out r
run zur_edge --befile "$D/zur/zur_edge" --pheno "$D/zur/zur.phen" --qcovar "$D/zur/zur.qcovar" \
  --zur --orm "$D/zur/zur_a" --out r
run zur_maxit $Z --zur --reml-maxit 1 --out r

# --zur-exact
run exact $Z --zur-exact --out r
run exact_threads $Z --zur-exact --thread-num 4 --out r
run exact_task $Z --zur-exact --task-num 4 --task-id 2 --out r
run exact_orm $Z --zur-exact --orm "$D/zur/zur_a" --out r
run exact_one $Z --zur-exact --multi-orm "../lists/zur_one.txt" --out r
run exact_multi $Z --zur-exact --multi-orm "../lists/zur_two.txt" --out r
run exact_edge --befile "$D/zur/zur_edge" --pheno "$D/zur/zur.phen" --qcovar "$D/zur/zur.qcovar" \
  --zur-exact --orm "$D/zur/zur_a" --out r

# --linear, --logistic, --assoc
run linear $A --pheno "$D/assoc/assoc.phen" --linear --out r
run linear_fdr $A --pheno "$D/assoc/assoc.phen" --linear --fdr --thread-num 3 --out r
run linear_reverse $A --pheno "$D/assoc/assoc.phen" --linear --reverse-assoc --out r
run linear_std $A --pheno "$D/assoc/assoc.phen" --linear --std-probe --out r
run linear_task $A --pheno "$D/assoc/assoc.phen" --linear --task-num 3 --task-id 2 --out r
run fast $A --pheno "$D/assoc/assoc.phen" --linear --fast-linear --out r
run fast_fdr $A --pheno "$D/assoc/assoc.phen" --linear --fast-linear --fdr --out r
run logistic $A --pheno "$D/assoc/assoc.cc.phen" --logistic --thread-num 2 --out r
run logistic_task $A --pheno "$D/assoc/assoc.cc.phen" --logistic --task-num 3 --task-id 2 --out r
run assoc $A --pheno "$D/assoc/assoc.phen" --assoc --out r
run assoc_effn $A --pheno "$D/assoc/assoc.phen" --assoc --eff-n --out r

# --make-orm-bin and the other ORM runs
run orm_alg1 --befile "$D/orm/expr" --make-orm-bin --out r
run orm_alg2 --befile "$D/orm/expr" --make-orm-bin --orm-alg 2 --thread-num 3 --out r
run orm_alg3 --befile "$D/orm/expr" --make-orm-bin --orm-alg 3 --out r
run orm_gz --befile "$D/orm/expr" --make-orm-gz --out r
run orm_merge --multi-orm "../lists/grm.txt" --make-orm --out r
run orm_cutoff --orm "$D/orm/grmA" --orm-cutoff 0.05 --make-orm --out r

# --blup-probe over a BLUP file
run blup --befile "$D/zur/zur" --blup-probe "$D/zur/zur.indi.blp" --out r

# Conversions: --make-bod (also over itself and with --adj-probe), the text
# layouts both ways, and --update-opi twice on a copy of a set.
run make_bod --befile "$D/omics/annot" --keep "$D/omics/annot.keep.txt" \
  --extract-probe "$D/omics/annot.probes.txt" --make-bod --out r
run make_bod_adj $Z --adj-probe --make-bod --thread-num 3 --out r
run make_efile --befile "$D/omics/annot" --make-efile --out r.txt
run make_tefile --befile "$D/omics/annot" --make-tefile --impute-mean --out r.txt
run read_efile --efile "$ROOT/example/omics/expression.efile.txt" --make-bod --out r
run read_tefile --tefile ../make_tefile/r.txt --no-fid --make-bod --out r
mkdir -p "$OUT/update_opi" "$OUT/make_bod_self"
for f in bod oii opi; do
  cp "$D/omics/annot.$f" "$OUT/update_opi/s.$f"
  cp "$D/omics/annot.$f" "$OUT/make_bod_self/s.$f"
done
awk 'NR % 2 == 1 {print $1, $2, $3 + 7, "G" NR, "-"}' "$D/omics/annot.opi" > "$OUT/update_opi/first.txt"
awk 'NR % 3 == 1 {print $1, $2, $3 + 11, "H" NR, "+"}' "$D/omics/annot.opi" > "$OUT/update_opi/second.txt"
run update_opi --befile s --update-opi first.txt --out r
mv "$OUT/update_opi/status" "$OUT/update_opi/status.first"
mv "$OUT/update_opi/screen.raw.kept" "$OUT/update_opi/screen.first"
run update_opi --befile s --update-opi second.txt --out r
run make_bod_self --befile s --remove "$D/omics/annot.remove.txt" --make-bod --out s

# Compressed outputs carry no time stamp (gzip -n is not assumed): compare
# their content.
for f in "$OUT"/*/*.gz; do
  [ -f "$f" ] || continue
  gzip -dc "$f" > "$f.content"
  rm -f "$f"
done

if [ -n "$REF" ]; then
  if diff -r "$REF" "$OUT" > "$OUT.diff"; then
    echo "identical to $REF"
    rm -f "$OUT.diff"
  else
    echo "DIFFERENT from $REF (see $OUT.diff)"
    exit 1
  fi
fi
