#include "reml/reml_on_omics.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "reml/reml_fixtures.h"
#include "reml/rsq_reader.h"
#include "support/test_support.h"

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using testing_support::file_exists;
using testing_support::read_lines;
using testing_support::split_ws;

// References from /usr/bin/python3 tests/tools/reml_unit_refs.py ("REML
// maximum, model A0 + A1 + I"): scipy's maximum, the AI sampling covariance
// at it, the GLS fixed effects and v_j A_j P y.
const double kV[3] = {1.052221144920237, 0.65479550727985192, 1.474014439064947};
const double kSe[3] = {0.71665838128705239, 0.74621229792191346, 0.84526331552001521};
const double kVp[2] = {3.1810310912650359, 0.64065715790583944};
const double kH1[2] = {0.33077989957708603, 0.19712706266548707};
const double kH2[2] = {0.20584379356677465, 0.22240769843576164};
const double kSum[2] = {0.53662369314386071, 0.28460826749780843};
const double kLogL = -64.114056481677082, kLogL0 = -65.656149406090236;
const double kLrt = 3.0841858488263085;
const double kFixed[3] = {1.2191770171583602, -0.47278829778620118, -0.12342727469005464};
const double kFixedSe[3] = {0.30484221829607172, 0.42442630933828096, 0.46172559191076246};
const double kBlupRow0[3] = {-1.1945109367577889, -0.61208306748108887, -0.39410167333621798};

void expect_pair(const std::vector<double>& got, const double want[2], double tol,
                 const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(close_rel(got[0], want[0], tol)) << got[0];
  EXPECT_TRUE(close_rel(got[1], want[1], tol)) << got[1];
}

class RemlAnalysis : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    p_ = reml_problem();
    prepare_model(info_, 60, {0, 1, 2}, 2);
    info_.reml_reduced_components = {1, 2};
    dir_ = testing_support::make_temp_dir("reml");
    out_ = dir_ + "/fit";
    saved_loud_ = loud;
    loud = true;
    set_reml_outcome(0);
  }
  void TearDown() override {
    loud = saved_loud_;
    remloasi = true;
    set_reml_outcome(0);
    testing_support::remove_tree(dir_);
  }
  void run(bool pred_rand, bool est_fix, bool no_lrt, double prevalence = -2) {
    EFILE::reml(&info_, pred_rand, est_fix, priors_, priors_var_, prevalence, -2, false, no_lrt,
                false, static_cast<int>(p_.X.cols()), p_.X, p_.y, p_.A, Vi_, out_);
  }
  // Runs the analysis and returns what it printed.
  std::string analyse(bool pred_rand, bool est_fix, bool no_lrt, double prevalence = -2) {
    testing::internal::CaptureStdout();
    run(pred_rand, est_fix, no_lrt, prevalence);
    return testing::internal::GetCapturedStdout();
  }
  RemlProblem p_;
  EFILE::eInfo info_;
  std::vector<double> priors_, priors_var_;
  MatrixXd Vi_;
  std::string dir_, out_;
  bool saved_loud_ = false;
};

