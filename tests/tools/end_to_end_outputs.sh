#!/bin/sh
# Runs every analysis of the program at least once (each step of the
# dispatch's priority list, the variance-QTL module's DRM and SVLM
# included) on the repository fixtures and keeps everything they produce:
# every output file, the screen output and the log (with the lines that
# name the clock, the build and the host taken out, and the run set-up's
# thread lines, which name the cores and the environment of the machine;
# the checkout's path written <ROOT>, so that two checkouts compare equal;
# the module's random temporary names and its default memory grant, a share
# of the machine's memory, masked), and the exit status of each run. It
# takes about a quarter of a minute.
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
  for raw in "$dir"/screen.raw "$dir"/errors.raw "$dir"/*.log; do
    [ -f "$raw" ] || continue
    # Progress counters ("%3.0f%%\r") interleave by thread: dropped.
    grep -v -e '^Analysis started at ' -e '^\* Build at ' -e '^Analysis finished: ' \
      -e '^Computational time: ' -e '^Hostname: ' -e '^Threads: ' \
      -e '^Warning: [0-9]* threads were asked for, but ' "$raw" |
      sed -e "s/[ 0-9][ 0-9][0-9]%$(printf '\r')//g" -e "s|$ROOT|<ROOT>|g" \
        -e 's/varntmp_[0-9a-f]\{8\}/varntmp_<ID>/g' \
        -e 's/^granted mem size [0-9]*$/granted mem size <MEM>/' > "$raw.kept" || true
    rm -f "$raw"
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

# Lists the summary-data and QTL runs name (paths of this checkout).
printf '%s\n%s\n%s\n' "$D/meta/A" "$D/meta/B" "$D/meta/C" > "$LISTS/besd3.txt"
printf '%s\n%s\n' "$D/meta/A" "$D/meta/C" > "$LISTS/besd_ac.txt"
printf '%s\n%s\n%s\n' "$D/meta/gwas1.txt" "$D/meta/gwas2.txt" "$D/meta/gwas3.txt" \
  > "$LISTS/gwas3.txt"
printf '%s\n%s\n' "$D/meta/ewas_half1.txt" "$D/meta/ewas_half2.txt" > "$LISTS/ewas.txt"
printf '%s\n\n%s\n%s\n%s\n' "$D/merge/a" "$D/merge/b" "$D/merge/a" "$D/merge/c" > "$LISTS/bod_abc.txt"
printf '%s\n%s\n' "$D/merge/dup_first" "$D/merge/renamed" > "$LISTS/bod_renamed.txt"
printf '%s\n' "$D/merge/half_unplaced" > "$LISTS/bod_unplaced.txt"
printf 'cg01\ncg03\ncg08\ncg09\n' > "$LISTS/meta_probes.txt"
printf 'cg02\n' > "$LISTS/meta_probes_rm.txt"
printf 'rs1009\nrs1011\nrs1027\nrs1041\nrs1043\nrs1044\nrs1094\nrs1000\nrs1001\n' \
  > "$LISTS/meta_snps.txt"
printf 'rs1011\nrs1094\n' > "$LISTS/meta_snps_rm.txt"
printf 'GENE3\nGENE8\n' > "$LISTS/meta_genes.txt"
awk 'NR % 3 == 0 {print $2}' "$D/qtl/qtl.bim" > "$LISTS/qtl_snps.txt"
awk 'NR % 5 == 0 {print $2}' "$D/qtl/qtl.bim" > "$LISTS/qtl_snps_rm.txt"
awk 'NR % 4 == 0 {print $2}' "$D/davari_geno/geno.bim" > "$LISTS/geno_snps_rm.txt"
awk 'NR % 2 == 0 {print $2}' "$D/sqtl/geno.bim" > "$LISTS/sqtl_snps.txt"
printf 'cg05 0.8\ncg02 1.5\ncg99 3\ncg03 -0.5\n' > "$LISTS/simu_causal.txt"
printf 'cg10 -1.2\ncg09 0.3\n' > "$LISTS/simu_causal2.txt"
printf 'cg05\ncg07 2\ncg03\n' > "$LISTS/simu_reverse.txt"

# The variance-QTL module (--vqtl-mtd drm and svlm; both at once is refused).
V="--vqtl --geno $D/vqtl_module/geno --pheno-bod $D/vqtl_module/expr"
run module_both --vqtl-mtd drm --vqtl-mtd svlm
run drm $V --vqtl-mtd drm --out r
run drm_trans $V --vqtl-mtd drm --trans --pthresh 0.05 --thread-num 3 --out r
run drm_task $V --vqtl-mtd drm --task-num 3 --task-id 2 --out r
run svlm $V --vqtl-mtd svlm --out r
run svlm_trans $V --vqtl-mtd svlm --trans --pthresh 0.05 --out r
run svlm_both $V --vqtl-mtd svlm --cis --trans --cis-wind 1000000 --trans-wind 3000000 \
  --pthresh 0.05 --out r
run svlm_sliced $V --vqtl-mtd svlm --trans --pthresh 0.2 --mem 0.00068 --out r

# --befile-flist: the union of the listed sets.
run merge_abc --befile-flist ../lists/bod_abc.txt --out r
run merge_renamed --befile-flist ../lists/bod_renamed.txt --out r
run merge_unplaced --befile-flist ../lists/bod_unplaced.txt --out r

# --make-bld
run bld --befile "$D/bld/corr" --make-bld --out r
run bld_r2 --befile "$D/bld/corr" --make-bld --save-r2 --thread-num 3 --out r
run bld_sparse --befile "$D/bld/corr" --make-bld --r2-thresh 0.3 --task-num 4 --task-id 2 --out r

# --moment-exact, --moment and --moment2-beta on omics data and on genotypes
M="--befile $D/davari/davari --pheno $D/davari/davari.phen --qcovar $D/davari/davari.qcovar"
G="--bfile $D/davari_geno/geno --pheno $D/davari_geno/geno.phen --qcovar $D/davari_geno/geno.qcovar"
run moment_exact $M --moment-exact --out r
run moment_exact_sw $M --moment-exact --chr 2 --stepwise-slct --task-num 4 --task-id 2 --out r
run moment $M --moment --out r
run moment_prior $M --moment --moment-prior --no-preadj-covar --thread-num 3 --out r
run moment_fs $M --moment --feature-slct-mtd 1 --out r
run moment2 $M --moment2-beta --stepwise-fdr 0.05 --out r
run moment_cor $M --moment --moment-cor --out r
run moment_orm $M --moment --orm "$D/davari/davari_all" --out r
run moment_geno $G --moment --out r
run moment_geno_lists $G --moment --keep "$D/davari_geno/geno.keep" --grm "$D/davari_geno/all" \
  --exclude-snp ../lists/geno_snps_rm.txt --out r
run moment2_geno $G --moment2-beta --moment-percent 0.1 --out r

# --pca, --diff, --refactor
run pca --befile "$D/pca/pca" --pca 5 --out r
run pca_orm --orm "$D/pca/ext" --keep "$D/pca/ext.keep" --pca 50 --out r
run pca_pheno --befile "$D/pca/pca" --pheno "$D/pca/pca.phen" --pca --out r
run diff_same --befile "$D/merge/whole" --diff --befile "$D/diff/reordered"
run diff_changed --befile "$D/merge/whole" --diff --befile "$D/diff/changed"
run refactor --befile "$D/refactor/meth" --covar "$D/refactor/meth.covar" \
  --qcovar "$D/refactor/meth.qcovar" --refactor 5 --celltype-num 3 --dmr-num 40 --out r
run refactor_subset --befile "$D/refactor/meth" --extract-probe "$D/refactor/subset.probes" \
  --refactor 3 --celltype-num 2 --dmr-num 500 --out r

# Simulations (always with a seed: the clock's would differ from run to run)
S="--befile $D/simu/simu --simu-seed 4242"
run simu_qt $S --simu-qt --simu-rsq 0.5 --simu-causal-loci ../lists/simu_causal.txt --out r
run simu_qt_raw $S --simu-qt --simu-rsq 1 --simu-eff-mod 1 --simu-residual \
  --simu-causal-loci ../lists/simu_causal.txt --out r
run simu_cc $S --simu-cc 12 10 --simu-k 0.2 --simu-rsq 0.6 \
  --simu-causal-loci ../lists/simu_causal.txt --out r
run simu_two $S --simu-qt --simu-rsq 0.6 --simu-rsq2 0.4 \
  --simu-causal-loci ../lists/simu_causal.txt --simu-causal-loci2 ../lists/simu_causal2.txt --out r
run simu_reverse --befile "$D/simu/simu" --pheno "$D/simu/simu.phen" --simu-reverse --simu-rsq 0.3 \
  --simu-eff-mod 1 --simu-causal-loci ../lists/simu_reverse.txt --out r
run independent --befile "$D/simu/simu" --probes-independent 5 --ld-rsq 0.5 --simu-seed 999 \
  --out r.txt
run add_eff --befile "$D/simu/simu" --make-bod --add-eff --simu-seed 4321 --out r

# --get-mean and --get-variance, --score
run means --befile "$D/probe_stats/stats" --get-mean --get-variance --out r
run means_text --efile "$D/probe_stats/stats.efile.txt" --keep "$D/probe_stats/keep.txt" \
  --get-variance --out r
run score --befile "$D/score/expr" --score "$D/score/weights.txt" --impute-mean --out r
run score_header --befile "$D/score/expr" --score "$D/score/header.txt" 2 4 --score-has-header \
  --pheno "$D/score/expr.phen" --out r

# --vqtl, --mlm, --eqtl over PLINK genotypes
Q="--befile $D/qtl/expr --bfile $D/qtl/qtl --covar $D/qtl/qtl.covar --qcovar $D/qtl/qtl.qcovar"
for method in Bartlett Levene_mean Levene_median Fligner_Killeen; do
  run "vqtl_$method" --bfile "$D/qtl/qtl_miss" --pheno "$D/qtl/vqtl.phen" --vqtl --vqtl-mtd "$method" \
    --qcovar "$D/qtl/qtl.qcovar" --out r
done
run vqtl_bod --bfile "$D/qtl/qtl_miss" --befile "$D/qtl/vtrait" --vqtl --to-qpx --thread-num 4 --out r
run vqtl_cis --bfile "$D/qtl/qtl_miss" --befile "$D/qtl/vtrait" --vqtl --cis --cis-wind 50 \
  --extract-snp ../lists/qtl_snps.txt --out r
run mlm $Q --mlm --grm "$D/qtl/qtl" --cis-wind 50 --thread-num 3 --out r
run mlm_self $Q --mlm --cis --exclude-snp ../lists/qtl_snps_rm.txt --out r
run mlm_nopreadj $Q --mlm --grm "$D/qtl/qtl" --no-preadj-covar --cis-wind 50 --out r
run eqtl $Q --eqtl --cis-wind 50 --out r
run eqtl_exact --befile "$D/qtl/expr" --bfile "$D/qtl/qtl_miss" --covar "$D/qtl/qtl.covar" \
  --qcovar "$D/qtl/qtl.qcovar" --eqtl --no-fast-linear --to-qpx --out r
run eqtl_dense $Q --eqtl --extract-snp ../lists/qtl_snps.txt --exclude-snp ../lists/qtl_snps_rm.txt \
  --out r
run eqtl_task $Q --eqtl --task-num 3 --task-id 2 --thread-num 2 --out r

# --sqtl: the scan, its permutation and the scan over a BESD summary
I="--befile $D/sqtl/iso --bfile $D/sqtl/geno --bed $D/sqtl/anno.txt"
run sqtl $I --sqtl --cis-wind 100 --qcovar "$D/sqtl/qcov.txt" --out r
run sqtl_trans $I --sqtl --trans --trans-wind 100 --thread-num 3 --out r
run sqtl_task $I --sqtl --cis-wind 100 --to-qpx --no-isoform-eQTL --task-num 2 --task-id 1 --out r
run sqtl_permu $I --sqtl --cis-wind 100 --permutation --simu-seed 4321 --out r
run sqtl_permu_task $I --sqtl --cis-wind 100 --permu-times 20 --simu-seed 4321 --task-num 2 \
  --task-id 1 --out r
run sqtl_iso --befile "$D/sqtl/iso" --bfile "$D/sqtl/geno" --eqtl --cis --cis-wind 5000 \
  --no-fast-linear --out iso
run ssqtl --beqtl-summary ../sqtl_iso/iso --bed "$D/sqtl/anno.txt" --sqtl --cis-wind 100 \
  --nmecs 5 --out r
run ssqtl_trans --beqtl-summary ../sqtl_iso/iso --bed "$D/sqtl/anno.txt" --sqtl --trans \
  --trans-wind 100 --nmecs 5 --thread-num 2 --gene GENEA --out r
run ssqtl_sel --beqtl-summary ../sqtl_iso/iso --bed "$D/sqtl/anno.txt" --sqtl --cis-wind 100 \
  --nmecs 5 --chr 1 --exclude-snp ../lists/sqtl_snps.txt --snp-rm s1_05 --out r

# --query, --make-besd and its layouts
B="--beqtl-summary $D/besd/f1 --extract-snp $D/besd/snps.txt --exclude-probe $D/besd/probes_rm.txt"
run query $B --query 1 --out r.txt
run query_dense --beqtl-summary "$D/besd/f0" --query 0.5 --probe-chr 1 --snp-rm rs1013 --out r.txt
run query_wind --beqtl-summary "$D/besd/f3" --query 1 --probe cg0010 --probe-wind 2 --out r.txt
run query_none --beqtl-summary "$D/besd/f3" --query 0 --out r.txt
for set in f0 f1 f3 f4 f5; do
  run "besd_$set" --beqtl-summary "$D/besd/$set" --extract-snp "$D/besd/snps.txt" \
    --exclude-probe "$D/besd/probes_rm.txt" --make-besd --out r
  run "qpx_$set" --beqtl-summary "$D/besd/$set" --extract-snp "$D/besd/snps.txt" \
    --exclude-probe "$D/besd/probes_rm.txt" --to-qpx --out r
done
run besd_dense --beqtl-summary "$D/besd/f1" --make-besd-dense --out r
run besd_std --beqtl-summary "$D/besd/f5" --make-besd --std-probe --var-file "$D/besd/var.txt" \
  --out r
run besd_freq --beqtl-summary "$D/besd/f5" --make-besd --std-probe --freq-file "$D/besd/var.txt" \
  --out r
run besd_shrink $B --besd-shrink --out r

# --meta and --mecs over BESD sets, GWAS and EWAS summaries; --gc
run meta --besd-flist ../lists/besd3.txt --meta --thread-num 4 --out r
run meta_ac --besd-flist ../lists/besd_ac.txt --meta --out r
run meta_probes --besd-flist ../lists/besd3.txt --meta --extract-probe ../lists/meta_probes.txt \
  --extract-snp ../lists/meta_snps.txt --exclude-snp ../lists/meta_snps_rm.txt --out r
run meta_genes --besd-flist ../lists/besd3.txt --meta --genes ../lists/meta_genes.txt \
  --exclude-probe ../lists/meta_probes_rm.txt --snp-rm rs1044 --out r
run meta_window --besd-flist ../lists/besd3.txt --meta --probe cg03 --probe-wind 250 \
  --snp rs1043 --snp-wind 100 --out r
run meta_chr --besd-flist ../lists/besd3.txt --meta --chr 2 --probe-rm cg08 --out r
run meta_range --besd-flist ../lists/besd3.txt --meta --from-probe cg02 --to-probe cg04 \
  --from-snp rs1012 --to-snp rs1050 --out r
run meta_kb --besd-flist ../lists/besd3.txt --meta --chr 1 --from-probe-kb 150 \
  --to-probe-kb 450 --out r
run meta_snp_chr --besd-flist ../lists/besd3.txt --meta --probe-chr 1 --snp-chr 2 --out r
run meta_gene --besd-flist ../lists/besd3.txt --meta --gene GENE4 --out r
run mecs --besd-flist ../lists/besd3.txt --mecs --cis-wind 100 --nmecs 5 --thread-num 4 --out r
run mecs_trans --besd-flist ../lists/besd3.txt --mecs --trans-meta --pmecs 0.05 --out r
run meta_gwas --gwas-flist ../lists/gwas3.txt --meta --out r.txt
run meta_gwas_pairwise --gwas-flist ../lists/gwas3.txt --meta --pairwise-common --thread-num 3 \
  --out r.txt
run meta_gwas_all --gwas-flist ../lists/gwas3.txt --meta --all-common --out r.txt
run mecs_gwas --gwas-flist ../lists/gwas3.txt --mecs --out r.txt
run mecs_gwas_moment --gwas-flist ../lists/gwas3.txt --mecs --mecs-mth 1 --out r.txt
run mecs_gwas_cormat --gwas-flist ../lists/gwas3.txt --mecs --cor-mat "$D/meta/gwas.cor.mat" \
  --prt-mid --out r.txt
run meta_ewas --ewas-flist ../lists/ewas.txt --meta --out r.txt
run meta_nolist --meta --out r
run gc --gc --ewas-summary "$D/meta/ewas_gc.txt" --out r.txt

# The lists name files of this checkout: kept with the path written <ROOT>.
for f in "$LISTS"/*; do
  sed "s|$ROOT|<ROOT>|g" "$f" > "$f.kept"
  rm -f "$f"
done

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
