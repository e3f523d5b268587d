// --zur (EFILE::mlma) and the ZUR of the current probes (EFILE::testZUR).
#include "base/chromosome_codes.h"
#include "omics/analyses/zur_scan.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/probe_blocks.h"
#include "omics/analyses/reml_options.h"
#include "omics/data/covariates.h"
#include "omics/data/orm.h"
#include "omics/data/probe_adjustment.h"
#include "reml/probe_mixed_model_stats.h"
#include "reml/reml_on_omics.h"
#include "reml/reml_outcome.h"

namespace EFILE {

namespace zur_steps {

// Nothing breaks out of the cases because fatal does not return. If it did, control would fall
// through and log the next message as well.
void require_accepted_fit(int status) {
  if (reml_accepted(status)) return;
  switch (status) {
    case kRemlNotInvertible:
      fatal("ERROR: The matrix is not invertible.\n");
    case kRemlTooManyConstrained:
      fatal("ERROR: More than half of the variance components are constrained.\n");
    case kRemlNotConverged:
      fatal("ERROR:Log-likelihood not converged.\n");
    default:
      fatal("ERROR: the REML analysis ended with the unknown outcome %d.\n", status);
  }
}

// The flags go by position in probe_keep, not by table row, so `untestable` must have been made
// for the present list. The selection works by narrowing that list while adjprobe runs: with
// probe_keep {4, 7, 9} and flags {0, 1, 0}, the adjustment sees {4, 9}.
void adjust_testable_probes(eInfo* info, const std::vector<char>& untestable) {
  std::vector<int32_t> all = info->probe_keep;
  std::vector<int32_t> testable;
  for (std::size_t j = 0; j < all.size(); ++j)
    if (!untestable[j]) testable.push_back(all[j]);
  // A probe without a present value would stop the adjustment, and one with
  // a single value has no residual to speak of: both are left out of it.
  info->probe_keep.swap(testable);
  adjprobe(info);
  // The full list goes back in its old order, so position j again means the same probe for the
  // flags, the test results and the output rows.
  info->probe_keep.swap(all);
}

// Must run after the tests, which cover the whole of probe_keep and so fill entries for the
// flagged probes too. The value 2 cannot be a probability, so later code tells untested probes
// apart by p > 1.5 without needing the flags.
void mark_untested(const std::vector<char>& untestable, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                   Eigen::VectorXd& p) {
  for (std::size_t j = 0; j < untestable.size(); ++j)
    if (untestable[j]) beta(j) = se(j) = 0.0, p(j) = 2.0;
}

// The eight column names must stay in the order in which zur_table_line appends its fields.
const char* const kZurHeader = "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\n";
const OutputErrors kZurTableErrors{"Can not open the file [%s] to write.\n",
                                   "ERROR: in writing file %s .\n"};

// `row` indexes the probe table itself. A caller walking the kept probes has to pass
// probe_keep[j], not j.
std::string zur_table_line(const eInfo& info, int32_t row, double b, double se, double p) {
  const int32_t chr = info.probe_chr[row];
  const char strand = info.probe_strand[row];
  std::string line = chromosome_text(chr);
  line += '\t' + info.probe_id[row] + '\t' + std::to_string(info.probe_bp[row]) + '\t' +
          info.probe_gene[row] + '\t' + (strand == '*' ? std::string("NA") : std::string(1, strand));
  // 1.5 lies between the largest real p, 1, and the untested mark, 2, so no exact comparison of
  // doubles is needed. The three NAs keep the line at eight fields.
  if (p > 1.5)
    line += "\tNA\tNA\tNA\n";
  else
    line += '\t' + atos(b) + '\t' + atos(se) + '\t' + atos(p) + '\n';
  return line;
}

void write_zur_table(const std::string& path, const eInfo& info, const Eigen::VectorXd& beta,
                     const Eigen::VectorXd& se, const Eigen::VectorXd& p,
                     PendingRemlFiles* fit_files) {
  const std::size_t m = info.probe_keep.size();
  logprintf("\nSaving the association analysis results of %ld probes to %s ...\n",
            static_cast<long>(m), path.c_str());
  TableWriter table(path, kZurHeader, kZurTableErrors);
  // Two indices run side by side: the statistics go by kept position, the annotation by table row.
  // With probe_keep {4, 7}, j = 1 writes the names of row 7 next to p(1).
  for (std::size_t j = 0; j < m; ++j)
    table.write_line(zur_table_line(info, info.probe_keep[j], beta(j), se(j), p(j)));
  // The pending files of the fit and this table are committed in one call, so the summary does not
  // appear under its final name ahead of the table it belongs to.
  if (fit_files)
    fit_files->commit_with({&table.file()});
  else
    table.commit();
}

}  // namespace zur_steps

namespace {

using namespace zur_steps;

// Releases the storage of a matrix (resizing alone may keep it).
template <class M>
void release(M& matrix) {
  // The empty temporary takes over the old storage and frees it at the end of the statement.
  M().swap(matrix);
}

void release_all(std::vector<Eigen::MatrixXd>& list) { std::vector<Eigen::MatrixXd>().swap(list); }

// y* = y - X b of the fit.
Eigen::VectorXd preadjusted_trait(const eInfo& info, const Eigen::VectorXd& y,
                                  const Eigen::MatrixXd& X) {
  // Relies on the estimates that the latest reml call left in `info`, so the fit must come first
  // and X must be the matrix it was fitted with, one coefficient per column.
  return y - X * info.fixed_effects;
}

}  // namespace

// Only copies the options; missing inputs are caught later, in start_zur_run. Fields not set here
// keep their defaults until the caller changes them.
MixedModelArgs zur_steps::zur_model_args(const char* befile, ProbeSelection probes,
                                         IndividualLists indi, PhenotypeArgs pheno, bool orm_bin,
                                         int orm_alg, CovariateArgs covar, const char* orm,
                                         const char* subtract_orm, bool multi_orm) {
  MixedModelArgs args;
  args.input.befile = befile;
  args.probes = probes;
  args.indi = indi;
  args.pheno = pheno;
  args.covar = covar;
  args.orm_bin = orm_bin;
  args.orm_alg = orm_alg;
  args.orm = orm;
  args.subtract_orm = subtract_orm;
  args.multi_orm = multi_orm;
  return args;
}

void zur_steps::start_zur_run(eInfo* info, const MixedModelArgs& args, const RemlSettings& reml_set) {
  // The reset comes before the settings are stored, so that it cannot undo them.
  init_einfo(info);
  store_reml_settings(info, reml_set);
  if (!args.input.befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!args.pheno.pheno) fatal("Error: please input the phenotype data by the option --pheno.\n");
}

// `args` is taken by value: the source chosen below goes into this copy, and the caller's
// arguments stay as they were.
void zur_steps::load_zur_model(eInfo* info, MixedModelArgs args, const RemlSettings& reml_set,
                               MixedModel& model) {
  start_zur_run(info, args, reml_set);
  // The first match wins. A positive lxpo takes precedence even when a subtract_orm or orm file is
  // also given, and multi_orm without an orm path falls through to the ORM of the kept probes.
  if (args.lxpo > 0)
    args.source = RelationshipSource::kept_probes_less_top;
  else if (args.subtract_orm)
    args.source = RelationshipSource::subtraction;
  else if (args.multi_orm && args.orm)
    args.source = RelationshipSource::matrix_list;
  else if (args.orm)
    args.source = RelationshipSource::orm_file;
  else
    args.source = RelationshipSource::kept_probes;
  gather_mixed_model(info, args, model);
}

// The unnamed double and the two unnamed bools are accepted but have no effect here.
void mlma(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
          PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar, const char* orm,
          const char* subtract_orm, bool multi_orm, bool reml_wfam, RemlSettings reml_set,
          bool no_preadj_covar, double lxpo, double, bool, bool, bool std_probe) {
  // 1. Priors, before anything is read.
  std::vector<double> hsq_priors, var_priors;
  read_reml_priors(reml_set, hsq_priors, var_priors);

  // 2-9. Data set, trait, covariates, relationship matrices, X, names.
  eInfo info;
  MixedModel model;
  MixedModelArgs args = zur_model_args(befile, probes, indi, pheno, orm_bin, orm_alg, covar, orm,
                                       subtract_orm, multi_orm);
  args.lxpo = lxpo;
  args.std_probe = std_probe;
  // Values beyond the memory budget are read from the file where they are
  // used: the ORM, the flags of untestable probes and the probe tests.
  args.stream_beyond_budget = true;
  // 10. Family blocks (the within-family switch, which no accepted option
  // sets).
  args.within_family = reml_wfam;
  // The options above have to be set before this call, which works on its own copy of args.
  load_zur_model(&info, args, reml_set, model);

  // 11-13. The fit, then the probes.
  logprintf("\nPerforming ZUR analyses %s ...\n", subtract_orm ? "" : " (including the candidate probes)");
  // Holds the summary of the fit until the table is written, so a run that ends during the probe
  // tests has not yet put the .rsq in place.
  PendingRemlFiles fit_files;
  const ProbeResults r =
      fit_and_test_probes(&info, model, hsq_priors, var_priors, reml_set.no_constrain,
                          no_preadj_covar, out, &fit_files);

  // 14. The table, renamed into place together with the .rsq of the fit.
  write_zur_table(std::string(out) + ".zur", info, r.beta, r.se, r.p, &fit_files);
}

ProbeResults zur_steps::fit_and_test_probes(eInfo* info, MixedModel& model,
                                            std::vector<double>& hsq_priors,
                                            std::vector<double>& var_priors, bool no_constrain,
                                            bool no_preadj_covar, const char* out,
                                            PendingRemlFiles* fit_files) {
  // The fit.
  loud = true;
  // The outcome comes back through this global, so it is reset first; a code left by an earlier
  // fit must not be taken for this one's.
  remlstatus = kRemlConverged;
  Eigen::MatrixXd Vi;
  reml(info, false, true, hsq_priors, var_priors, -2, -2, no_constrain, true, true, model.c, model.X,
       model.y, model.A, Vi, out, fit_files);
  // Checked before Vi or the estimates are used, since the tests below depend on both.
  require_accepted_fit(remlstatus);

  // The probes, with only V^-1 kept of the fit's matrices.
  release(info->reml_p);
  // After this model.A is empty and the model cannot be fitted again; y, X, c and the flags remain
  // because the tests need them.
  release_all(model.A);
  return test_probes_under_fit(info, model.y, model.X, model.c, model.untestable, Vi,
                               no_preadj_covar);
}

ProbeResults zur_steps::test_probes_under_fit(eInfo* info, const Eigen::VectorXd& y,
                                              const Eigen::MatrixXd& X, int c,
                                              const std::vector<char>& untestable,
                                              const Eigen::MatrixXd& Vi, bool no_preadj_covar) {
  ProbeResults r;
  // The covariates are accounted for in one of two ways, not both: either removed from the trait
  // and the probes beforehand, or kept as columns of X in each probe's model, with y and the
  // probes passed on unadjusted.
  if (!no_preadj_covar) {
    const Eigen::VectorXd y_adj = preadjusted_trait(*info, y, X);
    // Without covariates the probe values stay as loaded. Otherwise they are overwritten in the
    // data set, so whatever reads them later sees the adjusted values.
    if (info->covar_count != 0 || info->qcovar_count != 0) adjust_testable_probes(info, untestable);
    mlma_calcu_stat(y_adj, info, Vi, r.beta, r.se, r.p);
  } else {
    mlma_calcu_stat_covar(y, info, c, Vi, X, r.beta, r.se, r.p);
  }
  mark_untested(untestable, r.beta, r.se, r.p);
  return r;
}

bool testZUR(std::vector<ASSOCRLT>& results, eInfo* info, int orm_alg,
             PendingRemlFiles* fit_files) {
  // Cleared first, so that the early return after a rejected fit leaves no rows of a previous
  // call.
  results.clear();
  const std::vector<char> untestable = untestable_probes(*info);
  RelationshipPlan plan;
  plan.source = RelationshipSource::kept_probes;
  plan.names = {"NA"};
  make_erm(info, orm_alg, true, nullptr, false, false);
  // Records which individuals the rows of the new ORM stand for, taken before the model is
  // assembled from them.
  plan.orm_keys = kept_keys(*info);
  plan.keep_orm = true;  // the caller's data set keeps the ORM built here
  MixedModel model;
  assemble_mixed_model(info, MixedModelArgs{}, plan, model);
  // Read after the assembly, so that n matches the individuals the model was built with.
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());
  std::vector<Eigen::MatrixXd>& A = model.A;
  Eigen::VectorXd& y = model.y;
  Eigen::MatrixXd& X = model.X;
  const int c = model.c;

