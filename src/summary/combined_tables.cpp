/*
 * Merges the probe or SNP tables of several sets into one table whose records remember their row
 * in each set. Sets are read one at a time in list order, narrowed by the query, and their kept
 * rows merged by identifier, so the first set holding an entry supplies its description. The
 * position of an entry in file_rows and flipped is the index of the set in names, which must
 * therefore keep its order in later use. SNPs also pass an allele check, and those failing it are
 * removed only after the last set.
 */
#include "summary/combined_tables.h"

#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "summary/allele_check.h"
#include "summary/eqtl_info.h"
#include "summary/esi_epi_files.h"
#include "summary/summary_selection.h"
#include "tables/table_union.h"

namespace QPX {

void combine_epi(std::vector<qpx_probeinfo>& probes, const std::vector<std::string>& names,
                 std::vector<uint64_t>& probe_counts, const SummaryQuery& q) {
  probes.clear();
  probe_counts.clear();
  const std::size_t sets = names.size();
  EFILE::TableUnion<qpx_probeinfo> combined(&probes);
  for (std::size_t f = 0; f < sets; ++f) {
    eqtlInfo info;
    read_qpx_epifile(&info, (names[f] + ".epi").c_str());
    if (info._probeNum == 0)
      fatal("ERROR: %s.epi holds no probe: an empty BESD set is not a cohort.\n", names[f].c_str());
    qpx_epi_man(&info, q);
    probe_counts.push_back(info._probeNum);
    for (int32_t row : info.probe_keep) {
      const std::string& id = info.probe_id[row];
      EFILE::add_probe(combined, f, row, id, info.probe_bp[row], [&] {
        qpx_probeinfo p;
        // One slot per set, absent until filled; row indexes the set's full table, not its keep
        // list, so it can address the values of that set directly.
        p.file_rows.assign(sets, -9);
        p.file_rows[f] = row;
        p.probe_id = id;
        p.gene = info.probe_gene[row];
        p.chr = info.probe_chr[row];
        p.gd = info.probe_gd[row];
        p.bp = info.probe_bp[row];
        p.orientation = info.probe_strand[row];
        return p;
      });
    }
  }
  EFILE::report_probe_union(probes.size(), sets, "epi");
}

void combine_esi(std::vector<qpx_snpinfo>& snps, const std::vector<std::string>& names,
                 std::vector<uint64_t>& snp_counts, const SummaryQuery& q,
                 std::vector<std::string>& failed) {
  logprintf("\nPerforming Allele checking. This step could be a little long....\n");
  snps.clear();
  snp_counts.clear();
  failed.clear();
  // The SNP options without the cis window around a probe.
  SummaryQuery snp_options = q;
  snp_options.cis = false;
  snp_options.cis_wind = 0;
  snp_options.probe = nullptr;
  const std::size_t sets = names.size();
  // Every SNP seen, failed or not: a failed one's later rows are skipped.
  std::unordered_map<std::string, int32_t> seen;
  // Runs parallel to snps: both grow together, and seen holds the common index.
  std::vector<uint8_t> failed_flags;
  std::size_t failures = 0;
  for (std::size_t f = 0; f < sets; ++f) {
    eqtlInfo info;
    read_qpx_esifile(&info, (names[f] + ".esi").c_str());
    if (info._snpNum == 0)
      fatal("ERROR: %s.esi holds no SNP: an empty BESD set is not a cohort.\n", names[f].c_str());
    qpx_esi_man(&info, snp_options);
    snp_counts.push_back(info._snpNum);
    // Room for a quarter more SNPs than the first set keeps, to limit rehashing as later sets add
    // new ones.
    if (f == 0) seen.reserve(info.snp_keep.size() + info.snp_keep.size() / 4);
    for (int32_t row : info.snp_keep) {
      const std::string& id = info.snp_id[row];
      const auto found = seen.find(id);
      if (found == seen.end()) {
        seen.emplace(id, static_cast<int32_t>(snps.size()));
        failed_flags.push_back(0);
        qpx_snpinfo s;
        s.file_rows.assign(sets, -9);
        s.flipped.assign(sets, 0);
        s.file_rows[f] = row;
        s.snp_id = id;
        s.a1 = info.snp_a1[row];
        s.a2 = info.snp_a2[row];
        s.chr = info.snp_chr[row];
        s.gd = info.snp_gd[row];
        s.bp = info.snp_bp[row];
        s.freq = info.snp_freq[row];
        snps.push_back(std::move(s));
        continue;
      }
      // The failed record stays in snps for now, since removing it would shift the indices held in
      // seen. It also keeps a later set from entering the SNP afresh.
      if (failed_flags[found->second]) continue;
      qpx_snpinfo& s = snps[found->second];
      if (s.chr != info.snp_chr[row] || s.bp != info.snp_bp[row])
        fatal("ERROR: inconsistent chromosome or position for the SNP %s in different .epi "
              "files. Please check.\n",
              id.c_str());
      // Compared with the alleles of the first set holding the SNP. If that set has A/G, a set
      // with G/A is marked flipped and one with A/C fails the SNP for all sets.
      const AlleleMatch match = match_alleles(info.snp_a1[row], info.snp_a2[row], s.a1, s.a2);
      if (match == AlleleMatch::other) {
        failed_flags[found->second] = 1;
        ++failures;
        continue;
      }
      s.file_rows[f] = row;
      if (match == AlleleMatch::swapped) s.flipped[f] = 1;
    }
  }
  // Safe to compact only here, when no more lookups through seen follow.
  drop_failed_snps(snps, failed_flags, &qpx_snpinfo::snp_id, failures, sets, "esi", failed);
}

}  // namespace QPX
