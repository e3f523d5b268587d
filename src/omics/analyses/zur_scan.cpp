// --zur (EFILE::mlma) and the ZUR of the current probes (EFILE::testZUR).
#include "omics/analyses/zur_scan.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/association_scans.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/probe_blocks.h"
#include "omics/analyses/reml_options.h"
#include "omics/data/covariates.h"
#include "omics/data/loading.h"
#include "omics/data/orm.h"
#include "omics/data/orm_files.h"
#include "omics/data/phenotypes.h"
#include "omics/data/probe_adjustment.h"
#include "omics/data/standardisation.h"
#include "reml/probe_mixed_model_stats.h"
#include "reml/reml_on_omics.h"

namespace EFILE {

namespace zur_steps {

void require_accepted_fit(int status) {
  switch (status) {
    case 0:
    case -3:
    case -5:
      return;
    case -1:
      fatal("ERROR: The matrix is not invertible.\n");
    case -2:
      fatal("ERROR: More than half of the variance components are constrained.\n");
    case -4:
      fatal("ERROR:Log-likelihood not converged.\n");
    default:
      fatal("ERROR: the REML analysis ended with the unknown outcome %d.\n", status);
  }
}

std::vector<std::string> lxpo_orm_probes(std::vector<ASSOCRLT>& rows, double fraction) {
  sort_assoc_descending(rows);
  const int64_t m = static_cast<int64_t>(rows.size());
  const int64_t left_out = static_cast<int64_t>(std::ceil(static_cast<double>(m) * fraction));
  std::vector<std::string> names;
  for (int64_t k = 0; k < m - left_out; ++k) names.emplace_back(rows[k].probe_id);
  return names;
}

void fill_from_orm(const Eigen::MatrixXd& orm, const std::vector<int>& index, Eigen::MatrixXd& A) {
  const int64_t n = static_cast<int64_t>(index.size());
  A.resize(n, n);
  // Each row i writes (i, j) and (j, i) for j <= i: no entry is written twice.
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) A(i, j) = A(j, i) = orm(index[i], index[j]);
}

void subtract_orms(const Eigen::MatrixXd& A1, const Eigen::MatrixXd& N1, const Eigen::MatrixXd& A2,
                   const Eigen::MatrixXd& N2, Eigen::MatrixXd& out) {
  const int64_t n = A1.rows();
  out.resize(n, n);
#pragma omp parallel for schedule(static)
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j <= i; ++j) {
      const double d = N1(i, j) - N2(i, j);
      // No probe left after the subtraction: no relationship, not 0/0.
      out(i, j) = out(j, i) = d != 0 ? (N1(i, j) * A1(i, j) - N2(i, j) * A2(i, j)) / d : 0.0;
    }
}

std::vector<char> untestable_probes(const eInfo& info) {
  std::vector<char> flags(info.probe_keep.size());
  for (std::size_t j = 0; j < flags.size(); ++j) flags[j] = probe_stats::probe_is_constant(info, j);
  return flags;
}

void adjust_testable_probes(eInfo* info, const std::vector<char>& untestable) {
  std::vector<int32_t> all = info->probe_keep;
  std::vector<int32_t> testable;
  for (std::size_t j = 0; j < all.size(); ++j)
    if (!untestable[j]) testable.push_back(all[j]);
  // A probe without a present value would stop the adjustment, and one with
  // a single value has no residual to speak of: both are left out of it.
  info->probe_keep.swap(testable);
  adjprobe(info);
  info->probe_keep.swap(all);
}

void mark_untested(const std::vector<char>& untestable, Eigen::VectorXd& beta, Eigen::VectorXd& se,
                   Eigen::VectorXd& p) {
  for (std::size_t j = 0; j < untestable.size(); ++j)
    if (untestable[j]) beta(j) = se(j) = 0.0, p(j) = 2.0;
}

