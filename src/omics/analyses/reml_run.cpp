// --reml: loads the source of the relationship matrices, the trait and the
// covariates, assembles the model (relationship matrices, then the
// residual), fits it and writes <out>.rsq (and <out>.indi.blp, <out>.adj.phen
// when asked for).
#include "omics/analyses/reml_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/log.h"
#include "base/output_files.h"
#include "base/text_utils.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/mixed_model_assembly.h"
#include "omics/analyses/reml_options.h"
#include "reml/reml_on_omics.h"
#include "reml/reml_outcome.h"

namespace EFILE {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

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
  if (prevalence > -1) info.binary_trait1 = true;

  // The source of the relationship matrices: omics data, a list of
  // matrices (--multi-orm and/or --grm), or one ORM.
  MixedModelArgs args;
  args.input = OmicsInput{efile, befile, tefile, data_type};
  args.types = DataTypeSwitches{no_fid, value_type};
  args.probes = probes;
  args.indi = indi;
  args.pheno = pheno;
  args.covar = covar;
  args.reapply_individual_lists = true;
  args.check_case_control = prevalence > -1;
  args.orm = orm;
  args.grm = grm;
  args.multi_orm = multi_orm;
  args.orm_bin = orm_bin;
  args.orm_alg = orm_alg;
  args.list_report = MatrixListReport::screen_only;
  args.refuse_empty_list = false;
  args.orm_cutoff = orm_cutoff;
  args.orm_cutoff_2sides = orm_cutoff_2sides;
  args.sex_update_file = sex_update_file;
  args.orm_adj_factor = orm_adj_factor;
  args.dosage_comp = dosage_comp;
  // The within-family mode (--reml-wfam, which the option check refuses, so
  // that only tests reach it): V inverted by the family blocks of the first
  // matrix.
  args.within_family = reml_wfam;
  if (efile || befile)
    args.source = RelationshipSource::kept_probes;
  else if (multi_orm || grm)
    args.source = RelationshipSource::matrix_list;
  else if (orm)
    args.source = RelationshipSource::orm_file;
  else
    args.source = RelationshipSource::none;  // no individual is known: the trait reader ends the run
  if (args.source == RelationshipSource::matrix_list && orm_cutoff > -1)
    fatal("Error: --orm-cutoff applies to one ORM given by --orm; it can not be used with "
          "--multi-orm or --grm.\n");
  // The reduced model of the likelihood-ratio test, once the components are
  // known and before any listed matrix is read.
  args.before_matrices = [&](eInfo* data) {
    if (!no_lrt) drop_comp(data, lrt_drop);
  };

  // The model: relationship matrices 0 .. m-1, then the residual m.
  MixedModel model;
  gather_mixed_model(&info, args, model);
  std::vector<MatrixXd>& A = model.A;
  const VectorXd& y = model.y;
  MatrixXd& X = model.X;
  const int c = model.c;

  remlstatus = kRemlConverged;
  MatrixXd Vi;
  EFILE::reml(&info, pred_rand, estimate_fixed, priors, priors_var, prevalence, -2.0, reml.no_constrain,
              no_lrt, reml_forwarded, c, X, model.y, A, Vi, out);
  if (!reml_accepted(remlstatus)) {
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
