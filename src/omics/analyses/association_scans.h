// Probe association scans: the quantitative scan (simple regression of the
// trait on each probe), the exact and the fast linear scans (least squares
// with covariates) and the logistic scan (case-control trait).
//
// Each scan either writes its table under the output prefix or, given no
// prefix, writes nothing and returns one EFILE::ASSOCRLT row per kept probe
// in probe_keep order (the texts of the rows are the caller's, released with
// free_assoclist). A probe that cannot be tested (no variation, too few
// individuals, a design that is singular for it) is reported as untested:
// "NA" in the table and p = UNTESTED_P in its row; the scan goes on.
//
// The *_probe_tests functions are the numerical cores: they take the data set
// and the design matrix (one row per kept individual, intercept first) and
// return one result per kept probe, writing nothing but the percentage
// display.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>

#include "omics/analyses/probe_blocks.h"
#include "omics/analyses/scan_output.h"
#include "omics/data/einfo.h"

namespace EFILE {

// ---- the scans ----

// Simple regression with an intercept of the trait on every kept probe:
// <out>.qassoc (with the EFFN column when `eff_n`), or rows with tstat and
// rsq filled. Covariates are not used.
void testQAssoc(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info, bool eff_n);

// Least squares of the trait on the covariate design (plus the columns of
// `extra`, one row per kept individual) and each probe, on the probe's
// present values: <out>.linear. With `reverse` the probe is the response and
// the trait the tested variable. `fdr` adds q-values to the table.
void testLinear(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
                const Eigen::MatrixXd& extra, bool reverse, bool fdr);

// As testLinear with the covariates regressed out of the trait and of every
// probe once, missing values replaced by the probe's mean, and t p-values.
void testLinear_fast(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
                     const Eigen::MatrixXd& extra, bool reverse, bool fdr);

// Logistic regression of a 0/1 trait on the covariate design (plus `extra`)
// and each probe: <out>.logistic. Rows hold the odds ratio in `beta`. The
// rows are returned whether or not a table is written.
void testLogit(std::vector<ASSOCRLT>& results, const char* out, const eInfo& info,
               const Eigen::MatrixXd& extra);

// ---- numerical cores ----

// One probe's simple regression.
struct QAssocTest {
  double beta = 0, se = 0, r2 = 0, t = 0, p = 0, effn = 0;
  int64_t n = 0;        // pairs used
  bool tested = false;  // false: fewer than 3 pairs, or x or y without variation
};
std::vector<QAssocTest> quantitative_probe_tests(const eInfo& info);

// Exact scan: every probe's own fit on the individuals with a present value,
// b and se of the tested variable and p = P(chi2_1 > (b/se)^2). The
// probe's fit is untested when the probe or the response does not vary over
// its individuals, when [X, probe]'[X, probe] has an eigenvalue below 1e-8
// in absolute value, or when no residual degree of freedom is left. A
// singular X'X (collinear covariates), or X without one row per kept
// individual, ends the run before any probe.
std::vector<ProbeTest> linear_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                          bool reverse, ScanProgress* progress);

// Fast scan: X'X is inverted once (a singular X'X, or X without one row per
// kept individual, ends the run); trait and probes, missing values imputed
// by the probe's mean, are adjusted for X as a block; the slope of the
// adjusted response on the adjusted tested variable has n - k - 1 degrees of
// freedom and a two-sided t p-value. n_missing counts each probe's imputed
// values and n_used is n - n_missing.
std::vector<ProbeTest> fast_linear_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                               bool reverse, ScanProgress* progress);

// Logistic scan: logistic_fit on each probe's individuals with a present
// value. A failed fit (an inversion failed, the fit separates the classes or
// does not converge in its 20 steps) has se -9 and p 1 (tested stays false;
// testLogit counts such probes in a warning); an untestable
// probe (no variation of the probe or of the trait over its individuals, no
// more individuals than columns, or a probe that lies in the span of the
// covariates) has p UNTESTED_P.
std::vector<ProbeTest> logistic_probe_tests(const eInfo& info, const Eigen::MatrixXd& X,
                                            ScanProgress* progress);

}  // namespace EFILE
