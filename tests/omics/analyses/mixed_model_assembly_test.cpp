// The mixed-model assembly: listed matrices copied by individual key over the
// common individuals, the components and their names, the empty list, and
// the pieces of the ORM choices (--lxpo, --subtract-orm).
#include "base/matrix_utils.h"
#include "omics/analyses/mixed_model_assembly.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text_utils.h"
#include "omics/analyses/assoc_results.h"
#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace {

using EFILE::ASSOCRLT;
using testing_support::read_lines;
using testing_support::split_ws;

std::string zur(const std::string& name) { return testing_support::test_data("zur/" + name); }

// An ORM file read here on its own: the keys of P.orm.id and the lower
// triangle of P.orm.bin (32-bit floats, row by row), by key pair.
struct StoredOrm {
  explicit StoredOrm(const std::string& prefix) {
    for (const std::string& line : read_lines(prefix + ".orm.id")) {
      const auto f = split_ws(line);
      position[f[0] + ":" + f[1]] = static_cast<int64_t>(position.size());
    }
    const int64_t n = static_cast<int64_t>(position.size());
    std::ifstream in(prefix + ".orm.bin", std::ios::binary);
    values.resize(static_cast<std::size_t>(n * (n + 1) / 2));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
  }
  double at(const std::string& a, const std::string& b) const {
    int64_t i = position.at(a), j = position.at(b);
    if (j > i) std::swap(i, j);
    return values[static_cast<std::size_t>(i * (i + 1) / 2 + j)];
  }
  std::map<std::string, int64_t> position;
  std::vector<float> values;
};

class MixedModelAssembly : public omics_test::OmicsTest {
 protected:
  omics_test::InTempDir dir_{"mixed_model"};
};

TEST_F(MixedModelAssembly, ListedMatricesAreCopiedByKeyOverTheCommonIndividuals) {
  // zur_b lists 250 individuals in a shuffled order, zur_a 200 in order; the
  // trait file names 300. The first file defines the individual table.
  testing_support::write_file(dir_.file("two.txt"), zur("zur_b") + "\n" + zur("zur_a") + "\n");
  EFILE::MixedModelArgs args;
  args.source = EFILE::RelationshipSource::matrix_list;
  args.multi_orm = true;
  args.orm = "two.txt";
  const std::string pheno = zur("zur.phen");
  args.pheno.pheno = pheno.c_str();
  std::size_t components_seen = 0;
  args.before_matrices = [&](EFILE::eInfo* info) { components_seen = info->reml_components.size(); };

  EFILE::eInfo info;
  EFILE::init_einfo(&info);
  EFILE::MixedModel model;
  EFILE::gather_mixed_model(&info, args, model);

  const std::vector<std::string> kept = EFILE::kept_keys(info);
  const StoredOrm b(zur("zur_b")), a(zur("zur_a"));
  std::size_t common = 0;
  for (const auto& key : b.position) common += a.position.count(key.first);
  ASSERT_EQ(kept.size(), common);
  ASSERT_GT(common, 100u);
  EXPECT_EQ(components_seen, 3u);
  EXPECT_EQ(info.reml_components, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(info.var_names, (std::vector<std::string>{"V(O1)", "V(O2)", "V(e)"}));
  EXPECT_EQ(info.hsq_names, (std::vector<std::string>{"V(O1)/Vp", "V(O2)/Vp"}));
  ASSERT_EQ(model.A.size(), 3u);
  const Eigen::Index n = static_cast<Eigen::Index>(kept.size());
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = 0; j <= i; ++j) {
      ASSERT_EQ(model.A[0](i, j), b.at(kept[i], kept[j])) << kept[i] << " " << kept[j];
      ASSERT_EQ(model.A[0](j, i), model.A[0](i, j));
      ASSERT_EQ(model.A[1](i, j), a.at(kept[i], kept[j])) << kept[i] << " " << kept[j];
    }
  EXPECT_TRUE(model.A[2].isIdentity());
  EXPECT_EQ(model.A[2].rows(), n);
  // The trait of every kept individual, from the file.
  std::map<std::string, double> trait;
  for (const std::string& line : read_lines(pheno)) {
    const auto f = split_ws(line);
    trait[f[0] + ":" + f[1]] = std::stod(f[2]);
  }
  ASSERT_EQ(model.y.size(), n);
  for (Eigen::Index i = 0; i < n; ++i) EXPECT_EQ(model.y(i), trait.at(kept[i]));
  EXPECT_EQ(model.c, 1);  // the mean only
  EXPECT_TRUE(model.untestable.empty());  // no data set
}

