// Reports of a successful REML analysis on a data set: the summary on the
// screen (and partly in the log), the summary file <out>.rsq and the
// individual BLUP file <out>.indi.blp.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/output_files.h"
#include "omics/data/einfo.h"

namespace EFILE {

// Everything the reports read, as left by the analysis.
struct RemlSummary {
  int n = 0;  // individuals
  int c = 0;  // fixed effects
  int k = 0;  // variance components, the residual last
  Eigen::VectorXd varcmp;
  Eigen::MatrixXd Hi;  // sampling covariance matrix of varcmp
  double Vp = 0, var_Vp = 0, Vp2 = 0, var_Vp2 = 0;
  std::vector<double> h, var_h;  // the k - 1 variance ratios
  double sum_h = 0, var_sum_h = 0;
  double logL = 0;
  bool no_lrt = false;
  double logL0 = 0, LRT = 0;        // reduced model of the likelihood-ratio test
  double logL_rg = 0, LRT_rg = 0;   // bivariate: genetic correlations held fixed
  Eigen::VectorXd rg, var_rg;
  std::vector<std::string> rg_names;
  double prevalence1 = -2, prevalence2 = -2;  // -1 or below: none given
  bool est_fix = false;
  Eigen::MatrixXd XtViX_inv;  // sampling covariance matrix of the fixed effects
};

// The screen summary ("Summary result of REML analysis:" and what follows).
void print_reml_summary(const eInfo* info, const RemlSummary& s);

// Writes <path> (the .rsq layout). A file that cannot be opened or written
// ends the run.
void write_reml_summary(const std::string& path, const eInfo* info, const RemlSummary& s);
// The same, left written and closed but not renamed into place.
std::unique_ptr<OutputFile> written_reml_summary(const std::string& path, const eInfo* info,
                                                 const RemlSummary& s);

// Files of a fit that are complete but not yet in place, with the screen
// lines that announce them: a caller whose own output belongs with them (a
// scan's table) renames all together and only then prints the lines.
struct PendingRemlFiles {
  std::vector<std::unique_ptr<OutputFile>> files;
  std::vector<std::string> saved_lines;
  // Commits the files together with `others`, then prints the lines.
  void commit_with(std::initializer_list<OutputFile*> others);
};

// Without `pending`, commits the file and prints `saved_line` on the screen;
// with it, hands both over, in place of a file of the same path held before
// (a run of many fits keeps the last fit's summary, announced once).
void commit_or_hold(std::unique_ptr<OutputFile> file, const std::string& saved_line,
                    PendingRemlFiles* pending);

// Writes the BLUP file: per kept individual FID, IID and, for every
// component j, varcmp[j] * Py[i] and u(i, j). A file that cannot be opened
// or written ends the run.
void write_indi_blup(const std::string& path, const eInfo* info, const Eigen::VectorXd& varcmp,
                     const Eigen::VectorXd& Py, const Eigen::MatrixXd& u);
std::unique_ptr<OutputFile> written_indi_blup(const std::string& path, const eInfo* info,
                                              const Eigen::VectorXd& varcmp,
                                              const Eigen::VectorXd& Py, const Eigen::MatrixXd& u);

}  // namespace EFILE
