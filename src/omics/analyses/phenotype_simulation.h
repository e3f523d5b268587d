// Phenotype simulation from the real values of causal probes: the causal-
// probe file, the genetic value, the residual, the case-control coding of a
// liability, and the .par (causal probes and effects) and .phen (the
// simulated trait) files. The drivers are EWAS_simu and EWAS_simu2
// (omics/analyses/drivers.h); the pieces below do no I/O unless they say so.
#pragma once

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Reads the causal-probe file: one probe per line, its ID first and
// optionally its effect (the leading number of the second word; a word that
// is not a number gives 0). Lines of probes the data set does not include
// are skipped; the three lists (emptied first) receive, in file order, the
// ID, the effect (0 when none was given) and 1 when an effect was given.
// Returns their size. Ends the run when the file cannot be read, an effect
// is beyond 100000 in magnitude or not a finite number, or an ID repeats.
int read_QTL_file(eInfo* info, const std::string& path, std::vector<std::string>& ids,
                  std::vector<double>& effects, std::vector<int>& given);

// The messages of a .par file that cannot be opened or written.
inline constexpr OutputErrors kParErrors{"Error: can not open par file %s to write!\n",
                                         "ERROR: in writing file %s .\n"};

// The rows of a .par file, after the header "Causal\tEffect": the ID, a tab
// and the effect with 6 significant digits, per probe. The two-set form
// writes set 1 and then set 2; lists of different counts end the run.
void output_simu_par(TableWriter& par, const std::vector<std::string>& ids,
                     const std::vector<double>& effects);
void output_simu_par(TableWriter& par, const std::vector<std::vector<std::string>>& ids,
                     const std::vector<std::vector<double>>& effects);

// The rows of a .phen file: per individual of the table "FID IID " and each
// replicate's value followed by a blank.
void save_phenfile(OutputFile& phen, const eInfo& info,
                   const std::vector<std::vector<double>>& phenotypes);

// Whether the entries are not all equal (a genetic value that can explain a
// share of the trait's variance).
bool has_spread(const Eigen::VectorXd& g);

// Sample variance (divisor n - 1; 0 for fewer than two entries).
double sample_variance(const Eigen::VectorXd& g);

// Standard deviation of the residual that gives the genetic value g the
// share `rsq` of the trait's variance: sqrt(var(g) (1/rsq - 1)); 1 when rsq
// is 0.
double residual_sd(const Eigen::VectorXd& g, double rsq);

// The scale of the second set's genetic value and the residual standard
// deviation of a two-set simulation with shares r1 and r2 of the variance
// (var1, var2: the sample variances of the two genetic values). A set with a
// positive share needs a positive variance.
struct TwoSetScale {
  double scale = 1;
  double residual_sd = 1;
};
TwoSetScale two_set_scale(double var1, double var2, double r1, double r2);

// One replicate: base[i] + sd * z_i with z_i a fresh gasdev(seed) draw per
// individual in order, or base[i] itself (no draw) without `draw`.
std::vector<double> draw_trait(const Eigen::VectorXd& base, double sd, bool draw, int& seed);

// The liability threshold of a prevalence K: with the n >= 2 values sorted
// ascending and t = floor(n (1 - K)), the mean of sorted[t - 1] and
// sorted[t].
double liability_threshold(std::vector<double> liability, double prevalence);

// Codes the values in order: above the threshold 2 while fewer than
// `n_cases` are coded 2, at or below it 1 while fewer than `n_controls` are
// coded 1, and -9 after that.
struct CaseControlCounts {
  long cases = 0;
  long controls = 0;
};
CaseControlCounts code_case_control(std::vector<double>& values, double threshold, int n_cases,
                                    int n_controls);

}  // namespace EFILE
