// The regression engine on the QTL fixture (tests/data/qtl): the pairs that
// exact mode cannot fit are untested instead of ending the run or giving a
// pseudo-inverse result, and fast and exact mode agree without missing
// values.
#include <gtest/gtest.h>

#include <omp.h>

#include <numeric>
#include <string>
#include <vector>

#include "genotype/dosage.h"
#include "omics/data/probe_adjustment.h"
#include "qtl/eqtl_engine.h"
#include "qtl/qtl_workspace.h"
#include "support/test_support.h"

using namespace VQTL;

namespace {

std::string data(const std::string& name) { return testing_support::test_data("qtl/" + name); }

struct Loaded {
  EFILE::eInfo omics;
  BFILE::bInfo geno;
  Eigen::MatrixXd C, CtC_inv;
};

void load(Loaded& d, const char* bfile) {
  omp_set_num_threads(1);
  EFILE::init_einfo(&d.omics);
  static std::string befile, bed, covar, qcovar;
  befile = data("expr");
  bed = data(bfile);
  covar = data("qtl.covar");
  qcovar = data("qtl.qcovar");
  WorkspaceInputs in;
  in.befile = befile.c_str();
  in.bfile = bed.c_str();
  in.covar.covar = covar.c_str();
  in.covar.qcovar = qcovar.c_str();
  load_vqtl_workspace(&d.omics, &d.geno, in);
  covariate_design(&d.omics, d.C, d.CtC_inv);
}

// The table rows of all kept probes, and SNP keep positions 0 .. S-1.
std::vector<int32_t> probe_rows(const EFILE::eInfo& omics) { return omics.probe_keep; }
std::vector<uint32_t> all_snps(const BFILE::bInfo& geno) {
  std::vector<uint32_t> s(geno.snp_keep.size());
  std::iota(s.begin(), s.end(), 0u);
  return s;
}

// Sets probe p's values of the kept individuals selected by `drop` missing.
template <typename Pred>
void drop_values(EFILE::eInfo& omics, std::size_t p, Pred drop) {
  double* row = omics.values.data() + omics.probe_keep[p] * omics.indi_count;
  for (std::size_t k = 0; k < omics.indi_keep.size(); ++k)
    if (drop(k)) row[omics.indi_keep[k]] = EFILE::MISSING_VALUE;
}

// The pairs of probe column p with every SNP.
std::vector<PairStat> pairs_of(const EqtlEngine& engine, const SnpBlock& block, Eigen::Index p) {
  Eigen::MatrixXd G;
  engine.products(block, p, p + 1, 0, block.X.cols(), G);
  PairScratch scratch;
  std::vector<PairStat> out;
  for (Eigen::Index j = 0; j < block.X.cols(); ++j) out.push_back(engine.stat(p, block, j, G(0, j), scratch));
  return out;
}

}  // namespace

TEST(EqtlEngine, FastAndExactAgreeWithoutMissingValues) {
  Loaded fast, exact;
  load(fast, "qtl");
  load(exact, "qtl");
  {
    EFILE::fast_adjprobe(&fast.omics, fast.C, fast.CtC_inv);
  }
  const EqtlEngine f(fast.omics, fast.geno, fast.C, fast.CtC_inv, RegressionMode::Fast,
                     probe_rows(fast.omics));
  const EqtlEngine e(exact.omics, exact.geno, exact.C, exact.CtC_inv, RegressionMode::Exact,
                     probe_rows(exact.omics));
  const std::vector<uint32_t> snps = all_snps(fast.geno);
  SnpBlock fb, eb;
  f.build_block(snps.data(), snps.size(), fb);
  e.build_block(snps.data(), snps.size(), eb);
  for (Eigen::Index p : {0, 1, 5}) {  // probes without missing values
    const std::vector<PairStat> a = pairs_of(f, fb, p), b = pairs_of(e, eb, p);
    for (std::size_t j = 0; j < a.size(); ++j) {
      ASSERT_TRUE(a[j].tested && b[j].tested);
      EXPECT_NEAR(a[j].beta, b[j].beta, 1e-10 * (1 + std::fabs(a[j].beta)));
      EXPECT_NEAR(a[j].se, b[j].se, 1e-10 * a[j].se);
    }
  }
}

