#include "omics/analyses/mixed_model_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "base/list_files.h"
#include "base/log.h"
#include "base/matrix_utils.h"
#include "base/parallel_errors.h"
#include "genotype/binfo.h"
#include "genotype/grm_files.h"
#include "omics/analyses/assoc_results.h"
#include "omics/analyses/association_scans.h"
#include "omics/analyses/probe_blocks.h"
#include "omics/data/bod_files.h"
#include "omics/data/covariates.h"
#include "omics/data/loading.h"
#include "omics/data/orm.h"
#include "omics/data/orm_adjust.h"
#include "omics/data/orm_files.h"
#include "omics/data/phenotypes.h"
#include "omics/data/selection.h"
#include "omics/data/standardisation.h"
#include "reml/orm_family_blocks.h"
#include "reml/probe_mixed_model_stats.h"

namespace EFILE {

namespace {

using Eigen::MatrixXd;

// Releases the storage of a matrix (resizing alone may keep it).
template <class M>
void release(M& matrix) {
  M().swap(matrix);
}

bool has_data_set(const MixedModelArgs& args) { return args.input.efile || args.input.befile; }

void read_trait_and_covariates(eInfo* info, const MixedModelArgs& args, bool individual_lists) {
  if (!args.pheno.pheno) fatal("ERROR: no phenoytpe file inputed.\n");
  read_phen(info, args.pheno.pheno, args.pheno.mpheno, false);
  if (args.covar.covar) read_cov(info, args.covar.covar, false);
  if (args.covar.qcovar) read_cov(info, args.covar.qcovar, true);
  if (!individual_lists) return;
  if (args.indi.keep) keep_indi(info, args.indi.keep);
  if (args.indi.remove) remove_indi(info, args.indi.remove);
}

// One file of a list: ORM files (P.orm.*) or, for --grm, GRM files (P.grm.*).
struct ListedMatrix {
  std::string prefix;
  bool genetic = false;
};

// The IDs of GRM files: the first file read defines the individual table,
// every later one keeps only the individuals it lists (as the ORM ID reader
// does for ORM files).
void read_genetic_ids(eInfo* info, const std::string& prefix, std::vector<std::string>& ids) {
  BFILE::bInfo g;
  BFILE::read_grm_id(&g, prefix, ids);
  if (!info->indi_index.empty()) {
    update_map_kp(ids, info->indi_index, info->indi_keep);
    return;
  }
  info->indi_count = g.indi_count;
  info->indi_fid = g.indi_fid;
  info->indi_iid = g.indi_iid;
  info->indi_father.assign(info->indi_count, "0");
  info->indi_mother.assign(info->indi_count, "0");
  info->indi_sex.assign(info->indi_count, 0);
  info->indi_keep = g.indi_keep;
  info->indi_index = g.indi_index;
}

std::vector<ListedMatrix> listed_matrices(const MixedModelArgs& args, const RelationshipPlan& plan) {
  std::vector<ListedMatrix> list;
  for (const std::string& name : plan.names) list.push_back({name, false});
  if (args.grm) list.back().genetic = true;  // the --grm prefix comes last
  return list;
}

// The whole matrix of a listed file into M, in file order; keys in that order.
void read_listed_matrix(eInfo* info, const ListedMatrix& file, bool binary,
                        std::vector<std::string>& keys, MatrixXd& M) {
  if (file.genetic) {
    BFILE::bInfo g;
    BFILE::read_grm(&g, binary, file.prefix, keys, false, true);
    M.swap(g.grm);
    return;
  }
  read_grm(info, file.prefix, keys, true, false, true, binary);
  M.swap(info->orm);
  release(info->orm);
  release(info->orm_n);
}

// A = M over the kept individuals, M being over `matrix_keys`.
void fill_kept(const eInfo& info, const MatrixXd& M, const std::vector<std::string>& matrix_keys,
               MatrixXd& A) {
  const std::vector<std::string> kept = kept_keys(info);
  std::vector<int> index;
  match(kept, matrix_keys, index);
  for (std::size_t i = 0; i < index.size(); ++i)
    if (index[i] < 0 || index[i] >= M.rows())
      fatal("Error: individual %s is not in the relationship matrix.\n", kept[i].c_str());
  gather_symmetric(M, index, A);
}

// The ORM of the kept individuals from the kept probes less the fraction most
// associated with the trait; every kept probe stays kept.
void make_orm_without_top_probes(eInfo* info, int orm_alg, double fraction) {
  const std::vector<std::string> names = least_associated_probes(*info, fraction);
  const std::vector<int32_t> saved_keep = info->probe_keep;
  const std::map<std::string, int32_t> saved_index = info->probe_index;
  update_map_kp(names, info->probe_index, info->probe_keep);
  make_erm(info, orm_alg, true, nullptr, false, false);
  info->probe_keep = saved_keep;
  info->probe_index = saved_index;
}

// Ends the run when an individual of `before` (the keys kept before the ORM
// file was read) is no longer kept.
void refuse_uncovered(const eInfo& info, const std::vector<std::string>& before, const char* orm) {
  std::vector<std::string> after = kept_keys(info);
  std::sort(after.begin(), after.end());
  for (const std::string& key : before)
    if (!std::binary_search(after.begin(), after.end(), key))
      fatal("Error: individual %s is not in the ORM %s.\n", key.c_str(), orm);
}

// Step 2: the matrices of args.source, read as far as their individual lists
// (one ORM file whole).
RelationshipPlan choose_matrices(eInfo* info, const MixedModelArgs& args) {
  RelationshipPlan plan;
  plan.source = args.source;
  std::vector<std::string> ids;
  switch (args.source) {
    case RelationshipSource::none:
      break;
    case RelationshipSource::kept_probes:
      plan.names = {"NA"};
      make_erm(info, args.orm_alg, args.orm_bin, nullptr, false, false);
      plan.orm_keys = kept_keys(*info);
      break;
    case RelationshipSource::kept_probes_less_top:
      if (args.orm)
        logprintf("WARNING: ORM file(s) would be disabled at the presence of --lxpo %f.\n", args.lxpo);
      make_orm_without_top_probes(info, args.orm_alg, args.lxpo);
      plan.names = {"NA"};
      plan.orm_keys = kept_keys(*info);
      break;
    case RelationshipSource::supplied:
      plan.names = {"supplied"};
      break;
    case RelationshipSource::subtraction:
      if (!args.orm)
        fatal("Error: --subtract-orm needs the ORM it is subtracted from, given by --orm.\n");
      plan.names = {args.orm, args.subtract_orm};
      for (const std::string& name : plan.names)
        read_grm(info, name, ids, false, true, true, args.orm_bin);
      break;
    case RelationshipSource::matrix_list: {
      if (args.multi_orm)
        read_msglist(args.orm, plan.names, "ORM file names");
      else if (args.orm)
        plan.names = {args.orm};
      if (args.refuse_empty_list && plan.names.empty())
        fatal("Error: no ORM file name is found in the file %s.\n", args.orm);
      // Without a matrix nothing defines the individuals: the trait reader
      // would stop without naming the list.
      if (plan.names.empty() && args.multi_orm && !args.grm)
        fatal("Error: no individual found in gene expression / methylation data.\nError: the "
              "--multi-orm list %s names no ORM file (it is empty).\n",
              args.orm);
      if (args.max_orms != 0 && plan.names.size() > args.max_orms)
        fatal("Error: this analysis fits one relationship matrix, but %ld ORM files are listed in "
              "the file %s.\n",
              static_cast<long>(plan.names.size()), args.orm);
      if (args.grm) plan.names.push_back(args.grm);
      for (const ListedMatrix& file : listed_matrices(args, plan)) {
        if (file.genetic)
          read_genetic_ids(info, file.prefix, ids);
        else
          read_grm(info, file.prefix, ids, false, true, true, args.orm_bin);
      }
      break;
    }
    case RelationshipSource::orm_file: {
      plan.names = {args.orm};
      const std::vector<std::string> before = kept_keys(*info);
      const bool counts = args.orm_adj_factor > -1 || args.keep_counts;
      read_grm(info, args.orm, plan.orm_keys, true, false, !counts, args.orm_bin);
      if (args.orm_must_cover) refuse_uncovered(*info, before, args.orm);
      break;
    }
  }
  return plan;
}

// Step 4, after the trait: the changes of one ORM file that are asked for.
void adjust_orm_file(eInfo* info, const MixedModelArgs& args) {
  if (args.orm_cutoff > -1) rm_cor_indi(info, args.orm_cutoff, args.orm_cutoff_2sides);
  if (args.sex_update_file) update_sex(info, args.sex_update_file);
  if (args.orm_adj_factor > -1) adj_grm(info, args.orm_adj_factor);
  if (args.dosage_comp >= 0) dc(info, args.dosage_comp);
}

void read_list(eInfo* info, const MixedModelArgs& args, const RelationshipPlan& plan,
               std::vector<MatrixXd>& A) {
  const std::size_t R = plan.names.size();
  const bool screen = args.list_report == MatrixListReport::screen_only;
  if (!screen) {
    logprintf("There are %ld ORM file names specified in the file %s.\n", static_cast<long>(R),
              args.orm);
  } else if (args.multi_orm) {
    std::printf("There are %d ORM file names specified in the file [%s].\n", static_cast<int>(R),
                args.orm);
    std::fflush(stdout);
  }
  const std::vector<ListedMatrix> files = listed_matrices(args, plan);
  for (std::size_t k = 0; k < R; ++k) {
    if (screen) {
      std::printf("Reading the ORM from the %dth file ...\n", static_cast<int>(k + 1));
      std::fflush(stdout);
    } else {
      logprintf("Reading the ORM from the %dth file ...\n", static_cast<int>(k + 1));
    }
    std::vector<std::string> keys;
    MatrixXd M;
    read_listed_matrix(info, files[k], args.orm_bin, keys, M);
    fill_kept(*info, M, keys, A[k]);
  }
}

void read_difference(eInfo* info, const MixedModelArgs& args, MatrixXd& A) {
  std::vector<std::string> keys;
  std::vector<int> index;
  MatrixXd A1, N1, A2, N2;
  logprintf("\nReading the primary ORM from %s ...\n", args.subtract_orm);
  read_grm(info, args.subtract_orm, keys, true, false, false, args.orm_bin);
  match(kept_keys(*info), keys, index);
  gather_symmetric(info->orm, index, A1);
  gather_symmetric(info->orm_n.cast<double>(), index, N1);
  logprintf("\nReading the secondary ORM from %s ...\n", args.orm);
  read_grm(info, args.orm, keys, true, false, false, args.orm_bin);
  match(kept_keys(*info), keys, index);
  gather_symmetric(info->orm, index, A2);
  gather_symmetric(info->orm_n.cast<double>(), index, N2);
  release(info->orm);
  release(info->orm_n);
  logprintf("\nSubtracting %s from %s ...\n", args.subtract_orm, args.orm);
  subtract_orms(A1, N1, A2, N2, A);
}


}  // namespace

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

std::vector<std::string> kept_keys(const eInfo& info) {
  std::vector<std::string> keys;
  keys.reserve(info.indi_keep.size());
  for (int32_t row : info.indi_keep) keys.push_back(indi_key(info.indi_fid[row], info.indi_iid[row]));
  return keys;
}

void subtract_orms(const MatrixXd& A1, const MatrixXd& N1, const MatrixXd& A2, const MatrixXd& N2,
                   MatrixXd& out) {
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
  const int64_t m = static_cast<int64_t>(info.probe_keep.size());
  std::vector<char> flags(static_cast<std::size_t>(m));
  // On the team: values left in the file are read here a first time.
  ParallelErrors errors;
#pragma omp parallel for schedule(static)
  for (int64_t j = 0; j < m; ++j) {
    if (errors.failed_before(j)) continue;
    try {
      flags[j] = probe_stats::probe_is_constant(info, static_cast<uint64_t>(j));
    } catch (const std::exception& e) {
      errors.record_at(j, e.what());
    }
  }
  errors.terminate_if_failed();
  return flags;
}

std::vector<std::string> lxpo_orm_probes(std::vector<ASSOCRLT>& rows, double fraction) {
  sort_assoc_descending(rows);
  const int64_t m = static_cast<int64_t>(rows.size());
  const int64_t left_out = static_cast<int64_t>(std::ceil(static_cast<double>(m) * fraction));
  std::vector<std::string> names;
  for (int64_t k = 0; k < m - left_out; ++k) names.emplace_back(rows[k].probe_id);
  return names;
}

std::vector<std::string> least_associated_probes(const eInfo& info, double fraction) {
  logprintf("Performing linear regression test ...\n");
  std::vector<ASSOCRLT> rows;
  testQAssoc(rows, nullptr, info, false);
  const std::vector<std::string> names = lxpo_orm_probes(rows, fraction);
  logprintf("%ld probes are included to make relationship matrix.\n", static_cast<long>(names.size()));
  free_assoclist(rows);
  return names;
}

void assemble_mixed_model(eInfo* info, const MixedModelArgs& args, const RelationshipPlan& plan,
                          MixedModel& model) {
  // 5. The individuals common to the data and the matrices.
  if (info->indi_keep.empty()) fatal("ERROR: no individual is in common among the input files.\n");
  logprintf("%d individuals are in common in the input files.\n",
            static_cast<int>(info->indi_keep.size()));
  const int64_t n = static_cast<int64_t>(info->indi_keep.size());

  // 6. The components: the relationship matrices, then the residual.
  const std::size_t R =
      plan.source == RelationshipSource::subtraction ? 1 : plan.names.size();
  info->reml_components.clear();
  for (std::size_t k = 0; k <= R; ++k) info->reml_components.push_back(static_cast<int32_t>(k));
  if (args.before_matrices) args.before_matrices(info);

  // 7. The random-effect matrices, the identity last.
  std::vector<MatrixXd>& A = model.A;
  A.assign(R + 1, MatrixXd());
  switch (plan.source) {
    case RelationshipSource::none:
    case RelationshipSource::supplied:
      break;
    case RelationshipSource::matrix_list:
      read_list(info, args, plan, A);
      break;
    case RelationshipSource::subtraction:
      read_difference(info, args, A[0]);
      break;
    case RelationshipSource::kept_probes:
    case RelationshipSource::kept_probes_less_top:
    case RelationshipSource::orm_file:
      fill_kept(*info, info->orm, plan.orm_keys, A[0]);
      if (args.keep_counts && plan.source == RelationshipSource::orm_file)
        fill_kept(*info, info->orm_n.cast<double>(), plan.orm_keys, model.counts);
      if (!plan.keep_orm) {
        release(info->orm);
        release(info->orm_n);
      }
      break;
  }
  A[R] = MatrixXd::Identity(n, n);

  // 8. Trait, fixed effects, names.
  model.y = kept_trait(*info);
  if (args.check_case_control && !check_case_control(info->case_fraction1, model.y))
    fatal("Error: --prevalence is for a case-control trait, but the trait in %s holds more than two "
          "values.\n",
          args.pheno.pheno ? args.pheno.pheno : "the phenotype file");
  model.c = static_cast<int>(construct_X(info, model.X));
  name_components(info, R);

  // 9. Family blocks.
  if (args.within_family) {
    info->within_family = true;
    detect_family(info, model.A);
  }
}

namespace {

// The fixed effects are estimable only when X'X has no eigenvalue below the
// cut of the linear scans (whose message this is).
void require_full_rank_design(const MatrixXd& X) {
  if (X.cols() == 0 || X.rows() == 0) return;
  const MatrixXd XtX = X.transpose() * X;
  Eigen::SelfAdjointEigenSolver<MatrixXd> eig(XtX, Eigen::EigenvaluesOnly);
  if (eig.info() != Eigen::Success || eig.eigenvalues().cwiseAbs().minCoeff() < 1e-8)
    fatal("ERROR: The matrix is not invertible. please check the correlation of the covariates.\n");
}

// What a relationship matrix of the model is called in a message.
std::string matrix_label(const MixedModelArgs& args, const RelationshipPlan& plan, std::size_t k,
                         long probes) {
  switch (plan.source) {
    case RelationshipSource::kept_probes:
    case RelationshipSource::kept_probes_less_top:
      return "the ORM of the " + std::to_string(probes) + " probes of the data";
    case RelationshipSource::subtraction:
      return std::string("the difference of the ORMs ") + args.subtract_orm + " and " + args.orm;
    case RelationshipSource::matrix_list: {
      const bool genetic = args.grm && k + 1 == plan.names.size();
      std::string label = (genetic ? "the GRM " : "the ORM ") + plan.names[k];
      if (args.multi_orm && !genetic)
        label += " (line " + std::to_string(k + 1) + " of the list " + args.orm + ")";
      return label;
    }
    default:
      return "the ORM " + (k < plan.names.size() ? plan.names[k] : std::string());
  }
}

// Both stop at the first entry that decides, so that a matrix of use costs
// next to nothing.
bool is_zero(const MatrixXd& M) {
  const double* v = M.data();
  for (Eigen::Index t = 0; t < M.size(); ++t)
    if (v[t] != 0.0) return false;
  return true;
}

bool same_matrix(const MatrixXd& A, const MatrixXd& B) {
  if (A.rows() != B.rows() || A.cols() != B.cols()) return false;
  const double *a = A.data(), *b = B.data();
  for (Eigen::Index t = 0; t < A.size(); ++t)
    if (a[t] != b[t]) return false;
  return true;
}

// A relationship matrix that is 0 for every pair, or two that are the same
// matrix, leave variance components that no fit can estimate or tell apart:
// the information matrix H is singular whatever the algorithm, and the fit
// would end with "Error: matrix H is not invertible." and no word of the
// cause. Refused before the fit, with that message and the cause.
void require_identifiable_components(const eInfo& info, const MixedModelArgs& args,
                                     const RelationshipPlan& plan, const MixedModel& model) {
  if (model.A.size() < 2 || plan.source == RelationshipSource::supplied) return;
  const std::size_t R = model.A.size() - 1;  // the residual's identity is last
  const long n = static_cast<long>(model.y.size());
  const long probes = static_cast<long>(info.probe_keep.size());
  const char* h_message = "Error: matrix H is not invertible.\n";
  for (std::size_t k = 0; k < R; ++k) {
    if (!is_zero(model.A[k])) continue;
    std::string cause;
    if (!model.untestable.empty() &&
        std::all_of(model.untestable.begin(), model.untestable.end(), [](char u) { return u != 0; }))
      cause = ": none of the " + std::to_string(probes) +
              " probes varies over these individuals (the values of each are all equal, or missing)";
    fatal("%sError: %s is 0 for every pair of the %ld individuals, so its variance component can "
          "not be estimated%s.\n",
          h_message, matrix_label(args, plan, k, probes).c_str(), n, cause.c_str());
  }
  for (std::size_t k = 1; k < R; ++k)
    for (std::size_t j = 0; j < k; ++j)
      if (same_matrix(model.A[j], model.A[k]))
        fatal("%sError: %s and %s are the same matrix over the %ld individuals, so their variance "
              "components can not be told apart (is one file listed twice?).\n",
              h_message, matrix_label(args, plan, j, probes).c_str(),
              matrix_label(args, plan, k, probes).c_str(), n);
}

}  // namespace

void gather_mixed_model(eInfo* info, const MixedModelArgs& args, MixedModel& model) {
  // 1. The data set with its trait and covariates.
  const bool data_set = has_data_set(args);
  if (data_set) {
    const std::string bod = load_omics_tables(info, args.input, args.probes, args.indi, args.types, [&](eInfo* data) {
      read_trait_and_covariates(data, args, args.reapply_individual_lists);
      if (args.before_values) args.before_values(data);
    });
    const bool orm_of_probes = args.source == RelationshipSource::kept_probes ||
                               args.source == RelationshipSource::kept_probes_less_top;
    if (args.stream_beyond_budget)
      model.stream = stream_if_beyond_budget(info, bod, !orm_of_probes || orm_reads_probes_once(args.orm_alg));
    if (!model.stream && !bod.empty()) read_beed(bod.c_str(), info);
    model.untestable = untestable_probes(*info);
    if (args.std_probe) stdprobe(info);
  }

  // 2-4. The relationship matrices; the trait without a data set; the
  // changes of one ORM file.
  const RelationshipPlan plan = choose_matrices(info, args);
  if (!data_set) read_trait_and_covariates(info, args, true);
  if (args.source == RelationshipSource::orm_file) adjust_orm_file(info, args);

  // 5-9.
  assemble_mixed_model(info, args, plan, model);
  // A trait that does not vary, too few individuals for the fixed effects
  // or collinear covariates would end the fit with a message far from the
  // cause ("V matrix is not positive-definite", say).
  require_fittable_trait(model.y, model.c + 1, args.pheno.pheno, args.check_case_control);
  require_full_rank_design(model.X);
  if (!args.within_family) require_identifiable_components(*info, args, plan, model);
}

}  // namespace EFILE
