// --reml: loads the source of the relationship matrices, the trait and the
// covariates, assembles the model (relationship matrices, then the
// residual), fits it and writes <out>.rsq (and <out>.indi.blp, <out>.adj.phen
// when asked for).
#include "omics/analyses/reml_run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/list_files.h"
#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "genotype/binfo.h"
#include "genotype/grm_files.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/reml_options.h"
#include "omics/data/covariates.h"
#include "omics/data/loading.h"
#include "omics/data/orm.h"
#include "omics/data/orm_adjust.h"
#include "omics/data/orm_files.h"
#include "omics/data/phenotypes.h"
#include "omics/data/selection.h"
#include "reml/reml_on_omics.h"

namespace EFILE {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

// One relationship matrix of the model: ORM files (P.orm.*) or, for --grm,
// GRM files (P.grm.*).
struct MatrixFiles {
  std::string prefix;
  bool genetic = false;
};

void read_trait_and_covariates(eInfo* info, const PhenotypeArgs& pheno, const CovariateArgs& covar,
                               const IndividualLists& indi) {
  if (!pheno.pheno) fatal("ERROR: no phenoytpe file inputed.\n");
  read_phen(info, pheno.pheno, pheno.mpheno, false);
  if (covar.covar) read_cov(info, covar.covar, false);
  if (covar.qcovar) read_cov(info, covar.qcovar, true);
  if (indi.keep) keep_indi(info, indi.keep);
  if (indi.remove) remove_indi(info, indi.remove);
}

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

void read_ids(eInfo* info, const MatrixFiles& files, bool binary, std::vector<std::string>& ids) {
  if (files.genetic)
    read_genetic_ids(info, files.prefix, ids);
  else
    read_grm(info, files.prefix, ids, false, true, true, binary);
}

// The whole matrix of the files into M, in file order; ids in that order.
void read_matrix(eInfo* info, const MatrixFiles& files, bool binary, std::vector<std::string>& ids,
                 MatrixXd& M) {
  if (files.genetic) {
    BFILE::bInfo g;
    BFILE::read_grm(&g, binary, files.prefix, ids, false, true);
    M.swap(g.grm);
    return;
  }
  read_grm(info, files.prefix, ids, true, false, true, binary);
  M.swap(info->orm);
  info->orm.resize(0, 0);
}

// The entries of M for the kept individuals: A(i, j) = M(p_i, p_j) with p
// the positions of the kept keys among the matrix's keys.
MatrixXd entries_of_kept(const MatrixXd& M, const std::vector<std::string>& matrix_keys,
                         const std::vector<std::string>& kept) {
  std::vector<int> positions;
  match(kept, matrix_keys, positions);
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (positions[i] < 0 || positions[i] >= M.rows())
      fatal("Error: individual %s is not in the relationship matrix.\n", kept[i].c_str());
  return M(positions, positions);
}

void write_adjusted_phenotype(const std::string& path, const eInfo* info, const VectorXd& r) {
  if (static_cast<std::size_t>(r.size()) != info->indi_keep.size())
    fatal("ERROR: the individual number of adjusted phenotype %ld is inconsistent with the "
          "individual numebr seleced %ld.\nplease report this bug.\n",
          static_cast<long>(r.size()), static_cast<long>(info->indi_keep.size()));
  logprintf("\nSaving adjusted non-missing phenotype to %s ...\n", path.c_str());
  std::string text;
  for (std::size_t i = 0; i < info->indi_keep.size(); ++i) {
    const int32_t row = info->indi_keep[i];
    text += info->indi_fid[row] + "\t" + info->indi_iid[row] + "\t" + atos(r[i]) + "\n";
  }
  OutputFile file(path, {"Can not open the file [%s] to write.", "ERROR: in writing file %s .\n"});
  file.write(text);
  file.commit();
}

}  // namespace

void drop_comp(eInfo* info, std::vector<int>& drop) {
  info->reml_reduced_components = info->reml_components;
  std::sort(drop.begin(), drop.end());
  drop.erase(std::unique(drop.begin(), drop.end()), drop.end());
  const int matrices = static_cast<int>(info->reml_components.size()) - 1;
  for (auto k = drop.rbegin(); k != drop.rend(); ++k) {
    if (*k < 1 || *k > matrices)
      throw VarnError("Error: there " + std::string(matrices <= 1 ? "is" : "are") + " only " +
                      std::to_string(matrices) +
                      " genetic variance component in the model. You can't drop the " +
                      std::to_string(*k) + "-th component.");
    info->reml_reduced_components.erase(info->reml_reduced_components.begin() + (*k - 1));
  }
  if (info->reml_reduced_components.size() == info->reml_components.size())
    throw VarnError(
        "Error: no component has been dropped from the model. Please check the --reml-lrt "
        "option.");
}

