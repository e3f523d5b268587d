// --make-orm, --make-orm-bin, --make-orm-gz: the ORM of omics data, or an
// ORM read from files (--orm, --multi-orm) and edited, written under the
// output prefix.
#include "omics/analyses/orm_run.h"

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
  make_orm_from_data(&info, out, efile, befile, probes, indi, pheno, orm_bin, orm_alg, beta2m, m2beta,
                     filters, tefile, data_type, no_fid, value_type);
}

void make_orm_from_data(eInfo* info, const char* out, const char* efile, const char* befile,
                        const ProbeSelection& probes, const IndividualLists& indi,
                        const PhenotypeArgs& pheno, bool binary, int alg, bool beta2m, bool m2beta,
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
    make_erm(info, columns, alg, binary, out);
    return;
  }
  if (!bod.empty()) read_beed(bod.c_str(), info);
  filter_by_values(info, filters);
  convert_methylation_values(info, beta2m, m2beta);
  make_erm(info, alg, binary, out, false, false);
}

}  // namespace EFILE