TEST_F(RemlAnalysis, SummaryFileMatchesTheLikelihoodMaximum) {
  const std::string screen = analyse(true, true, false);
  ASSERT_EQ(reml_outcome(), 0);
  const std::vector<std::string> lines = read_lines(out_ + ".rsq");
  // The layout, label by label.
  const std::vector<std::string> labels = {
      "Source\tVariance\tSE", "V(O1)", "V(O2)", "V(e)", "Vp", "V(O1)/Vp", "V(O2)/Vp", "",
      "Sum of V(O)/Vp", "logL", "logL0", "LRT", "df", "Pval", "n", "", "Fix_eff\tSE"};
  ASSERT_EQ(lines.size(), labels.size() + 3);
  for (std::size_t i = 0; i < labels.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].find(i == 0 || i == 16 ? '\n' : '\t')), labels[i]) << i;
  EXPECT_EQ(lines[12], "df\t1");
  EXPECT_EQ(lines[14], "n\t60");

  auto rsq = read_rsq(out_ + ".rsq");
  const double tol = 2e-4;
  for (int j = 0; j < 3; ++j) {
    const double want[2] = {kV[j], kSe[j]};
    expect_pair(rsq[info_.var_names[j]], want, tol, info_.var_names[j].c_str());
  }
  expect_pair(rsq["Vp"], kVp, tol, "Vp");
  expect_pair(rsq["V(O1)/Vp"], kH1, tol, "h1");
  expect_pair(rsq["V(O2)/Vp"], kH2, tol, "h2");
  expect_pair(rsq["Sum of V(O)/Vp"], kSum, tol, "sum");
  EXPECT_NEAR(rsq["logL"][0], kLogL, 1e-3);
  EXPECT_NEAR(rsq["logL0"][0], kLogL0, 1e-3);
  EXPECT_NEAR(rsq["LRT"][0], kLrt, 2e-3);
  // Pval: scipy chi2.sf(LRT, 1) / 2 = 0.039528410244635874, in dtos form.
  EXPECT_EQ(lines[13].substr(0, 9), "Pval\t3.95");
  EXPECT_TRUE(close_rel(std::atof(lines[13].c_str() + 5), 0.039528410244635874, 1e-3));
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string> w = split_ws(lines[17 + i]);
    EXPECT_TRUE(close_rel(std::atof(w[0].c_str()), kFixed[i], tol)) << i;
    EXPECT_TRUE(close_rel(std::atof(w[1].c_str()), kFixedSe[i], tol)) << i;
    EXPECT_TRUE(close_rel(info_.fixed_effects[i], kFixed[i], tol));
    EXPECT_TRUE(close_rel(std::sqrt(info_.fixed_effect_vars[i]), kFixedSe[i], tol));
  }
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(close_rel(info_.var_estimates[j], kV[j], tol));

  // The BLUP file: FID, IID, then per component v_j Py_i and v_j (A_j P y)_i.
  const std::vector<std::string> blp = read_lines(out_ + ".indi.blp");
  ASSERT_EQ(blp.size(), 60u);
  EXPECT_EQ(blp[0].substr(0, 6), "F0\tI0\t");
  EXPECT_EQ(blp[0].back(), '\t');
  const std::vector<std::string> row0 = split_ws(blp[0]);
  ASSERT_EQ(row0.size(), 8u);
  for (int j = 0; j < 3; ++j)
    EXPECT_TRUE(close_rel(std::atof(row0[3 + 2 * j].c_str()), kBlupRow0[j], 1e-3)) << j;
  EXPECT_EQ(row0[6], row0[7]);  // the residual's two numbers are equal

  // The screen.
  EXPECT_NE(screen.find("\nPerforming  REML analysis ...\n60 observations, 3 fixed effect(s), and "
                        "3 variance component(s)(including residual variance).\n"),
            std::string::npos);
  EXPECT_NE(screen.find("\nCalculating the logLikelihood for the reduced model ...\n(variance "
                        "component 1 is dropped from the model)\n"),
            std::string::npos);
  EXPECT_NE(screen.find("\nSummary result of REML analysis:\nSource\tVariance\tSE\nV(O1)\t1.05"),
            std::string::npos);
  EXPECT_NE(screen.find("Sampling variance/covariance of the estimates of variance components:\n"),
            std::string::npos);
  EXPECT_NE(screen.find("Estimate of fixed effect s:\n\nSource\tEstimate\tSE\nmean\t1.21"),
            std::string::npos);
  EXPECT_NE(screen.find("\nX_2\t-0.47"), std::string::npos);
  EXPECT_NE(screen.find("\nX_3\t-0.12"), std::string::npos);
  EXPECT_NE(screen.find("has been saved in the file [" + out_ + ".rsq]."), std::string::npos);
  EXPECT_NE(screen.find("\nBLUP of the genetic effects for 60 individuals has been saved in the "
                        "file [" + out_ + ".indi.blp].\n"),
            std::string::npos);
}