void fit_reml(const char* out, const char* befile, ProbeSelection probes, PhenotypeArgs pheno,
              bool orm_bin, bool, int orm_alg, CovariateArgs covar, const char* orm,
              const char* grm, bool multi_orm, bool reml_wfam, RemlSettings reml, bool pred_rand,
              bool est_fix, bool no_lrt, double prevalence, bool reml_forwarded,
              std::vector<int> lrt_drop, IndividualLists indi, const char* sex_update_file,
              double orm_cutoff, bool orm_cutoff_2sides, double orm_adj_factor, int dosage_comp,
              bool output_residual, const char* efile, bool tefile, int data_type, bool no_fid,
              int value_type) {
  loud = true;
  std::vector<double> priors, priors_var;
  read_reml_priors(reml, priors, priors_var);
  // The adjusted phenotype needs the fixed effects.
  const bool estimate_fixed = est_fix || output_residual;

  eInfo info;
  init_einfo(&info);
  store_reml_settings(&info, reml);
  if (reml_wfam)
    fatal("Error: the within-family REML analysis is not available in this version.\n");
  if (prevalence > -1) info.binary_trait1 = true;

  // The source of the relationship matrices: omics data, a list of
  // matrices (--multi-orm and/or --grm), or one ORM.
  const bool data_source = efile || befile;
  const bool listed = !data_source && (multi_orm || grm);
  if (listed && orm_cutoff > -1)
    fatal("Error: --orm-cutoff applies to one ORM given by --orm; it can not be used with "
          "--multi-orm or --grm.\n");
  std::vector<MatrixFiles> matrices;
  std::vector<std::string> orm_keys;
  auto trait_and_covariates = [&](eInfo* data) {
    read_trait_and_covariates(data, pheno, covar, indi);
  };
  if (data_source) {
    const OmicsInput input{efile, befile, tefile, data_type};
    const DataTypeSwitches types{no_fid, value_type};
    load_omics_data(&info, input, probes, indi, types, trait_and_covariates);
    matrices.push_back({efile ? efile : befile, false});
    make_erm(&info, orm_alg, orm_bin, nullptr, false, false);
    for (int32_t row : info.indi_keep)
      orm_keys.push_back(indi_key(info.indi_fid[row], info.indi_iid[row]));
  } else if (listed) {
    if (multi_orm) {
      std::vector<std::string> names;
      read_msglist(orm, names, "ORM file names");
      for (const std::string& name : names) matrices.push_back({name, false});
    } else if (orm) {
      matrices.push_back({orm, false});
    }
    if (grm) matrices.push_back({grm, true});
    std::vector<std::string> ids;
    for (const MatrixFiles& files : matrices) read_ids(&info, files, orm_bin, ids);
    trait_and_covariates(&info);
  } else if (orm) {
    matrices.push_back({orm, false});
    read_grm(&info, orm, orm_keys, true, false, !(orm_adj_factor > -1), orm_bin);
    trait_and_covariates(&info);
    if (orm_cutoff > -1) rm_cor_indi(&info, orm_cutoff, orm_cutoff_2sides);
    if (sex_update_file) update_sex(&info, sex_update_file);
    if (orm_adj_factor > -1) adj_grm(&info, orm_adj_factor);
    if (dosage_comp >= 0) dc(&info, dosage_comp);
  } else {
    trait_and_covariates(&info);  // no individual is known: the trait reader ends the run
  }

  std::vector<std::string> kept;
  for (int32_t row : info.indi_keep) kept.push_back(indi_key(info.indi_fid[row], info.indi_iid[row]));
  if (kept.empty()) fatal("ERROR: no individual is in common among the input files.\n");
  const Eigen::Index n = static_cast<Eigen::Index>(kept.size());
  logprintf("%d individuals are in common in the input files.\n", static_cast<int>(n));

  // The model: relationship matrices 0 .. m-1, then the residual m.
  const int m = static_cast<int>(matrices.size());
  info.reml_components.clear();
  for (int c = 0; c <= m; ++c) info.reml_components.push_back(c);
  if (!no_lrt) drop_comp(&info, lrt_drop);
  std::vector<MatrixXd> A(m + 1);
  if (listed) {
    if (multi_orm) {
      std::printf("There are %d ORM file names specified in the file [%s].\n", m, orm);
      std::fflush(stdout);
    }
    for (int k = 0; k < m; ++k) {
      std::printf("Reading the ORM from the %dth file ...\n", k + 1);
      std::fflush(stdout);
      std::vector<std::string> ids;
      MatrixXd M;
      read_matrix(&info, matrices[k], orm_bin, ids, M);
      A[k] = entries_of_kept(M, ids, kept);
    }
  } else {
    A[0] = entries_of_kept(info.orm, orm_keys, kept);
    info.orm.resize(0, 0);
    info.orm_n.resize(0, 0);
  }
  A[m] = MatrixXd::Identity(n, n);

  VectorXd y(n);
  for (Eigen::Index i = 0; i < n; ++i) y[i] = info.indi_pheno[info.indi_keep[i]];
  if (prevalence > -1) check_case_control(info.case_fraction1, y);
  MatrixXd X;
  const int c = static_cast<int>(construct_X(&info, X));

  for (int k = 1; k <= m; ++k) {
    const std::string label = m == 1 ? "" : std::to_string(k);
    info.var_names.push_back("V(O" + label + ")");
    info.hsq_names.push_back("V(O" + label + ")/Vp");
  }
  info.var_names.push_back("V(e)");

  remlstatus = 0;
  MatrixXd Vi;
  EFILE::reml(&info, pred_rand, estimate_fixed, priors, priors_var, prevalence, -2.0, reml.no_constrain,
              no_lrt, reml_forwarded, c, X, y, A, Vi, out);
  if (remlstatus != 0 && remlstatus != -3 && remlstatus != -5) {
    // The fit has reported why; no estimate is written as if it had succeeded.
    TERMINATE();
  }
  A.clear();
  Vi.resize(0, 0);
  info.reml_p.resize(0, 0);

  if (output_residual) {
    const VectorXd r = y - X * info.fixed_effects;
    write_adjusted_phenotype(std::string(out) + ".adj.phen", &info, r);
  }
}

}  // namespace EFILE
