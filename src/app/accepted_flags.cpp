/*
 * Holds the option names as one constant array and answers membership by scanning it from the
 * front with exact string comparison. The header declares the array extern, and including it here
 * gives this const definition external linkage, so code that lists the names and the membership
 * test share a single table. The entries are string literals fixed at compile time, so lookups
 * need no setup call.
 */
#include "app/accepted_flags.h"

#include <cstring>

// The bound ties the list to ACCEPTED_FLAG_COUNT. A name added without raising the count fails to
// compile, but a name removed without lowering it leaves a null pointer in the last slot, which
// the strcmp loop would then read. A missing comma has the same effect, because two adjacent
// literals merge into one name.
const char* const accepted_flags[ACCEPTED_FLAG_COUNT] = {
    "--efile", "--tefile", "--make-bod", "--befile", "--gene-expression",
    "--methylation", "--methylation-beta", "--methylation-m", "--out",
    "--make-efile", "--probe", "--probe-rm", "--pheno", "--mpheno", "--make-orm",
    "--make-orm-bin", "--make-orm-gz", "--orm-alg", "--zur", "--mlma-loco",
    "--covar", "--qcovar", "--orm", "--orm-bin", "--keep", "--extract-probe",
    "--exclude-probe", "--no-fid", "--genes", "--gene", "--remove", "--m2beta",
    "--beta2m", "--befile-flist", "--diff", "--refactor", "--celltype-num",
    "--dmr-num", "--thread-num", "--autosome-num", "--update-opi", "--assoc",
    "--sd-min", "--linear", "--pca", "--simu-qt", "--simu-cc", "--simu-causal-loci",
    "--simu-rsq", "--simu-k", "--simu-seed", "--simu-eff-mod", "--reml",
    "--reml-priors", "--reml-priors-var", "--reml-pred-rand", "--reml-est-fix",
    "--reml-no-lrt", "--prevalence", "--probes-independent", "--ld-rsq", "--lxpo",
    "--upper-beta", "--lower-beta", "--detection-pval-file", "--dpval-thresh",
    "--ratio-probe", "--ratio-sample", "--dpval-mth", "--chr", "--eff-n",
    "--get-variance", "--make-tefile", "--get-mean", "--missing-ratio-probe",
    "--blup-probe", "--score", "--impute-mean", "--score-has-header",
    "--from-probe", "--to-probe", "--probe-wind", "--from-probe-kb",
    "--to-probe-kb", "--orm-cutoff", "--multi-orm", "--reml-maxit", "--reml-alg",
    "--orm-cutoff", "--reml-no-constrain", "--task-num", "--task-id", "--vqtl",
    "--bfile", "--maf", "--extract-snp", "--exclude-snp", "--vqtl-mtd",
    "--adj-probe", "--grm", "--grm-bin", "--output-residual", "--simu-residual",
    "--eqtl", "--sqtl", "--query", "--beqtl-summary", "--probe-chr", "--snp-chr",
    "--snp", "--from-snp", "--to-snp", "--snp-wind", "--snp-rm", "--cis-wind",
    "--besd-flist", "--meta", "--mecs", "--pmecs", "--gwas-flist", "--mecs-mth",
    "--besd-shrink", "--make-besd-dense", "--to-qpx", "--make-besd", "--add-eff",
    "--eff-file", "--eff-probe", "--cor-mat", "--pcc-z", "--prt-mid", "--std-probe",
    "--freq-file", "--var-file", "--lambda-range", "--fast-linear",
    "--orm-cutoff-2sides", "--force-mlm", "--bin-num", "--bin-mth", "--npcs",
    "--fixed-pc", "--slct-dom-pc", "--no-preadj-covar", "--clustering-mth",
    "--pthresh", "--moment", "--moment-wind", "--moment-num", "--moment-alt-pcs",
    "--simu-causal-loci2", "--simu-rsq2", "--moment-cor", "--num-rand-comp",
    "--rint-probe", "--moment-r2", "--feature-slct-mtd", "--moment-percent",
    "--moment-prior", "--approximate-num", "--stepwise-slct", "--no-prior-var",
    "--logistic", "--missing-ratio-indi", "--no-fast-linear", "--cis", "--mlm",
    "--ewas-flist", "--pairwise-common", "--all-common", "--zur-exact",
    "--ewas-summary", "--gc", "--pstep", "--simu-reverse", "--moment-exact",
    "--loud", "--zero-ratio-probe", "--call", "--bed", "--stepwise-fdr",
    "--stepwise-rsq", "--moment2-beta", "--tpm", "--stepwise-logistic",
    "--stepwise-forward", "--covar-bod", "--covar-efile", "--covar-tefile",
    "--nmecs", "--reverse-assoc", "--fdr", "--cor-r2", "--make-bld", "--save-r2",
    "--r2-thresh", "--moment-force", "--use-top", "--trans", "--trans-wind",
    "--trans-meta", "--permutation", "--permu-times", "--no-isoform-eQTL",
    "--method", "--help", "--geno", "--pheno-bod", "--mem",
};

// The whole word must match, including case: "--simu-rsq2" is found as its own entry and not
// through "--simu-rsq", while "--OUT" or "--out=x" gives false. The word must be a non-null,
// zero-terminated string.
bool is_accepted_flag(const char* word) {
  // The scan stops at the first equal name, so the repeated entry cannot change the answer.
  for (const char* name : accepted_flags)
    if (std::strcmp(word, name) == 0) return true;
  return false;
}
