#include "omics/data/orm_adjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "small_data_test.h"

using namespace EFILE;
using omics_test::included_iids;
using omics_test::float_bytes;
using omics_test::InTempDir;
using omics_test::make_tables;
using omics_test::SmallDataTest;
using omics_test::words;
using testing_support::write_file;

namespace {

// Writes a binary ORM under `prefix`: the IDs (FID = IID) and the lower
// triangles of A and N given row by row, as 32-bit floats.
void write_orm(const std::string& prefix, const std::vector<std::string>& ids,
               const std::vector<float>& a, const std::vector<float>& n) {
  std::string id_text;
  for (const std::string& id : ids) id_text += id + " " + id + "\n";
  write_file(prefix + ".orm.id", id_text);
  write_file(prefix + ".orm.bin", float_bytes(a));
  write_file(prefix + ".orm.N.bin", float_bytes(n));
}

class OrmAdjust : public SmallDataTest {
 protected:
  // n individuals with the given full ORM (row-major) and N of 100.
  void load_orm(uint32_t n, const std::vector<double>& a) {
    make_tables(&info, n, 1);
    info.orm = Eigen::Map<const Eigen::MatrixXd>(a.data(), n, n).transpose();
    info.orm_n = Eigen::MatrixXf::Constant(n, n, 100);
  }
  InTempDir dir{"ormadjust"};
};
using OrmAdjustDeathTest = OrmAdjust;

}  // namespace

TEST_F(OrmAdjust, MergeWeightsEntriesByTheirN) {
  // a/b: 0.2 with N 10 and 0.6 with N 30 give 0.5 with N 40. The pair a/c
  // has N 0 in both files and merges to 0. The second file lists c, b, a
  // and d, which the first lacks.
  write_orm(dir.file("one"), {"a", "b", "c"}, {1, 0.2f, 1, 0.3f, 0.4f, 1}, {10, 10, 10, 0, 10, 10});
  write_orm(dir.file("two"), {"c", "b", "a", "d"}, {1, 0.8f, 1, 0.1f, 0.6f, 1, 0, 0, 0, 1},
            {30, 30, 30, 0, 30, 30, 30, 30, 30, 30});
  write_file(dir.file("list"), dir.file("one") + "\n" + dir.file("two") + "\n");
  std::string out = quiet([&] { merge_grm(&info, dir.file("list")); });
  EXPECT_CONTAINS(out, "3 individuals are in common in the input files.\n");
  EXPECT_CONTAINS(out, "Reading the ORM from the 2th file ...\n");
  EXPECT_CONTAINS(out, "\n2 ORMs have been merged together.\n");
  EXPECT_NEAR(info.orm(1, 0), 0.5, 1e-7);
  EXPECT_EQ(info.orm_n(1, 0), 40.0f);
  EXPECT_EQ(info.orm(2, 0), 0.0);
  EXPECT_EQ(info.orm_n(2, 0), 0.0f);
  EXPECT_NEAR(info.orm(2, 1), (0.4 * 10 + 0.8 * 30) / 40, 1e-7);
  EXPECT_EQ(info.orm(0, 2), info.orm(2, 0));
  // The individual table is that of the common individuals, in the first
  // file's order, so table rows and matrix positions agree.
  EXPECT_EQ(info.indi_count, 3u);
  EXPECT_EQ(included_iids(info), words("a b c"));
}

TEST_F(OrmAdjust, merged_orm_is_indexed_like_its_individual_table) {
  // The first file lists x, which no other file has: after the merge the
  // keep list and the matrix must still name the same individuals.
  write_orm(dir.file("one"), {"x", "a", "b"}, {1, 0.9f, 1, 0.9f, 0.9f, 1}, {5, 5, 5, 5, 5, 5});
  write_orm(dir.file("two"), {"a", "b"}, {1, 0.25f, 1}, {5, 5, 5});
  write_file(dir.file("list"), dir.file("one") + "\n" + dir.file("two") + "\n");
  quiet([&] { merge_grm(&info, dir.file("list")); });
  // a/b: (0.9 * 5 + 0.25 * 5) / 10.
  ASSERT_EQ(info.indi_keep, (std::vector<int32_t>{0, 1}));
  EXPECT_NEAR(info.orm(info.indi_keep[1], info.indi_keep[0]), 0.575, 1e-7);
  EXPECT_EQ(info.indi_iid[info.indi_keep[1]], "b");
}

TEST_F(OrmAdjustDeathTest, MergeWithoutCommonIndividuals) {
  write_orm(dir.file("one"), {"a"}, {1}, {1});
  write_orm(dir.file("two"), {"b"}, {1}, {1});
  write_file(dir.file("list"), dir.file("one") + "\n" + dir.file("two") + "\n");
  VARN_EXPECT_FATAL(merge_grm(&info, dir.file("list")),
                    "ERROR: no individual is in common among the input files");
}

