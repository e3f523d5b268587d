/*
 * Loads omics data and PLINK genotypes into one matched workspace. load_vqtl_workspace checks the
 * inputs and takes either the text path or the BOD path; both narrow the individuals, match them
 * across the sets, narrow and filter the probes, and read the genotypes last. The matching
 * rewrites the keep list and name map of each set together, so that position i means the same
 * person in all of them. Later steps rely on that order, and check_alignment tests it once loading
 * is done.
 */
#include "qtl/qtl_workspace.h"

#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "genotype/allele_frequencies.h"
#include "genotype/grm_files.h"
#include "genotype/plink_files.h"
#include "genotype/snp_filters.h"
#include "omics/data/bod_files.h"
#include "omics/data/covariates.h"
#include "omics/data/loading.h"
#include "omics/data/phenotypes.h"
#include "omics/data/qc_filters.h"
#include "omics/data/selection.h"
#include "omics/data/text_layouts.h"

namespace VQTL {

namespace {

// The keep list and name map of one set that a matching replaces.
struct KeptIndividuals {
  // Both pointers lead into the set itself, so swapping through them changes the set, which must
  // outlive this struct.
  std::vector<int32_t>* keep;
  std::map<std::string, int32_t>* index;
};

// A template because the genotype and omics sets are unrelated types that share these two member
// names.
template <typename Set>
KeptIndividuals kept(Set* set) {
  return {&set->indi_keep, &set->indi_index};
}

// Walks the lead set's kept individuals in order and keeps those whose key
// every other set holds; the lead's order becomes every set's order.
template <typename Lead>
void match_individuals(Lead* lead, std::vector<KeptIndividuals> others) {
  // Example: the lead keeps rows 0, 1, 2 with keys A, B, C, and another set maps A to 5 and C to
  // 2. The lead ends with {0, 2} and the other set with {5, 2}.
  const std::size_t m = others.size();
  std::vector<int32_t> lead_keep;
  std::map<std::string, int32_t> lead_index;
  std::vector<std::vector<int32_t>> keep(m);
  std::vector<std::map<std::string, int32_t>> index(m);
  std::vector<int32_t> found(m);
  for (int32_t row : lead->indi_keep) {
    // The maps of the other sets must use this same "family:individual" key, or nobody is found.
    const std::string key = lead->indi_fid[row] + ":" + lead->indi_iid[row];
    bool everywhere = true;
    // The search stops at the first set that lacks the key. found may then hold rows left from an
    // earlier individual, so it is used only after the check below.
    for (std::size_t s = 0; s < m && everywhere; ++s) {
      const auto it = others[s].index->find(key);
      everywhere = it != others[s].index->end();
      if (everywhere) found[s] = it->second;
    }
    if (!everywhere) continue;
    lead_keep.push_back(row);
    lead_index.emplace(key, row);
    for (std::size_t s = 0; s < m; ++s) {
      keep[s].push_back(found[s]);
      index[s].emplace(key, found[s]);
    }
  }
  if (lead_keep.empty()) fatal("No individual in common.\n");
  // The sets are replaced only after the walk, because the loop above still reads the lead's old
  // list and the others' old maps.
  lead->indi_keep.swap(lead_keep);
  lead->indi_index.swap(lead_index);
  for (std::size_t s = 0; s < m; ++s) {
    others[s].keep->swap(keep[s]);
    others[s].index->swap(index[s]);
  }
  // Reads others[0], so a caller has to pass at least one other set.
  logprintf("%ld individuals in common are kept.\n", static_cast<long>(others[0].keep->size()));
}

// The individuals of the second omics set, and the matching of all sets.
void match_sets(EFILE::eInfo* omics, BFILE::bInfo* geno, const WorkspaceInputs& in) {
  EFILE::eInfo* second = in.second;
  if (!second) {
    indi_check(geno, omics);
    return;
  }
  // For a BOD set only the individual table is needed to match, so its probes and values wait
  // until after indi_check. A text table is read whole at this point. With both inputs given, the
  // BOD prefix wins.
  if (in.second_befile) {
    EFILE::read_eii((std::string(in.second_befile) + ".oii").c_str(), second);
  } else if (in.second_efile) {
    if (in.second_tefile)
      EFILE::read_efile_t(in.second_efile, second, static_cast<unsigned>(in.data_type),
                          in.types.no_fid, in.types.value_type);
    else
      EFILE::read_efile(in.second_efile, second, static_cast<unsigned>(in.data_type),
                        in.types.no_fid, in.types.value_type);
  } else {
    fatal("Error: the second omics data set has no input file.\n");
  }
  // The genotype set leads, which puts both omics sets into its order.
  indi_check(geno, omics, second);
  if (in.second_befile) {
    const std::string prefix(in.second_befile);
    EFILE::read_epi((prefix + ".opi").c_str(), second);
    EFILE::read_beed((prefix + ".bod").c_str(), second);
  }
}

// The sQTL selection runs even for a single task, unlike the plain split, which is skipped unless
// there is more than one.
void split_task(EFILE::eInfo* omics, const WorkspaceInputs& in) {
  if (in.analysis_kind == kSqtlAnalysis)
    EFILE::extract_sqtl_probe(omics, in.task.task_num, in.task.task_id);
  else if (in.task.task_num > 1)
    EFILE::extract_probe(omics, in.task.task_num, in.task.task_id);
}

void read_covariates(EFILE::eInfo* omics, const CovariateArgs& covar) {
  if (covar.covar) EFILE::read_cov(omics, covar.covar, false);
  if (covar.qcovar) EFILE::read_cov(omics, covar.qcovar, true);
}

// Has to run before match_sets, so that the matching starts from the already restricted genotype
// individuals. The collected ids are not needed afterwards.
void read_grm_list(BFILE::bInfo* geno, const char* grm) {
  if (!grm) return;
  std::vector<std::string> ids;
  BFILE::read_grm_id(geno, grm, ids);
}

// Looks at the value type held by the loaded set, not at the one in the inputs, so it can be asked
// only after the omics data are read.
bool zero_ratio_applies(const EFILE::eInfo* omics, const WorkspaceInputs& in) {
  return in.analysis_kind == kSqtlAnalysis && omics->value_type == 0;
}

// The SNP table, its lists and the genotypes of the kept individuals.
void read_genotypes(BFILE::bInfo* geno, const WorkspaceInputs& in) {
  // The SNP lists are applied and the empty case is caught before the .bed file is opened. The
  // individuals must be matched by now, as the genotypes are read for the kept ones.
  const std::string prefix(in.bfile);
  BFILE::read_bimfile(geno, prefix + ".bim");
  if (in.geno.extract_snp) BFILE::extract_snp(geno, in.geno.extract_snp);
  if (in.geno.exclude_snp) BFILE::exclude_snp(geno, in.geno.exclude_snp);
  // A scan over no SNP would write an empty result.
  if (geno->snp_keep.empty()) fatal("Error: No SNP is retained for analysis.\n");
  BFILE::read_bedfile(geno, prefix + ".bed");
}

// The BOD files are separate, so individuals are settled from .oii first, then probes from .opi,
// and the values of .bod are read last. The value filters can start only after that.
void load_from_bod(EFILE::eInfo* omics, BFILE::bInfo* geno, const WorkspaceInputs& in) {
  const std::string prefix(in.befile);
  EFILE::read_eii((prefix + ".oii").c_str(), omics);
  EFILE::require_individual_rows(omics, prefix + ".oii");
  EFILE::eii_man(omics, in.indi);
  read_covariates(omics, in.covar);
  BFILE::read_famfile(geno, std::string(in.bfile) + ".fam");
  read_grm_list(geno, in.grm);
  // Selections, covariates and the GRM list come before this call, so the common individuals are
  // those that pass them all.
  match_sets(omics, geno, in);
  EFILE::read_epi((prefix + ".opi").c_str(), omics);
  EFILE::require_probe_rows(omics, prefix + ".opi");
  EFILE::epi_man(omics, in.probes);
  split_task(omics, in);
  EFILE::read_beed((prefix + ".bod").c_str(), omics);
  EFILE::filter_by_detection(omics, in.detection, in.types.no_fid);
  EFILE::filter_by_values(omics, in.filters);
  EFILE::filter_by_missingness(omics, in.detection.missing_ratio_probe, 1.0);
  if (zero_ratio_applies(omics, in)) EFILE::filtering_with_zeroratio(omics, in.zero_ratio_probe);
  read_genotypes(geno, in);
}

// A text table brings individuals, probes and values in one read, so all narrowing happens
// afterwards.
void load_from_text(EFILE::eInfo* omics, BFILE::bInfo* geno, const WorkspaceInputs& in) {
  if (in.pheno)
    EFILE::read_pheno2(in.pheno, omics, 0);
  else if (in.tefile)
    EFILE::read_efile_t(in.efile, omics, static_cast<unsigned>(in.data_type), in.types.no_fid,
                        in.types.value_type);
  else
    EFILE::read_efile(in.efile, omics, static_cast<unsigned>(in.data_type), in.types.no_fid,
                      in.types.value_type);
  EFILE::eii_man(omics, in.indi);
  BFILE::read_famfile(geno, std::string(in.bfile) + ".fam");
  read_grm_list(geno, in.grm);
  read_covariates(omics, in.covar);
  match_sets(omics, geno, in);
  EFILE::epi_man(omics, in.probes);
  split_task(omics, in);
  EFILE::filter_by_detection(omics, in.detection, in.types.no_fid);
  EFILE::filter_by_values(omics, in.filters);
  // The zero-ratio filter runs before the missingness filter here and after it on the BOD path;
  // keep each order when changing either path, since a filter sees what the previous one left.
  if (zero_ratio_applies(omics, in)) EFILE::filtering_with_zeroratio(omics, in.zero_ratio_probe);
  EFILE::filter_by_missingness(omics, in.detection.missing_ratio_probe, 1.0);
  read_genotypes(geno, in);
}

}  // namespace

WorkspaceInputs workspace_inputs(const char* efile, const char* befile, const char* pheno,
                                 const char* bfile, bool tefile, int data_type,
                                 const ProbeSelection& probes, const IndividualLists& indi,
                                 const DataTypeSwitches& types, const ValueFilters& filters,
                                 const DetectionFilters& detection, const GenotypeFilters& geno,
                                 const TaskSplit& task, const CovariateArgs& covar) {
  WorkspaceInputs in;
  in.efile = efile;
  in.befile = befile;
  in.pheno = pheno;
  in.bfile = bfile;
  in.tefile = tefile;
  in.data_type = data_type;
  in.probes = probes;
  in.indi = indi;
  in.types = types;
  in.filters = filters;
  in.detection = detection;
  in.geno = geno;
  in.task = task;
  in.covar = covar;
  return in;
}

void load_vqtl_workspace(EFILE::eInfo* omics, BFILE::bInfo* geno, const WorkspaceInputs& in) {
  if ((in.efile || in.befile) && in.pheno)
    fatal("Error: please do not input the phenotype or Gene expression / Methylation data "
          "together.\n");
  if (!in.efile && !in.befile && !in.pheno)
    fatal("Error: please input the phenotype / Gene expression / Methylation data by the option "
          "--pheno, --efile or --befile.\n");
  if (!in.bfile) fatal("Error: please input the Plink file by the option --bfile.\n");

  // A text table takes precedence when both --efile and --befile are given.
  if (in.pheno || in.efile)
    load_from_text(omics, geno, in);
  else
    load_from_bod(omics, geno, in);

  check_alignment(*omics, *geno);
  // Conversion follows the filters, so thresholds on values apply to the scale of the input, not
  // to the converted one.
  EFILE::convert_methylation_values(omics, in.types.beta2m, in.types.m2beta);
  omics->autosome_num = in.geno.autosome_num;
  // Frequencies already present are kept; they are computed only when the list is empty.
  if (geno->snp_mu.empty()) BFILE::calcu_mu(geno, false);
}

void check_alignment(const EFILE::eInfo& omics, const BFILE::bInfo& geno) {
  if (omics.indi_keep.size() != geno.indi_keep.size())
    fatal("Error: Failed in extracting samples in common. Please report this problem.\n");
  // The two keep lists hold row numbers of different tables, so names are compared, not rows.
  for (std::size_t i = 0; i < omics.indi_keep.size(); ++i)
    if (omics.indi_fid[omics.indi_keep[i]] != geno.indi_fid[geno.indi_keep[i]])
      fatal("Error: Failed in alignment. Please report this problem.\n");
}

void indi_check(BFILE::bInfo* geno, EFILE::eInfo* omics) { match_individuals(geno, {kept(omics)}); }

void indi_check(BFILE::bInfo* geno, EFILE::eInfo* omics, EFILE::eInfo* second) {
  match_individuals(geno, {kept(omics), kept(second)});
}

void indi_check(EFILE::eInfo* lead, EFILE::eInfo* other) { match_individuals(lead, {kept(other)}); }

void indi_check(EFILE::eInfo* lead, EFILE::eInfo* other, EFILE::eInfo* third) {
  match_individuals(lead, {kept(other), kept(third)});
}

// Here the omics set leads, so the genotype individuals are put into its order, the reverse of
// indi_check.
void indi_check2(BFILE::bInfo* geno, EFILE::eInfo* omics) {
  match_individuals(omics, {kept(geno)});
}

}  // namespace VQTL
