// The GRM sums of a set of SNPs against numpy.
//
// reference/grm0.txt comes from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_geno_fixture.py
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "davari_geno_fixture.h"
#include "genotype/genotype_mixed_model.h"
#include "support/test_support.h"

using testing_support::read_lines;
using testing_support::split_ws;

TEST(SnpSums, product_over_divisors_and_the_grm_match_numpy_and_the_selection_is_restored) {
  BFILE::bInfo g;
  davari_geno::load(&g);
  Eigen::MatrixXd S, whole;
  Eigen::MatrixXf N;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(&g, {"rs50", "rs10", "rs196", "rs49", "rs194"}, 0, S, N, &whole);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.snp_keep.size(), 240u);  // the selection is restored
  EXPECT_EQ(N(3, 1), 5.0f);
  int checked = 0;
  for (const std::string& line : read_lines(davari_geno::path("reference/grm0.txt"))) {
    const auto w = split_ws(line);
    const int i = std::atoi(w[0].c_str()), k = std::atoi(w[1].c_str());
    const double ref = std::atof(w[2].c_str());
    // The sums are read at or below the diagonal, as the GRM's users do.
    const int hi = std::max(i, k), lo = std::min(i, k);
    ASSERT_GT(N(hi, lo), 0.0f) << i << " " << k;
    EXPECT_NEAR(S(hi, lo) / static_cast<double>(N(hi, lo)), ref, 1e-9) << i << " " << k;
    EXPECT_NEAR(whole(i, k), ref, 1e-9) << i << " " << k;
    EXPECT_NEAR(whole(k, i), ref, 1e-9) << i << " " << k;
    ++checked;
  }
  EXPECT_EQ(checked, 200 + 10);
}