TEST_F(RemlAnalysis, ReducedFitLeavesTheFullFitsResultsMended) {
  remloasi = false;  // both fits start alike
  analyse(false, false, true);
  ASSERT_EQ(reml_outcome(), 0);
  const MatrixXd Vi_alone = Vi_, P_alone = info_.reml_p;
  set_reml_outcome(0);
  analyse(false, false, false);
  ASSERT_EQ(reml_outcome(), 0);
  EXPECT_TRUE(Vi_ == Vi_alone);
  EXPECT_TRUE(info_.reml_p == P_alone);
  EXPECT_EQ(info_.reml_components, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(RemlAnalysis, ReducedFitKeepsTheFullFitsOutcomeMended) {
  // A trait whose first component is constrained at convergence (-5); the
  // reduced model (residual only) converges with 0. The caller still reads
  // the full fit's -5.
  const int n = 40;
  MatrixXd ar(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) ar(i, j) = std::pow(0.6, std::abs(i - j));
  p_.A = {ar, MatrixXd::Identity(n, n)};
  p_.X = MatrixXd::Ones(n, 1);
  p_.y = Lcg(7).vector(n);
  for (int i = 0; i < n; ++i) p_.y[i] += 0.1 * (i % 2 ? -1.0 : 1.0) * (1 + 0.3 * std::sin(i));
  prepare_model(info_, n, {0, 1}, 1);
  info_.reml_reduced_components = {1};
  analyse(false, false, false);
  EXPECT_EQ(reml_outcome(), -5);
  EXPECT_TRUE(file_exists(out_ + ".rsq"));
  auto rsq = read_rsq(out_ + ".rsq");
  EXPECT_EQ(rsq["LRT"][0], 0.0);  // the constrained fit is no better than the reduced one
  EXPECT_EQ(rsq["Pval"][0], 0.5);
}

TEST_F(RemlAnalysis, TwoComponentsAndNoTest) {
  // Model A0 + I: scipy gives (0.90527794605621381, 2.2246770882452873),
  // logL -64.707561268281509 (same script, "model A0 + I").
  prepare_model(info_, 60, {0, 2}, 1);
  analyse(false, false, true);
  ASSERT_EQ(reml_outcome(), 0);
  const std::vector<std::string> lines = read_lines(out_ + ".rsq");
  ASSERT_EQ(lines.size(), 7u);  // no summed ratio, no test, no fixed effects
  EXPECT_EQ(lines[4].substr(0, 9), "V(O)/Vp\t0");
  EXPECT_EQ(lines[5], "logL\t-64.708");
  EXPECT_EQ(lines[6], "n\t60");
  auto rsq = read_rsq(out_ + ".rsq");
  EXPECT_TRUE(close_rel(rsq["V(O)"][0], 0.90527794605621381, 2e-4));
  EXPECT_TRUE(close_rel(rsq["V(e)"][0], 2.2246770882452873, 2e-4));
}

TEST_F(RemlAnalysis, ResidualOnlyModelHasNoTestLines) {
  prepare_model(info_, 60, {2}, 0);
  info_.reml_reduced_components = {2};
  analyse(false, false, false);
  ASSERT_EQ(reml_outcome(), 0);
  const std::vector<std::string> lines = read_lines(out_ + ".rsq");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1].substr(0, 5), "V(e)\t");
  EXPECT_EQ(lines[2].substr(0, 3), "Vp\t");
  EXPECT_EQ(lines[3].substr(0, 5), "logL\t");
}

TEST_F(RemlAnalysis, LiabilityScaleBlock) {
  prepare_model(info_, 60, {0, 2}, 1);
  info_.binary_trait1 = true;
  info_.case_fraction1 = 0.4;
  const std::string screen = analyse(false, false, true, 0.1);
  ASSERT_EQ(reml_outcome(), 0);
  const std::vector<std::string> lines = read_lines(out_ + ".rsq");
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[5],
            "The estimate of variance explained on the observed scale is transformed to that on "
            "the underlying scale:");
  EXPECT_EQ(lines[6],
            "(Proportion of cases in the sample = 0.400000; User-specified disease prevalence = "
            "0.100000)");
  const std::vector<std::string> w = split_ws(lines[7]);
  ASSERT_EQ(w[0], "V(O)/Vp_L");
  auto rsq = read_rsq(out_ + ".rsq");
  // Factor K^2 (1-K)^2 / (z^2 P (1-P)) = 1.0957911566813594 for K = 0.1,
  // P = 0.4 (scipy.stats.norm, as in variance_ratios_test).
  EXPECT_TRUE(close_rel(std::atof(w[1].c_str()), rsq["V(O)/Vp"][0] * 1.0957911566813594, 1e-5));
  EXPECT_TRUE(close_rel(std::atof(w[2].c_str()), rsq["V(O)/Vp"][1] * 1.0957911566813594, 1e-5));
  EXPECT_NE(screen.find(lines[7]), std::string::npos);
}

