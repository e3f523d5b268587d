// DAVARI on genotypes: the REML fits on plain matrices, and the tests of the
// first component's SNPs, each with the SNPs of its window taken out of the
// components by subtraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "genotype/binfo.h"
#include "genotype/genotype_mixed_model.h"
#include "genotype/snp_assoc_tests.h"
#include "moment/davari_components.h"

namespace BFILE {

// The first trait of the kept individuals (indi_keep order) set to y.
void set_kept_trait(bInfo* data, const Eigen::VectorXd& y);

// One REML fit of y on X and the relationship matrices A (the identity is
// appended for the fit): true for an accepted outcome, with V^-1, the fixed
// effects b and the estimates (one per matrix, the residual last). Prior
// variances carried from a fit with another number of matrices are dropped
// first.
bool fit_snp_model(GenotypeModel& model, std::vector<Eigen::MatrixXd>& A, Eigen::MatrixXd& Vi,
                   Eigen::VectorXd& b, std::vector<double>& estimates);

struct SnpTestSettings {
  int alg = 0;
  int64_t window_bp = 0;
  bool no_preadj = false;
  double hsq_null = 1;
};

struct SnpTests {
  long rows = 0;                     // rows written
  std::vector<std::string> failed;   // IDs of SNPs whose fit was not accepted
};

// Tests the first L SNPs of the first component, writing one row per
// accepted fit. `grms` holds each component's full GRM (empty for none).
SnpTests test_first_component(bInfo* data, GenotypeModel& model, const std::vector<ASSOCRLT>& results,
                              const std::vector<EFILE::DavariComponent>& comps,
                              const std::vector<Eigen::MatrixXd>& grms, int L,
                              const SnpTestSettings& settings, TableWriter& table);

// Writes the rows of the SNPs named `ids`, in that order, under a fit with
// V^-1 `Vi` and fixed effects `b` (the null fit after "Degrade to MLMA"):
// each SNP's centred dosage tested by GLS on the trait less X b, or with
// the covariates kept in its model (`no_preadj`). A name the data set does
// not hold ends the run with "ERROR: bugs found in DAVARI(). please
// report.\n".
void write_rows_under_fit(bInfo* data, GenotypeModel& model, Eigen::MatrixXd& Vi, const Eigen::VectorXd& b,
                          const std::vector<std::string>& ids, bool no_preadj, TableWriter& table);

// The .moment line of a SNP of the data set's table (frequency snp_mu / 2).
std::string snp_table_line(const bInfo& data, int32_t row, double b, double se, double p);

}  // namespace BFILE