void write_zur_table(const std::string& path, const eInfo& info, const Eigen::VectorXd& beta,
                     const Eigen::VectorXd& se, const Eigen::VectorXd& p) {
  const std::size_t m = info.probe_keep.size();
  logprintf("\nSaving the association analysis results of %ld probes to %s ...\n",
            static_cast<long>(m), path.c_str());
  TableWriter table(path, "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\n",
                    {"Can not open the file [%s] to write.\n", "ERROR: in writing file %s .\n"});
  for (std::size_t j = 0; j < m; ++j) {
    const int32_t row = info.probe_keep[j];
    const int32_t chr = info.probe_chr[row];
    const char strand = info.probe_strand[row];
    std::string line = chr == 23 ? "X" : chr == 24 ? "Y" : chr == -9 ? "NA" : std::to_string(chr);
    line += '\t' + info.probe_id[row] + '\t' + std::to_string(info.probe_bp[row]) + '\t' +
            info.probe_gene[row] + '\t' + (strand == '*' ? std::string("NA") : std::string(1, strand));
    if (p(j) > 1.5)
      line += "\tNA\tNA\tNA\n";
    else
      line += '\t' + atos(beta(j)) + '\t' + atos(se(j)) + '\t' + atos(p(j)) + '\n';
    table.write_line(line);
  }
  table.commit();
}

}  // namespace zur_steps

namespace {

using namespace zur_steps;

std::vector<std::string> kept_keys(const eInfo& info) {
  std::vector<std::string> keys;
  keys.reserve(info.indi_keep.size());
  for (int32_t row : info.indi_keep) keys.push_back(indi_key(info.indi_fid[row], info.indi_iid[row]));
  return keys;
}

// Releases the storage of a matrix (resizing alone may keep it).
template <class M>
void release(M& matrix) {
  M().swap(matrix);
}

void release_all(std::vector<Eigen::MatrixXd>& list) { std::vector<Eigen::MatrixXd>().swap(list); }

// The random-effect matrix of an ORM held in the data set over the keys
// `orm_keys`, for the kept individuals; the data set's ORM is released.
void take_orm(eInfo* info, const std::vector<std::string>& orm_keys, Eigen::MatrixXd& A) {
  std::vector<int> index;
  match(kept_keys(*info), orm_keys, index);
  fill_from_orm(info->orm, index, A);
  release(info->orm);
  release(info->orm_n);
}

void name_components(eInfo* info, std::size_t R) {
  info->var_names.clear();
  info->hsq_names.clear();
  for (std::size_t k = 1; k <= R; ++k) {
    const std::string name = R == 1 ? "V(O)" : "V(O" + std::to_string(k) + ")";
    info->var_names.push_back(name);
    info->hsq_names.push_back(name + "/Vp");
  }
  info->var_names.push_back("V(e)");
}

void set_components(eInfo* info, std::size_t R) {
  info->reml_components.clear();
  for (std::size_t k = 0; k <= R; ++k) info->reml_components.push_back(static_cast<int32_t>(k));
}

void require_common_individuals(const eInfo& info) {
  if (info.indi_keep.empty()) fatal("ERROR: no individual is in common among the input files.\n");
  logprintf("%d individuals are in common in the input files.\n",
            static_cast<int>(info.indi_keep.size()));
}

// y* = y - X b of the fit.
Eigen::VectorXd preadjusted_trait(const eInfo& info, const Eigen::VectorXd& y,
                                  const Eigen::MatrixXd& X) {
  return y - X * info.fixed_effects;
}

// The ORM of the kept individuals from the kept probes less the fraction most
// associated with the trait; every kept probe stays kept.
void make_orm_without_top_probes(eInfo* info, int orm_alg, double fraction) {
  logprintf("Performing linear regression test ...\n");
  std::vector<ASSOCRLT> rows;
  testQAssoc(rows, nullptr, *info, false);
  const std::vector<std::string> names = lxpo_orm_probes(rows, fraction);
  logprintf("%ld probes are included to make relationship matrix.\n", static_cast<long>(names.size()));
  free_assoclist(rows);
  const std::vector<int32_t> saved_keep = info->probe_keep;
  const std::map<std::string, int32_t> saved_index = info->probe_index;
  update_map_kp(names, info->probe_index, info->probe_keep);
  make_erm(info, orm_alg, true, nullptr, false, false);
  info->probe_keep = saved_keep;
  info->probe_index = saved_index;
}

}  // namespace

