// The per-gene SNP sets of the sQTL analyses: on genotype data (every kept
// SNP a candidate) and on summary data (the SNPs the isoforms carry), with
// the window ends worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qtl/gene_snp_sets.h"
#include "qtl/sqtl_summary_inputs.h"
#include "support/test_support.h"

using namespace VQTL;

namespace {

// One gene per (chr, start, end).
EFILE::eInfo gene_table(const std::vector<std::array<int32_t, 3>>& genes) {
  EFILE::eInfo t;
  for (std::size_t g = 0; g < genes.size(); ++g) {
    t.probe_chr.push_back(genes[g][0]);
    t.probe_bp.push_back(genes[g][1]);
    t.probe_end.push_back(genes[g][2]);
    t.probe_keep.push_back(static_cast<int32_t>(g));
  }
  return t;
}

using List = std::vector<uint32_t>;

TEST(GeneSnpSets, WindowEndsOnGenotypeData) {
  // Kept SNPs in keep order (not sorted by position): the table rows 1..7
  // (row 0 is not kept).
  BFILE::bInfo g;
  g.snp_chr = {1, 1, 1, 1, 2, 1, 1, 1};
  g.snp_bp = {10, 2'600'000, 0, 300'000, 1'000, 2'599'999, 2'600'001, -9};
  g.snp_keep = {1, 2, 3, 4, 5, 6, 7};
  // Gene on chromosome 1 from 500,000 to 600,000, window 2000 Kb: lo is
  // -1,500,000 raised to 0, hi = 2,600,000.
  EFILE::eInfo genes = gene_table({{1, 500'000, 600'000}, {3, 100, 200}});
  GeneSnpSets cis, trans;
  EXPECT_EQ(cis_eQTL_num_2(&genes, &g, 2000, cis), 4);
  // Keep positions: 0 (2,600,000 = hi, in both sets), 1 (0 = lo, in both),
  // 2, 4 (2,599,999) in the window; 3 on chromosome 2, 5 beyond hi, 6 at -9.
  EXPECT_EQ(cis.snps(0), (List{0, 1, 2, 4}));
  EXPECT_EQ(cis.count(0), 4);
  EXPECT_TRUE(cis.snps(1).empty());
  EXPECT_EQ(trans_eQTL_num(&genes, &g, 2000, trans), 7);
  EXPECT_EQ(trans.snps(0), (List{0, 1, 3, 5, 6}));
  EXPECT_EQ(trans.count(0), 5);
  EXPECT_EQ(trans.snps(1), (List{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(trans.largest(), 7);
}

// A sparse BESD set of two SNP chromosomes: rows 0-3 on chromosome 1 at
// 100, 200, 300, 400 Kb, row 4 on chromosome 2; isoform p carries `rows[p]`
// (its own stored order).
QPX::eqtlInfo stored(const std::vector<List>& rows) {
  QPX::eqtlInfo b;
  b.snp_chr = {1, 1, 1, 1, 2};
  b.snp_bp = {100'000, 200'000, 300'000, 400'000, 50'000};
  b.snp_id = {"r0", "r1", "r2", "r3", "r4"};
  b.snp_freq = {0.2f, 0.3f, 0.4f, -9.0f, 0.1f};
  b.sparse_offsets = {0};
  for (std::size_t p = 0; p < rows.size(); ++p) {
    b.probe_id.push_back("iso" + std::to_string(p));
    b.probe_gene.push_back("G");
    b.sparse_rows.insert(b.sparse_rows.end(), rows[p].begin(), rows[p].end());
    for (uint32_t r : rows[p]) b.sparse_values.push_back(static_cast<float>(p + 1) + r / 10.0f);
    for (uint32_t r : rows[p]) b.sparse_values.push_back(1.0f + r / 100.0f);
    b.sparse_offsets.push_back(b.sparse_values.size());
  }
  return b;
}

TEST(GeneSnpSets, SummaryDataIntersectionAndUnion) {
  // Three isoforms: the first carries r3, r0, r4, r1 (unsorted), the second
  // r1, r0, r3, the third r0, r1, r2. Gene at 200-210 Kb with a 10 Kb window
  // on chromosome 1: lo = 190,000, hi = 220,000.
  QPX::eqtlInfo b = stored({{3, 0, 4, 1}, {1, 0, 3}, {0, 1, 2}});
  EFILE::eInfo genes = gene_table({{1, 200'000, 210'000}});
  const std::vector<std::vector<int>> iso = {{0, 1, 2}};
  GeneSnpSets cis, trans;
  cis_eQTL_num_2(&genes, &b, 10, iso, cis);
  EXPECT_EQ(cis.snps(0), (List{1}));
  // Trans: SNPs outside (190 Kb, 220 Kb) carried by any isoform; r2 only by
  // the third.
  trans_eQTL_num(&genes, &b, 10, iso, trans);
  EXPECT_EQ(trans.snps(0), (List{0, 2, 3, 4}));
  EXPECT_EQ(trans.count(0), 4);
  // An isoform without any SNP in the window empties the cis set.
  QPX::eqtlInfo c = stored({{0, 1}, {0, 3}});
  GeneSnpSets none;
  EXPECT_EQ(cis_eQTL_num_2(&genes, &c, 10, {{0, 1}}, none), 0);
}

TEST(SummaryInputs, EffectMatricesOfAGene) {
  QPX::eqtlInfo b = stored({{3, 0, 4, 1}, {1, 0}});
  const std::vector<int> iso = {0, 1};
  const List set = {0, 1, 4};
  Eigen::MatrixXd beta = Eigen::MatrixXd::Constant(3, 2, -9), se = beta;
  std::string dump;
  // r3 (frequency -9) is carried by isoform 0 but not in the set: no error.
  make_bs(&b, iso, set, beta, se, &dump);
  EXPECT_FLOAT_EQ(static_cast<float>(beta(0, 0)), 1.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(beta(1, 0)), 1.1f);
  EXPECT_FLOAT_EQ(static_cast<float>(beta(2, 0)), 1.4f);
  EXPECT_FLOAT_EQ(static_cast<float>(se(2, 0)), 1.04f);
  EXPECT_FLOAT_EQ(static_cast<float>(beta(1, 1)), 2.1f);
  EXPECT_EQ(beta(2, 1), -9.0);  // not carried by isoform 1
  EXPECT_EQ(se(2, 1), -9.0);
  EXPECT_EQ(dump.substr(0, dump.find('\n')), "iso0\tr0\t0.2\t1\t1");
  // In the set, the missing frequency ends the run.
  VARN_EXPECT_FATAL(make_bs(&b, iso, List{3}, beta, se),
                    "ERROR: one or more frequencies are missing, please update the \\.esi file\\.");
}

TEST(SummaryInputs, CorrelationOfNullSnps) {
  // Default threshold: qchisq(0.01, 1) = 6.6349, |z| < 2.5758. Rows with
  // z = 2.6 for isoform 0 are null SNPs of no pair with isoform 0.
  Eigen::MatrixXd beta(6, 3), se = Eigen::MatrixXd::Ones(6, 3);
  beta << 0.1, 0.2, 0.5,
          0.3, 0.1, -0.2,
          -0.2, -0.4, 0.1,
          2.6, 0.3, 0.3,
          0.0, 2.5, 2.5,
          -0.1, 0.0, -9;
  se(5, 2) = -9;  // missing
  Eigen::MatrixXd r(3, 3);
  // Null SNPs of the pairs: (0,1) rows 0, 1, 2, 4, 5; (0,2) rows 0, 1, 2, 4
  // (row 3: z = 2.6, row 5: isoform 2 missing); (1,2) rows 0 to 4 (row 4:
  // z = 2.5 for both). With --nmecs 5, (0,2) is short.
  ASSERT_TRUE(pcc(r, beta, se, 0.01, 5));
  // /usr/bin/python3: numpy.corrcoef of the null rows' effects
  //   (0,1): [.1, .3, -.2, 0, -.1] vs [.2, .1, -.4, 2.5, 0] -> 0.09251614701775786
  //   (1,2): [.2, .1, -.4, .3, 2.5] vs [.5, -.2, .1, .3, 2.5] -> 0.9620431881476218
  EXPECT_NEAR(r(0, 1), 0.09251614701775786, 1e-12);
  EXPECT_NEAR(r(1, 2), 0.9620431881476218, 1e-12);
  EXPECT_NEAR(r(0, 2), (0.09251614701775786 + 0.9620431881476218) / 2, 1e-12);
  EXPECT_EQ(r(2, 0), r(0, 2));
  EXPECT_EQ(r(1, 1), 1.0);
  // With more null SNPs needed than any pair has: no estimate.
  EXPECT_FALSE(pcc(r, beta, se, 0.01, 10));
  // A pair needs two null SNPs at least, whatever --nmecs says.
  Eigen::MatrixXd b1(1, 2), s1 = Eigen::MatrixXd::Ones(1, 2), r1(2, 2);
  b1 << 0.1, 0.2;
  EXPECT_FALSE(pcc(r1, b1, s1, 0.01, 0));
}

}  // namespace
