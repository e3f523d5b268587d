/*
 * Turns a finished fit, held in a RemlSummary and the data set's eInfo, into report text for the
 * screen, the .rsq file and the BLUP table. variance_block and univariate_liability_block feed
 * both the screen and the .rsq file, so a change there shows in both. A file's text is composed
 * whole in memory, then written and closed by written_text_file, and takes its final name only on
 * commit. The write_ functions commit at once, while commit_or_hold can park the file in a
 * PendingRemlFiles so that several files go into place together. The sizes in the summary (k, c)
 * must match its vectors and matrices before any of this is called.
 */
#include "reml/reml_summary.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "base/classic_distributions.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "reml/variance_ratios.h"

namespace EFILE {

namespace {

// printf onto the end of a text.
void add(std::string& text, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer first, so one call appends at most 1023 characters and cuts the
// rest. Long texts are therefore built from many short calls, or with += for pieces that need no
// formatting.
void add(std::string& text, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char piece[1024];
  std::vsnprintf(piece, sizeof(piece), fmt, ap);
  va_end(ap);
  text += piece;
}

// Takes the sampling variance, not the standard error, and prints its square root: a variance of
// 0.0004 appears as 0.020000.
void add_estimate(std::string& text, const std::string& name, double value, double var) {
  add(text, "%s\t%.6f\t%.6f\n", name.c_str(), value, std::sqrt(var));
}

const char* const kLiabilityHeading =
    "The estimate of variance explained on the observed scale is transformed to that on the "
    "underlying scale:\n";

// A position outside s.h gives -2.0 instead of reading past the end. The positions come from
// bivar_positions, which index the components, while s.h holds only the k - 1 ratios.
double ratio_at(const RemlSummary& s, int position) {
  return position >= 0 && position < static_cast<int>(s.h.size()) ? s.h[position] : -2.0;
}
double ratio_var_at(const RemlSummary& s, int position) {
  return position >= 0 && position < static_cast<int>(s.var_h.size()) ? s.var_h[position] : -2.0;
}

// The last entry of the position list is not counted as a pair, so two entries give one pair. An
// empty inner list gives -1, and the loops over g < -1 then do nothing.
int genetic_pairs(const eInfo* info) {
  return info->bivar_positions.empty() ? 0
                                       : static_cast<int>(info->bivar_positions[0].size()) - 1;
}

// The components, Vp and the variance ratios: the same lines on the screen
// and in the summary file.
std::string variance_block(const eInfo* info, const RemlSummary& s) {
  // The standard errors of the components come from the diagonal of Hi, so Hi must be in the same
  // order as varcmp and var_names, the residual last.
  std::string text = "Source\tVariance\tSE\n";
  for (int j = 0; j < s.k; ++j) add_estimate(text, info->var_names[j], s.varcmp[j], s.Hi(j, j));
  if (!info->bivariate) {
    add_estimate(text, "Vp", s.Vp, s.var_Vp);
    // Stops at k - 1 because the residual has no ratio of its own.
    for (int j = 0; j < s.k - 1; ++j) add_estimate(text, info->hsq_names[j], s.h[j], s.var_h[j]);
    // With k = 2 there is a single ratio and the sum would only repeat it, so the sum needs at
    // least two components besides the residual.
    if (s.k >= 3) {
      text += "\n";
      add_estimate(text, "Sum of V(O)/Vp", s.sum_h, s.var_sum_h);
    }
    return text;
  }
  add_estimate(text, "Vp_tr1", s.Vp, s.var_Vp);
  add_estimate(text, "Vp_tr2", s.Vp2, s.var_Vp2);
  for (int g = 0; g < genetic_pairs(info); ++g) {
    const int a = info->bivar_positions[0][g], b = info->bivar_positions[1][g];
    // hsq_names alternates between the traits: pair g = 1 uses name 2 for trait 1 and name 3 for
    // trait 2. The ratios themselves are looked up by component position, not by this name index.
    add_estimate(text, info->hsq_names[2 * g], ratio_at(s, a), ratio_var_at(s, a));
    add_estimate(text, info->hsq_names[2 * g + 1], ratio_at(s, b), ratio_var_at(s, b));
  }
  return text;
}

// "name_L" line of a ratio transformed to the liability scale.
void add_liability(std::string& text, const std::string& name, double P, double K, double h,
                   double var_h) {
  // The standard error goes through the same transformation as the ratio. That is valid only while
  // transform_hsq_L multiplies its last argument by a factor fixed by P and K; a transformation
  // with an offset or a curve would need its own rule for the error.
  add(text, "%s_L\t%.6f\t%.6f\n", name.c_str(), transform_hsq_L(P, K, h),
      transform_hsq_L(P, K, std::sqrt(var_h)));
}

std::string univariate_liability_block(const eInfo* info, const RemlSummary& s) {
  // P is the share of cases in the sample and K the share in the population; the transformation
  // needs both because the sample may hold more cases than the population would give.
  const double P = info->case_fraction1, K = s.prevalence1;
  std::string text = kLiabilityHeading;
  add(text, "(Proportion of cases in the sample = %.6f; User-specified disease prevalence = %.6f)\n",
      P, K);
  for (int j = 0; j < s.k - 1; ++j) add_liability(text, info->hsq_names[j], P, K, s.h[j], s.var_h[j]);
  if (s.k >= 3) {
    text += "\n";
    // The summed ratio is transformed as a whole, with its own variance, because the variances of
    // the single ratios cannot just be added when their estimates are correlated.
    add(text, "Sum of V(O)_L/Vp\t%.6f\t%.6f\n", transform_hsq_L(P, K, s.sum_h),
        transform_hsq_L(P, K, std::sqrt(s.var_sum_h)));
  }
  return text;
}

std::string screen_bivariate_liability_block(const eInfo* info, const RemlSummary& s) {
  std::string text = kLiabilityHeading;
  if (info->binary_trait1)
    add(text,
        "Proportion of cases in the sample = %.6f for trait #1; User-specified disease prevalence "
        "= %.6f for trait #1\n",
        info->case_fraction1, s.prevalence1);
  if (info->binary_trait2)
    add(text,
        "Proportion of cases in the sample = %.6f for trait #2; User-specified disease prevalence "
        "= %.6f for trait #2\n",
        info->case_fraction2, s.prevalence2);
  for (int g = 0; g < genetic_pairs(info); ++g) {
    const int a = info->bivar_positions[0][g], b = info->bivar_positions[1][g];
    // A trait that is not binary has no liability scale, so its line is left out and a pair may
    // yield one line instead of two.
    if (info->binary_trait1)
      add_liability(text, info->hsq_names[2 * g], info->case_fraction1, s.prevalence1,
                    ratio_at(s, a), ratio_var_at(s, a));
    if (info->binary_trait2)
      add_liability(text, info->hsq_names[2 * g + 1], info->case_fraction2, s.prevalence2,
                    ratio_at(s, b), ratio_var_at(s, b));
  }
  return text;
}

std::string file_bivariate_liability_block(const eInfo* info, const RemlSummary& s) {
  std::string text = kLiabilityHeading;
  add(text,
      "(Proportion of cases in the sample = %.6f; User-specified disease prevalence = %.6f for "
      "disease 1 and = %.6f for disease 2)\n",
      info->case_fraction1, s.prevalence1, s.prevalence2);
  for (int g = 0; g < genetic_pairs(info); ++g) {
    const int a = info->bivar_positions[0][g], b = info->bivar_positions[1][g];
    add_liability(text, info->hsq_names[2 * g], info->case_fraction1, s.prevalence1,
                  ratio_at(s, a), ratio_var_at(s, a));
    add_liability(text, info->hsq_names[2 * g + 1], info->case_fraction2, s.prevalence2,
                  ratio_at(s, b), ratio_var_at(s, b));
  }
  return text;
}

// Writes the whole text to the path and closes it, not yet renamed into
// place; any failure ends the run.
std::unique_ptr<OutputFile> written_text_file(const std::string& path, const std::string& text) {
  // Both messages are format strings whose %s takes the path, so the placeholder must stay in
  // each.
  auto file = std::make_unique<OutputFile>(
      path, OutputErrors{"Error: can not open the file %s to write.", "ERROR: in writing file %s .\n"});
  file->write(text);
  file->close();
  return file;
}

}  // namespace

void print_reml_summary(const eInfo* info, const RemlSummary& s) {
  logprint("\nSummary result of REML analysis:\n");
  std::string text = variance_block(info, s);
  // A prevalence of -1 or below means that none was given (the default is -2), and without one
  // there is no liability scale to report.
  const bool liability1 = info->binary_trait1 && s.prevalence1 > -1;
  const bool liability2 = info->binary_trait2 && s.prevalence2 > -1;
  if (liability1 || liability2)
    text += info->bivariate ? screen_bivariate_liability_block(info, s)
                            : univariate_liability_block(info, s);
  // When convergence is forced and the information matrix was singular, Hi was never inverted and
  // holds no sampling covariances, so the matrix is not printed.
  if (!(info->reml_settings.force_converge && info->ai_singular)) {
    text += "\nSampling variance/covariance of the estimates of variance components:\n";
    for (Eigen::Index i = 0; i < s.Hi.rows(); ++i) {
      for (Eigen::Index j = 0; j < s.Hi.cols(); ++j) add(text, "%e\t", s.Hi(i, j));
      text += "\n";
    }
  }
  // This part goes to the screen only, whereas the fixed effects below go through logprint. fputs
  // prints the text as it is, so a % in a component name is not read as a format.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);

  // The fixed effects and XtViX_inv are filled only when their estimation was requested, so they
  // must not be read otherwise.
  if (s.est_fix) {
    std::string fixed;
    add(fixed, "Estimate of fixed effect %s:\n", s.c > 1 ? "s" : "");
    fixed += "\nSource\tEstimate\tSE\n";
    for (int i = 0; i < s.c; ++i) {
      if (i == 0)
        fixed += "mean\t";
      else
        add(fixed, "X_%d\t", i + 1);
      add(fixed, "%f\t%f\n", info->fixed_effects[i], std::sqrt(s.XtViX_inv(i, i)));
    }
    logprint(fixed.c_str());
  }
}

void write_reml_summary(const std::string& path, const eInfo* info, const RemlSummary& s) {
  // The returned file is a temporary until commit renames it, so an unfinished summary does not
  // appear under the final path.
  written_reml_summary(path, info, s)->commit();
}

std::unique_ptr<OutputFile> written_reml_summary(const std::string& path, const eInfo* info,
                                                 const RemlSummary& s) {
  // The order of the blocks below is the layout of the .rsq file, so moving one changes what a
  // reader of that file finds.
  std::string text = variance_block(info, s);
  if (info->binary_trait1 && s.prevalence1 > -1)
    text += info->bivariate ? file_bivariate_liability_block(info, s)
                            : univariate_liability_block(info, s);
  if (info->bivariate)
    for (Eigen::Index g = 0; g < s.rg.size(); ++g)
      add_estimate(text, s.rg_names[g], s.rg[g], s.var_rg[g]);
  add(text, "logL\t%.3f\n", s.logL);
  // A model with one component has no smaller model to be tested against, hence k > 1.
  if (!s.no_lrt && s.k > 1) {
    // The degrees of freedom are the components dropped: a full model of 3 against a reduced one
    // of 2 gives df = 1.
    const int df = s.k - static_cast<int>(info->reml_reduced_components.size());
    add(text, "logL0\t%.3f\n", s.logL0);
    add(text, "LRT\t%.3f\n", s.LRT);
    add(text, "df\t%d\n", df);
    // Halved because a variance component tested against zero can depart from it in one direction
    // only. The value goes through dtos, as three fixed decimals would show 1e-8 as 0.000.
    text += "Pval\t" + dtos(chi_prob(df, s.LRT) / 2) + "\n";
  }
  if (info->bivariate && !info->fixed_rg.empty()) {
    // Each correlation held fixed takes away one free parameter, so two fixed values give df = 2;
    // both are then listed in the heading, separated by a tab.
    const int df = static_cast<int>(info->fixed_rg.size());
    add(text, "logL0\t%.3f (when rG fixed at ", s.logL_rg);
    for (int g = 0; g < df; ++g) add(text, g ? "\t%.6f" : "%.6f", info->fixed_rg[g]);
    text += ")\n";
    add(text, "LRT\t%.6f\n", s.LRT_rg);
    add(text, "df\t%d\n", df);
    text += "Pval\t" + dtos(chi_prob(df, s.LRT_rg) / 2) + " (one-tailed test)\n";
  }
  add(text, "n\t%d\n", s.n);
  if (s.est_fix) {
    text += "\nFix_eff\tSE\n";
    for (int i = 0; i < s.c; ++i)
      add(text, "%.6f\t%.6f\n", info->fixed_effects[i], std::sqrt(s.XtViX_inv(i, i)));
  }
  return written_text_file(path, text);
}

void write_indi_blup(const std::string& path, const eInfo* info, const Eigen::VectorXd& varcmp,
                     const Eigen::VectorXd& Py, const Eigen::MatrixXd& u) {
  written_indi_blup(path, info, varcmp, Py, u)->commit();
}

std::unique_ptr<OutputFile> written_indi_blup(const std::string& path, const eInfo* info,
                                              const Eigen::VectorXd& varcmp,
                                              const Eigen::VectorXd& Py, const Eigen::MatrixXd& u) {
  std::string text;
  // Py and u are indexed by the position i in the analysis, the ID tables by the individual's row
  // in the data set. indi_keep maps one to the other, so its order must be the one used for the
  // fit.
  for (Eigen::Index i = 0; i < Py.size(); ++i) {
    const int32_t row = info->indi_keep[i];
    text += info->indi_fid[row] + "\t" + info->indi_iid[row] + "\t";
    for (Eigen::Index j = 0; j < varcmp.size(); ++j)
      add(text, "%g\t%g\t", varcmp[j] * Py[i], u(i, j));
    text += "\n";
  }
  return written_text_file(path, text);
}

// Takes ownership of the file in either case: it is committed here and released on return, or
// moved into pending.
void commit_or_hold(std::unique_ptr<OutputFile> file, const std::string& saved_line,
                    PendingRemlFiles* pending) {
  if (pending) {
    // A later fit's file of the same path replaces the one held (whose
    // temporary its destructor removes): the newest is what is committed.
    for (std::size_t k = 0; k < pending->files.size(); ++k)
      if (pending->files[k]->path() == file->path()) {
        // files and saved_lines are parallel lists, so the line at the same index must be replaced
        // together with the file.
        pending->files[k] = std::move(file);
        pending->saved_lines[k] = saved_line;
        return;
      }
    pending->files.push_back(std::move(file));
    pending->saved_lines.push_back(saved_line);
    return;
  }
  file->commit();
  std::fputs(saved_line.c_str(), stdout);
  std::fflush(stdout);
}

// The set borrows plain pointers: `others` stay owned by the caller, and the held files stay owned
// by this object until the clear below. The screen lines are printed after the commit, so they do
// not announce a file still waiting for its name. Clearing both lists leaves the object ready for
// another round.
void PendingRemlFiles::commit_with(std::initializer_list<OutputFile*> others) {
  std::vector<OutputFile*> set(others);
  for (const auto& f : files) set.push_back(f.get());
  commit_together(set);
  for (const std::string& line : saved_lines) std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  files.clear();
  saved_lines.clear();
}

}  // namespace EFILE
