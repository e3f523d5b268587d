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
#include "omics/data/einfo.h"

namespace EFILE {

// ZUR of the data set's kept probes against its trait, with the ORM built
// from those probes (algorithm code `orm_alg`, 0 to 2). On success (REML
// outcome 0, -3 or -5) `results` holds one row per kept probe, in
// probe_keep order (p of an untested probe replaced by 1), and true is
// returned; otherwise `results` is empty and false is returned. The data
// set keeps the new ORM, the fit's estimates and, when it has covariates,
// covariate-adjusted probe values. The REML summary goes to outfileName.
bool testZUR(std::vector<ASSOCRLT>& results, eInfo* info, int orm_alg);

namespace zur_steps {

// What the ZUR runs fit: the random-effect matrices (the relationship
// matrices over the kept individuals, then the identity), the trait, the
// fixed effects X with c columns, and the flags of the kept probes that
// cannot be tested (taken before any standardisation).
struct ZurModel {
  std::vector<Eigen::MatrixXd> A;
  Eigen::VectorXd y;
  Eigen::MatrixXd X;
  int c = 0;
  std::vector<char> untestable;
};

// The loading steps of a ZUR run: resets `info` with the REML settings,
// checks the required inputs, loads the BOD set with trait and covariates,
// standardises the probes (std_probe), chooses the relationship matrices
// (--lxpo, --subtract-orm, a --multi-orm list, one ORM file, or the ORM of
// the kept probes), settles the common individuals and assembles `model`;
// reml_components, var_names and hsq_names are set. `max_orms` above 0
// refuses a --multi-orm list of more matrices than that before any is read.
void load_zur_model(eInfo* info, const char* befile, ProbeSelection probes, IndividualLists indi,
                    PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar,
                    const char* orm, const char* subtract_orm, bool multi_orm,
                    RemlSettings reml_set, double lxpo, bool std_probe, std::size_t max_orms,
                    ZurModel& model);

// Ends the run, with a message for every code, unless the REML outcome is
// 0, -3 or -5.
void require_accepted_fit(int status);

// The probes left for the ORM under --lxpo: `rows` (the quantitative scan of
// every kept probe) is sorted by descending p and the first
// m - ceil(m * fraction) rows are named.
std::vector<std::string> lxpo_orm_probes(std::vector<ASSOCRLT>& rows, double fraction);

// A(i, j) = orm(index[i], index[j]) for every pair, n = index.size().
void fill_from_orm(const Eigen::MatrixXd& orm, const std::vector<int>& index, Eigen::MatrixXd& A);

// The count-weighted difference of two ORMs, (N1 A1 - N2 A2) / (N1 - N2)
// per pair; 0 where the two counts are equal.
void subtract_orms(const Eigen::MatrixXd& A1, const Eigen::MatrixXd& N1, const Eigen::MatrixXd& A2,
                   const Eigen::MatrixXd& N2, Eigen::MatrixXd& out);

// Flags (one per kept probe) of the probes that cannot be tested: no present
// value over the kept individuals, or all present values equal.
std::vector<char> untestable_probes(const eInfo& info);

// adjprobe over the kept probes not flagged (the flagged ones keep their
// values).
void adjust_testable_probes(eInfo* info, const std::vector<char>& untestable);

// Marks the flagged probes untested: beta = se = 0, p = 2.
void mark_untested(const std::vector<char>& untestable, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                   Eigen::VectorXd& p);

// The .zur table of the kept probes: "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp",
// "NA\tNA\tNA" for a probe whose p is above 1.5.
void write_zur_table(const std::string& path, const eInfo& info, const Eigen::VectorXd& beta,
                     const Eigen::VectorXd& se, const Eigen::VectorXd& p);

}  // namespace zur_steps

}  // namespace EFILE
