// Stepwise selection of probes that jointly explain the trait of an omics
// data set (the least-squares engine and its rules: stats/stepwise_regression.h).
// The trait is the first trait of the included individuals, as stored; the
// candidates' values come from MakeX (missing values at the probe's mean).
// The R-squared the backward step compares with the bound is adjusted.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// `candidates`: positions into `results` (whose probe_id and pval are read),
// in ascending order of p-value. On return `selected` and `removed` (passed
// empty) hold the result positions of the selected and the rejected
// candidates, each in candidate order; with `replace` `candidates` becomes
// `selected` and "%ld probes are selected from stepwise selection.\n" is
// logged. When the seed fails its test the three lists are left as they
// were. A candidate whose probe is not included ends the run with "ERROR:
// probe %s can't be found.\n"; a singular joint model met by the backward
// step with "Error: please input a strigent threshold for stepwise
// selection.\n".
void stepwise_slct(eInfo* info, std::vector<int32_t>& candidates, std::vector<int32_t>& selected,
                   std::vector<int32_t>& removed, std::vector<ASSOCRLT>& results, double p_thresh,
                   double fdr_thresh, bool replace, bool forward_only, double rsq_thresh);

// One forward step; the lists hold columns of X (the candidates' values),
// `remaining` not empty. True when a candidate entered `selected`. False
// when the current model's adjusted R-squared is above rsq_thresh (lists
// unchanged), when it is singular (its last entry moves to `removed`), or
// when no candidate passes (every remaining candidate moves to `removed`).
bool forward_slct(eInfo* info, std::vector<int32_t>& selected, std::vector<int32_t>& remaining,
                  Eigen::MatrixXd& X, double p_thresh, double fdr_thresh,
                  std::vector<int32_t>& removed, double rsq_thresh);

// Drops the least significant chosen column while it fails its threshold
// and more than one is chosen; adj_rsq receives the adjusted R-squared of
// the last model fitted (unchanged with fewer than two chosen).
void backward_elimn(eInfo* info, std::vector<int32_t>& selected, Eigen::MatrixXd& X,
                    double p_thresh, double fdr_thresh, std::vector<int32_t>& removed,
                    double& adj_rsq);

}  // namespace EFILE
