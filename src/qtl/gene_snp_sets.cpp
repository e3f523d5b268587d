/*
 * Works out, for each gene, which SNPs lie near it or away from it, without storing the sets. SNPs
 * are sorted once by chromosome and position, and two binary searches per gene give a run of that
 * order. Set sizes follow from the run ends at once, while the members are built by a stored
 * function when asked for. That function shares ownership of the runs, so they live as long as the
 * sets do.
 */
#include "qtl/gene_snp_sets.h"

#include <algorithm>
#include <memory>

#include "qtl/cis_windows.h"

namespace VQTL {

namespace {

// Index of the first sorted SNP at or after (c, x).
uint32_t seek(const SnpOrder& order, int32_t c, int64_t x) {
  const auto at = std::lower_bound(
      order.chr.begin(), order.chr.end(), c);  // first SNP of chromosome c
  std::size_t a = static_cast<std::size_t>(at - order.chr.begin()), b = order.chr.size();
  // Entries before a lie before (c, x) and entries from b on do not. If chromosome c has no SNP at
  // or after x, the result is the first SNP of a later chromosome, or the total count.
  while (a < b) {
    const std::size_t m = a + (b - a) / 2;
    if (order.chr[m] < c || (order.chr[m] == c && order.bp[m] < x))
      a = m + 1;
    else
      b = m;
  }
  return static_cast<uint32_t>(a);
}

// Every gene's run [first, last) of sorted SNPs: the closed window (cis) or
// the open one (trans, the SNPs left out).
struct GeneRuns {
  SnpOrder order;
  std::vector<uint32_t> first, last;
};

std::shared_ptr<GeneRuns> gene_runs(const EFILE::eInfo& genes, const BFILE::bInfo& geno,
                                    int window_kb, bool closed) {
  auto runs = std::make_shared<GeneRuns>();
  runs->order = sort_snps(geno);
  const std::size_t G = genes.probe_keep.size();
  runs->first.assign(G, 0);
  runs->last.assign(G, 0);
  for (std::size_t g = 0; g < G; ++g) {
    const GeneWindow w = gene_window(genes, g, window_kb);
    // Positions are whole numbers, so shifting an end by one switches between closed and open.
    // With lo 1000 and hi 5000, closed seeks 1000 and 5001, and open seeks 1001 and 5000, leaving
    // 1001 to 4999.
    runs->first[g] = seek(runs->order, w.chr, closed ? w.lo : w.lo + 1);
    // An open window with lo = hi = 500 seeks 501 and then 500, which can put the end before the
    // start; the max makes that run empty instead of letting the unsigned count wrap.
    runs->last[g] = std::max(runs->first[g], seek(runs->order, w.chr, closed ? w.hi + 1 : w.hi));
  }
  return runs;
}

// The keep positions of a run, ascending.
std::vector<uint32_t> run_positions(const GeneRuns& runs, std::size_t g) {
  std::vector<uint32_t> out(runs.order.position.begin() + runs.first[g],
                            runs.order.position.begin() + runs.last[g]);
  // Sorted order need not be keep order, and the trans walk below relies on ascending positions.
  if (!runs.order.identity) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int GeneSnpSets::largest() const {
  return counts_.empty() ? 0 : *std::max_element(counts_.begin(), counts_.end());
}

GeneWindow gene_window(const EFILE::eInfo& genes, std::size_t g, int window_kb) {
  const int32_t row = genes.probe_keep[g];
  // Widened before multiplying: 3,000,000 Kb is 3e9 bases, beyond 32 bits.
  const int64_t width = static_cast<int64_t>(window_kb) * 1000;
  return {genes.probe_chr[row], std::max<int64_t>(0, genes.probe_bp[row] - width),
          static_cast<int64_t>(genes.probe_end[row]) + width};
}

int cis_eQTL_num_2(EFILE::eInfo* genes, BFILE::bInfo* geno, int window_kb, GeneSnpSets& sets) {
  std::shared_ptr<const GeneRuns> runs = gene_runs(*genes, *geno, window_kb, true);
  std::vector<int> counts(runs->first.size());
  for (std::size_t g = 0; g < counts.size(); ++g)
    counts[g] = static_cast<int>(runs->last[g] - runs->first[g]);
  sets = GeneSnpSets(std::move(counts), [runs](std::size_t g) { return run_positions(*runs, g); });
  return sets.largest();
}

int trans_eQTL_num(EFILE::eInfo* genes, BFILE::bInfo* geno, int window_kb, GeneSnpSets& sets) {
  std::shared_ptr<const GeneRuns> runs = gene_runs(*genes, *geno, window_kb, false);
  const uint32_t S = static_cast<uint32_t>(geno->snp_keep.size());
  std::vector<int> counts(runs->first.size());
  for (std::size_t g = 0; g < counts.size(); ++g)
    counts[g] = static_cast<int>(S - (runs->last[g] - runs->first[g]));
  sets = GeneSnpSets(std::move(counts), [runs, S](std::size_t g) {
    const std::vector<uint32_t> left_out = run_positions(*runs, g);
    std::vector<uint32_t> out;
    out.reserve(S - left_out.size());
    // k points at the next position to leave out. With S = 5 and 1 and 3 left out, the walk yields
    // 0, 2, 4.
    std::size_t k = 0;
    for (uint32_t j = 0; j < S; ++j) {
      if (k < left_out.size() && left_out[k] == j) {
        ++k;
        continue;
      }
      out.push_back(j);
    }
    return out;
  });
  return sets.largest();
}

}  // namespace VQTL
