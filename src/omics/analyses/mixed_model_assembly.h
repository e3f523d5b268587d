// The mixed model of an analysis that fits variance components before it
// tests (the REML run, ZUR, ZUR-exact; the mixed-model eQTL scan and DAVARI
// build on it too): the trait, the covariates, the relationship matrices,
// the individuals common to all of them and the names of the components,
// gathered in one pass from one argument block.
//
// How to call it:
//
//   MixedModelArgs args;
//   args.input.befile = befile;           // the data set, if any
//   args.pheno = pheno;                   // trait and covariates
//   args.covar = covar;
//   args.source = RelationshipSource::kept_probes;   // where the matrices come from
//   eInfo info;
//   init_einfo(&info);
//   store_reml_settings(&info, reml);     // before: the fit reads them
//   MixedModel model;
//   gather_mixed_model(&info, args, model);
//   reml(&info, ..., model.c, model.X, model.y, model.A, Vi, out);
//
// The driver decides which relationship matrices a run fits (its own order
// of precedence among --lxpo, --subtract-orm, --multi-orm, --grm, --orm and
// the data) and checks the inputs it requires, with its own messages, before
// the call.
//
// gather_mixed_model, in order:
//  1. With a data set (args.input names a text file or a BOD prefix): loads
//     it over the probe and individual selections (omics/data/loading.h),
//     the trait and the covariates read before the values; flags the kept
//     probes that cannot be tested (model.untestable, before any
//     standardisation); standardises the probes with args.std_probe.
//  2. The relationship matrices of args.source: the ORM of the kept probes
//     (or of the probes least associated with the trait, --lxpo); one ORM
//     file (--orm); a list of ORM files (--multi-orm) and/or GRM files
//     (--grm); or an ORM less another (--subtract-orm). Files are read as far
//     as their individual lists here; each list narrows the kept
//     individuals.
//  3. Without a data set: the trait, the covariates, then the keep and
//     remove lists (with a data set and args.reapply_individual_lists the
//     two lists are applied once more at this point).
//  4. One ORM file: pruning by args.orm_cutoff, the sex update, the
//     adjustment and the dosage compensation, each when asked for.
//  5. The common individuals: none ends the run with "ERROR: no individual is
//     in common among the input files.\n"; else "%d individuals are in common
//     in the input files.\n" is logged.
//  6. reml_components 0 .. R (R relationship matrices, the residual last),
//     then args.before_matrices.
//  7. model.A: the relationship matrices over the kept individuals in
//     indi_keep order (the listed files are read whole only now, one at a
//     time), then the identity.
//  8. model.y (first trait of each kept individual), the case-control check
//     with args.check_case_control, model.X and model.c (construct_X), and
//     the names: "V(O)" and "V(O)/Vp" for one matrix, "V(O1)".. and
//     "V(O1)/Vp".. for more, then "V(e)".
//  9. With args.within_family, the family blocks of the matrices.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "base/analysis_args.h"
#include "omics/data/einfo.h"
#include "omics/data/probe_stream.h"

namespace EFILE {

// Where the relationship matrices of the model come from.
enum class RelationshipSource {
  none,                  // no matrix: with no data set the trait reader ends the run
  kept_probes,           // the ORM of the kept probes and individuals ("NA")
  kept_probes_less_top,  // the same without the fraction lxpo of probes most
                         // associated with the trait (--lxpo); every probe stays kept
  orm_file,              // the ORM files under `orm`
  matrix_list,           // with multi_orm the ORM prefixes listed in the file `orm`
                         // (else `orm` itself, when given), then the GRM `grm`
  subtraction,           // (N1 A1 - N2 A2) / (N1 - N2) of subtract_orm (1) and orm (2)
  supplied,              // one matrix the caller puts in A[0] (left empty) after
                         // the call: one per fit of the leave-one-chromosome-out ZUR
};

// How the reading of a list of matrices is reported.
enum class MatrixListReport {
  logged,       // "There are %ld ORM file names specified in the file %s.\n" and
                // "Reading the ORM from the %dth file ...\n" in the log
  screen_only,  // the --reml run's lines: "... in the file [%s].\n" (for a
                // --multi-orm list only) and the progress line, on the screen only
};

struct MixedModelArgs {
  // The omics data set, when one is loaded.
  OmicsInput input;
  DataTypeSwitches types;
  ProbeSelection probes;
  IndividualLists indi;
  bool std_probe = false;  // standardise every kept probe after loading
  // Values of a BOD set that do not fit the memory budget stay in the .bod
  // file and are read where they are used (model.stream), unless the
  // relationship matrix needs them whole (--orm-alg 3 of the kept probes).
  bool stream_beyond_budget = false;

  // The trait and the covariates. Without a phenotype file the trait reader
  // ends the run with "ERROR: no phenoytpe file inputed.\n".
  PhenotypeArgs pheno;
  CovariateArgs covar;
  // Keep and remove lists applied again after the trait (the --reml run).
  bool reapply_individual_lists = false;
  // Runs after the trait and the covariates, before the values are read
  // (the probe table is then whole: the selection has narrowed only the
  // keep lists).
  std::function<void(eInfo*)> before_values;
  // The trait is case-control (--prevalence): its proportion of cases goes
  // to case_fraction1 (check_case_control).
  bool check_case_control = false;

