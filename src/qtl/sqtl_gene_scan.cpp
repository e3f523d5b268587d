/*
 * Turns one gene's isoforms into a testable set and supplies the regressions its SNPs go through.
 * prepare_gene comes first: it copies the kept values, correlates the isoforms pairwise and drops
 * duplicates, and `gene` is filled only when it answers ready. IsoformRegressions holds one
 * intercept-only design that its SNP blocks and its engines share, so a block can be tested
 * against the engines of the same object. gene_groups looks at SNP sets alone and decides which
 * neighbouring genes share decoded blocks.
 */
#include "qtl/sqtl_gene_scan.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/vector_utils.h"

namespace VQTL {

using Eigen::Index;
using Eigen::MatrixXd;

GenePreparation prepare_gene(const EFILE::eInfo& data, const std::vector<int>& rows,
                             GeneIsoforms& gene, std::pair<int, int>* involved) {
  const Index n = static_cast<Index>(data.indi_keep.size());
  const Index K = static_cast<Index>(rows.size());
  MatrixXd values(n, K);
  for (Index k = 0; k < K; ++k) {
    // The row is widened to size_t before the multiplication, so a large probe table cannot
    // overflow int.
    const double* row = data.values.data() + static_cast<std::size_t>(rows[k]) * data.indi_count;
    for (Index i = 0; i < n; ++i) values(i, k) = row[data.indi_keep[i]];
  }
  // The regressions of such an isoform cannot be fitted, so no SNP of the
  // gene would have a value.
  for (Index k = 0; k < K; ++k)
    if (!probe_varies(values.col(k).data(), static_cast<std::size_t>(n))) {
      if (involved) *involved = {static_cast<int>(k), static_cast<int>(k)};
      return GenePreparation::constant_isoform;
    }
  MatrixXd r = MatrixXd::Identity(K, K);
  std::vector<double> x, y;
  for (Index k = 0; k < K; ++k)
    for (Index l = k + 1; l < K; ++l) {
      x.clear();
      y.clear();
      for (Index i = 0; i < n; ++i)
        if (EFILE::is_present(values(i, k)) && EFILE::is_present(values(i, l))) {
          x.push_back(values(i, k));
          y.push_back(values(i, l));
        }
      if (x.empty()) {
        if (involved) *involved = {static_cast<int>(k), static_cast<int>(l)};
        return GenePreparation::no_shared_individual;
      }
      r(k, l) = r(l, k) = cor(x, y);
    }
  std::vector<Index> kept;
  for (Index k = 0; k < K; ++k) {
    bool duplicate = false;
    // Looking only at later isoforms keeps the last of a set of duplicates: if isoforms 0 and 2 of
    // three are identical, 0 is dropped and 1 and 2 stay.
    for (Index l = k + 1; l < K && !duplicate; ++l) duplicate = std::fabs(r(k, l) - 1.0) < 1e-15;
    if (!duplicate) kept.push_back(k);
  }
  // A heterogeneity test needs two isoforms; `gene` and `involved` are left untouched here.
  if (kept.size() < 2) return GenePreparation::one_isoform;
  const Index k1 = static_cast<Index>(kept.size());
  gene.rows.resize(kept.size());
  gene.values.resize(n, k1);
  gene.r.resize(k1, k1);
  for (Index a = 0; a < k1; ++a) {
    gene.rows[a] = rows[kept[a]];
    gene.values.col(a) = values.col(kept[a]);
    for (Index b = 0; b < k1; ++b) gene.r(a, b) = r(kept[a], kept[b]);
  }
  return GenePreparation::ready;
}

// With a single column of ones C'C is n, so its inverse is the 1 x 1 matrix 1/n (0.005 for 200
// individuals). C_ and CtC_inv_ are declared before blocks_, which is built from them.
IsoformRegressions::IsoformRegressions(BFILE::bInfo& geno, std::size_t n)
    : geno_(geno),
      C_(MatrixXd::Ones(static_cast<Index>(n), 1)),
      CtC_inv_(MatrixXd::Constant(1, 1, 1.0 / static_cast<double>(n))),
      blocks_(MatrixXd(static_cast<Index>(n), 0), geno, C_, CtC_inv_, RegressionMode::Exact) {}

EqtlEngine IsoformRegressions::engine(MatrixXd values) const {
  return EqtlEngine(std::move(values), geno_, C_, CtC_inv_, RegressionMode::Exact);
}

std::vector<GeneGroup> gene_groups(const GeneSnpSets& sets) {
  // A group's blocks hold at most this many SNPs in all.
  constexpr std::size_t kGroupSnps = 4096;
  std::vector<GeneGroup> groups;
  GeneGroup current;
  std::vector<uint32_t> merged;
  auto flush = [&]() {
    // first == last marks an empty group, so flushing twice adds nothing.
    if (current.last > current.first) groups.push_back(std::move(current));
    current = GeneGroup();
  };
  for (std::size_t g = 0; g < sets.genes(); ++g) {
    // A set above 2048 SNPs closes the open group and stands alone, which keeps the groups
    // consecutive.
    if (static_cast<std::size_t>(sets.count(g)) > kGroupSnps / 2) {
      flush();
      GeneGroup alone;
      alone.first = g;
      alone.last = g + 1;
      alone.own = true;
      groups.push_back(std::move(alone));
      current.first = current.last = g + 1;
      continue;
    }
    const std::vector<uint32_t> set = sets.snps(g);
    merged.clear();
    // Both inputs must be ascending; a SNP in both sets is counted once.
    std::set_union(current.snps.begin(), current.snps.end(), set.begin(), set.end(),
                   std::back_inserter(merged));
    // A group of 3000 SNPs meeting a gene of 2000 with 500 in common would reach 4500, above 4096,
    // so it is closed and the gene opens the next one.
    if (current.last > current.first && merged.size() > kGroupSnps) {
      flush();
      current.first = g;
      current.snps = set;
    } else {
      if (current.last == current.first) current.first = g;
      current.snps.swap(merged);
    }
    current.last = g + 1;
  }
  flush();
  return groups;
}

}  // namespace VQTL