TEST_F(MixedModelAssembly, AnEmptyListIsRefusedOrLeavesTheTraitReaderNoIndividual) {
  testing_support::write_file(dir_.file("empty.txt"), "");
  const std::string pheno = zur("zur.phen");
  EFILE::MixedModelArgs args;
  args.source = EFILE::RelationshipSource::matrix_list;
  args.multi_orm = true;
  args.orm = "empty.txt";
  args.pheno.pheno = pheno.c_str();
  EFILE::eInfo info;
  EFILE::MixedModel model;
  VARN_EXPECT_FATAL(
      {
        EFILE::init_einfo(&info);
        EFILE::gather_mixed_model(&info, args, model);
      },
      "Error: no ORM file name is found in the file empty\\.txt\\.");

  // The --reml run goes on to the trait, which then has no individual.
  args.refuse_empty_list = false;
  VARN_EXPECT_FATAL(
      {
        EFILE::init_einfo(&info);
        EFILE::gather_mixed_model(&info, args, model);
      },
      "Error: no individual found in gene expression / methylation data\\.");
}

ASSOCRLT row_with(const std::string& id, double p) {
  ASSOCRLT row;
  // The record's names are new[] arrays, released by free_assoclist.
  strcpy2(&row.probe_id, id);
  strcpy2(&row.gene, "NA");
  row.pval = p;
  return row;
}

TEST(MixedModelPieces, LxpoLeavesOutTheCeilingOfTheFractionWithTheSmallestP) {
  // 7 % of 20000: 0.07 * 20000 comes out just above 1400, so 1401 go.
  std::vector<ASSOCRLT> rows;
  for (int j = 0; j < 20000; ++j) rows.push_back(row_with("p" + std::to_string(j), (j + 1) / 20001.0));
  std::vector<std::string> names = EFILE::lxpo_orm_probes(rows, 7 * 0.01);
  EXPECT_EQ(names.size(), 18599u);
  EXPECT_EQ(names.front(), "p19999");  // largest p first
  EXPECT_EQ(names.back(), "p1401");
  EFILE::free_assoclist(rows);

  rows.clear();
  for (int j = 0; j < 1000; ++j) rows.push_back(row_with("q" + std::to_string(j), j % 10 == 0 ? 0.5 : 0.9));
  names = EFILE::lxpo_orm_probes(rows, 0.05);
  EXPECT_EQ(names.size(), 950u);
  EXPECT_EQ(names[0], "q1");  // equal p keep their order
  EFILE::free_assoclist(rows);
}

TEST(MixedModelPieces, OrmEntriesThroughTheIndexAndTheCountWeightedDifference) {
  Eigen::MatrixXd orm(3, 3);
  orm << 1.0, 0.2, 0.3, 0.2, 1.1, 0.4, 0.3, 0.4, 1.2;
  Eigen::MatrixXd A;
  gather_symmetric(orm, {2, 0}, A);
  Eigen::MatrixXd expected(2, 2);
  expected << 1.2, 0.3, 0.3, 1.0;
  EXPECT_EQ(A, expected);

  Eigen::MatrixXd A1(2, 2), N1(2, 2), A2(2, 2), N2(2, 2), D;
  A1 << 1.0, 0.5, 0.5, 0.8;
  N1 << 100, 90, 90, 100;
  A2 << 0.9, 0.6, 0.6, 0.7;
  N2 << 40, 90, 90, 50;
  EFILE::subtract_orms(A1, N1, A2, N2, D);
  // (100 - 36) / 60 on the first diagonal entry; equal counts give 0.
  EXPECT_NEAR(D(0, 0), 64.0 / 60.0, 1e-15);
  EXPECT_NEAR(D(1, 1), 45.0 / 50.0, 1e-15);
  EXPECT_EQ(D(0, 1), 0.0);
  EXPECT_EQ(D(1, 0), 0.0);
}

}  // namespace