TEST(EqtlEngine, ExactPairsThatCannotBeFittedAreUntested) {
  Loaded d;
  load(d, "qtl_miss");
  const std::size_t n = d.omics.indi_keep.size();
  // Probe 0: no value at all. Probe 1: four values, fewer than the five
  // covariate columns and the SNP need. Probe 3: missing for every
  // individual of covariate class "C", whose indicator column is then 0
  // over the rest: a collinear design. Probe 4: missing wherever SNP 0 is
  // not one copy, so that SNP does not vary among the individuals left.
  drop_values(d.omics, 0, [](std::size_t) { return true; });
  drop_values(d.omics, 1, [](std::size_t k) { return k >= 4; });
  const Eigen::Index class_c = d.C.cols() - 1;
  drop_values(d.omics, 3, [&](std::size_t k) { return d.C(k, class_c) == 1.0; });
  Eigen::VectorXd x0(n);
  const int32_t row0 = d.geno.snp_keep[0];
  BFILE::decode_dosages(d.geno, row0, true, 0, n, BFILE::GENO_MISSING, x0.data());
  drop_values(d.omics, 4, [&](std::size_t k) { return x0[k] != 1.0; });

  const EqtlEngine e(d.omics, d.geno, d.C, d.CtC_inv, RegressionMode::Exact, probe_rows(d.omics));
  const std::vector<uint32_t> snps = all_snps(d.geno);
  SnpBlock block;
  e.build_block(snps.data(), snps.size(), block);
  for (Eigen::Index p : {0, 1, 3})
    for (const PairStat& s : pairs_of(e, block, p)) EXPECT_FALSE(s.tested) << p;
  const std::vector<PairStat> p4 = pairs_of(e, block, 4);
  EXPECT_FALSE(p4[0].tested);
  int tested = 0;
  for (std::size_t j = 1; j < p4.size(); ++j) tested += p4[j].tested;
  EXPECT_GT(tested, 100);
  // The other probes are unaffected.
  for (const PairStat& s : pairs_of(e, block, 2)) EXPECT_TRUE(s.tested);
}

TEST(EqtlEngine, SnpWithoutVariationIsUntestedInBothModes) {
  for (RegressionMode mode : {RegressionMode::Fast, RegressionMode::Exact}) {
    Loaded d;
    load(d, "qtl_mono");  // SNP 7: two copies of allele 1 for everyone
    const EqtlEngine e(d.omics, d.geno, d.C, d.CtC_inv, mode, probe_rows(d.omics));
    const std::vector<uint32_t> snps = all_snps(d.geno);
    SnpBlock block;
    e.build_block(snps.data(), snps.size(), block);
    EXPECT_FALSE(block.testable[7]);
    EXPECT_TRUE(block.testable[6]);
    EXPECT_FALSE(pairs_of(e, block, 0)[7].tested);
  }
}

TEST(EqtlEngine, ValueMatrixGivesThePairsOfTheTableRows) {
  // Probes 2 and 3 of qtl_miss (one with missing values) given as a matrix
  // of their kept values, in reverse order: the same pairs, exactly.
  Loaded d;
  load(d, "qtl_miss");
  const std::size_t n = d.omics.indi_keep.size();
  drop_values(d.omics, 3, [](std::size_t k) { return k % 7 == 0; });
  const std::vector<int32_t> rows = {d.omics.probe_keep[3], d.omics.probe_keep[2]};
  Eigen::MatrixXd values(static_cast<Eigen::Index>(n), 2);
  for (Eigen::Index c = 0; c < 2; ++c)
    for (std::size_t k = 0; k < n; ++k)
      values(static_cast<Eigen::Index>(k), c) =
          d.omics.values[rows[c] * d.omics.indi_count + d.omics.indi_keep[k]];
  const EqtlEngine table(d.omics, d.geno, d.C, d.CtC_inv, RegressionMode::Exact, rows);
  const EqtlEngine matrix(values, d.geno, d.C, d.CtC_inv, RegressionMode::Exact);
  const std::vector<uint32_t> snps = all_snps(d.geno);
  SnpBlock block;
  table.build_block(snps.data(), snps.size(), block);
  for (Eigen::Index p : {0, 1}) {
    const std::vector<PairStat> a = pairs_of(table, block, p), b = pairs_of(matrix, block, p);
    for (std::size_t j = 0; j < a.size(); ++j) {
      EXPECT_EQ(a[j].tested, b[j].tested);
      EXPECT_EQ(a[j].beta, b[j].beta);
      EXPECT_EQ(a[j].se, b[j].se);
    }
  }
}
