// The SNP components of genotype DAVARI: the GRM sums of a component against
// numpy, and fits whose number of matrices changes from one to the next.
//
// reference/grm0.txt comes from
//   OMP_NUM_THREADS=1 /usr/bin/python3 tests/tools/make_davari_geno_fixture.py
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/threads.h"
#include "genotype/allele_frequencies.h"
#include "genotype/genotype_traits.h"
#include "genotype/plink_files.h"
#include "genotype/snp_assoc_tests.h"
#include "moment/davari_components.h"
#include "moment/snp_components.h"
#include "support/test_support.h"

using testing_support::read_lines;
using testing_support::split_ws;
using testing_support::test_data;

namespace {

std::string data(const std::string& name) { return test_data("davari_geno/" + name); }

void load(BFILE::bInfo* g) {
  BFILE::init_binfo(g);
  std::FILE* screen = stdout;
  stdout = std::fopen("/dev/null", "w");
  BFILE::read_famfile(g, data("geno.fam"));
  BFILE::read_bimfile(g, data("geno.bim"));
  BFILE::read_phen(g, data("geno.phen"), nullptr, false);
  BFILE::read_cov(g, data("geno.qcovar"), true);
  BFILE::read_bedfile(g, data("geno.bed"));
  BFILE::calcu_mu(g);
  std::fclose(stdout);
  stdout = screen;
}

}  // namespace

TEST(SnpComponents, component_grm_from_its_sums_matches_numpy) {
  BFILE::bInfo g;
  load(&g);
  Eigen::MatrixXd S, A, whole;
  Eigen::MatrixXf N;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(&g, {"rs50", "rs10", "rs196", "rs49", "rs194"}, 0, S, N, &whole);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(g.snp_keep.size(), 240u);  // the selection is restored
  EXPECT_EQ(N(3, 1), 5.0f);
  EFILE::divide_sums(S, N, A);
  int checked = 0;
  for (const std::string& line : read_lines(data("reference/grm0.txt"))) {
    const auto w = split_ws(line);
    const int i = std::atoi(w[0].c_str()), k = std::atoi(w[1].c_str());
    const double ref = std::atof(w[2].c_str());
    EXPECT_NEAR(A(i, k), ref, 1e-9) << i << " " << k;
    EXPECT_NEAR(A(k, i), ref, 1e-9) << i << " " << k;
    EXPECT_NEAR(whole(i, k), ref, 1e-9) << i << " " << k;
    ++checked;
  }
  EXPECT_EQ(checked, 200 + 10);
}

TEST(SnpComponents, prior_variances_of_a_fit_with_fewer_matrices_are_dropped) {
  BFILE::bInfo g;
  load(&g);
  Eigen::MatrixXd S1, S2, A1, A2;
  Eigen::MatrixXf N1, N2;
  testing::internal::CaptureStdout();
  BFILE::snp_sums(&g, {"rs50", "rs10", "rs196", "rs49", "rs194"}, 0, S1, N1);
  BFILE::snp_sums(&g, {"rs0", "rs1", "rs2", "rs3", "rs80", "rs81", "rs160", "rs161"}, 0, S2, N2);
  EFILE::divide_sums(S1, N1, A1);
  EFILE::divide_sums(S2, N2, A2);
  BFILE::SnpModel model;
  model.y = BFILE::included_trait(g);
  std::vector<Eigen::MatrixXd> no_list;
  Eigen::MatrixXd no_extra;
  model.c = BFILE::construct_X(&g, no_list, no_extra, model.X);
  // The estimates of a fit of the residual alone: one value, too few for a
  // model of two matrices and the residual.
  model.priors_var = {1.0};
  std::vector<Eigen::MatrixXd> A{A1, A2};
  Eigen::MatrixXd Vi;
  Eigen::VectorXd b;
  std::vector<double> estimates;
  bool accepted = false;
  {
    SerialAlgebra serial;  // a 200 x 200 model: one thread is fastest
    accepted = BFILE::fit_snp_model(model, A, Vi, b, estimates);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(accepted);
  EXPECT_EQ(estimates.size(), 3u);
  EXPECT_EQ(A.size(), 2u);  // the identity was removed again
}
