// Drivers of the QTL scans of omics traits on genotypes and of the sQTL
// permutation.
#pragma once

#include "base/analysis_args.h"

namespace VQTL {

// eQTL scan by linear regression of each probe of the task's slice on the
// SNPs of its cis window (or all SNPs); writes a BESD set.
void eQTL(const char* out, const char* efile, const char* befile, const char* bfile, bool tefile,
          int data_type, ProbeSelection probes, IndividualLists indi, DataTypeSwitches types,
          ValueFilters filters, DetectionFilters detection, GenotypeFilters geno, TaskSplit task,
          CovariateArgs covar, bool to_qpx, bool no_fast_linear, bool cis, int cis_wind);

// Variance-QTL scan; method 0 Bartlett, 1 Levene (mean), 2 Levene (median),
// 3 Fligner-Killeen.
void V_QTL(const char* out, const char* efile, const char* befile, const char* pheno_file,
           const char* bfile, bool tefile, int data_type, ProbeSelection probes,
           IndividualLists indi, DataTypeSwitches types, ValueFilters filters,
           DetectionFilters detection, GenotypeFilters geno, TaskSplit task, int method,
           CovariateArgs covar, bool to_qpx, bool cis, int cis_wind);

// Mixed-model eQTL scan (a REML fit per probe); writes a BESD set.
void eQTL_MLM(const char* out, const char* efile, const char* befile, const char* bfile,
              bool tefile, int data_type, ProbeSelection probes, IndividualLists indi,
              DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
              GenotypeFilters geno, TaskSplit task, CovariateArgs covar, bool to_qpx, bool cis,
              int cis_wind, const char* grm, bool grm_bin, bool reml_no_constrain, int reml_alg,
              int reml_maxit, bool no_preadj_covar);

// sQTL test per gene over its isoforms; writes a BESD set with genes as rows.
// no_fast_linear is received and not read.
void sQTL(const char* out, const char* efile, const char* befile, const char* bfile, bool tefile,
          int data_type, ProbeSelection probes, IndividualLists indi, DataTypeSwitches types,
          ValueFilters filters, DetectionFilters detection, GenotypeFilters geno, TaskSplit task,
          CovariateArgs covar, bool to_qpx, bool no_fast_linear, bool cis, int cis_wind,
          double zero_ratio_probe, double call, const char* bed, const char* covar_bod,
          const char* covar_efile, bool covar_tefile, bool use_top, bool trans, int trans_wind,
          bool no_isoform_eqtl, bool not_use_top);

// The sQTL test on summary data of a sparse BESD set: `query` names the set
// (its prefix and output prefix), its probe and SNP selections and the cis
// window; its query threshold is not read. autosome_num, maf and
// no_fast_linear are received and not read.
void ssQTL(const SummaryQuery& query, int autosome_num, double maf, TaskSplit task, bool to_qpx,
           bool no_fast_linear, const char* bed, double pmecs, int nmecs, bool use_top, bool trans,
           int trans_wind, bool no_isoform_eqtl, bool not_use_top);

}  // namespace VQTL

namespace PERMU {

// Permutation test of the sQTL statistic per gene; the permutations of
// gene g follow stream g of the run seed `seed` (its absolute value).
// no_fast_linear is received and not read.
void permu_sqtl(const char* out, const char* efile, const char* befile, const char* bfile,
                bool tefile, int data_type, ProbeSelection probes, IndividualLists indi,
                DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
                GenotypeFilters geno, TaskSplit task, CovariateArgs covar, bool no_fast_linear,
                bool cis, int cis_wind, double zero_ratio_probe, double call, const char* bed,
                const char* covar_bod, const char* covar_efile, bool covar_tefile, bool use_top,
                bool not_use_top, bool trans, int trans_wind, unsigned int permu_times,
                int seed);

}  // namespace PERMU
