// The leave-one-chromosome-out ZUR (EFILE::mlma_loco) and its pieces.
#include "base/chromosome_codes.h"
#include "omics/analyses/loco_zur.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/mixed_model_assembly.h"
#include "omics/analyses/pc_linear_fallback.h"
#include "omics/analyses/reml_options.h"
#include "omics/analyses/zur_scan.h"
#include "omics/data/orm.h"
#include "omics/data/standardisation.h"
#include "reml/probe_mixed_model_stats.h"
#include "reml/reml_on_omics.h"
#include "reml/reml_outcome.h"

namespace EFILE {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

template <class M>
void release(M& matrix) {
  M().swap(matrix);
}

// The kept probes (table rows) at `positions` of `keep`.
std::vector<int32_t> rows_at(const std::vector<int32_t>& keep,
                             const std::vector<std::size_t>& positions) {
  std::vector<int32_t> rows;
  rows.reserve(positions.size());
  for (std::size_t j : positions) rows.push_back(keep[j]);
  return rows;
}

// into += w * from, on the team; `into` starts as zeros when empty.
template <class From>
void add_scaled(MatrixXd& into, const From& from, double w) {
  const int64_t n = from.rows();
  if (into.size() == 0) into = MatrixXd::Zero(n, n);
#pragma omp parallel for schedule(static)
  for (int64_t col = 0; col < n; ++col)
    for (int64_t row = 0; row < n; ++row)
      into(row, col) += w * static_cast<double>(from(row, col));
}

// The ORM of the kept probes of `info` (algorithm 0) added to the sums and
// counts of every probe; returns the ORM itself (released from `info`).
MatrixXd add_kept_probes(eInfo* info, ChromosomeOrms& orms) {
  MatrixXd sums;
  make_erm(info, sums, 0, true, nullptr, false, false);
  add_scaled(orms.sums, sums, 1.0);
  add_scaled(orms.counts, info->orm_n, 1.0);
  release(info->orm_n);
  MatrixXd orm;
  orm.swap(info->orm);
  return orm;
}

}  // namespace

std::vector<int32_t> loco_chromosomes(const eInfo& info, int autosome_num) {
  std::vector<int32_t> codes;
  codes.reserve(info.probe_keep.size());
  for (int32_t row : info.probe_keep) codes.push_back(info.probe_chr[row]);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.size() < 2)
    fatal("Error: There is only one chromosome. The MLM leave-on-chromosome-out (LOCO) analysis "
          "requires at least two chromosomes.\n");
  std::vector<int32_t> autosomes;
  for (int32_t code : codes) {
    if (code > autosome_num) {
      logprintf("\nWARNING: Chromosome %s is out of autosomes (%d). This chromosome would be "
                "excluded from this analysis.\n",
                chromosome_text(code).c_str(), autosome_num);
      logprintf("Please use --autosome-num to update the autosome number.\n");
    } else if (code >= 1) {
      autosomes.push_back(code);
    } else if (code == -9) {
      logprintf("\nWARNING: Missing chromosome (NA) found. This chromosome would be excluded from "
                "this analysis.\n");
    } else if (code == 0) {
      logprintf("\nWARNING: Unrecognized chromosome (Chr1,M,*,etc.) found. This chromosome would "
                "be excluded from this analysis.\n");
    }
  }
  // With one autosome there is nothing to leave it out against.
  if (autosomes.size() < 2)
    fatal("Error: the leave-one-chromosome-out analysis needs probes on at least two autosomes "
          "(chromosomes 1 to %d); %ld found.\n",
          autosome_num, static_cast<long>(autosomes.size()));
  return autosomes;
}

std::vector<std::size_t> kept_positions_on(const eInfo& info, int32_t code) {
  std::vector<std::size_t> positions;
  for (std::size_t j = 0; j < info.probe_keep.size(); ++j)
    if (info.probe_chr[info.probe_keep[j]] == code) positions.push_back(j);
  return positions;
}

ChromosomeOrms build_chromosome_orms(eInfo* info, const std::vector<int32_t>& codes) {
  ChromosomeOrms orms;
  orms.codes = codes;
  const std::vector<int32_t> saved = info->probe_keep;
  for (int32_t code : codes) {
    std::printf("Chr %d:\n", code);
    std::fflush(stdout);
    info->probe_keep = rows_at(saved, kept_positions_on(*info, code));
    const std::size_t m = info->probe_keep.size();
    logprintf("%ld probes on chromosome %d are included to make ORM.\n", static_cast<long>(m), code);
    if (m == 0) {
      info->probe_keep = saved;
      fatal("Error: no probe on chromosome %d is left for the relationship matrices: all of its "
            "probes are among those left out as most associated with the trait. The "
            "leave-one-chromosome-out analysis needs probes of every chromosome it tests.\n",
            code);
    }
    MatrixXd orm = add_kept_probes(info, orms);
    const double weight = static_cast<double>(m);
    orms.shares.push_back((weight * orm).cast<float>());
    // The total sums the shares as they are held, so that the total less
    // one share is the sum of the others' held shares: the single-precision
    // rounding of a large share does not cancel into the matrix of a small
    // remainder.
    add_scaled(orms.total, orms.shares.back(), 1.0);
    orms.total_weight += weight;
    orms.weights.push_back(weight);
    info->probe_keep = saved;
  }
  return orms;
}

