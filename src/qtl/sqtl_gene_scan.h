// One gene of the sQTL analyses on individual-level data: its isoform
// values and their correlations, and the isoform heterogeneity tests of its
// SNPs.
//
// Each isoform is regressed on each SNP with an intercept over the
// individuals where both are present (the covariates are regressed out of
// the isoform values beforehand), through the residualised block products
// of the eQTL engine: the gene's SNPs are decoded and centred once per
// block, and the K slopes of every SNP come from one product Y'X. Several
// copies of the isoforms (permutations of the individuals, say) go into one
// product.
//
// No I/O; every function is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"
#include "omics/data/einfo.h"
#include "qtl/eqtl_engine.h"
#include "qtl/gene_snp_sets.h"
#include "qtl/isoform_test.h"

namespace VQTL {

// SNPs of a gene decoded together; the sets of trans mode are taken in
// pieces of this size.
constexpr std::size_t kGeneSnpBlock = 512;

struct GeneIsoforms {
  std::vector<int> rows;   // probe rows of the isoforms tested
  Eigen::MatrixXd values;  // n x K over the kept individuals, 1e9 or more missing
  Eigen::MatrixXd r;       // K x K correlations, unit diagonal
};

enum class GenePreparation {
  ready,
  no_shared_individual,  // two isoforms have no individual with both values
  constant_isoform,      // an isoform's present values are all equal (or it has none)
  one_isoform,           // one isoform is left after removing duplicates
};

// Collects the values of the isoforms `rows` (in the data's indi_keep
// order), their Pearson correlations over the individuals where both are
// present, and removes an isoform when a later one correlates with it
// exactly (|r - 1| < 1e-15). A gene with an isoform without variation is
// not ready: none of its SNPs could be tested. `involved` receives the
// positions in `rows` of the isoforms behind an outcome other than ready:
// the pair without a shared individual, or the constant isoform (twice).
GenePreparation prepare_gene(const EFILE::eInfo& data, const std::vector<int>& rows,
                             GeneIsoforms& gene, std::pair<int, int>* involved = nullptr);

// The regressions of a run: intercept-only design over the n kept
// individuals, pairs fitted over their present individuals.
class IsoformRegressions {
 public:
  IsoformRegressions(BFILE::bInfo& geno, std::size_t n);
  // The block of the SNPs at the given keep positions.
  void build_block(const uint32_t* positions, std::size_t count, SnpBlock& block) const {
    blocks_.build_block(positions, count, block);
  }
  // An engine over the columns of `values` (n rows).
  EqtlEngine engine(Eigen::MatrixXd values) const;

 private:
  BFILE::bInfo& geno_;
  Eigen::MatrixXd C_, CtC_inv_;
  EqtlEngine blocks_;  // no probes: it builds the blocks
};

// The SNP's slopes and standard errors for one copy of the isoforms.
struct IsoformSlopes {
  Eigen::VectorXd b, se;
};

// Tests the SNPs of `block` at the columns `cols` (ascending) against each
// of `copies` copies of a gene's K isoforms (the engine's columns c K ..
// c K + K - 1): `use(c, t, slopes, test)`, t the position in `cols`, is
// called for the SNPs whose K regressions could all be fitted, whatever the
// test's outcome (see IsoformTest::valid).
template <typename Use>
void test_block(const EqtlEngine& engine, const SnpBlock& block,
                const std::vector<Eigen::Index>& cols, Eigen::Index K, Eigen::Index copies,
                const Eigen::MatrixXd& r, IsoformStatistic form, Use use) {
  if (cols.empty()) return;
  const Eigen::Index j0 = cols.front(), j1 = cols.back() + 1;
  Eigen::MatrixXd G;
  engine.products(block, 0, copies * K, j0, j1, G);
  PairScratch scratch;
  IsoformSlopes s{Eigen::VectorXd(K), Eigen::VectorXd(K)};
  for (Eigen::Index c = 0; c < copies; ++c)
    for (std::size_t t = 0; t < cols.size(); ++t) {
      const Eigen::Index j = cols[t];
      if (!block.testable[j]) continue;
      bool fitted = true;
      for (Eigen::Index k = 0; k < K && fitted; ++k) {
        const Eigen::Index p = c * K + k;
        const PairStat st = engine.stat(p, block, j, G(p, j - j0), scratch);
        fitted = st.tested && st.se > 0;
        s.b[k] = st.beta;
        s.se[k] = st.se;
      }
      if (!fitted) continue;
      use(c, static_cast<Eigen::Index>(t), s, isoform_test(form, s.b, s.se, r));
    }
}

// The same for every column of the block.
template <typename Use>
void test_block(const EqtlEngine& engine, const SnpBlock& block, Eigen::Index K,
                Eigen::Index copies, const Eigen::MatrixXd& r, IsoformStatistic form, Use use) {
  std::vector<Eigen::Index> cols(static_cast<std::size_t>(block.X.cols()));
  for (std::size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<Eigen::Index>(j);
  test_block(engine, block, cols, K, copies, r, form, use);
}

// Genes tested together: consecutive genes of the gene table whose SNP sets
// together hold at most a few thousand SNPs share each decoded block of
// them (neighbouring cis windows overlap). A gene with a larger set (trans
// mode) is a group of its own, its set taken in blocks.
struct GeneGroup {
  std::size_t first = 0, last = 0;  // genes [first, last)
  std::vector<uint32_t> snps;       // the union of their sets; empty for a group of its own
  bool own = false;
};
std::vector<GeneGroup> gene_groups(const GeneSnpSets& sets);

}  // namespace VQTL
