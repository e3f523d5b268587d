// The allele check of the unions of several cohorts (BESD sets and GWAS
// summaries alike): a cohort's alleles of a SNP against those the union
// took from the first cohort holding it, and the removal of the SNPs that
// failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"

namespace QPX {

enum class AlleleMatch { same, swapped, other };

// Exact, case-sensitive comparison of (a1, a2) with the union's (u1, u2):
// palindromic pairs are compared as strings only (A/T against T/A is
// swapped).
inline AlleleMatch match_alleles(const std::string& a1, const std::string& a2,
                                 const std::string& u1, const std::string& u2) {
  if (a1 == u1 && a2 == u2) return AlleleMatch::same;
  if (a1 == u2 && a2 == u1) return AlleleMatch::swapped;
  return AlleleMatch::other;
}

// Removes from `records` those marked in `failed` (one flag per record),
// keeping the order of the rest, and returns the names (the member `id`) of
// the removed ones in record order.
template <typename Record>
std::vector<std::string> take_failed(std::vector<Record>& records,
                                     const std::vector<uint8_t>& failed,
                                     std::string Record::*id) {
  std::vector<std::string> names;
  std::vector<Record> kept;
  kept.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (failed[i])
      names.push_back(std::move(records[i].*id));
    else
      kept.push_back(std::move(records[i]));
  }
  records.swap(kept);
  return names;
}

// The end of a SNP union's allele check: the failed records (`failures` of
// them were counted while joining) leave `records` for `failed`, and the
// count is logged as "Total <n> SNPs to be included from <files> <kind>
// files. <f> SNPs failed in allele check. <k> SNPs included in analysis.".
template <typename Record>
void drop_failed_snps(std::vector<Record>& records, const std::vector<uint8_t>& flags,
                      std::string Record::*id, std::size_t failures, std::size_t files,
                      const char* kind, std::vector<std::string>& failed) {
  const std::size_t total = records.size();
  failed = take_failed(records, flags, id);
  if (failed.size() != failures) fatal("ERROR: bugs found in allele check. please report.\n");
  logprintf(
      "Total %ld SNPs to be included from %ld %s files. %ld SNPs failed in allele check. %ld SNPs "
      "included in analysis.\n",
      static_cast<long>(total), static_cast<long>(files), kind, static_cast<long>(failed.size()),
      static_cast<long>(records.size()));
}

}  // namespace QPX