TEST_F(RemlAnalysis, PriorsAndEstimatesAsNextPriors) {
  // Starting values as variances skip the EM start; with remloasi the
  // estimates replace them, and a second call starts from them.
  priors_var_ = {1.0, 0.5, 1.5};
  std::string screen = analyse(false, false, true);
  ASSERT_EQ(reml_outcome(), 0);
  EXPECT_NE(screen.find("Prior values of variance components: 1 0.5 1.5\n"), std::string::npos);
  EXPECT_EQ(screen.find("by EM-REML"), std::string::npos);
  ASSERT_EQ(priors_var_.size(), 3u);
  for (int j = 0; j < 3; ++j) EXPECT_TRUE(close_rel(priors_var_[j], kV[j], 2e-4));
  char expected[128];
  std::snprintf(expected, sizeof(expected), "Prior values of variance components: %g %g %g\n",
                priors_var_[0], priors_var_[1], priors_var_[2]);
  screen = analyse(false, false, true);
  EXPECT_NE(screen.find(expected), std::string::npos) << expected;
  // Without remloasi the vector keeps what it held.
  remloasi = false;
  priors_var_ = {1.0, 0.5, 1.5};
  analyse(false, false, true);
  EXPECT_EQ(priors_var_, (std::vector<double>{1.0, 0.5, 1.5}));
  // A list of the wrong length is dropped: EM start again.
  priors_var_ = {1.0, 0.5};
  screen = analyse(false, false, true);
  EXPECT_NE(screen.find("by EM-REML"), std::string::npos);
  EXPECT_TRUE(priors_var_.empty());
}

TEST_F(RemlAnalysis, FailedFitWritesNothing) {
  info_.reml_settings.maxit = 1;
  analyse(true, true, false);
  EXPECT_EQ(reml_outcome(), -4);
  EXPECT_FALSE(file_exists(out_ + ".rsq"));
  EXPECT_FALSE(file_exists(out_ + ".indi.blp"));
}

TEST(InitVarcmp, StartingValues) {
  EFILE::eInfo info;
  info.pheno_var1 = 2;
  struct Case {
    std::vector<int32_t> components;
    std::vector<double> priors, priors_var, want;
  } cases[] = {
      {{0, 1}, {}, {}, {1, 1}},
      {{0, 1}, {0.3}, {}, {0.6, 1.4}},
      {{0, 1, 2}, {0.2, 0.5, 0.9}, {}, {0.4, 1.0, 0.6}},  // extra shares are not read
      {{0, 1}, {0.3}, {0.5, 0.7}, {0.5, 0.7}},            // variances win over shares
      {{0, 1, 2}, {}, {0.5, 0.25}, {0.5, 0.25, 1.25}},    // the residual takes the rest
      {{0}, {0.3}, {}, {2}},
      {{0}, {}, {0.8}, {0.8}},
  };
  for (Case& c : cases) {
    info.reml_components = c.components;
    VectorXd v;
    EFILE::init_varcomp(&info, c.priors_var, c.priors, v);
    ASSERT_EQ(static_cast<std::size_t>(v.size()), c.want.size());
    for (std::size_t j = 0; j < c.want.size(); ++j) EXPECT_NEAR(v[j], c.want[j], 1e-15) << j;
  }
}

TEST(InitVarcmp, SharesAboveOneEndTheRun) {
  EFILE::eInfo info;
  info.pheno_var1 = 1;
  info.reml_components = {0, 1, 2};
  std::vector<double> priors = {0.7, 0.5}, none;
  VectorXd v;
  VARN_EXPECT_FATAL(EFILE::init_varcomp(&info, none, priors, v),
                    "Error: --reml-priors. The sum of all prior values should not exceed 1.0.");
}

class RemlInputErrors : public RemlAnalysis {};

TEST_F(RemlInputErrors, EndTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the fits run OpenMP code
  // Too few shares for the components.
  priors_ = {0.2};
  VARN_EXPECT_FATAL(run(false, false, true),
                    "Error: in option --reml-priors. There are 3 variance components. At least 2 "
                    "prior values should be specified.");
  priors_.clear();
  // A phenotypic variance of 1e30 or more.
  VectorXd y = p_.y;
  p_.y[0] = 1e20;
  VARN_EXPECT_FATAL(run(false, false, true), "Error: the phenotypic variance is infinite.");
  // Nine individuals.
  const int n = 9;
  p_.y = y.head(n);
  p_.X = p_.X.topRows(n).eval();
  for (MatrixXd& A : p_.A) A = A.topLeftCorner(n, n).eval();
  VARN_EXPECT_FATAL(run(false, false, true), "Error: sample size is too small\\.");
}

TEST_F(RemlInputErrors, BlupFileThatCannotBeWrittenIsFatalMended) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the fits run OpenMP code
  // A directory in the way of <out>.indi.blp: the summary file is written,
  // the BLUP file cannot be, and the run ends instead of announcing it.
  ASSERT_EQ(mkdir((out_ + ".indi.blp").c_str(), 0700), 0);
  VARN_EXPECT_FATAL(run(true, false, true),
                    "Error: can not open the file .*fit\\.indi\\.blp to write\\.");
}

}  // namespace