void zur_steps::load_zur_model(eInfo* info, const char* befile, ProbeSelection probes, IndividualLists indi,
                    PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar,
                    const char* orm, const char* subtract_orm, bool multi_orm,
                    RemlSettings reml_set, double lxpo, bool std_probe, std::size_t max_orms,
                    ZurModel& model) {
  // Data set, REML settings, required inputs.
  init_einfo(info);
  store_reml_settings(info, reml_set);
  if (!befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --befile.\n");
  if (!pheno.pheno) fatal("Error: please input the phenotype data by the option --pheno.\n");

  // Individuals, keep/remove, probes, selection, trait, covariates, values.
  OmicsInput input;
  input.befile = befile;
  load_omics_data(info, input, probes, indi, DataTypeSwitches{}, [&](eInfo* data) {
    read_phen(data, pheno.pheno, pheno.mpheno, false);
    if (covar.covar) read_cov(data, covar.covar, false);
    if (covar.qcovar) read_cov(data, covar.qcovar, true);
  });
  model.untestable = untestable_probes(*info);
  if (std_probe) stdprobe(info);

  // The relationship matrices.
  enum class Rule { kLxpo, kSubtract, kList, kFile, kData } rule;
  std::vector<std::string> orm_names, orm_keys, ids;
  if (lxpo > 0) {
    rule = Rule::kLxpo;
    if (orm) logprintf("WARNING: ORM file(s) would be disabled at the presence of --lxpo %f.\n", lxpo);
    make_orm_without_top_probes(info, orm_alg, lxpo);
    orm_names = {"NA"};
    orm_keys = kept_keys(*info);
  } else if (subtract_orm) {
    rule = Rule::kSubtract;
    if (!orm)
      fatal("Error: --subtract-orm needs the ORM it is subtracted from, given by --orm.\n");
    orm_names = {orm, subtract_orm};
    for (const std::string& name : orm_names) read_grm(info, name, ids, false, true, true, orm_bin);
  } else if (multi_orm && orm) {
    rule = Rule::kList;
    read_msglist(orm, orm_names, "ORM file names");
    if (orm_names.empty()) fatal("Error: no ORM file name is found in the file %s.\n", orm);
    if (max_orms != 0 && orm_names.size() > max_orms)
      fatal("Error: this analysis fits one relationship matrix, but %ld ORM files are listed in "
            "the file %s.\n",
            static_cast<long>(orm_names.size()), orm);
    for (const std::string& name : orm_names) read_grm(info, name, ids, false, true, true, orm_bin);
  } else if (orm) {
    rule = Rule::kFile;
    orm_names = {orm};
    read_grm(info, orm, orm_keys, true, false, true, orm_bin);
  } else {
    rule = Rule::kData;
    orm_names = {"NA"};
    make_erm(info, orm_alg, true, nullptr, false, false);
    orm_keys = kept_keys(*info);
  }

  // The individuals common to the data and the matrices.
  require_common_individuals(*info);
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());

  // Random effects (the identity last) and the trait.
  const std::size_t R = rule == Rule::kSubtract ? 1 : orm_names.size();
  set_components(info, R);
  std::vector<Eigen::MatrixXd>& A = model.A;
  A.assign(R + 1, Eigen::MatrixXd());
  if (rule == Rule::kList) {
    logprintf("There are %ld ORM file names specified in the file %s.\n", static_cast<long>(R), orm);
    for (std::size_t k = 0; k < R; ++k) {
      logprintf("Reading the ORM from the %dth file ...\n", static_cast<int>(k + 1));
      read_grm(info, orm_names[k], orm_keys, true, false, true, orm_bin);
      take_orm(info, orm_keys, A[k]);
    }
  } else if (rule == Rule::kSubtract) {
    std::vector<int> index;
    Eigen::MatrixXd A1, N1, A2, N2;
    logprintf("\nReading the primary ORM from %s ...\n", subtract_orm);
    read_grm(info, subtract_orm, orm_keys, true, false, false, orm_bin);
    match(kept_keys(*info), orm_keys, index);
    fill_from_orm(info->orm, index, A1);
    fill_from_orm(info->orm_n.cast<double>(), index, N1);
    logprintf("\nReading the secondary ORM from %s ...\n", orm);
    read_grm(info, orm, orm_keys, true, false, false, orm_bin);
    match(kept_keys(*info), orm_keys, index);
    fill_from_orm(info->orm, index, A2);
    fill_from_orm(info->orm_n.cast<double>(), index, N2);
    release(info->orm);
    release(info->orm_n);
    logprintf("\nSubtracting %s from %s ...\n", subtract_orm, orm);
    subtract_orms(A1, N1, A2, N2, A[0]);
  } else {
    take_orm(info, orm_keys, A[0]);
  }
  A[R] = Eigen::MatrixXd::Identity(n, n);
  model.y = kept_trait(*info);

  // Fixed effects and the names of the components.
  model.c = static_cast<int>(construct_X(info, model.X));
  name_components(info, R);
}

