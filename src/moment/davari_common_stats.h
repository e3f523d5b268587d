// The statistics of the probes tested under one common fit, formed as a
// batch: a chunk of probes per matrix product with V^-1 (the ZUR engine of
// reml/probe_mixed_model_stats.h), in single precision with the covariates
// pre-adjusted, in double precision with them kept in every probe's model.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "moment/davari_probe_test.h"
#include "omics/data/einfo.h"

namespace EFILE {

// One statistic per probe at table row rows[j]. Pre-adjusted: the trait
// y - X b, each probe residualised on X over its present values (c > 1),
// centred, missing values 0. no_preadj: y and the centred probes, X kept.
// A probe flagged in `untestable` (by table row) is not tested (p 2).
std::vector<MomentStat> common_fit_stats(const eInfo& info, const std::vector<int32_t>& rows,
                                         const std::vector<char>& untestable,
                                         const DavariModel& model, const Eigen::MatrixXd& Vi,
                                         const Eigen::VectorXd& b, bool no_preadj);

}  // namespace EFILE
