// Leave-one-chromosome-out ZUR: the probes of each autosome are tested
// against a relationship matrix built from the probes of the other
// autosomes only, so that the random effect of a probe's test does not
// already hold the probe and its neighbours.
//
// EFILE::mlma_loco (drivers.h) loads the data set and its trait, builds the
// ORM of every autosome in one pass over the probes, fits REML once per
// autosome on the probe-count-weighted average of the other autosomes'
// ORMs, tests that autosome's probes under the fit and writes
// <out>.loco.zur. When a fit does not converge, it turns to linear
// regression with principal components as covariates instead
// (pc_linear_fallback.h). No option of the command line selects it.
//
// The pieces below do no file I/O, so tests can call them on a data set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"

namespace EFILE {

// The autosomes of the analysis: the distinct chromosome codes of the kept
// probes in ascending order, less the codes above `autosome_num` (each
// dropped with a warning that names it: "X" for 23, "Y" for 24), -9 and 0
// (each with its warning) and other negative codes (silently). Fewer than
// two distinct codes, or fewer than two autosomes left, end the run.
std::vector<int32_t> loco_chromosomes(const eInfo& info, int autosome_num);

// The ORM (algorithm 0) of each autosome, from one pass over the kept
// probes: chromosome k's share is N_k ORM_k, N_k its number of probes, and
// the leave-one-out matrix of chromosome k is
//   (total - N_k ORM_k) / (total_weight - N_k)
// with total the sum of every share. `sums` and `counts` hold the
// cross-products and the per-pair counts of present probes of every probe
// built so far, whose quotient is the ORM of all of them.
struct ChromosomeOrms {
  std::vector<int32_t> codes;
  std::vector<double> weights;          // N_k
  std::vector<Eigen::MatrixXf> shares;  // N_k ORM_k, in single precision
  Eigen::MatrixXd total;                // sum of the held shares, in double
  double total_weight = 0;              // sum of the N_k
  Eigen::MatrixXd sums, counts;
};

// Builds the shares of the autosomes `codes` from the kept probes of `info`
// (probe_keep is narrowed to each chromosome in turn and restored). Logs
// "%ld probes on chromosome %d are included to make ORM.\n" for each; a
// chromosome without a kept probe ends the run.
ChromosomeOrms build_chromosome_orms(eInfo* info, const std::vector<int32_t>& codes);

// Adds the kept probes of `info` to `orms.sums` and `orms.counts` (the
// probes on no autosome of the analysis, for the ORM of every probe).
void add_to_whole_orm(eInfo* info, ChromosomeOrms& orms);

// The leave-one-out matrix of chromosome `k` (index into orms.codes), its
// rows on the OpenMP team.
void leave_one_out_orm(const ChromosomeOrms& orms, std::size_t k, Eigen::MatrixXd& A);

// sums / counts per pair (0 where no probe is present in both).
Eigen::MatrixXd whole_orm(const ChromosomeOrms& orms);

// The kept positions (indices into probe_keep) of the probes on chromosome
// `code`, in probe_keep order.
std::vector<std::size_t> kept_positions_on(const eInfo& info, int32_t code);

}  // namespace EFILE
