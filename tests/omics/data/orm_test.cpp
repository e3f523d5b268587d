#include "omics/data/orm.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <vector>

#include "omics/data/bod_files.h"
#include "omics_test_util.h"
#include "small_data_test.h"

using namespace EFILE;
using omics_test::InTempDir;
using omics_test::SmallDataTest;

namespace {

constexpr double NA = MISSING_VALUE;

class Orm : public SmallDataTest {
 protected:
  void TearDown() override {
    delete[] info.std_copy;
    delete[] info.orm_copy;
    SmallDataTest::TearDown();
  }
};
using OrmDeathTest = Orm;

// m probes of n individuals with a share `missing` of missing cells,
// deterministic.
std::vector<double> random_values(uint32_t n, uint32_t m, unsigned seed, double missing = 0.1) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> value(1.0, 2.0);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> v(static_cast<std::size_t>(n) * m);
  for (double& x : v) x = u(gen) < missing ? NA : value(gen);
  return v;
}

}  // namespace

TEST_F(Orm, CompleteDataGiveTheCrossProductOverTheProbeCount) {
  // Two probes of three individuals: (1, 2, 3) and (2, 2, 5). Standardised
  // (SD with divisor 2): (-1, 0, 1) and (-1, -1, 2)/sqrt(3).
  load(3, {1, 2, 3, 2, 2, 5});
  make_erm(&info, 0, true, nullptr, false, false);
  Eigen::MatrixXd Z(3, 2);
  Z << -1, -1 / std::sqrt(3.0), 0, -1 / std::sqrt(3.0), 1, 2 / std::sqrt(3.0);
  EXPECT_TRUE(info.orm.isApprox(Z * Z.transpose() / 2, 1e-14)) << info.orm;
  EXPECT_EQ(info.orm_n, Eigen::MatrixXf::Constant(3, 3, 2.0f));
}

TEST_F(Orm, PairsWithoutCommonProbesGetZero) {
  // Individual 0 has only probe 0, individual 1 only probe 1, individual 2
  // all three.
  load(3, {1, NA, 3, NA, 4, 6, NA, NA, 5});
  make_erm(&info, 0, true, nullptr, false, false);
  EXPECT_EQ(info.orm_n(1, 0), 0.0f);
  EXPECT_EQ(info.orm(1, 0), 0.0);
  EXPECT_EQ(info.orm(0, 1), 0.0);
  EXPECT_EQ(info.orm_n(2, 2), 3.0f);
  EXPECT_EQ(info.orm_n(2, 0), 1.0f);
  EXPECT_EQ(info.orm_n(0, 2), 1.0f);
}

TEST_F(Orm, VarianceNormaliserIgnoresProbesWithOneValue) {
  // Probe 0 (1, 3, 5): centred (-2, 0, 2), variance 4. Probe 1 has one
  // present value: variance 0, so N is 4 for every pair.
  load(3, {1, 3, 5, 7, NA, NA});
  make_erm(&info, 1, true, nullptr, false, false);
  EXPECT_EQ(info.orm_n, Eigen::MatrixXf::Constant(3, 3, 4.0f));
  EXPECT_DOUBLE_EQ(info.orm(2, 0), -4.0 / 4);
  EXPECT_DOUBLE_EQ(info.orm(0, 0), 4.0 / 4);
}

TEST_F(Orm, IteratedStandardisationHasUnitDiagonal) {
  load(5, random_values(5, 12, 3));
  make_erm(&info, 2, true, nullptr, false, false);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(info.orm(i, i), 1.0, 1e-12);
  make_erm(&info, 3, true, nullptr, false, false);
  EXPECT_EQ(info.orm_n.maxCoeff(), 12.0f);  // code 3 counts probes
}

TEST_F(Orm, SecondFormReturnsTheUndividedSums) {
  load(6, random_values(6, 20, 5));
  for (int alg : {0, 1, 2}) {
    SCOPED_TRACE(alg);
    Eigen::MatrixXd sums;
    make_erm(&info, sums, alg, true, nullptr, false, false);
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(sums(i, k), info.orm(i, k) * info.orm_n(i, k), 1e-5 * std::fabs(sums(i, k)) + 1e-12);
  }
}

