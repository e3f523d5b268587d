// --make-orm, --make-orm-bin, --make-orm-gz: the ORM of omics data, or an
// ORM read from files (--orm, --multi-orm) and edited, written under the
// output prefix.
#include "omics/analyses/orm_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "omics/analyses/drivers.h"
#include "omics/data/bod_files.h"
#include "omics/data/loading.h"
#include "omics/data/orm.h"
#include "omics/data/orm_adjust.h"
#include "omics/data/orm_files.h"
#include "omics/data/phenotypes.h"
#include "omics/data/qc_filters.h"
#include "omics/data/selection.h"

namespace EFILE {

namespace {

bool all_zero(const Eigen::MatrixXf& M) {
  return M.size() == 0 || (M.array() == 0.0f).all();
}

// Why the ORM of the kept probes is 0 for every pair: the values, when they
// are held, tell whether any is present; otherwise the counts of the
// counting algorithms do (no probe present for any individual).
std::string zero_orm_cause(const eInfo& info, int alg) {
  const long n = static_cast<long>(info.indi_keep.size());
  const long m = static_cast<long>(info.probe_keep.size());
  bool any_present = false;
  if (!info.values.empty()) {
    for (int32_t p : info.probe_keep) {
      const double* row = info.values.data() + static_cast<std::size_t>(p) * info.indi_count;
      for (int32_t i : info.indi_keep)
        if (is_present(row[i])) {
          any_present = true;
          break;
        }
      if (any_present) break;
    }
  } else {
    any_present = !((alg == 0 || alg == 3) && all_zero(info.orm_n));
  }
  char text[256];
  if (!any_present)
    std::snprintf(text, sizeof text, "every value of the %ld probes is missing for the %ld individuals",
                  m, n);
  else
    std::snprintf(text, sizeof text,
                  "none of the %ld probes varies over the %ld individuals (the values of each are "
                  "all equal, or missing)",
                  m, n);
  return text;
}

}  // namespace

void require_nonzero_orm(const eInfo& info, int alg, const char* source) {
  const Eigen::MatrixXd& A = info.orm;
  if (A.size() == 0) return;
  // The lower triangle holds every entry (the upper one is undefined after
  // a shrink).
  for (Eigen::Index k = 0; k < A.cols(); ++k)
    for (Eigen::Index i = k; i < A.rows(); ++i)
      if (A(i, k) != 0.0) return;
  const long n = static_cast<long>(A.rows());
  if (!source && n == 1)
    fatal("Error: the ORM of a single individual is 0 (its centred values are all 0): an ORM "
          "relates at least two individuals. Nothing is saved.\n");
  if (source)
    fatal("Error: the ORM %s is 0 for every pair of its %ld individuals: it relates no one.\n", source,
          n);
  fatal("Error: the ORM is 0 for every pair of the %ld individuals: %s. Nothing is saved.\n", n,
        zero_orm_cause(info, alg).c_str());
}

void manipulate_orm(eInfo* info, const char* orm_file, const char* keep, const char* remove,
                    const char* sex_file, double cutoff, bool two_sided, double adj, int dosage,
                    bool multi, bool skip_n) {
  if (multi) {
    merge_grm(info, orm_file);
  } else {
    std::vector<std::string> ids;
    read_grm(info, orm_file, ids, true, false, skip_n, true);
  }
  if (keep) keep_indi(info, keep);
  if (remove) remove_indi(info, remove);
  if (cutoff > -1) rm_cor_indi(info, cutoff, two_sided);
  if (sex_file) update_sex(info, sex_file);
  if (adj > -1) adj_grm(info, adj);
  if (dosage >= 0) dc(info, dosage);
  if (cutoff > -1 || keep || remove) shrink_orm_to_kept(info);
}

void make_erm(const char* out, const char* efile, const char* befile, const char* orm,
              ProbeSelection probes, IndividualLists indi, PhenotypeArgs pheno, bool orm_bin,
              int orm_alg, bool beta2m, bool m2beta, ValueFilters filters, bool tefile,
              int data_type, bool no_fid, int value_type, double orm_cutoff, bool orm_cutoff_2sides,
              bool multi_orm) {
  eInfo info;
  init_einfo(&info);
  if (orm) {
    manipulate_orm(&info, orm, indi.keep, indi.remove, nullptr, orm_cutoff, orm_cutoff_2sides, -2.0,
                   -2, multi_orm, false);
    output_grm(&info, out, orm_bin);
    return;
  }
  make_orm_from_data(&info, efile, befile, probes, indi, pheno, orm_alg, beta2m, m2beta, filters,
                     tefile, data_type, no_fid, value_type);
  require_nonzero_orm(info, orm_alg, nullptr);
  output_grm(&info, out, orm_bin);
}

void make_orm_from_data(eInfo* info, const char* efile, const char* befile,
                        const ProbeSelection& probes, const IndividualLists& indi,
                        const PhenotypeArgs& pheno, int alg, bool beta2m, bool m2beta,
                        const ValueFilters& filters, bool tefile, int data_type, bool no_fid,
                        int value_type) {
  if (!efile && !befile)
    fatal("Error: please input the Gene expression / Methylation data by the option --efile or "
          "--befile or input ORM by --orm.\n");

  OmicsInput input;
  input.efile = efile;
  input.befile = befile;
  input.tefile = tefile;
  input.data_type = data_type;
  DataTypeSwitches types;
  types.no_fid = no_fid;
  types.value_type = value_type;
  types.beta2m = beta2m;
  types.m2beta = m2beta;
  // A phenotype narrows the individuals of a BOD set before its values are
  // read; a text data set takes no phenotype.
  const std::string bod = load_omics_tables(info, input, probes, indi, types, [&](eInfo* data) {
    if (!efile && pheno.pheno) read_phen(data, pheno.pheno, pheno.mpheno, false);
  });
  // Without value filters or conversions, which need every value first, an
  // ORM that passes over the probes once reads them from the file as it
  // goes: the values are never held whole.
  const bool values_unchanged = !value_filters_set(filters) && !beta2m && !m2beta;
  if (!bod.empty() && values_unchanged && orm_reads_probes_once(alg)) {
    const BodColumns columns(bod.c_str(), info);
    make_erm(info, columns, alg, true, nullptr);
    return;
  }
  if (!bod.empty()) read_beed(bod.c_str(), info);
  filter_by_values(info, filters);
  convert_methylation_values(info, beta2m, m2beta);
  make_erm(info, alg, true, nullptr, false, false);
}

}  // namespace EFILE
