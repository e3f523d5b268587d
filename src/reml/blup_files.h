// BLUP of probe effects from the individual BLUP file of a REML run.
//
// The individual file (<prefix>.indi.blp) has one line per individual: family
// ID, individual ID, then one pair of numbers per variance component (the
// component variance times the individual's element of P y, and the BLUP of
// the component), separated by blanks and/or tabs. The probe file
// (<out>.probe.blp) has one line per included probe: probe ID, a tab, the
// probe's BLUP effect for the first component, a tab.
#pragma once

#include <string>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// Reads the individual file: keeps only the individuals listed in it (in
// ascending row order) and fills indi_blup (one row per kept individual, one
// column per component) with the first number of each pair; a later line of
// the same individual wins. Lines with only the two IDs are skipped. Ends
// the run when the file cannot be opened, when a line holds a different
// number of values from the lines before it, or when the values do not come
// in pairs.
void read_indi_blup(eInfo* info, const std::string& file);

// Reads `file`, computes the effect of every included probe j for every
// component c,
//   b(j, c) = (n / m) / var_j * mean over the individuals with a present value
//             of (x_ij - mean_j) * blup(i, c),
// with 1/var_j taken as 0 when |var_j| < 1e-50, and writes <out>.probe.blp.
// A probe with no present value gets the effect 0. The included probes'
// probe_var entries are replaced by their reciprocals.
void blup_probe_geno(eInfo* info, const char* out, const char* file);

// Writes <out>.probe.blp from the first column of `effects` (one row per
// included probe, probe_keep order).
void output_blup_snp(const char* out, eInfo* info, const Eigen::MatrixXd& effects);

}  // namespace EFILE