TEST_F(Orm, RawValuesEnterUncentredWithMissingAsZero) {
  load(2, {1, 2, NA, 3});
  make_erm(&info, 0, true, nullptr, false, true);
  // X = [[1, 0], [2, 3]]: N(1,0) = 1, N(1,1) = 2.
  EXPECT_DOUBLE_EQ(info.orm(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(info.orm(1, 0), 2.0);
  EXPECT_DOUBLE_EQ(info.orm(1, 1), 13.0 / 2);
}

TEST_F(Orm, CopiesHoldTheCentredValuesAndTheOrm) {
  load(3, {1, 2, 3, 2, 2, 5});
  make_erm(&info, 0, true, nullptr, true, false);
  ASSERT_NE(info.std_copy, nullptr);
  ASSERT_NE(info.orm_copy, nullptr);
  // Individual-major, centred but not scaled.
  EXPECT_EQ(std::vector<double>(info.std_copy, info.std_copy + 6),
            (std::vector<double>{-1, -1, 0, -1, 1, 2}));
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(info.orm_copy[i * 3 + k], info.orm(i, k));
}

TEST_F(Orm, BlocksAndThreadsDoNotChangeTheResult) {
  // 300 probes: one block with an ample budget, five of 64 with a small one.
  EXPECT_EQ(orm_block_width(9, 300, 0, false, int64_t(1) << 20), 300);
  EXPECT_EQ(orm_block_width(9, 300, 0, false, 0), 64);
  EXPECT_EQ(orm_block_width(9, 20000, 0, false, int64_t(1) << 20), 2048);
  const std::vector<double> values = random_values(9, 300, 11);
  for (int alg : {0, 1, 2, 3}) {
    SCOPED_TRACE(alg);
    load(9, values);
    make_erm(&info, alg, true, nullptr, false, false);
    const Eigen::MatrixXd one_block = info.orm;
    const Eigen::MatrixXf one_block_n = info.orm_n;
    mem_left = 0;
    omp_set_num_threads(4);
    make_erm(&info, alg, true, nullptr, false, false);
    omp_set_num_threads(1);
    mem_left = int64_t(1) << 20;
    EXPECT_TRUE(info.orm.isApprox(one_block, 1e-12));
    EXPECT_TRUE(info.orm_n.isApprox(one_block_n, 1e-6f));
    EXPECT_TRUE(info.orm.isApprox(info.orm.transpose(), 0));
  }
}

TEST_F(Orm, ValuesReadFromTheFileGiveTheOrmOfTheLoadedValues) {
  // 300 probes of 12 individuals, 10 % missing, written as a .bod file;
  // probes 5 to 294 of every individual but two, in blocks of 64 (a small
  // budget) and in one block, on one thread and on four. Reading each block
  // from the file must give the loaded path's bits.
  InTempDir dir("orm_columns");
  const uint32_t n = 12, m = 300;
  const std::vector<double> values = random_values(n, m, 23);
  omics_test::write_bod_pattern("v.bod", 0x002, n, m,
                                [&](uint32_t p, uint32_t i) { return values[p * n + i]; });
  auto select = [](eInfo* e) {
    e->indi_keep = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11};
    e->probe_keep.clear();
    for (int32_t j = 5; j < 295; ++j) e->probe_keep.push_back(j);
  };
  for (int alg : {0, 1}) {
    for (int64_t budget : {int64_t(0), int64_t(1) << 20}) {
      for (int threads : {1, 4}) {
        SCOPED_TRACE(testing::Message() << "alg " << alg << ", budget " << budget << ", threads " << threads);
        mem_left = budget;
        omp_set_num_threads(threads);
        eInfo loaded;
        omics_test::make_tables(&loaded, n, m);
        select(&loaded);
        read_beed("v.bod", &loaded);
        make_erm(&loaded, alg, true, nullptr, false, false);
        omics_test::make_tables(&info, n, m);
        select(&info);
        {
          const BodColumns columns("v.bod", &info);
          make_erm(&info, columns, alg, true, nullptr);
        }
        omp_set_num_threads(1);
        mem_left = int64_t(1) << 20;
        EXPECT_EQ(info.values.size(), 0u);
        ASSERT_EQ(info.orm.rows(), 10);
        EXPECT_EQ(info.orm, loaded.orm);
        EXPECT_EQ(info.orm_n, loaded.orm_n);
      }
    }
  }
}

TEST_F(Orm, ValuesReadFromTheFileAreBlockedAsIfTheyWereLoaded) {
  // The block width sets the order in which the products are summed, so it
  // must not change when the values are read from the file: the width is
  // the one the budget leaves once the loaded values (2 MiB here) are
  // charged. 3000 probes of 100 individuals under a 4 MiB budget give 823
  // probes per block when loaded; the whole budget would give 1697. Under
  // 1 MiB, where the values could not be loaded, the file is read in the
  // blocks of the whole budget (those of the values loaded under 3 MiB).
  InTempDir dir("orm_columns_budget");
  const uint32_t n = 100, m = 3000;
  const std::vector<double> values = random_values(n, m, 31, 0.05);
  omics_test::write_bod_pattern("v.bod", 0x002, n, m,
                                [&](uint32_t p, uint32_t i) { return 50.0 + values[p * n + i]; });
  EXPECT_EQ(orm_block_width(n, m, 0, false, 2), 823);
  EXPECT_EQ(orm_block_width(n, m, 0, false, 4), 1697);
  const std::pair<int64_t, int64_t> budgets[] = {{4, 4}, {3, 1}};  // loaded, read from the file
  for (int alg : {0, 1}) {
    for (const auto& [loaded_budget, file_budget] : budgets) {
      SCOPED_TRACE(testing::Message() << "alg " << alg << ", budget " << file_budget);
      mem_left = loaded_budget;
      eInfo loaded;
      omics_test::make_tables(&loaded, n, m);
      read_beed("v.bod", &loaded);
      EXPECT_EQ(mem_left, loaded_budget - 2);
      make_erm(&loaded, alg, true, nullptr, false, false);
      mem_left = file_budget;
      omics_test::make_tables(&info, n, m);
      {
        const BodColumns columns("v.bod", &info);
        make_erm(&info, columns, alg, true, nullptr);
      }
      EXPECT_EQ(mem_left, file_budget);
      mem_left = int64_t(1) << 20;
      ASSERT_EQ(info.orm.rows(), loaded.orm.rows());
      EXPECT_TRUE((info.orm.array() == loaded.orm.array()).all())
          << "largest difference " << (info.orm - loaded.orm).cwiseAbs().maxCoeff();
      EXPECT_TRUE((info.orm_n.array() == loaded.orm_n.array()).all());
    }
  }
}

TEST_F(Orm, CountsAreTheProbesPresentInBoth) {
  // Few missing cells are counted from the lists of missing individuals,
  // many through the product of the presence columns: both give P P'. 150
  // individuals span several of the column stripes the pairs are added by,
  // and several of the tiles the triangles are mirrored in.
  const std::pair<double, uint32_t> cases[] = {{0.02, 12}, {0.02, 150}, {0.5, 12}, {0.5, 150}};
  for (const auto& [missing, n] : cases) {
    SCOPED_TRACE(missing);
    SCOPED_TRACE(n);
    const uint32_t m = 200;
    const std::vector<double> values = random_values(n, m, 17, missing);
    Eigen::MatrixXf P(n, m);
    for (uint32_t j = 0; j < m; ++j)
      for (uint32_t i = 0; i < n; ++i) P(i, j) = values[j * n + i] < 1e9 ? 1.0f : 0.0f;
    const Eigen::MatrixXf expected = P * P.transpose();
    for (int alg : {0, 3}) {
      load(n, values);
      make_erm(&info, alg, true, nullptr, false, false);
      EXPECT_EQ(info.orm_n, expected);
      // Both triangles, mirrored in tiles of 64, agree exactly.
      EXPECT_EQ(info.orm, Eigen::MatrixXd(info.orm.transpose()));
    }
  }
}

TEST_F(OrmDeathTest, NoIndividualOrProbe) {
  load(3, {1, 2, 3});
  info.probe_keep.clear();
  VARN_EXPECT_FATAL(make_erm(&info, 0, true, nullptr, false, false),
                    "Error: no sample or probe included");
}
