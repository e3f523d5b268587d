// The individual-level gene scan of the sQTL analyses on the fixture of
// tests/data/sqtl (written by /usr/bin/python3 tests/tools/make_sqtl_fixture.py),
// through the library: the pairwise-difference statistic, which the command
// line does not reach, against ref_pairwise.txt (statsmodels slopes, the
// statistic in numpy, p from R survey::pchisqsum saddlepoint); the gene
// preparation outcomes; the ordered table and the safe file names.
#include <gtest/gtest.h>

#include <omp.h>

#include <map>
#include <string>
#include <vector>

#include "base/output_files.h"
#include "qtl/gene_annotation.h"
#include "qtl/sqtl_gene_scan.h"
#include "qtl/sqtl_outputs.h"
#include "qtl/sqtl_setup.h"
#include "support/test_support.h"

using namespace VQTL;
using testing_support::read_lines;
using testing_support::split_ws;

namespace {

std::string data(const std::string& name) { return testing_support::test_data("sqtl/" + name); }

void load(SqtlData& d) {
  omp_set_num_threads(1);
  static std::string befile, bfile, anno_path;
  befile = data("iso");
  bfile = data("geno");
  anno_path = data("anno.txt");
  SqtlInputs in;
  in.workspace.befile = befile.c_str();
  in.workspace.bfile = bfile.c_str();
  in.cis_wind = 100;
  QPX::eqtlInfo anno;
  read_annofile(&anno, anno_path.c_str());
  load_sqtl_data(d, in, anno);
}

TEST(SqtlGeneScan, PairwiseDifferencesEqualTheReference) {
  SqtlData d;
  load(d);
  std::map<std::pair<std::string, std::string>, std::vector<double>> ref;
  for (const std::string& line : read_lines(data("ref_pairwise.txt"))) {
    const std::vector<std::string> f = split_ws(line);
    ref[{f[0], f[1]}] = {std::stod(f[2]), std::stod(f[3]), std::stod(f[4])};
  }
  const IsoformRegressions regressions(d.geno, d.omics.indi_keep.size());
  std::size_t seen = 0;
  for (std::size_t g = 0; g < d.genes.probe_keep.size(); ++g) {
    GeneIsoforms iso;
    if (prepare_gene(d.omics, d.isoforms[g], iso) != GenePreparation::ready) continue;
    const std::vector<uint32_t> snps = d.sets.snps(g);
    SnpBlock block;
    regressions.build_block(snps.data(), snps.size(), block);
    const EqtlEngine engine = regressions.engine(iso.values);
    const Eigen::Index K = static_cast<Eigen::Index>(iso.rows.size());
    test_block(engine, block, K, 1, iso.r, IsoformStatistic::PairwiseDifference,
               [&](Eigen::Index, Eigen::Index j, const IsoformSlopes&, const IsoformTest& t) {
                 const std::string& snp = d.geno.snp_id[d.geno.snp_keep[snps[j]]];
                 const auto r = ref.find({d.genes.probe_id[g], snp});
                 ASSERT_NE(r, ref.end()) << d.genes.probe_id[g] << " " << snp;
                 EXPECT_EQ(r->second[0], K);
                 EXPECT_NEAR(t.S / r->second[1], 1.0, 1e-6);
                 EXPECT_NEAR(t.p / r->second[2], 1.0, 1e-4) << snp;
                 ++seen;
               });
  }
  EXPECT_EQ(seen, ref.size());
}

TEST(SqtlGeneScan, GenePreparationOutcomes) {
  SqtlData d;
  load(d);
  auto rows_of = [&](const std::string& gene) {
    for (std::size_t g = 0; g < d.genes.probe_id.size(); ++g)
      if (d.genes.probe_id[g] == gene) return d.isoforms[g];
    return std::vector<int>();
  };
  GeneIsoforms iso;
  // GENED: D2 = 2 D1 + 1, so D1 goes and D2, D3 stay (in their order).
  const std::vector<int> dr = rows_of("GENED");
  ASSERT_EQ(dr.size(), 3u);
  ASSERT_EQ(prepare_gene(d.omics, dr, iso), GenePreparation::ready);
  EXPECT_EQ(iso.rows, (std::vector<int>{dr[1], dr[2]}));
  EXPECT_EQ(iso.r(0, 0), 1.0);
  // GENEE: E2 = 2 E1 - 2 leaves one isoform.
  EXPECT_EQ(prepare_gene(d.omics, rows_of("GENEE"), iso), GenePreparation::one_isoform);
  // Isoforms without a shared individual.
  std::vector<int> c = rows_of("GENEC");
  EFILE::eInfo& o = d.omics;
  const std::size_t half = o.indi_keep.size() / 2;
  for (std::size_t k = 0; k < o.indi_keep.size(); ++k) {
    double* first = o.values.data() + static_cast<std::size_t>(c[0]) * o.indi_count;
    double* third = o.values.data() + static_cast<std::size_t>(c[2]) * o.indi_count;
    (k < half ? first : third)[o.indi_keep[k]] = EFILE::MISSING_VALUE;
  }
  std::pair<int, int> involved;
  EXPECT_EQ(prepare_gene(o, c, iso, &involved), GenePreparation::no_shared_individual);
  EXPECT_EQ(involved, std::make_pair(0, 2));
  // An isoform whose present values are all equal: no regression on it can
  // be fitted (GENEB's second isoform, one individual's value missing).
  const std::vector<int> b = rows_of("GENEB");
  ASSERT_EQ(b.size(), 2u);
  double* second = o.values.data() + static_cast<std::size_t>(b[1]) * o.indi_count;
  for (std::size_t k = 0; k < o.indi_keep.size(); ++k)
    second[o.indi_keep[k]] = k == 3 ? EFILE::MISSING_VALUE : 2.5;
  EXPECT_EQ(prepare_gene(o, b, iso, &involved), GenePreparation::constant_isoform);
  EXPECT_EQ(involved, std::make_pair(1, 1));
}

TEST(SqtlOutputs, LinesInGeneOrderAndSafeNames) {
  const std::string dir = testing_support::make_temp_dir("sqtl_outputs");
  {
    TableWriter table(dir + "/t.txt", "#h\n");
    GeneOrderedLines lines(&table, 4);
    lines.deliver(2, "c\n");
    lines.deliver(0, "a\n");
    lines.deliver(3, "");
    lines.deliver(1, "b\n");
    table.commit();
  }
  EXPECT_EQ(testing_support::read_file(dir + "/t.txt"), "#h\na\nb\nc\n");
  testing_support::remove_tree(dir);
  EXPECT_EQ(safe_name_component("../../etc/x"), "______etc_x");
  EXPECT_EQ(safe_name_component("a.b..c\\d"), "a.b__c_d");
  EXPECT_EQ(safe_name_component(""), "_");
}

}  // namespace