TEST_F(OrmAdjust, PruningRemovesOneMemberOfEveryExceedingPair) {
  struct Case {
    std::vector<double> orm;  // 4 x 4, row-major
    double cutoff;
    bool two_sided;
    const char* kept;
  } cases[] = {
      // (I1, I0) and (I2, I1) exceed: I1 is in both and goes.
      {{1, .5, 0, 0, .5, 1, .5, 0, 0, .5, 1, 0, 0, 0, 0, 1}, 0.1, false, "I0 I2 I3"},
      // (I1, I0) and (I3, I2) exceed: the later member of each goes.
      {{1, .5, 0, 0, .5, 1, 0, 0, 0, 0, 1, .5, 0, 0, .5, 1}, 0.1, false, "I0 I2"},
      // -0.06 exceeds a two-sided cutoff of 0.05 only.
      {{1, -.06, 0, 0, -.06, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.05, true, "I0 I2 I3"},
      {{1, -.06, 0, 0, -.06, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 0.05, false, "I0 I1 I2 I3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    load_orm(4, c.orm);
    std::string out = quiet([&] { rm_cor_indi(&info, c.cutoff, c.two_sided); });
    EXPECT_EQ(included_iids(info), words(c.kept));
    const std::size_t left = words(c.kept).size();
    EXPECT_CONTAINS(out, "After pruning the ORM, there are " + std::to_string(left) + " individuals (" +
                             std::to_string(4 - left) + " individuals removed).\n");
  }
  EXPECT_CONTAINS(quiet([&] { rm_cor_indi(&info, 0.05, true); }),
                  "Pruning the ORM with a cutoff of 0.050000 and -0.050000...\n");
}

TEST_F(OrmAdjust, SamplingErrorAdjustment) {
  // Diagonal mean 1, variance 0.01; off-diagonal (0.1, -0.05, 0.2) with
  // variance 0.015833; N 100 on the diagonal, 50, 80, 40 off it; c = 0.001.
  // Expected values from numpy (1 + (A - 1)(1 - (1/N + c)/v_d) on the
  // diagonal, A (1 - (1/N + c)/v_o) off it).
  load_orm(3, {1.1, 0.1, -0.05, 0.1, 0.9, 0.2, -0.05, 0.2, 1.0});
  info.orm_n << 100, 50, 80, 50, 100, 40, 80, 40, 100;
  std::string out = quiet([&] { adj_grm(&info, 0.001); });
  EXPECT_EQ(out, "Adjusting the ORM for sampling errors ...\n");
  EXPECT_NEAR(info.orm(0, 0), 0.9900000000000001, 1e-14);
  EXPECT_NEAR(info.orm(1, 1), 1.01, 1e-14);
  EXPECT_NEAR(info.orm(1, 0), -0.03263157894736839, 1e-14);
  EXPECT_NEAR(info.orm(2, 0), -0.007368421052631586, 1e-14);
  EXPECT_NEAR(info.orm(2, 1), -0.12842105263157885, 1e-14);

  // adjustment_leaves_a_diagonal_entry_without_probes: with N of 0 on the
  // first diagonal entry that entry stays (it used to become -inf); the
  // others are adjusted as before.
  load_orm(3, {1.1, 0.1, -0.05, 0.1, 0.9, 0.2, -0.05, 0.2, 1.0});
  info.orm_n << 0, 50, 80, 50, 100, 40, 80, 40, 100;
  quiet([&] { adj_grm(&info, 0.001); });
  EXPECT_EQ(info.orm(0, 0), 1.1);
  EXPECT_NEAR(info.orm(1, 1), 1.01, 1e-14);
  EXPECT_NEAR(info.orm(1, 0), -0.03263157894736839, 1e-14);
}

TEST_F(OrmAdjustDeathTest, AdjustmentNeedsNAndThreeIndividuals) {
  load_orm(2, {1, 0.1, 0.1, 1});
  VARN_EXPECT_FATAL(adj_grm(&info, 0), "Error: at least 3 individuals are needed to adjust the ORM");
  load_orm(3, {1.1, 0.1, -0.05, 0.1, 0.9, 0.2, -0.05, 0.2, 1.0});
  info.orm_n.resize(0, 0);
  VARN_EXPECT_FATAL(adj_grm(&info, 0), "without the numbers of probes per pair of individuals");
}

TEST_F(OrmAdjust, DosageCompensation) {
  load_orm(3, {1, 0.5, 0.5, 0.5, 1, 0.5, 0.5, 0.5, 1});
  info.indi_sex = {1, 2, 1};
  std::string out = quiet([&] { dc(&info, 1); });
  EXPECT_EQ(out, "Parameterizing the ORM under the assumption of full dosage compensation ...\n");
  EXPECT_EQ(info.orm(0, 0), 2.0);  // male
  EXPECT_EQ(info.orm(1, 1), 1.0);  // female
  EXPECT_EQ(info.orm(2, 0), 1.0);  // male-male
  EXPECT_DOUBLE_EQ(info.orm(1, 0), 0.5 * std::sqrt(2.0));
  const Eigen::MatrixXd before = info.orm;
  out = quiet([&] { dc(&info, 2); });
  EXPECT_EQ(out, "Parameterizing the ORM under the assumption of ");
  EXPECT_EQ(info.orm, before);
  quiet([&] { dc(&info, 0); });
  EXPECT_EQ(info.orm(0, 0), 1.0);
}

TEST_F(OrmAdjust, ShrinkKeepsTheIncludedIndividualsInOrder) {
  load_orm(3, {1, 2, 3, 2, 4, 5, 3, 5, 6});
  info.indi_keep = {0, 2};
  shrink_orm_to_kept(&info);
  Eigen::MatrixXd expected(2, 2);
  expected << 1, 3, 3, 6;
  EXPECT_EQ(info.orm, expected);
  EXPECT_EQ(info.orm_n.rows(), 2);
}
