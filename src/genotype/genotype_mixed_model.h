// The mixed model of an analysis that fits variance components on PLINK
// genotypes, the genotype twin of the omics model assembly
// (omics/analyses/mixed_model_assembly.h): DAVARI on genotypes gathers its
// whole model here, the mixed-model eQTL scan (whose traits are the probes)
// its relationship matrix.
//
// How to call it:
//
//   GenotypeModelArgs args;
//   args.bfile = bfile;  args.pheno = pheno;  args.covar = covar;
//   args.reml = reml;    args.grm = grm;      // ...
//   bInfo data;
//   init_binfo(&data);
//   GenotypeModel model;
//   gather_genotype_model(&data, args, model);
//   kept_relationship(&data, model.grm_ids, alg, A, &sums);
//
// gather_genotype_model, in order:
//  1. The .fam file, the keep and remove lists, the .bim file, the SNP
//     selections (chromosome, extract, exclude).
//  2. The REML priors (read_reml_priors) and settings into the model.
//  3. A kept SNP without a chromosome or a position ends the run with
//     "ERROR: NA chromosome or NA snp position found.\n".
//  4. The trait, the discrete and the quantitative covariates, the --grm
//     files (read_grm_files, with their per-pair counts), the .bed file, the
//     allele frequencies and the MAF filter (args.maf 0 or more).
//  5. No individual left ends the run with "ERROR: no individual is in
//     common among the input files.\n".
//  6. model.y (first trait of each kept individual), model.X and model.c.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/analysis_args.h"
#include "genotype/binfo.h"

namespace BFILE {

struct GenotypeModelArgs {
  const char* bfile = nullptr;  // the PLINK prefix
  IndividualLists indi;
  int chr = 0;                  // above 0: the SNPs of that chromosome only
  const char* extract_snp = nullptr;
  const char* exclude_snp = nullptr;
  double maf = -1;              // 0 or more: SNPs of a lower MAF are dropped
  PhenotypeArgs pheno;
  CovariateArgs covar;
  const char* grm = nullptr;    // --grm prefix
  bool grm_bin = true;
  RemlSettings reml;
};

// What every fit of the run takes: the trait, the fixed effects X with c
// columns, the REML priors and settings; and the keys ("FID:IID", file
// order) of the --grm files held in the data set's grm and grm_n.
struct GenotypeModel {
  Eigen::VectorXd y;
  Eigen::MatrixXd X;
  int c = 0;
  std::vector<double> priors;      // --reml-priors
  std::vector<double> priors_var;  // --reml-priors-var; with remloasi, the last fit's estimates
  RemlFitSettings reml;
  std::vector<std::string> grm_ids;
};

// Steps 1 to 6 above on a data set reset by init_binfo.
void gather_genotype_model(bInfo* data, const GenotypeModelArgs& args, GenotypeModel& model);

// The keys "FID:IID" of the kept individuals, in indi_keep order.
std::vector<std::string> kept_keys(const bInfo& data);

// The GRM files under `prefix` (their per-pair counts too with
// `with_counts`): the kept individuals narrowed to those they list, every
// one kept so far being required ("Error: individual %s is not in the GRM
// %s.\n" otherwise). The matrices stay in the data set, in the files'
// order, with the files' keys in `ids`.
void read_grm_files(bInfo* data, const char* prefix, bool binary, bool with_counts,
                    std::vector<std::string>& ids);

// A relationship matrix as its undivided products and per-pair divisors.
struct RelationshipSums {
  Eigen::MatrixXd sum;
  Eigen::MatrixXf count;
};

// The relationship matrix A of the kept individuals, in indi_keep order:
// the GRM files that read_grm_files left in the data set (keys `grm_ids`,
// every kept individual among them), or without them (grm_ids empty) the
// GRM of the included SNPs by algorithm `alg` (genotype/grm.h). With
// `sums`, also A's products and divisors: the files' counts times A, or the
// SNPs' X X' and their divisors (the files' counts must then have been
// read). The data set's grm, grm_n and dosage matrix are released.
void kept_relationship(bInfo* data, const std::vector<std::string>& grm_ids, int alg,
                       Eigen::MatrixXd& A, RelationshipSums* sums = nullptr);

// The undivided GRM product S and the per-pair divisors N of the included
// SNPs named `ids` (GRM algorithm `alg`): the SNP selection is narrowed to
// them for the product and then restored; `grm`, when given, receives their
// GRM. The dosage matrix and the data set's grm and grm_n are released.
void snp_sums(bInfo* data, const std::vector<std::string>& ids, int alg, Eigen::MatrixXd& S,
              Eigen::MatrixXf& N, Eigen::MatrixXd* grm = nullptr);

}  // namespace BFILE
