// The trait and fixed effects of a genotype data set: the chosen trait of a
// phenotype file, discrete or quantitative covariates, and the design matrix
// (intercept, quantitative covariates, indicators of the discrete levels but
// the first). The readers drop from the included individuals everyone
// without a usable value.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"

namespace BFILE {

// Reads the traits chosen by `mpheno` (EFILE::choose_traits: null chooses
// trait 1) into indi_pheno, -1e10 where there is no value.
// Values are numbers or NA / na; any other text ends the run naming the
// file, line and token.
void read_phen(bInfo* info, std::string path, const char* mpheno, bool allow_multiple);

// Reads a file of quantitative (numbers; -9 and NA missing) or discrete
// (texts; -9 and NA missing) covariates.
void read_cov(bInfo* info, std::string path, bool quantitative);

// Builds X over the included individuals and returns its column count: the
// intercept, the quantitative covariates, the level indicators of each
// discrete covariate less its first (smallest) level, every column of
// `extra`, then the columns but the first of each matrix of `extra_list`.
int construct_X(bInfo* info, std::vector<Eigen::MatrixXd>& extra_list, Eigen::MatrixXd& extra,
                Eigen::MatrixXd& X);

}  // namespace BFILE
