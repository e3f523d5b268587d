// The pair triangle of the probe-correlation files: the row split over
// tasks, pair numbers, the standardised probe matrix and the blocked
// products, against hand-worked cases and the plain sum that defines r.
#include "omics/analyses/probe_correlation_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/threads.h"
#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace {

using EFILE::dispatch;
using EFILE::first_pair_of_row;
using EFILE::pair_position;

TEST(PairTriangle, row_split_by_hand) {
  std::vector<int> list;
  // P = 10, T = 3: 45 pairs, b = 15 a task. From row 0: the smallest x with
  // x(x+1)/2 >= 15 is 5; from 5: x(x+1)/2 >= 30 gives 8; from 8: 51 pairs
  // would need row 10, beyond the last row 9.
  dispatch(list, 10, 3);
  EXPECT_EQ(list, (std::vector<int>{0, 5, 8, 9}));
  dispatch(list, 5, 1);
  EXPECT_EQ(list, (std::vector<int>{0, 4}));
  // More tasks than the rows need: the list ends early.
  dispatch(list, 4, 10);
  EXPECT_EQ(list, (std::vector<int>{0, 1, 2, 3}));
}

TEST(PairTriangle, row_split_covers_every_row_once) {
  for (int P : {2, 3, 17, 70, 1000, 45678}) {
    for (int T : {1, 2, 4, 7, 100}) {
      std::vector<int> list;
      dispatch(list, P, T);
      ASSERT_GE(list.size(), 2u) << P << " " << T;
      EXPECT_LE(list.size(), static_cast<std::size_t>(T) + 1) << P << " " << T;
      EXPECT_EQ(list.front(), 0);
      EXPECT_EQ(list.back(), P - 1) << P << " " << T;
      for (std::size_t k = 1; k < list.size(); ++k) EXPECT_LT(list[k - 1], list[k]) << P << " " << T;
    }
  }
}

TEST(PairTriangle, pair_numbers_and_positions) {
  const struct {
    int64_t g, row, col;
  } cases[] = {{0, 1, 0}, {1, 2, 0}, {2, 2, 1}, {3, 3, 0}, {5, 3, 2}, {6, 4, 0}};
  for (const auto& c : cases) {
    const EFILE::PairPosition p = pair_position(c.g);
    EXPECT_EQ(p.row, c.row) << c.g;
    EXPECT_EQ(p.col, c.col) << c.g;
  }
  // Round trips where the square root in floating point is close to an
  // integer: the first and last pairs of rows near 2^26.
  for (int64_t k : {int64_t(67108863), int64_t(67108864), int64_t(94906266)}) {
    for (int64_t j : {int64_t(0), k - 1}) {
      const EFILE::PairPosition p = pair_position(first_pair_of_row(k) + j);
      EXPECT_EQ(p.row, k);
      EXPECT_EQ(p.col, j);
    }
  }
}

TEST(PairTriangle, standardised_matrix_of_the_included_cells) {
  // 3 probes x 4 individuals; probes 0 and 2 and individuals 1..3 included.
  EFILE::eInfo info;
  info.probe_count = 3;
  info.indi_count = 4;
  info.values = {9, 1, 2, 6,                          // probe 0
                 7, 7, 7, 7,                          // probe 1 (not included)
                 5, 4, EFILE::MISSING_VALUE, 4};      // probe 2: no spread left
  info.probe_keep = {0, 2};
  info.indi_keep = {1, 2, 3};
  const EFILE::ValueMatrix z = EFILE::standardised_probe_matrix(&info);
  ASSERT_EQ(z.size(), 6u);
  // Probe 0 over 1, 2, 6: mean 3, SD sqrt(7).
  const double sd = std::sqrt(7.0);
  EXPECT_DOUBLE_EQ(z[0], -2 / sd);
  EXPECT_DOUBLE_EQ(z[1], -1 / sd);
  EXPECT_DOUBLE_EQ(z[2], 3 / sd);
  // Probe 2 over 4, missing, 4: no spread, all 0.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(z[i], 0.0) << i;
  EXPECT_TRUE(info.values.empty());
}

