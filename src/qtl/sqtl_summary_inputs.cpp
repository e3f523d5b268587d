/*
 * Reads the sparse blocks of a BESD set in two ways: as SNP lists per gene and as matrices for one
 * gene. The lists come from a maker function that merges sorted SNP rows isoform by isoform. Such
 * a list goes to make_bs, and the matrices it fills go to pcc, which recognises an absent value by
 * its standard error. A block holds m effects followed by m standard errors but its SNP rows just
 * once, so offsets into the rows are halved.
 */
#include "qtl/sqtl_summary_inputs.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "base/log.h"
#include "base/pvalues.h"
#include "base/vector_utils.h"

namespace VQTL {

namespace {

// The stored SNP rows of isoform p that pass `keep`, ascending.
template <typename Keep>
std::vector<uint32_t> stored_rows(const QPX::eqtlInfo& besd, int p, Keep keep) {
  // Offsets count values, two per SNP: an offset of 200 and a block length of 60 mean the 30 SNP
  // rows at 100 to 129.
  const uint64_t start = besd.sparse_offsets[p] / 2;
  const uint64_t m = QPX::sparse_block_length(besd, static_cast<std::size_t>(p)) / 2;
  std::vector<uint32_t> out;
  for (uint64_t k = 0; k < m; ++k) {
    const uint32_t row = besd.sparse_rows[start + k];
    if (keep(besd.snp_chr[row], besd.snp_bp[row])) out.push_back(row);
  }
  // The set operations in summary_sets need ascending input.
  std::sort(out.begin(), out.end());
  return out;
}

GeneSnpSets summary_sets(const EFILE::eInfo& genes, const QPX::eqtlInfo& besd, int window_kb,
                         const std::vector<std::vector<int>>& isoforms, bool trans) {
  // The maker holds genes, besd and isoforms by reference and outlives this call inside the
  // returned sets, so all three must stay alive and unchanged while the sets are in use.
  GeneSnpSets::Maker make = [&genes, &besd, &isoforms, window_kb, trans](std::size_t g) {
    const GeneWindow w = gene_window(genes, g, window_kb);
    std::vector<uint32_t> set, merged;
    bool first = true;
    for (int p : isoforms[g]) {
      const std::vector<uint32_t> rows =
          stored_rows(besd, p, [&](int32_t chr, int64_t bp) {
            // A SNP exactly on a window edge counts on both sides: with hi at 5000, position 5000
            // is cis and trans alike.
            if (trans) return chr != w.chr || bp <= w.lo || bp >= w.hi;
            return chr == w.chr && w.lo <= bp && bp <= w.hi;
          });
      merged.clear();
      // The first isoform seeds the set. Intersecting with the empty starting set instead would
      // leave every cis set empty.
      if (first)
        merged = rows;
      else if (trans)
        std::set_union(set.begin(), set.end(), rows.begin(), rows.end(),
                       std::back_inserter(merged));
      else
        std::set_intersection(set.begin(), set.end(), rows.begin(), rows.end(),
                              std::back_inserter(merged));
      // Removes a SNP that one isoform stores twice; the sorted order puts equal rows side by
      // side.
      merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
      set.swap(merged);
      first = false;
    }
    return set;
  };
  std::vector<int> counts(genes.probe_keep.size());
  // The maker runs here for the size alone and the list is dropped, so memory holds one gene's
  // list at a time in this loop.
  for (std::size_t g = 0; g < counts.size(); ++g) counts[g] = static_cast<int>(make(g).size());
  return GeneSnpSets(std::move(counts), std::move(make));
}

}  // namespace

int cis_eQTL_num_2(EFILE::eInfo* genes, QPX::eqtlInfo* besd, int window_kb,
                   const std::vector<std::vector<int>>& isoforms, GeneSnpSets& sets) {
  sets = summary_sets(*genes, *besd, window_kb, isoforms, false);
  return sets.largest();
}

int trans_eQTL_num(EFILE::eInfo* genes, QPX::eqtlInfo* besd, int window_kb,
                   const std::vector<std::vector<int>>& isoforms, GeneSnpSets& sets) {
  sets = summary_sets(*genes, *besd, window_kb, isoforms, true);
  return sets.largest();
}

void make_bs(const QPX::eqtlInfo* besd, const std::vector<int>& isoforms,
             const std::vector<uint32_t>& snp_list, Eigen::MatrixXd& beta, Eigen::MatrixXd& se,
             std::string* dump) {
  std::unordered_map<uint32_t, Eigen::Index> position;
  for (std::size_t t = 0; t < snp_list.size(); ++t)
    position.emplace(snp_list[t], static_cast<Eigen::Index>(t));
  std::ostringstream text;
  for (std::size_t i = 0; i < isoforms.size(); ++i) {
    const int p = isoforms[i];
    const uint64_t off = besd->sparse_offsets[p];
    const uint64_t m = QPX::sparse_block_length(*besd, static_cast<std::size_t>(p)) / 2;
    for (uint64_t k = 0; k < m; ++k) {
      const uint32_t q = besd->sparse_rows[off / 2 + k];
      // This test comes before the frequency check, which is what lets SNPs outside the list have
      // a missing frequency.
      const auto at = position.find(q);
      if (at == position.end()) continue;
      if (besd->snp_freq[q] == QPX::BESD_MISSING)
        fatal("ERROR: one or more frequencies are missing, please update the .esi file.\n");
      // With off 200 and m 30, SNP k = 4 has its effect at 204 and its standard error at 234.
      // Cells without a stored pair keep the caller's fill.
      const float b = besd->sparse_values[off + k], s = besd->sparse_values[off + m + k];
      beta(at->second, static_cast<Eigen::Index>(i)) = b;
      se(at->second, static_cast<Eigen::Index>(i)) = s;
      if (dump)
        text << besd->probe_id[p] << '\t' << besd->snp_id[q] << '\t' << besd->snp_freq[q] << '\t'
             << b << '\t' << s << '\n';
    }
  }
  if (dump) *dump += text.str();
}

bool pcc(Eigen::MatrixXd& r, const Eigen::MatrixXd& beta, const Eigen::MatrixXd& se,
         double p_threshold, int min_null) {
  const double c = qchisq(p_threshold, 1.0);
  const Eigen::Index k = beta.cols();
  if (k < 1) return true;
  std::vector<std::pair<Eigen::Index, Eigen::Index>> short_pairs;
  double sum = 0;
  int estimated = 0;
  std::vector<double> x, y;
  auto null_z = [&](Eigen::Index t, Eigen::Index i) {
    // The presence test must come first: an absent pair of -9 and -9 would give z = 1 and pass as
    // a null SNP.
    if (!QPX::besd_present(se(t, i))) return false;
    const double z = beta(t, i) / se(t, i);
    return z * z < c;
  };
  for (Eigen::Index i = 0; i < k; ++i)
    for (Eigen::Index j = i + 1; j < k; ++j) {
      x.clear();
      y.clear();
      for (Eigen::Index t = 0; t < beta.rows(); ++t)
        if (null_z(t, i) && null_z(t, j)) {
          x.push_back(beta(t, i));
          y.push_back(beta(t, j));
        }
      if (static_cast<int>(x.size()) < std::max(min_null, 2)) {
        short_pairs.push_back({i, j});
        // The 0 is a placeholder until the mean over the estimated pairs is known.
        r(i, j) = r(j, i) = 0;
      } else {
        r(i, j) = r(j, i) = cor(x, y);
        sum += r(i, j);
        ++estimated;
      }
    }
  if (!short_pairs.empty()) {
    if (estimated == 0) return false;
    // With estimates 0.4 and 0.2 for two pairs, a third pair short of SNPs gets 0.3.
    for (const auto& pair : short_pairs) r(pair.first, pair.second) = r(pair.second, pair.first) = sum / estimated;
  }
  // Set last, so a false return leaves the diagonal untouched.
  for (Eigen::Index i = 0; i < k; ++i) r(i, i) = 1;
  return true;
}

}  // namespace VQTL
