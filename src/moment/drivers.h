// Drivers of the DAVARI association analyses on omics data and on genotypes.
// lambda_range, fast_linear, force_mlm and moment_alt_pcs are received and
// not read.
#pragma once

#include "base/analysis_args.h"

namespace EFILE {

// The DAVARI scan on omics data: <out>.moment (and the stepwise outputs).
void moment(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
            PhenotypeArgs pheno, CovariateArgs covar, bool reml_wfam, RemlSettings reml,
            bool no_preadj_covar, double lambda_range, bool fast_linear, bool force_mlm,
            double pthresh, int moment_wind, int moment_num, int moment_alt_pcs, int num_rand_comp,
            int feature_slct_mtd, double moment_r2, double moment_percent, bool moment_prior,
            bool stepwise, int orm_alg, double pstep, double stepwise_fdr, bool stepwise_logistic,
            bool stepwise_forward, bool moment_cor, double stepwise_rsq, double cor_r2,
            const char* orm, bool orm_bin, bool moment_force);

// DAVARI with REML refitted for every probe of the task's slice: <out>.moment.
void moment_exact(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
                  PhenotypeArgs pheno, CovariateArgs covar, bool reml_wfam, RemlSettings reml,
                  double lambda_range, bool fast_linear, bool force_mlm, double pthresh,
                  int moment_wind, int moment_alt_pcs, int num_rand_comp, int feature_slct_mtd,
                  double moment_r2, double moment_percent, bool stepwise, int orm_alg, double pstep,
                  TaskSplit task, double stepwise_fdr, bool stepwise_forward, double stepwise_rsq);

}  // namespace EFILE

namespace BFILE {

// DAVARI on genotypes, SNPs in place of probes: <out>.moment. `indi`,
// feature_slct_mtd and moment_prior are received and not read.
void moment_gwas(const char* out, const char* bfile, double maf, const char* extract_snp,
                 const char* exclude_snp, int chr, IndividualLists indi, PhenotypeArgs pheno,
                 CovariateArgs covar, bool reml_wfam, RemlSettings reml, bool no_preadj_covar,
                 double lambda_range, bool fast_linear, bool force_mlm, double pthresh,
                 int moment_wind, int moment_num, int moment_alt_pcs, int num_rand_comp,
                 int feature_slct_mtd, double moment_r2, double moment_percent, bool moment_prior,
                 bool stepwise, int orm_alg, double pstep, double stepwise_fdr,
                 bool stepwise_logistic, bool stepwise_forward, double stepwise_rsq,
                 const char* grm, bool grm_bin);

}  // namespace BFILE