// r(k, j) as the plain sum over the columns of a column-major n x P matrix.
double plain_r(const std::vector<double>& z, int64_t n, int64_t k, int64_t j) {
  double s = 0;
  for (int64_t i = 0; i < n; ++i) s += z[k * n + i] * z[j * n + i];
  return s / static_cast<double>(n - 1);
}

TEST(PairTriangle, blocked_products_hand_over_every_row_once_in_order) {
  // 600 probes: rows in ten blocks of 64, columns in two tiles of 512.
  const int64_t n = 6, P = 600;
  std::vector<double> z(static_cast<std::size_t>(n * P));
  for (std::size_t c = 0; c < z.size(); ++c) z[c] = std::sin(0.37 * static_cast<double>(c) + 0.1 * (c % 7));
  const struct {
    int64_t first, last, batch;
  } ranges[] = {{1, 599, 64}, {1, 599, 512}, {100, 130, 128}, {63, 64, 64}, {520, 599, 192}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(std::to_string(range.first) + ".." + std::to_string(range.last));
    std::vector<double> buffer(static_cast<std::size_t>(range.batch * P));
    int64_t next = range.first;
    double worst = 0;
    EFILE::correlate_rows(z.data(), n, P, range.first, range.last, range.batch, buffer.data(),
                          [&](int64_t first, int64_t last, const double* values, int64_t stride) {
                            EXPECT_EQ(first, next);
                            EXPECT_LE(last - first, range.batch);
                            for (int64_t k = first; k < last; ++k)
                              for (int64_t j = 0; j < k; ++j)
                                worst = std::max(worst, std::fabs(values[(k - first) * stride + j] -
                                                                  plain_r(z, n, k, j)));
                            next = last;
                          });
    EXPECT_EQ(next, range.last + 1);
    EXPECT_LT(worst, 1e-13);
  }
}

// calcu_r_rsq on tests/data/bld/corr (probes on chromosomes 1 to 22 and one
// on none).
class UnselectedWriter : public omics_test::OmicsTest {
 protected:
  void run(int chr, int autosome_num, const char* extract = nullptr) {
    ProbeSelection probes;
    probes.chr = chr;
    probes.extract_probe = extract;
    OmicsInput input;
    input.befile = befile_.c_str();
    EFILE::calcu_r_rsq(prefix_.c_str(), input, probes, IndividualLists{}, DataTypeSwitches{},
                       ValueFilters{}, DetectionFilters{}, autosome_num);
  }
  omics_test::InTempDir dir_{"test_calcu_r_rsq"};
  std::string prefix_ = dir_.file("r"), befile_ = testing_support::test_data("bld/corr");
};

TEST_F(UnselectedWriter, WritesTheIncludedProbesAndAnEmptyBcor) {
  testing::internal::CaptureStdout();
  run(1, 22);
  testing::internal::GetCapturedStdout();
  std::vector<std::string> want;
  for (const std::string& line : testing_support::read_lines(befile_ + ".opi"))
    if (line.substr(0, 2) == "1\t") want.push_back(line);
  ASSERT_EQ(want.size(), 4u);
  EXPECT_EQ(testing_support::read_lines(prefix_ + ".opi"), want);
  ASSERT_TRUE(testing_support::file_exists(prefix_ + ".bcor"));
  EXPECT_EQ(testing_support::read_file(prefix_ + ".bcor"), "");
}

TEST_F(UnselectedWriter, ProbesOffTheAutosomesEndTheRunBeforeAnyFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Chromosome 3 with two autosomes, and the probe without a chromosome
  // (-9, above any number of autosomes when taken unsigned) beside one on
  // chromosome 1.
  const std::string list = dir_.file("na.list");
  testing_support::write_file(list, "q00\nq30\n");
  const char* message =
      "Error: this option is for the autosomal probes only\\. Please check the option --autosome\\.";
  VARN_EXPECT_FATAL(run(3, 2), message);
  VARN_EXPECT_FATAL(run(-9, 22, list.c_str()), message);
  EXPECT_EQ(testing_support::directory_entries(dir_.path()), std::vector<std::string>{"na.list"});
}

}  // namespace
