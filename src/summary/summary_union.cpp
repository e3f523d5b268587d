#include "summary/summary_union.h"

#include <cstdint>
#include <utility>

#include "base/log.h"
#include "summary/allele_check.h"
#include "summary/gwas_data.h"
#include "summary/name_index.h"

namespace QPX {

namespace {

// Reads cohort k's file, narrowed to the listed names when a list is given.
// A file without a row is refused: counted as a cohort, it would enter the
// cohort count (and a MeCS correlation matrix) with nothing to combine.
void read_cohort(gwasData* data, const std::string& path, const char* list, bool ewas) {
  if (ewas)
    read_ewas_data(data, path.c_str());
  else
    read_gwas_data(data, path.c_str());
  if (data->snp_count == 0)
    fatal(ewas ? "ERROR: the EWAS summary file %s holds no probe: an empty file is not a cohort.\n"
               : "ERROR: the GWAS summary file %s holds no SNP: an empty file is not a cohort.\n",
          path.c_str());
  if (list) {
    extract_gwas_snp(data, list);
    update_gwas(data);
  }
}

// The record of a row first seen in cohort k of `cohorts` (its name is
// kept apart while the union is built).
gwasinfo new_record(const gwasData& d, std::size_t row, std::size_t k, std::size_t cohorts) {
  gwasinfo r;
  r.a1 = d.snp_a1[row];
  r.a2 = d.snp_a2[row];
  r.freq = static_cast<float>(d.snp_freq[row]);
  if (!d.probe_bp.empty()) r.bp = d.probe_bp[row];
  r.cohort_beta.assign(cohorts, 0.0f);
  r.cohort_se.assign(cohorts, -9.0f);
  r.cohort_beta[k] = static_cast<float>(d.snp_beta[row]);
  r.cohort_se[k] = static_cast<float>(d.snp_se[row]);
  return r;
}

// A cohort's sample size counts towards the record's sum when its standard
// error is usable and its N is given. The sum starts from 0 at the first
// cohort that counts, whichever cohort created the record.
void add_sample_size(gwasinfo& r, const gwasData& d, std::size_t row) {
  if (!besd_present(d.snp_se[row]) || d.snp_n[row] == -9) return;
  if (r.total_n == -9.0f) r.total_n = 0.0f;
  r.total_n += static_cast<float>(d.snp_n[row]);
}

// Joins the cohorts' rows by name into `records`, in order of first
// appearance, names included. GWAS rows (`ewas` false) are checked against
// the record's alleles: swapped ones enter with the effect negated, any
// other pair marks the record in `failed` and its later rows are skipped.
// Returns the number of failures.
std::size_t join_cohorts(std::vector<gwasinfo>& records, const std::vector<std::string>& files,
                         const char* list, bool ewas, std::vector<uint8_t>& failed) {
  records.clear();
  failed.clear();
  std::vector<std::string> names;  // moved into the records at the end
  NameIndex index(&names);
  std::size_t failures = 0;
  const std::size_t cohorts = files.size();
  for (std::size_t k = 0; k < cohorts; ++k) {
    gwasData d;
    read_cohort(&d, files[k], list, ewas);
    if (d.snp_count == 0)
      logprintf(ewas ? "WARNING: No probe included from the file %s.\n"
                     : "WARNING: No SNP included from the file %s.\n",
                files[k].c_str());
    if (k == 0) index.reserve(d.snp_count + d.snp_count / 4);
    for (std::size_t row = 0; row < d.snp_count; ++row) {
      const int32_t at = index.find(d.snp_id[row]);
      if (at < 0) {
        names.push_back(d.snp_id[row]);
        index.insert(static_cast<int32_t>(records.size()));
        failed.push_back(0);
        records.push_back(new_record(d, row, k, cohorts));
        add_sample_size(records.back(), d, row);
        continue;
      }
      if (failed[at]) continue;
      gwasinfo& r = records[at];
      const AlleleMatch match =
          ewas ? AlleleMatch::same : match_alleles(d.snp_a1[row], d.snp_a2[row], r.a1, r.a2);
      if (match == AlleleMatch::other) {
        failed[at] = 1;
        ++failures;
        continue;
      }
      const float b = static_cast<float>(d.snp_beta[row]);
      r.cohort_beta[k] = match == AlleleMatch::swapped ? -b : b;
      r.cohort_se[k] = static_cast<float>(d.snp_se[row]);
      add_sample_size(r, d, row);
    }
  }
  for (std::size_t i = 0; i < records.size(); ++i) records[i].snp_id = std::move(names[i]);
  return failures;
}

}  // namespace

void combine_gwas(std::vector<gwasinfo>& records, const std::vector<std::string>& files,
                  const char* snp_list, std::vector<std::string>& failed) {
  logprintf("\nPerforming Allele checking. This step could be a little long....\n");
  std::vector<uint8_t> failed_flags;
  const std::size_t failures = join_cohorts(records, files, snp_list, false, failed_flags);
  drop_failed_snps(records, failed_flags, &gwasinfo::snp_id, failures, files.size(), "GWAS summary",
                   failed);
}

void combine_ewas(std::vector<gwasinfo>& records, const std::vector<std::string>& files,
                  const char* probe_list) {
  std::vector<uint8_t> unused;
  join_cohorts(records, files, probe_list, true, unused);
  logprintf(
      "Total %ld probes to be included from %ld EWAS summary files. %ld probes included in "
      "analysis.\n",
      static_cast<long>(records.size()), static_cast<long>(files.size()),
      static_cast<long>(records.size()));
}

}  // namespace QPX
