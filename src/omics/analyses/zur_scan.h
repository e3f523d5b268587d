// ZUR: mixed-model association of every kept probe with one trait. The
// variance components of the trait (one or more ORMs and the residual) are
// fitted once by REML; each probe is then tested as a fixed effect under
// that one covariance (reml/probe_mixed_model_stats.h).
//
// EFILE::mlma (drivers.h) is the --zur run; testZUR runs the same test on a
// data set its caller has loaded and returns the rows. The steps they share
// are offered here for the other ZUR drivers and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/analysis_args.h"
#include "base/output_files.h"
#include "omics/analyses/mixed_model_assembly.h"
#include "omics/data/einfo.h"
#include "reml/reml_summary.h"

namespace EFILE {

// ZUR of the data set's kept probes against its trait, with the ORM built
// from those probes (algorithm code `orm_alg`, 0 to 2). On success (an
// accepted REML outcome, reml/reml_outcome.h) `results` holds one row per kept probe, in
// probe_keep order (p of an untested probe replaced by 1), and true is
// returned; otherwise `results` is empty and false is returned. The data
// set keeps the new ORM, the fit's estimates and, when it has covariates,
// covariate-adjusted probe values. The REML summary goes to outfileName
// (held in `fit_files` when given, for the caller to commit with its own
// outputs).
bool testZUR(std::vector<ASSOCRLT>& results, eInfo* info, int orm_alg,
             PendingRemlFiles* fit_files = nullptr);

namespace zur_steps {

// The model block of the parameters the ZUR drivers share (a BOD set, its
// trait and covariates, and the relationship-matrix options); the callers
// add --lxpo, --std-probe and the most matrices they fit.
MixedModelArgs zur_model_args(const char* befile, ProbeSelection probes, IndividualLists indi,
                              PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar,
                              const char* orm, const char* subtract_orm, bool multi_orm);

// Resets `info` with the REML settings and checks the inputs every ZUR run
// requires: a BOD set, then a phenotype file (each missing one ends the run
// with its message).
void start_zur_run(eInfo* info, const MixedModelArgs& args, const RemlSettings& reml_set);

// The loading steps of a ZUR run: start_zur_run, then gathers the
// model (mixed_model_assembly.h) with ZUR's choice of relationship matrices:
// --lxpo, else --subtract-orm, else a --multi-orm list, else one ORM file,
// else the ORM of the kept probes.
void load_zur_model(eInfo* info, MixedModelArgs args, const RemlSettings& reml_set,
                    MixedModel& model);

// b, se and p of every kept probe (probe_keep order); p 2 for a probe that
// was not tested.
struct ProbeResults {
  Eigen::VectorXd beta, se, p;
};

// The fit and the tests of a ZUR run on its gathered model: the variance
// components by REML (loud; the summary to <out>.rsq; a fit that is not
// accepted ends the run), then every kept probe as a fixed effect under the
// fitted covariance, the covariates regressed out of the trait and the
// probes first unless no_preadj_covar. Only V^-1 is kept of the fit's
// matrices: model.A and reml_p are released. With `fit_files` the .rsq is
// left complete but not in place, for write_zur_table to rename with the
// table.
ProbeResults fit_and_test_probes(eInfo* info, MixedModel& model, std::vector<double>& hsq_priors,
                                 std::vector<double>& var_priors, bool no_constrain,
                                 bool no_preadj_covar, const char* out,
                                 PendingRemlFiles* fit_files = nullptr);

// The tests of fit_and_test_probes under a fit whose V^-1 is Vi and whose
// fixed effects are in info->fixed_effects: every kept probe against the
// trait y less X b, the covariates regressed out of the probes (in the data
// set) first, or, with no_preadj_covar, in a model that holds the c columns
// of X. The probes flagged in `untestable` (one flag per kept probe) are
// marked untested.
ProbeResults test_probes_under_fit(eInfo* info, const Eigen::VectorXd& y, const Eigen::MatrixXd& X,
                                   int c, const std::vector<char>& untestable,
                                   const Eigen::MatrixXd& Vi, bool no_preadj_covar);

// Ends the run, with a message for every code, unless the REML outcome is
// accepted (reml_accepted).
void require_accepted_fit(int status);

// adjprobe over the kept probes not flagged (the flagged ones keep their
// values).
void adjust_testable_probes(eInfo* info, const std::vector<char>& untestable);

// Marks the flagged probes untested: beta = se = 0, p = 2.
void mark_untested(const std::vector<char>& untestable, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                   Eigen::VectorXd& p);

// The header and the open and write errors of the .zur tables.
extern const char* const kZurHeader;
extern const OutputErrors kZurTableErrors;

// One line of a .zur table for probe-table row `probe_row`: Chr ("X", "Y",
// "NA" or the code), Probe, bp, Gene, Orientation ("NA" for '*'), then b,
// se and p, or "NA\tNA\tNA" when p is above 1.5; with its newline.
std::string zur_table_line(const eInfo& info, int32_t probe_row, double b, double se, double p);

// The .zur table of the kept probes: "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp",
// "NA\tNA\tNA" for a probe whose p is above 1.5. With `fit_files` the files of
// the fit are renamed into place with the table.
void write_zur_table(const std::string& path, const eInfo& info, const Eigen::VectorXd& beta,
                     const Eigen::VectorXd& se, const Eigen::VectorXd& p,
                     PendingRemlFiles* fit_files = nullptr);

}  // namespace zur_steps

}  // namespace EFILE