namespace {

// Two traits of the 60 test individuals stacked (trait 1 rows first):
// genetic and residual variances of each trait and their covariances.
TEST_F(RemlAnalysis, BivariateModelWithHeldCorrelation) {
  const int n = 60;
  const MatrixXd A = p_.A[0], I = MatrixXd::Identity(n, n);
  auto block = [&](const MatrixXd& a, const MatrixXd& b, const MatrixXd& c, const MatrixXd& d) {
    MatrixXd m(2 * n, 2 * n);
    m << a, b, c, d;
    return m;
  };
  const MatrixXd Z = MatrixXd::Zero(n, n);
  const std::vector<MatrixXd> parts = {block(A, Z, Z, Z), block(Z, Z, Z, A), block(Z, A, A, Z),
                                       block(I, Z, Z, Z), block(Z, Z, Z, I), block(Z, I, I, Z)};
  prepare_model(info_, 2 * n, {0, 1, 2, 3, 4, 5}, 0);
  info_.var_names = {"V(G)_tr1", "V(G)_tr2", "C(G)_tr12", "V(e)_tr1", "V(e)_tr2", "C(e)_tr12"};
  info_.hsq_names = {"V(G)/Vp_tr1", "V(G)/Vp_tr2"};
  info_.bivariate = true;
  info_.bivar_positions = {{0, 3}, {1, 4}, {2, 5}};
  for (const MatrixXd& m : parts) info_.sparse_a.push_back(m.sparseView());
  info_.fixed_rg = {0.0};
  // Trait 2 shares the first trait's genetic part.
  const VectorXd y1 = p_.y, y2 = 0.6 * p_.y + Lcg(9).vector(n) * 1.5;
  p_.y.resize(2 * n);
  p_.y << y1, y2;
  p_.X = MatrixXd::Zero(2 * n, 2);
  p_.X.col(0).head(n).setOnes();
  p_.X.col(1).tail(n).setOnes();
  info_.pheno_var1 = (y1.array() - y1.mean()).square().sum() / (n - 1);
  info_.pheno_var2 = (y2.array() - y2.mean()).square().sum() / (n - 1);
  p_.A.clear();  // the bivariate model reads only the sparse matrices
  const std::string screen = analyse(false, false, true);
  const int outcome = reml_outcome();
  ASSERT_TRUE(outcome == 0 || outcome == -3 || outcome == -5) << outcome << screen;
  EXPECT_NE(screen.find("Performing bivariate REML analysis"), std::string::npos);
  EXPECT_NE(screen.find("genetic correlation being fixed at 0.000000\n"), std::string::npos);
  auto rsq = read_rsq(out_ + ".rsq");
  ASSERT_EQ(rsq["Vp_tr1"].size(), 2u);
  ASSERT_EQ(rsq["Vp_tr2"].size(), 2u);
  // Vp of each trait is the sum of its two variances; rG from the estimates.
  EXPECT_NEAR(rsq["Vp_tr1"][0], rsq["V(G)_tr1"][0] + rsq["V(e)_tr1"][0], 2e-6);
  EXPECT_NEAR(rsq["Vp_tr2"][0], rsq["V(G)_tr2"][0] + rsq["V(e)_tr2"][0], 2e-6);
  const double rg = rsq["C(G)_tr12"][0] / std::sqrt(rsq["V(G)_tr1"][0] * rsq["V(G)_tr2"][0]);
  ASSERT_EQ(rsq["rG"].size(), 2u);
  EXPECT_NEAR(rsq["rG"][0], rg, 1e-5);
  EXPECT_LE(std::fabs(rsq["rG"][0]), 1.0);
  // The held-correlation model keeps the residual covariance: the test is of
  // the genetic covariance alone.
  EXPECT_NE(screen.find("Iter.\tlogL\tV(G)_tr1\tV(G)_tr2\tV(e)_tr1\tV(e)_tr2\tC(e)_tr12\t\n"),
            std::string::npos);
  EXPECT_GT(rsq["LRT"][0], 0.0);
  EXPECT_EQ(rsq["df"], std::vector<double>{1});
  // The full model's components are back after the held-correlation fit.
  EXPECT_EQ(info_.reml_components, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(info_.bivar_positions[2], (std::vector<int32_t>{2, 5}));
}

}  // namespace
