/*
 * Tests SNPs one at a time by generalised least squares under a REML fit and writes a table row
 * for each. In test_first_component each SNP gets its own fit, on component matrices that leave
 * out its window; SNPs without an accepted fit are only named in the result. write_rows_under_fit
 * takes such a list of names and tests them all under one fit made beforehand. The fits pass state
 * through the model's prior variances and the global remlstatus.
 */
#include "moment/snp_components.h"

#include <cstdio>

#include "base/log.h"
#include "base/progress.h"
#include "genotype/genotype_matrices.h"
#include "moment/davari_probe_test.h"
#include "moment/moment_table.h"
#include "omics/analyses/assoc_results.h"
#include "reml/matrix_reml.h"
#include "reml/reml_outcome.h"
#include "reml/snp_mixed_model_stats.h"

namespace BFILE {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// y is read by position in indi_keep and written to that individual's table row, so it needs at
// least as many entries as indi_keep. Individuals outside the list keep their trait.
void set_kept_trait(bInfo* data, const VectorXd& y) {
  for (std::size_t i = 0; i < data->indi_keep.size(); ++i)
    data->indi_pheno[static_cast<std::size_t>(data->indi_keep[i])] = y[static_cast<Eigen::Index>(i)];
}

bool fit_snp_model(GenotypeModel& model, std::vector<MatrixXd>& A, MatrixXd& Vi, VectorXd& b,
                   std::vector<double>& estimates) {
  // The identity for the residual is lent to A for the fit and popped afterwards, so the caller
  // gets back the list it passed.
  const Eigen::Index n = model.y.size();
  A.push_back(MatrixXd::Identity(n, n));
  // The comparison counts the identity: with two relationship matrices, three prior variances are
  // kept and two are dropped.
  if (!model.priors_var.empty() && model.priors_var.size() != A.size()) model.priors_var.clear();
  VectorXd varb;
  // The status is global, so it is reset here to keep an earlier fit's outcome from deciding this
  // one.
  remlstatus = kRemlConverged;
  EFILE::reml(false, true, model.priors, model.priors_var, model.reml.no_constrain, model.c,
              model.X, model.y, A, Vi, model.reml.alg, model.reml.maxit, b, varb, estimates);
  A.pop_back();
  return reml_accepted(remlstatus);
}

std::string snp_table_line(const bInfo& data, int32_t row, double b, double se, double p) {
  const std::size_t r = static_cast<std::size_t>(row);
  return EFILE::moment_snp_line(data.snp_chr[r], data.snp_id[r], data.snp_bp[r], data.snp_a1[r],
                                data.snp_a2[r], data.snp_mu[r] / 2, b, se, p);
}

void write_rows_under_fit(bInfo* data, GenotypeModel& model, MatrixXd& Vi, const VectorXd& b,
                          const std::vector<std::string>& ids, bool no_preadj, TableWriter& table) {
  // One fit serves the whole list, so the trait is adjusted once, outside the loop.
  VectorXd y2 = no_preadj ? model.y : VectorXd(model.y - model.X * b);
  VectorXd x;
  for (const std::string& id : ids) {
    const auto found = data->snp_index.find(id);
    if (found == data->snp_index.end()) fatal("ERROR: bugs found in DAVARI(). please report.\n");
    int row = found->second;
    make_Xvec_subset(data, row, x, false);
    // The starting values are the codes of an untested SNP.
    double beta = 0, se = -9, p = EFILE::UNTESTED_P;
    if (no_preadj)
      mlm_cal_stat_covar(y2, x, Vi, model.X, beta, se, p);
    else
      mlm_cal_stat(y2, x, Vi, beta, se, p);
    table.write_line(snp_table_line(*data, row, beta, se, p));
  }
}

// L must not exceed the number of members of the first component, which is indexed without a
// check.
SnpTests test_first_component(bInfo* data, GenotypeModel& model, const std::vector<ASSOCRLT>& results,
                              const std::vector<EFILE::DavariComponent>& comps,
                              const std::vector<MatrixXd>& grms, int L,
                              const SnpTestSettings& settings, TableWriter& table) {
  SnpTests out;
  double next = 0;
  const int included = static_cast<int>(data->snp_keep.size());
  VectorXd x;
  for (int i = 0; i < L; ++i) {
    int at = i;
    progress(at, next, included);
    const int32_t s = comps[0].members[static_cast<std::size_t>(i)];
    const ASSOCRLT& snp = results[static_cast<std::size_t>(s)];
    const auto found = data->snp_index.find(snp.snp_id);
    if (found == data->snp_index.end()) fatal("ERROR: bugs found in DAVARI(). please report.\n");
    int row = found->second;
    make_Xvec_subset(data, row, x, false);

    // The components less the SNPs of the window.
    const auto window = EFILE::window_exclusions(results, comps, s, settings.window_bp);
    std::vector<MatrixXd> A = EFILE::reduced_matrices(
        comps, grms, window, [&](const std::vector<std::string>& ids, MatrixXd& S, Eigen::MatrixXf& N) {
          snp_sums(data, ids, settings.alg, S, N);
        });

    MatrixXd Vi;
    VectorXd b;
    std::vector<double> estimates;
    // With no matrix left there is nothing to fit, and the SNP counts as failed.
    bool accepted = !A.empty() && fit_snp_model(model, A, Vi, b, estimates);
    // Swapping with an empty list releases the n by n matrices before the test; clear() would keep
    // the list's own storage.
    std::vector<MatrixXd>().swap(A);
    // A share that collapses against the null fit is rejected too: with hsq_null 0.5, a share of
    // 0.04 gives 0.08 and fails, while 0.06 gives 0.12 and passes.
    if (accepted && EFILE::relationship_share(estimates) / settings.hsq_null < 0.1) {
      if (loud) {
        std::printf("%s needs recalcualtion.\n", snp.snp_id);
        std::fflush(stdout);
      }
      accepted = false;
    }
    if (!accepted) {
      out.failed.emplace_back(snp.snp_id);
      continue;
    }
    double beta = 0, se = -9, p = EFILE::UNTESTED_P;
    if (settings.no_preadj) {
      mlm_cal_stat_covar(model.y, x, Vi, model.X, beta, se, p);
    } else {
      // b belongs to this SNP's fit, so the adjusted trait can't be shared between SNPs.
      VectorXd adjusted = model.y - model.X * b;
      mlm_cal_stat(adjusted, x, Vi, beta, se, p);
    }
    table.write_line(EFILE::moment_snp_line(snp.chr, snp.snp_id, snp.bp, snp.a1, snp.a2, snp.freq,
                                            beta, se, p));
    ++out.rows;
  }
  return out;
}

}  // namespace BFILE