void add_to_whole_orm(eInfo* info, ChromosomeOrms& orms) { add_kept_probes(info, orms); }

void leave_one_out_orm(const ChromosomeOrms& orms, std::size_t k, MatrixXd& A) {
  const MatrixXd& total = orms.total;
  const Eigen::MatrixXf& share = orms.shares[k];
  const double weight = orms.total_weight - orms.weights[k];
  const int64_t n = total.rows();
  A.resize(n, n);
  // Row i writes (i, j) and (j, i) for j <= i: each entry has one writer.
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) A(i, j) = A(j, i) = (total(i, j) - static_cast<double>(share(i, j))) / weight;
}

MatrixXd whole_orm(const ChromosomeOrms& orms) {
  const int64_t n = orms.sums.rows();
  MatrixXd A(n, n);
#pragma omp parallel for schedule(static)
  for (int64_t col = 0; col < n; ++col)
    for (int64_t row = 0; row < n; ++row) {
      const double count = orms.counts(row, col);
      A(row, col) = count > 0 ? orms.sums(row, col) / count : 0.0;
    }
  return A;
}

namespace {

// The statistics of the kept probes at `positions` of `keep` under the fit
// Vi, as ZUR tests them (zur_steps::test_probes_under_fit). The covariates
// are regressed out of a copy: the data set's values are restored after
// the tests, so that later autosomes and the fallback see them as loaded.
//
// The probes are tested centred; with `unit_variance` (no probe left out of
// the ORMs) on the scale of the standardised probes that build the ORMs:
// b and se of a probe divided by its sample SD as loaded are its b and se
// times that SD (p does not change).
zur_steps::ProbeResults test_probes(eInfo* info, const std::vector<int32_t>& keep,
                                    const std::vector<std::size_t>& positions,
                                    const MixedModel& model, const MatrixXd& Vi,
                                    bool no_preadj_covar, bool unit_variance) {
  const std::vector<int32_t> saved = info->probe_keep;
  info->probe_keep = rows_at(keep, positions);
  std::vector<char> flags;
  for (std::size_t j : positions) flags.push_back(model.untestable[j]);
  const uint64_t n = info->indi_count;
  const std::size_t m = info->probe_keep.size();
  std::vector<double> original(m * n);
  for (std::size_t j = 0; j < m; ++j)
    std::copy_n(info->values.data() + static_cast<uint64_t>(info->probe_keep[j]) * n, n,
                original.data() + j * n);
  std::vector<double> sd;
  if (unit_variance) {
    const int64_t kept = static_cast<int64_t>(info->indi_keep.size());
    std::vector<double> column(static_cast<std::size_t>(kept));
    for (int32_t row : info->probe_keep) {
      gather_probe(info, row, column.data());
      sd.push_back(scale_entries(column.data(), kept, 1, centre_entries(column.data(), kept, 1)));
    }
  }
  zur_steps::ProbeResults r = zur_steps::test_probes_under_fit(info, model.y, model.X, model.c,
                                                               flags, Vi, no_preadj_covar);
  for (std::size_t j = 0; j < sd.size(); ++j) {
    r.beta(static_cast<Eigen::Index>(j)) *= sd[j];
    r.se(static_cast<Eigen::Index>(j)) *= sd[j];
  }
  for (std::size_t j = 0; j < m; ++j)
    std::copy_n(original.data() + j * n, n,
                info->values.data() + static_cast<uint64_t>(info->probe_keep[j]) * n);
  info->probe_keep = saved;
  return r;
}

void report_failed_fit(int status) {
  switch (status) {
    case kRemlNotInvertible: logprintf("\nThe matrix is not invertible, "); break;
    case kRemlTooManyConstrained:
      logprintf("\nMore than half of the variance components are constrained, ");
      break;
    case kRemlOnBoundary: logprintf("\nVariance component going to 0 or 1, "); break;
    case kRemlNotConverged: logprintf("\nLog-likelihood not converged, "); break;
    default: break;
  }
  logprintf("standard PCA based linear regression actived \n");
}

}  // namespace