  std::vector<double> no_hsq, no_var;
  remlstatus = kRemlConverged;
  Eigen::MatrixXd Vi;
  reml(info, false, true, no_hsq, no_var, -2, -2, false, true, true, c, X, y, A, Vi,
       outfileName ? outfileName : "varn", fit_files);
  // Unlike the --zur run, a rejected fit does not end the program here; the caller decides what to
  // do. The data set has already taken on the new ORM by then.
  if (!reml_accepted(remlstatus)) return false;

  // `A` is a reference to model.A, so the model's own matrices are freed, leaving Vi for the
  // tests.
  release(info->reml_p);
  release_all(A);
  const Eigen::VectorXd y_adj = preadjusted_trait(*info, y, X);
  if (info->covar_count != 0 || info->qcovar_count != 0) adjust_testable_probes(info, untestable);
  Eigen::VectorXd beta, se, p;
  mlma_calcu_stat(y_adj, info, Vi, beta, se, p);
  mark_untested(untestable, beta, se, p);

  results.reserve(info->probe_keep.size());
  for (std::size_t j = 0; j < info->probe_keep.size(); ++j) {
    ASSOCRLT row = make_assoc_row(*info, info->probe_keep[j]);
    row.beta = beta(j);
    row.se = se(j);
    // Callers get an ordinary p-value: an untested probe, marked 2, comes back as 1 with beta and
    // se 0, and so looks like a probe without any effect.
    row.pval = p(j) > 1.5 ? 1.0 : p(j);
    int64_t present = 0;
    for (int64_t i = 0; i < n; ++i) present += is_present(kept_value(*info, j, i));
    // Despite its name, nmiss receives the number of present values: 100 individuals with 3
    // missing give 97.
    row.nmiss = static_cast<double>(present);
    results.push_back(row);
  }
  return true;
}

}  // namespace EFILE