  // The relationship matrices.
  RelationshipSource source = RelationshipSource::kept_probes;
  const char* orm = nullptr;           // --orm prefix, or the list file with multi_orm
  bool multi_orm = false;
  const char* grm = nullptr;           // --grm prefix (matrix_list)
  const char* subtract_orm = nullptr;  // --subtract-orm prefix
  double lxpo = 0;                     // fraction left out (kept_probes_less_top)
  bool orm_bin = true;                 // ORM files binary (else gzip text)
  // One ORM file: its per-pair counts are read too and kept in
  // model.counts.
  bool keep_counts = false;
  // One ORM file: every individual kept so far must be listed in it; one
  // that is not ends the run with "Error: individual %s is not in the ORM
  // %s.\n" (instead of leaving the analysis).
  bool orm_must_cover = false;
  int orm_alg = 0;                     // ORM algorithm code, 0 to 2
  MatrixListReport list_report = MatrixListReport::logged;
  bool refuse_empty_list = true;  // "Error: no ORM file name is found in the file %s.\n"
  std::size_t max_orms = 0;       // above 0: a longer list is refused before any is read

  // One ORM file only (orm_file), each when set as for the --reml run.
  double orm_cutoff = -2;  // above -1: rm_cor_indi
  bool orm_cutoff_2sides = false;
  const char* sex_update_file = nullptr;
  double orm_adj_factor = -2;  // above -1: adj_grm (the count file is then read)
  int dosage_comp = -2;        // 0 or more: dc

  // Runs once the components are set, before the matrices are read (the
  // reduced model of a likelihood-ratio test, say).
  std::function<void(eInfo*)> before_matrices;

  // The within-family mode (--reml-wfam, which the option check refuses, so
  // that only tests reach it): last, detect_family (reml/orm_family_blocks.h)
  // keeps the within-family blocks of the matrices, found along the first
  // one, as the data set's sparse matrices and empties model.A; the fit then
  // inverts V block by block.
  bool within_family = false;
};

// What the fit takes: the random-effect matrices (relationship matrices over
// the kept individuals, then the identity), the trait, the fixed effects X
// with c columns, and the flags of the kept probes that cannot be tested
// (no present value, or all present values equal; empty without a data
// set). With keep_counts, `counts` holds the ORM file's per-pair counts over
// the kept individuals, in the order of A_0.
struct MixedModel {
  std::vector<Eigen::MatrixXd> A;
  Eigen::MatrixXd counts;
  Eigen::VectorXd y;
  Eigen::MatrixXd X;
  int c = 0;
  std::vector<char> untestable;
  // With args.stream_beyond_budget: the stream the data set reads its values
  // through when they did not fit the memory budget (none otherwise).
  std::unique_ptr<ProbeStream> stream;
};

// Steps 1 to 8 above on a data set reset by init_einfo.
void gather_mixed_model(eInfo* info, const MixedModelArgs& args, MixedModel& model);

// The matrices chosen by step 2, for step 7: their names ("NA" for one
// built from the data) and the keys ("FID:IID", matrix order) of the one
// held in the data set's orm.
struct RelationshipPlan {
  RelationshipSource source = RelationshipSource::none;
  std::vector<std::string> names;
  std::vector<std::string> orm_keys;
  // The data set keeps its ORM (and counts) after they are copied into A_0;
  // otherwise both are released.
  bool keep_orm = false;
};

// Steps 5 to 9 on a data set whose trait, covariates and ORM (plan.source
// kept_probes, keys in plan.orm_keys) are in place: for a caller that has
// loaded the data itself (the ZUR of the current probes).
void assemble_mixed_model(eInfo* info, const MixedModelArgs& args, const RelationshipPlan& plan,
                          MixedModel& model);

// var_names and hsq_names of R relationship matrices and the residual:
// "V(O)" and "V(O)/Vp" for one matrix, "V(O1)".. and "V(O1)/Vp".. for
// more, then "V(e)".
void name_components(eInfo* info, std::size_t R);

// The keys "FID:IID" of the kept individuals, in indi_keep order.
std::vector<std::string> kept_keys(const eInfo& info);

// The count-weighted difference of two ORMs, (N1 A1 - N2 A2) / (N1 - N2)
// per pair; 0 where the two counts are equal.
void subtract_orms(const Eigen::MatrixXd& A1, const Eigen::MatrixXd& N1, const Eigen::MatrixXd& A2,
                   const Eigen::MatrixXd& N2, Eigen::MatrixXd& out);

// Flags (one per kept probe) of the probes that cannot be tested: no present
// value over the kept individuals, or all present values equal.
std::vector<char> untestable_probes(const eInfo& info);

// The probes left for the ORM under --lxpo: `rows` (the quantitative scan of
// every kept probe) is sorted by descending p and the first
// m - ceil(m * fraction) rows are named.
std::vector<std::string> lxpo_orm_probes(std::vector<ASSOCRLT>& rows, double fraction);

// The same from the data set: logs "Performing linear regression test ...\n",
// runs the quantitative scan of the kept probes, and logs "%ld probes are
// included to make relationship matrix.\n" with the number named.
std::vector<std::string> least_associated_probes(const eInfo& info, double fraction);

}  // namespace EFILE