void mlma_loco(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
               PhenotypeArgs pheno, CovariateArgs covar, RemlSettings reml_set, bool no_preadj_covar,
               int autosome_num, double lxpo, double lambda_range, bool fast_linear) {
  // 1. Priors, before anything is read.
  std::vector<double> hsq_priors, var_priors;
  read_reml_priors(reml_set, hsq_priors, var_priors);

  // 2-4. The data set, its trait and covariates, and the model of one
  // relationship matrix that every chromosome's fit fills in.
  eInfo info;
  MixedModel model;
  MixedModelArgs args = zur_steps::zur_model_args(befile, probes, indi, pheno, true, 0, covar,
                                                  nullptr, nullptr, false);
  args.source = RelationshipSource::supplied;
  zur_steps::start_zur_run(&info, args, reml_set);
  gather_mixed_model(&info, args, model);
  if (!covar.covar && !covar.qcovar) no_preadj_covar = false;
  const std::vector<int32_t> full_keep = info.probe_keep;

  // 5. The probes most associated with the trait are left out of the ORMs
  // (and of the fallback); every kept probe is still tested.
  if (lxpo > 0) {
    const std::vector<std::string> names = least_associated_probes(info, lxpo);
    update_map_kp(names, info.probe_index, info.probe_keep);
  }
  const std::vector<int32_t> working_keep = info.probe_keep;

  // 6. The autosomes, from the kept probes, and the probes each one tests.
  info.probe_keep = full_keep;
  const std::vector<int32_t> codes = loco_chromosomes(info, autosome_num);
  const std::size_t K = codes.size();
  std::vector<std::vector<std::size_t>> tested(K);
  for (std::size_t k = 0; k < K; ++k) tested[k] = kept_positions_on(info, codes[k]);
  info.probe_keep = working_keep;

  // 7. One ORM per autosome.
  logprintf("\nCalculating the omics relationship matrix for each of the %ld chromosomes ... \n",
            static_cast<long>(K));
  ChromosomeOrms orms = build_chromosome_orms(&info, codes);
  if (lxpo > 0)
    for (std::size_t k = 0; k < K; ++k)
      logprintf("%ld probes on chromosome %d are ready to test.\n",
                static_cast<long>(tested[k].size()), codes[k]);

  // 8-9. One fit per autosome on the ORM of the others; its probes tested
  // under it. The estimates of each fit start the next.
  logprintf("\nPerforming MLM association analyses (leave-one-chromosome-out) ...\n");
  loud = true;
  std::vector<MatrixXd>& A = model.A;
  std::vector<zur_steps::ProbeResults> results(K);
  int failed = kRemlConverged;
  MatrixXd Vi;
  for (std::size_t k = 0; k < K && failed == kRemlConverged; ++k) {
    logprintf("\n-----------------------------------\n#Chr %d:\n", codes[k]);
    leave_one_out_orm(orms, k, A[0]);
    remlstatus = kRemlConverged;
    reml(&info, false, true, hsq_priors, var_priors, -2, -2, reml_set.no_constrain, true, true,
         model.c, model.X, model.y, A, Vi, out);
    // Only a fit that converged inside the parameter space is used.
    failed = remlstatus;
    if (failed != kRemlConverged) break;
    hsq_priors.clear();
    var_priors = info.var_estimates;
    release(info.reml_p);
    release(A[0]);
    results[k] = test_probes(&info, full_keep, tested[k], model, Vi, no_preadj_covar, lxpo <= 0);
    logprintf("-----------------------------------\n");
  }
  release(Vi);
  std::vector<MatrixXd>().swap(A);
  orms.shares.clear();
  release(orms.total);

  // 10. Every fit converged: the table, autosome by autosome.
  if (failed == kRemlConverged) {
    const std::string path = std::string(out) + ".loco.zur";
    logprintf("\nSaving the results of the mixed linear model association analyses of %ld probes "
              "to %s ...\n",
              static_cast<long>(full_keep.size()), path.c_str());
    TableWriter table(path, zur_steps::kZurHeader, zur_steps::kZurTableErrors);
    for (std::size_t k = 0; k < K; ++k)
      for (std::size_t j = 0; j < tested[k].size(); ++j)
        table.write_line(zur_steps::zur_table_line(info, full_keep[tested[k][j]],
                                                   results[k].beta(j), results[k].se(j),
                                                   results[k].p(j)));
    table.commit();
    return;
  }

  // 11. A fit failed: linear scans of the working probes with principal
  // components of their ORM (the autosomes' sums and counts completed by
  // the working probes on no autosome of the analysis).
  report_failed_fit(failed);
  std::vector<std::size_t> others;
  for (std::size_t j = 0; j < working_keep.size(); ++j)
    if (!std::binary_search(codes.begin(), codes.end(), info.probe_chr[working_keep[j]]))
      others.push_back(j);
  if (!others.empty()) {
    info.probe_keep = rows_at(working_keep, others);
    add_to_whole_orm(&info, orms);
  }
  info.probe_keep = working_keep;
  MatrixXd orm = whole_orm(orms);
  orms = ChromosomeOrms();
  pc_linear_fallback(info, orm, out, lambda_range, fast_linear);
}

}  // namespace EFILE
