#!/usr/bin/env bash
# Runs representative varn commands on the example data of example/ and says
# where their output went: the program entry, a BOD conversion, a ZUR
# scan, a cis-eQTL scan and a GWAS meta-analysis.
set -euo pipefail
varn=${1:-build/bin/varn}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/demo_output"
varn=$(cd "$(dirname "$varn")" && pwd)/$(basename "$varn")
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# The log's directory (demo/) is created by varn itself, with mode 0700.
"$varn" --out demo/run | tee screen.txt

# --- Omics data sets: the example efile converted to a BOD set ---
"$varn" --efile "$here/example/omics/expression.efile.txt" --tpm --make-bod \
  --out demo/expression | tee -a screen.txt
# --- end of omics data sets ---

# --- ZUR: mixed-model association of every probe of the example set ---
zur=$here/example/zur
"$varn" --befile "$zur/demo" --pheno "$zur/demo.phen" --qcovar "$zur/demo.qcovar" --zur \
  --out demo/zur | tee -a screen.txt
# --- end of ZUR ---

# --- Variance QTLs: DRM on the example PLINK and BOD sets ---
vqtl=$here/example/vqtl
"$varn" --vqtl --vqtl-mtd drm --geno "$vqtl/geno" --pheno-bod "$vqtl/expr" \
  --out demo/vqtl_drm | tee -a screen.txt
# --- end of variance QTLs ---

# --- eQTL: cis-eQTL scan of the example expression probes on their genotypes ---
qtl=$here/example/qtl
"$varn" --befile "$qtl/expr" --bfile "$qtl/geno" --qcovar "$qtl/expr.qcovar" --eqtl \
  --cis-wind 100 --out demo/cis | tee -a screen.txt
# --- end of eQTL ---

# --- Principal components of the example set's ORM ---
"$varn" --befile "$zur/demo" --pca 5 --out demo/pc | tee -a screen.txt
# --- end of principal components ---

# --- Meta-analysis of the three GWAS summaries of tests/data/meta ---
meta=$here/tests/data/meta
printf '%s\n' "$meta/gwas1.txt" "$meta/gwas2.txt" "$meta/gwas3.txt" > gwas.list
"$varn" --gwas-flist gwas.list --meta --out demo/gwas_meta.txt | tee -a screen.txt
# --- end of meta-analysis ---

echo
echo "Demo finished."
echo "  run log:        $out/demo/run_1_1.log"
echo "  screen output:  $out/screen.txt"
echo "  example BOD set: $out/demo/expression.bod, .oii, .opi"
echo "  ZUR table:      $out/demo/zur.zur (REML summary $out/demo/zur.rsq)"
echo "  ZUR run log:    $out/demo/zur_1_1.log"
echo "  DRM BESD set:   $out/demo/vqtl_drm.besd, .esi, .epi (module log $out/demo/vqtl_drm.log)"
echo "  cis-eQTL BESD set: $out/demo/cis.besd, .esi, .epi"
echo "  principal components: $out/demo/pc.eigenval, $out/demo/pc.eigenvec"
echo "  GWAS meta-analysis: $out/demo/gwas_meta.txt (failed allele checks $out/demo/gwas_meta.txt.failed.snp.list)"
