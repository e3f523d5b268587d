// --eqtl: the linear-regression eQTL scan, cis or over all pairs, written as
// a BESD set.
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/output_files.h"
#include "base/threads.h"
#include "genotype/snp_filters.h"
#include "omics/data/probe_adjustment.h"
#include "qtl/drivers.h"
#include "qtl/eqtl_scans.h"
#include "qtl/qtl_scan_setup.h"
#include "qtl/qtl_workspace.h"

namespace VQTL {

void eQTL(const char* out, const char* efile, const char* befile, const char* bfile, bool tefile,
          int data_type, ProbeSelection probes, IndividualLists indi, DataTypeSwitches types,
          ValueFilters filters, DetectionFilters detection, GenotypeFilters geno, TaskSplit task,
          CovariateArgs covar, bool to_qpx, bool no_fast_linear, bool cis, int cis_wind) {
  EFILE::eInfo omics;
  BFILE::bInfo snps;
  EFILE::init_einfo(&omics);
  load_vqtl_workspace(&omics, &snps,
                      workspace_inputs(efile, befile, nullptr, bfile, tefile, data_type, probes,
                                       indi, types, filters, detection, geno, task, covar));
  if (geno.maf > 0) BFILE::filter_snp_maf(&snps, geno.maf);
  require_a_varying_probe(omics, "eQTL analysis");

  const std::string prefix = task_file_prefix(out, task);
  logprintf("\nPerforming eQTL analysis ...\n");
  const int32_t format = qtl_besd_format(cis, to_qpx);
  QtlBesdOutput output(prefix, omics, snps, format);

  Eigen::MatrixXd C, CtC_inv;
  const int c = covariate_design(&omics, C, CtC_inv);
  check_degrees_of_freedom(omics, c);
  const RegressionMode mode = no_fast_linear ? RegressionMode::Exact : RegressionMode::Fast;
  // A probe whose values are all equal (a gene without expression, say)
  // has no regression; after the adjustment its residuals would be
  // rounding noise.
  std::vector<char> varies;
  if (mode == RegressionMode::Fast) {
    varies = kept_probes_that_vary(omics);
    // Residuals on an orthonormal basis of C's columns: the same space, but
    // no inverse of C'C whose condition (covariates on large scales, or
    // correlated) would be squared into the residuals of the probes.
    SerialAlgebra serial;
    EFILE::fast_adjprobe(&omics, orthonormal_basis(C), Eigen::MatrixXd::Identity(c, c));
  }
  if (format == kSparseCompact || format == kDenseSnpMajor) warn_monomorphic_snps(snps);

  const long P = static_cast<long>(omics.probe_keep.size());
  const long S = static_cast<long>(snps.snp_keep.size());
  if (cis) {
    if (format == kSparseRows) logprintf("Enter Varn eQTL QPX_SPARSE_3\n");
    const CisPlan plan = cis_plan(omics, snps, cis_wind,
                                  format == kSparseRows ? WindowRule::Sparse : WindowRule::Compact);
    require_cis_snps(plan.windows, cis_wind);
    const EqtlEngine engine =
        make_engine(omics, snps, C, CtC_inv, mode, plan.probe_order, varies);
    output.write_sparse(cis_pairs(engine, plan));
  } else {
    const EqtlEngine engine =
        make_engine(omics, snps, C, CtC_inv, mode, keep_order(omics), varies);
    auto sink = [&](const float* values, std::size_t units) {
      output.write_values(values, units * 2 * (format == kDenseSnpMajor ? P : S));
    };
    if (format == kDenseSnpMajor)
      dense_snp_major(engine, static_cast<std::size_t>(S), sink);
    else
      dense_probe_major(engine, static_cast<std::size_t>(S), sink);
  }
  output.commit();
  logprintf("eQTL summary statistics for %ld probes and %ld SNPs are saved in file %s.\n", P, S,
            output.besd_path().c_str());
}

}  // namespace VQTL
