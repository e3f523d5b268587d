// --mlm: the cis-eQTL scan with a mixed linear model per probe (REML on a
// genetic relationship matrix, then GLS per SNP), written as a sparse BESD
// set with the list of probes whose fit failed.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/output_files.h"
#include "genotype/genotype_mixed_model.h"
#include "genotype/snp_filters.h"
#include "qtl/drivers.h"
#include "qtl/eqtl_engine.h"
#include "qtl/mlm_scan.h"
#include "qtl/qtl_besd_output.h"
#include "qtl/qtl_scan_setup.h"
#include "qtl/qtl_workspace.h"
#include "reml/eigen_basis_reml.h"

namespace VQTL {

void eQTL_MLM(const char* out, const char* efile, const char* befile, const char* bfile,
              bool tefile, int data_type, ProbeSelection probes, IndividualLists indi,
              DataTypeSwitches types, ValueFilters filters, DetectionFilters detection,
              GenotypeFilters geno, TaskSplit task, CovariateArgs covar, bool to_qpx, bool cis,
              int cis_wind, const char* grm, bool grm_bin, bool reml_no_constrain, int reml_alg,
              int reml_maxit, bool no_preadj_covar) {
  if (!cis || to_qpx)
    fatal("Error: the mixed-model eQTL analysis writes cis-eQTLs in the sparse BESD format only. "
          "Please use --mlm with --cis and without --to-qpx.\n");
  EFILE::eInfo omics;
  BFILE::bInfo snps;
  EFILE::init_einfo(&omics);
  WorkspaceInputs in = workspace_inputs(efile, befile, nullptr, bfile, tefile, data_type, probes,
                                        indi, types, filters, detection, geno, task, covar);
  in.grm = grm;
  load_vqtl_workspace(&omics, &snps, in);
  if (geno.maf > 0) BFILE::filter_snp_maf(&snps, geno.maf);
  require_a_varying_probe(omics, "mixed-model eQTL analysis");
  const long n = static_cast<long>(snps.indi_keep.size());
  logprintf("%ld individuals are in common in the input files.\n", n);
  // The windows first: a run that would test nothing ends before the GRM.
  const CisPlan plan = cis_plan(omics, snps, cis_wind, WindowRule::Compact);
  require_cis_snps(plan.windows, cis_wind);

  // One genetic component and the residual, the relationship matrix
  // decomposed once for every probe's fit.
  omics.reml_components = {0, 1};
  // The relationship matrix: the --grm files (whose list has already
  // narrowed the individuals), or the GRM of the kept SNPs.
  Eigen::MatrixXd A, U;
  Eigen::VectorXd e;
  std::vector<std::string> grm_ids;
  if (grm) BFILE::read_grm_files(&snps, grm, grm_bin, false, grm_ids);
  BFILE::kept_relationship(&snps, grm_ids, 0, A);
  EFILE::eigen_decompose_relationship(std::move(A), U, e);

  const std::string prefix = task_file_prefix(out, task);
  logprintf("\nPerforming eQTL analysis with Mixed Linear Model ...\n");
  QtlBesdOutput output(prefix, omics, snps, kSparseCompact);
  Eigen::MatrixXd C, CtC_inv;
  covariate_design(&omics, C, CtC_inv);
  // The fixed effects enter the fits as an orthonormal basis of C's
  // columns: the same model (REML and the GLS statistics depend only on the
  // space C spans), but X'V^-1X stays well conditioned when covariates are
  // on large scales or correlated, where C itself could make a probe of
  // large mean fail its fit for rounding alone.
  C = orthonormal_basis(C);

  MlmSettings settings;
  settings.reml.alg = reml_alg;
  settings.reml.maxit = reml_maxit;
  settings.reml.no_constrain = reml_no_constrain;
  settings.no_preadjust = no_preadj_covar;
  const MlmFits fits = fit_probe_models(omics, plan, U, e, C, settings);

  OutputFile failed_list(prefix + ".failed.probe.list",
                    OutputErrors{"error open file.\n", "ERROR: in writing file %s .\n"});
  std::vector<char> fitted(omics.probe_keep.size(), 1);
  long failed = 0;
  for (std::size_t k = 0; k < plan.probe_order.size(); ++k)
    if (!fits.accepted[k]) fitted[plan.probe_order[k]] = 0, ++failed;
  // The fits that failed have said why (not converged, say); a set in which
  // no probe has a value is no result.
  const long fitted_probes = static_cast<long>(plan.probe_order.size());
  if (failed > 0 && failed == fitted_probes)
    fatal("Error: the REML fit failed for every one of the %ld probes with SNPs in their window "
          "(see the messages above); no value is written.\n",
          failed);
  for (std::size_t i = 0; i < fitted.size(); ++i) {
    if (fitted[i]) continue;
    const std::string& id = omics.probe_id[omics.probe_keep[i]];
    if (loud) std::printf("WARNING: OREML failed in probe %s.\n ", id.c_str());
    failed_list.write(id + "\n");
  }
  if (loud) {
    // Window SNPs of frequency 0 or 1 are left out of the probes' results.
    bool monomorphic = false;
    for (std::size_t k = 0; k < plan.probe_order.size() && !monomorphic; ++k) {
      const uint32_t i = plan.probe_order[k];
      for (uint32_t s = plan.windows.first[i]; s < plan.windows.last[i] && !monomorphic; ++s) {
        const double mu = snps.snp_mu[snps.snp_keep[plan.windows.order.position[s]]];
        monomorphic = fits.accepted[k] && (mu == 0.0 || mu == 2.0);
      }
    }
    if (monomorphic)
      logprintf("WARNING: MAF found 0 or 1 with SNP(s). These results would be labeled as "
                "missing.\n");
  }
  output.write_sparse(mlm_cis_pairs(snps, plan, U, C, fits, settings));
  output.commit({&failed_list});
  logprintf("cis-eQTL summary statistics for %ld probes are saved in file %s.\n",
            static_cast<long>(omics.probe_keep.size()), output.besd_path().c_str());
  if (failed > 0)
    logprintf("Warning: the REML fit failed for %ld of the %ld probes (see the messages above); "
              "they are listed in %s and have no values in %s.\n",
              failed, fitted_probes, failed_list.path().c_str(), output.besd_path().c_str());
}

}  // namespace VQTL