void mlma(const char* out, const char* befile, ProbeSelection probes, IndividualLists indi,
          PhenotypeArgs pheno, bool orm_bin, int orm_alg, CovariateArgs covar, const char* orm,
          const char* subtract_orm, bool multi_orm, bool reml_wfam, RemlSettings reml_set,
          bool no_preadj_covar, double lxpo, double, bool, bool, bool std_probe) {
  // 1. Priors, before anything is read.
  std::vector<double> hsq_priors, var_priors;
  read_reml_priors(reml_set, hsq_priors, var_priors);

  // 2-9. Data set, trait, covariates, relationship matrices, X, names.
  eInfo info;
  ZurModel model;
  load_zur_model(&info, befile, probes, indi, pheno, orm_bin, orm_alg, covar, orm, subtract_orm,
                 multi_orm, reml_set, lxpo, std_probe, 0, model);
  std::vector<Eigen::MatrixXd>& A = model.A;
  Eigen::VectorXd& y = model.y;
  Eigen::MatrixXd& X = model.X;
  const int c = model.c;
  const std::vector<char>& untestable = model.untestable;

  // 10. Family blocks.
  info.within_family = reml_wfam;
  if (info.within_family)
    fatal("Error: REML within families is not available in this version.\n");

  // 11-12. The fit.
  logprintf("\nPerforming ZUR analyses %s ...\n", subtract_orm ? "" : " (including the candidate probes)");
  loud = true;
  remlstatus = 0;
  Eigen::MatrixXd Vi;
  reml(&info, false, true, hsq_priors, var_priors, -2, -2, reml_set.no_constrain, true, true, c, X,
       y, A, Vi, out);
  require_accepted_fit(remlstatus);

  // 13. The probes, with only V^-1 kept of the fit's matrices.
  release(info.reml_p);
  release_all(A);
  Eigen::VectorXd beta, se, p;
  if (!no_preadj_covar) {
    const Eigen::VectorXd y_adj = preadjusted_trait(info, y, X);
    if (info.covar_count != 0 || info.qcovar_count != 0) adjust_testable_probes(&info, untestable);
    mlma_calcu_stat(y_adj, &info, Vi, beta, se, p);
  } else {
    mlma_calcu_stat_covar(y, &info, c, Vi, X, beta, se, p);
  }
  mark_untested(untestable, beta, se, p);

  // 14. The table.
  write_zur_table(std::string(out) + ".zur", info, beta, se, p);
}

bool testZUR(std::vector<ASSOCRLT>& results, eInfo* info, int orm_alg) {
  results.clear();
  const std::vector<char> untestable = untestable_probes(*info);
  make_erm(info, orm_alg, true, nullptr, false, false);
  require_common_individuals(*info);
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());

  set_components(info, 1);
  std::vector<Eigen::MatrixXd> A(2);
  std::vector<int> index(static_cast<std::size_t>(n));
  std::iota(index.begin(), index.end(), 0);  // the ORM is over the kept individuals
  fill_from_orm(info->orm, index, A[0]);
  A[1] = Eigen::MatrixXd::Identity(n, n);
  Eigen::VectorXd y = kept_trait(*info);
  Eigen::MatrixXd X;
  const int c = static_cast<int>(construct_X(info, X));
  name_components(info, 1);

  std::vector<double> no_hsq, no_var;
  remlstatus = 0;
  Eigen::MatrixXd Vi;
  reml(info, false, true, no_hsq, no_var, -2, -2, false, true, true, c, X, y, A, Vi,
       outfileName ? outfileName : "varn");
  if (remlstatus != 0 && remlstatus != -3 && remlstatus != -5) return false;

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
    row.pval = p(j) > 1.5 ? 1.0 : p(j);
    int64_t present = 0;
    for (int64_t i = 0; i < n; ++i) present += is_present(kept_value(*info, j, i));
    row.nmiss = static_cast<double>(present);
    results.push_back(row);
  }
  return true;
}

}  // namespace EFILE
