// Steps shared by the QTL drivers between loading the workspace and
// scanning.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "qtl/eqtl_engine.h"

namespace VQTL {

// Ends the run when the kept individuals leave no residual degree of
// freedom for a regression on c covariate columns and a SNP.
void check_degrees_of_freedom(const EFILE::eInfo& omics, int c);

// Ends the run, naming the cause, when no kept probe varies over the kept
// individuals (every value missing, or the values of each probe all
// equal): the `scan` (its name in the message) would write a set without a
// single result.
void require_a_varying_probe(const EFILE::eInfo& omics, const char* scan);

// Logs "WARNING: MAF found 0 or 1 with SNP(s). These results would be
// labeled as missing.\n" once when a kept SNP has frequency 0 or 1.
void warn_monomorphic_snps(const BFILE::bInfo& geno);

// 0, 1, ..., P - 1: the kept probes in keep order.
std::vector<uint32_t> keep_order(const EFILE::eInfo& omics);

// Per kept probe (keep order): its present values are not all equal.
// Fast mode takes them before the probes are adjusted for the covariates.
std::vector<char> kept_probes_that_vary(const EFILE::eInfo& omics);

// The engine over the kept probes at the given keep positions, in that
// order (built with serial algebra, so that the residuals do not depend on
// the thread count). `varies` (fast mode; per kept probe, from
// kept_probes_that_vary) leaves the pairs of the probes without variation
// untested.
EqtlEngine make_engine(const EFILE::eInfo& omics, BFILE::bInfo& geno, const Eigen::MatrixXd& C,
                       const Eigen::MatrixXd& CtC_inv, RegressionMode mode,
                       const std::vector<uint32_t>& order,
                       const std::vector<char>& varies = {});

}  // namespace VQTL
