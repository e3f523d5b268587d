/*
 * Narrows which SNPs and individuals of a data set take part in later work, by name list,
 * chromosome, call rate or allele frequency. Each selection changes a name-to-row map and the
 * matching list of included rows together, so the two must agree on entry and still agree
 * afterwards. Row numbers keep indexing the full per-SNP arrays, which are not compacted here.
 * Selections add up: each one starts from what the previous ones left. The two threshold filters
 * compute the per-SNP statistics first if they are absent.
 */
#include "genotype/snp_filters.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "base/list_files.h"
#include "base/log.h"
#include "genotype/allele_frequencies.h"

namespace BFILE {

namespace {

// Keeps the included SNPs that pass `keep(row)`; returns how many were
// removed. snp_keep is rebuilt ascending.
template <typename Keep>
std::size_t filter_snps(bInfo* info, Keep keep) {
  const std::size_t before = info->snp_keep.size();
  std::map<std::string, int32_t> old_index;
  // The swap empties snp_index, so only the entries that pass are put back.
  old_index.swap(info->snp_index);
  info->snp_keep.clear();
  for (const auto& entry : old_index)
    if (keep(static_cast<std::size_t>(entry.second))) {
      info->snp_index.insert(entry);
      info->snp_keep.push_back(entry.second);
    }
  if (info->snp_keep.empty()) fatal("Error: No SNP is retained for analysis.\n");
  // The map is walked in name order, not row order: "rs10" at row 5 comes before "rs2" at row 1
  // and gives 5, 1, so the rows must be sorted.
  std::sort(info->snp_keep.begin(), info->snp_keep.end());
  return before - info->snp_keep.size();
}

}  // namespace

void extract_snp(bInfo* info, std::string path) {
  extract_listed(path, "SNPs", info->snp_index, info->snp_keep);
}

void exclude_snp(bInfo* info, std::string path) {
  exclude_listed(path, "SNPs", info->snp_index, info->snp_keep,
                 "%ld SNPs are excluded from  %s MB  and there are %ld SNPs remaining.\n");
}

void extract_snp(bInfo* info, int chr) {
  std::vector<std::string> names;
  // Only SNPs still included are looked at, so a SNP dropped earlier does not come back.
  for (int32_t row : info->snp_keep)
    if (info->snp_chr[row] == chr) names.push_back(info->snp_id[row]);
  if (names.empty()) fatal("Error: on SNP found in this region.\n");
  update_map_kp(names, info->snp_index, info->snp_keep);
  std::printf("%zu SNPs are extracted from chromosome %d.\n", info->snp_keep.size(), chr);
}

void read_indi_list(std::string path, std::vector<std::string>& out) {
  // Opened only to stop with this message when the file is unreadable. The call below needs its
  // leading "::", as a plain name would call this function again without end.
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) fatal("Error: can not open the file %s to read.\n", path.c_str());
  std::fclose(f);
  // The base reader takes the first two words of each line, skips blank
  // lines and refuses a line that holds a single word.
  ::read_indi_list(path, out);
}

void keep_indi(bInfo* info, std::string path) {
  std::vector<std::string> keys;
  read_indi_list(path, keys);
  update_map_kp(keys, info->indi_index, info->indi_keep);
  logprintf("%ld individuals are kept from %s.\n", static_cast<long>(info->indi_keep.size()),
            path.c_str());
}

void remove_indi(bInfo* info, std::string path) {
  std::vector<std::string> keys;
  read_indi_list(path, keys);
  const std::size_t before = info->indi_keep.size();
  update_map_rm(keys, info->indi_index, info->indi_keep);
  logprintf("%ld individuals are removed from %s and there are %ld individuals remaining.\n",
            static_cast<long>(before - info->indi_keep.size()), path.c_str(),
            static_cast<long>(info->indi_keep.size()));
}

void filter_snp_call(bInfo* info, double min_call_rate) {
  // Call rates are computed together with the frequencies; an empty snp_mu
  // (a reset record) means neither is current.
  if (info->snp_call_rate.empty() || info->snp_mu.empty()) calcu_mu(info);
  // A rate equal to the threshold passes, and so does NaN, because the comparison is then false.
  const std::size_t removed =
      filter_snps(info, [&](std::size_t row) { return !(min_call_rate > info->snp_call_rate[row]); });
  if (removed > 0)
    logprintf("%ld SNPs are excluded due to call < %4.2f. \n", static_cast<long>(removed),
              min_call_rate);
}

void filter_snp_maf(bInfo* info, double min_maf) {
  if (info->snp_mu.empty()) calcu_mu(info);
  // Testing both p and 1 - p covers whichever allele is rarer: snp_mu 1.96 gives p = 0.98 and 1 -
  // p = 0.02, which a threshold of 0.05 removes.
  const std::size_t removed = filter_snps(info, [&](std::size_t row) {
    const double p = info->snp_mu[row] / 2.0;
    return !(min_maf > p || min_maf > 1.0 - p);
  });
  if (removed > 0)
    logprintf("%ld SNPs are excluded due to MAF < %4.2f. \n", static_cast<long>(removed), min_maf);
}

void check_autosome(bInfo* info) {
  // With autosome_num 22, an included SNP coded 23 ends the run, while excluded SNPs are not
  // looked at.
  for (int32_t row : info->snp_keep)
    if (info->snp_chr[row] > info->autosome_num)
      fatal("Error: this option is for the autosomal SNPs only. Please check the option "
            "--autosome.\n");
}

}  // namespace BFILE
