// The per-probe test of DAVARI on omics data: each prioritised probe of the
// first component is tested in a model refitted without the probes near it
// (within a window of positions, or correlated with it), the other
// components' matrices less the same neighbours. The fits run on the data
// set's REML; the neighbours' sums are subtracted from the components'
// stored sums, so only the few excluded probes are multiplied again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/analysis_args.h"
#include "base/output_files.h"
#include "moment/davari_components.h"
#include "omics/data/einfo.h"
#include "reml/reml_summary.h"

namespace EFILE {

// The trait and the fixed effects shared by every fit of a run.
struct DavariModel {
  Eigen::VectorXd y;
  Eigen::MatrixXd X;
  int c = 0;
};

// What every fit of a run passes to the REML besides the settings in the
// data set's REML block.
struct DavariFitSettings {
  std::vector<double> priors;      // --reml-priors
  std::vector<double> priors_var;  // --reml-priors-var; with remloasi, the last fit's estimates
  std::string out;                 // prefix of the REML summary (<out>.rsq)
  // The fits' summaries, held (the newest per path) until the run's table is
  // committed with them: a run that cannot write its table leaves no
  // summary beside an older table.
  PendingRemlFiles summaries;
  // The within-family mode (--reml-wfam, which the option check refuses, so
  // that only tests reach it): the fits that pass it to fit_davari_model
  // invert V by the family blocks of their first matrix.
  bool within_family = false;
};

// The settings of an omics DAVARI run's fits from the REML options, the
// REML summary written under `out` (a split run's task prefix); the number
// of components is checked before anything is read (check_component_count).
DavariFitSettings davari_fit_settings(const RemlSettings& reml, const std::string& out,
                                      int num_rand_comp);

// The inputs an omics DAVARI run cannot do without: the data set (--befile)
// and the trait (--pheno), each refusal naming its option.
void check_davari_inputs(const char* befile, const char* pheno);

// Fits the trait on X and the relationship matrices A (the identity is
// appended for the fit and removed again) by REML on the data set, the
// components named by their number. With family_blocks the fit is made in
// the within-family mode: detect_family (reml/orm_family_blocks.h) keeps
// the within-family blocks of A, found along its first matrix, and empties
// A; the blocks are released after the fit. On an accepted outcome returns
// true with Vi = V^-1 and b = the fixed effects; info->var_estimates holds
// the estimates.
bool fit_davari_model(eInfo* info, const DavariModel& model, std::vector<Eigen::MatrixXd>& A,
                      DavariFitSettings& fit, Eigen::MatrixXd& Vi, Eigen::VectorXd& b,
                      bool family_blocks);

// Which neighbours a test leaves out.
struct ExclusionSettings {
  bool by_correlation = false;
  int64_t window_bp = 0;  // window mode: same chromosome, |distance| at most this
  double cor_r2 = 0.6;    // correlation mode: r^2 above this
};

// Window mode: per component, the names of the members of `comps` on the
// chromosome of results[tested] at most window_bp from it. `Row` is a
// result record with `chr` and `bp` (a probe's or a SNP's).
template <class Row>
std::vector<std::vector<std::string>> window_exclusions(const std::vector<Row>& results,
                                                        const std::vector<DavariComponent>& comps,
                                                        int32_t tested, int64_t window_bp) {
  const Row& centre = results[static_cast<std::size_t>(tested)];
  std::vector<std::vector<std::string>> excluded(comps.size());
  for (std::size_t k = 0; k < comps.size(); ++k)
    for (std::size_t j = 0; j < comps[k].members.size(); ++j) {
      const Row& other = results[static_cast<std::size_t>(comps[k].members[j])];
      const int64_t distance = static_cast<int64_t>(other.bp) - static_cast<int64_t>(centre.bp);
      if (other.chr == centre.chr && distance <= window_bp && -distance <= window_bp)
        excluded[k].push_back(comps[k].ids[j]);
    }
  return excluded;
}

// One probe left out by correlation: its kept position and r.
struct CorrelatedProbe {
  int64_t kept = 0;
  double r = 0;
};

// Correlation mode: the included probes whose r^2 with the probe at table
// row `row` is above cor_r2 (cal_cor on the standardised values), and the
// tested probe itself whatever its r; each goes to the component
// component_of[kept position]. `found` receives them in probe_keep order.
std::vector<std::vector<std::string>> correlation_exclusions(const eInfo& info,
                                                             const std::vector<int>& component_of,
                                                             int K, int32_t row, double cor_r2,
                                                             std::vector<CorrelatedProbe>& found);

// The relationship matrices of one test on omics data (the components'
// reduced_matrices), the sums of the left out made as the components' were
// (probe_sums with `as_given`).
std::vector<Eigen::MatrixXd> reduced_matrices(eInfo* info, const std::vector<DavariComponent>& comps,
                                              const std::vector<Eigen::MatrixXd>& orms,
                                              const std::vector<std::vector<std::string>>& excluded,
                                              int orm_alg, bool as_given);

// One row of the .moment table: a result position and its statistics (p
// above 1.5: not tested).
struct MomentStat {
  int32_t pos = 0;
  double b = 0, se = 0, p = 2;
};

// The statistic of one probe under a fit (V^-1 Vi, fixed effects b): with
// covariates pre-adjusted, the trait y - X b and the probe residualised on X
// (c > 1), GLS with V held fixed; with no_preadj, GLS of y on [X, probe].
void davari_probe_stat(const eInfo& info, int32_t row, const DavariModel& model,
                       const Eigen::MatrixXd& Vi, const Eigen::VectorXd& b, bool no_preadj,
                       double& beta, double& se, double& p);

struct PrioritisedSettings {
  ExclusionSettings exclusion;
  int orm_alg = 0;
  bool no_preadj = false;
  // --moment2-beta without --moment-force: a fit whose relationship share is
  // below 0.05 of hsq_null is rejected.
  bool share_rule = false;
  double hsq_null = 1;
};

struct PrioritisedTests {
  std::vector<MomentStat> rows;  // accepted fits, in test order
  std::vector<int32_t> failed;   // positions whose fit failed or was rejected
};

// The shared percentage display of the two test loops of a run: before each
// probe, rows written so far over (included probes - 1).
class MomentProgress {
 public:
  explicit MomentProgress(int total) : total_(total) {}
  void show(int rows);

 private:
  int total_;
  double next_ = 0;
};

// Tests the first T members of the first component. In correlation mode,
// `excluded` (when given) receives one line per probe left out.
PrioritisedTests test_prioritised_probes(eInfo* info, const DavariModel& model,
                                         const std::vector<ASSOCRLT>& results,
                                         const std::vector<DavariComponent>& comps,
                                         const std::vector<Eigen::MatrixXd>& orms, int T,
                                         const PrioritisedSettings& settings,
                                         DavariFitSettings& fit, MomentProgress& progress,
                                         TableWriter* excluded);

}  // namespace EFILE
