/*
 * Checks the mixed-model association kernels, which test one predictor by generalised least
 * squares and hand back slope, standard error and p through reference arguments. Most tests
 * rebuild the same deterministic 60-row data set and compare the kernels with pinned statsmodels
 * numbers, with hand-worked values or with one another. Others feed bad variances, singular
 * designs and wrong sizes, where a kernel must give a fixed marker or stop with a set message. The
 * last two run kernels inside OpenMP regions, where each call needs its own outputs and an
 * exception has to be caught on the thread that raised it.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/parallel_errors.h"
#include "stats/kernel_fixtures.h"
#include "stats/mixed_model_kernels.h"
#include "support/test_support.h"

namespace {

class MixedModelKernels : public KernelTest {};

// n = 60: Vi = B B'/60 + I from Lcg(51); C = [1, c1, c2], x, x2 and y from
// Lcg(52), in the order of tests/tools/stats_kernel_refs.py. x is missing at
// rows 5 and 17.
struct GlsData {
  // Vi is the inverse of the covariance, so the reference script passes inv(Vi) as sigma.
  Eigen::MatrixXd Vi, C;
  Eigen::VectorXd x, x2, y;
};
GlsData gls_data() {
  const int n = 60;
  GlsData d;
  d.Vi = lcg_spd(51, n, 1.0);
  // One generator feeds the covariates, x, x2 and the noise in y, so the order of the draws is
  // part of the data: swapping two of them invalidates the pinned constants.
  Lcg g(52);
  d.C.resize(n, 3);
  d.C.col(0).setOnes();
  d.C.col(1) = g.vector(n);
  d.C.col(2) = g.vector(n);
  d.x = g.vector(n);
  d.x2 = g.vector(n);
  // y has to be built before x is marked missing; otherwise 0.4 * 1e10 would end up in y(5) and
  // y(17).
  d.y = (g.vector(n).array() + 0.4 * d.x.array() + 0.3 * d.C.col(1).array()).matrix();
  // 1e10 lies above the 1e9 limit from which the centring kernels take an x value as missing.
  d.x(5) = 1e10;
  d.x(17) = 1e10;
  return d;
}

struct Stat {
  double b, se, p;
};

// Pinned from: /usr/bin/python3 tests/tools/stats_kernel_refs.py
// (statsmodels GLS(y, design, sigma=inv(Vi)): params[-1],
//  sqrt(normalized_cov_params[-1,-1]); p = scipy chi2.sf((b/se)^2, 1))
const Stat kCentredX = {0.49618151792300963, 0.18924820999573144, 0.0087452423262353463};
const Stat kRawX2 = {-0.11129179185058191, 0.17286873505084799, 0.51970925974013071};
const Stat kCovarCentredX = {0.40350677099019649, 0.19621380432977223, 0.039737741168133084};
const Stat kCovarRawX2 = {-0.14430064696400557, 0.1788807142766338, 0.41984715720816679};

// The text in what names the kernel or case, because one test sends several of them through this
// helper.
void expect_stat(const Stat& got, const Stat& want, double tol, const char* what) {
  EXPECT_TRUE(close_rel(got.b, want.b, tol)) << what << " b " << got.b;
  EXPECT_TRUE(close_rel(got.se, want.se, tol)) << what << " se " << got.se;
  // p-values: to the precision of the distribution functions.
  EXPECT_TRUE(close_rel(got.p, want.p, std::max(tol, 1e-12))) << what << " p " << got.p;
}

// Input of the projected overload: the products that involve Vi, C and y but not x, so one set
// serves any number of predictors. A change of Vi, C or y calls for a new set.
struct CovarPieces {
  Eigen::MatrixXd ViC, iCViC;
  Eigen::VectorXd CViy;
};
CovarPieces pieces(const Eigen::MatrixXd& Vi, const Eigen::MatrixXd& C, const Eigen::VectorXd& y) {
  CovarPieces c;
  c.ViC = Vi * C;
  c.iCViC = (C.transpose() * c.ViC).inverse();
  // ViC' y equals C' Vi y only because Vi is symmetric.
  c.CViy = c.ViC.transpose() * y;
  return c;
}

// Single-precision copies for mlma_cal_stat_mkl (Vi row-major).
std::vector<float> to_float(const Eigen::VectorXd& v) {
  std::vector<float> out(v.size());
  for (Eigen::Index i = 0; i < v.size(); ++i) out[i] = static_cast<float>(v(i));
  return out;
}
std::vector<float> to_float_row_major(const Eigen::MatrixXd& m) {
  // Eigen stores matrices by column unless told otherwise, so the elements are placed by an
  // explicit row-major index instead of being copied straight from m.data().
  std::vector<float> out(m.size());
  for (Eigen::Index i = 0; i < m.rows(); ++i)
    for (Eigen::Index j = 0; j < m.cols(); ++j) out[i * m.cols() + j] = static_cast<float>(m(i, j));
  return out;
}

}  // namespace

TEST_F(MixedModelKernels, DoubleMembersMatchStatsmodelsGls) {
  const GlsData d = gls_data();
  Eigen::MatrixXd CX2(60, 4);
  // x2 goes last because mlm_stat_covar reports the coefficient of the last column of its design.
  CX2 << d.C, d.x2;
  const CovarPieces cp = pieces(d.Vi, d.C, d.y);
  Stat s;
  mlma_cal_stat(d.y, d.x, d.Vi, s.b, s.se, s.p);
  expect_stat(s, kCentredX, 1e-10, "mlma_cal_stat");
  mlm_stat(d.y, d.Vi, d.x2, s.b, s.se, s.p);
  expect_stat(s, kRawX2, 1e-10, "mlm_stat");
  mlma_cal_stat_covar(d.y, d.x, d.Vi, d.C, s.b, s.se, s.p);
  expect_stat(s, kCovarCentredX, 1e-10, "covar full");
  // The projected overload gets the precomputed pieces in place of C and must reach the same
  // constants as the full form above.
  mlma_cal_stat_covar(d.y, d.x, d.Vi, cp.ViC, cp.iCViC, cp.CViy, s.b, s.se, s.p);
  expect_stat(s, kCovarCentredX, 1e-10, "covar projected");
  mlm_stat_covar(d.y, d.Vi, CX2, s.b, s.se, s.p);
  expect_stat(s, kCovarRawX2, 1e-10, "mlm_stat_covar");
}

TEST_F(MixedModelKernels, SinglePrecisionMemberMatchesWithinFloatRounding) {
  const GlsData d = gls_data();
  // x is a scratch copy, since the single-precision kernel overwrites the predictor it is given.
  std::vector<float> y = to_float(d.y), x = to_float(d.x), Vi = to_float_row_major(d.Vi);
  Stat s;
  mlma_cal_stat_mkl(y.data(), x.data(), Vi.data(), 60, s.b, s.se, s.p);
  expect_stat(s, kCentredX, 1e-4, "mlma_cal_stat_mkl");
  EXPECT_EQ(x[5], 0.0f);  // centred in place, missing entries become 0
  EXPECT_EQ(x[17], 0.0f);
  // Present values are centred on their own mean and missing ones are 0, so the total vanishes up
  // to float rounding.
  double sum = 0;
  for (float v : x) sum += v;
  EXPECT_NEAR(sum, 0.0, 1e-5);
}

TEST_F(MixedModelKernels, HandWorkedCentringAndMissingLimit) {
  // x = (1, 2, 1e9, 3) is used as (-1, 0, 0, 1); with Vi = I and y equal to
  // that: b = 1, se = 1/sqrt(2), p = chi2.sf(2, 1) (scipy).
  const Stat want = {1.0, std::sqrt(0.5), 0.15729920705028105};
  // The mean of the present values is (1 + 2 + 3) / 3 = 2, giving (-1, 0, 0, 1). Then x'y = 2 and
  // x'x = 2, so b = 1, the variance is 1/2 and the chi-square is 1 / 0.5 = 2. The entry of exactly
  // 1e9 shows that the limit itself counts as missing.
  Eigen::VectorXd x(4), y(4);
  x << 1, 2, 1e9, 3;
  y << -1, 0, 0, 1;
  const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(4, 4);
  Stat s;
  mlma_cal_stat(y, x, I, s.b, s.se, s.p);
  expect_stat(s, want, 1e-14, "double");
  // With no covariate columns both covariate overloads must fall back to the plain test, so empty
  // matrices are valid input for them.
  mlma_cal_stat_covar(y, x, I, Eigen::MatrixXd(4, 0), s.b, s.se, s.p);
  expect_stat(s, want, 1e-14, "full, q = 0");
  mlma_cal_stat_covar(y, x, I, Eigen::MatrixXd(4, 0), Eigen::MatrixXd(0, 0), Eigen::VectorXd(0), s.b, s.se,
                      s.p);
  expect_stat(s, want, 1e-14, "projected, q = 0");

  std::vector<float> yf = to_float(y), xf = {1, 2, 1e9f, 3}, If = to_float_row_major(I);
  mlma_cal_stat_mkl(yf.data(), xf.data(), If.data(), 4, s.b, s.se, s.p);
  expect_stat(s, want, 1e-7, "float");
  EXPECT_EQ(xf, (std::vector<float>{-1, 0, 0, 1}));

  // Just below 1e9 is present in double but rounds to the float 1e9, missing.
  x(2) = 999999999.99;
  // Counted as present, the huge value pulls the mean to about 2.5e8 and x'x to about 7.5e17, so b
  // drops to nearly 0 instead of 1.
  mlma_cal_stat(y, x, I, s.b, s.se, s.p);
  EXPECT_GT(std::fabs(s.b - 1.0), 1e-3);
  // Floats near 1e9 are 64 apart, so the cast lands on 1e9 exactly and the entry turns missing
  // again.
  std::vector<float> xf2 = {1, 2, static_cast<float>(999999999.99), 3};
  mlma_cal_stat_mkl(yf.data(), xf2.data(), If.data(), 4, s.b, s.se, s.p);
  expect_stat(s, want, 1e-7, "float, just below 1e9");
}

TEST_F(MixedModelKernels, CovariateFormsAgreeWithTheSimpleOnesWhenTheyShould) {
  const GlsData d = gls_data();
  Stat simple, one_column;
  mlm_stat(d.y, d.Vi, d.x2, simple.b, simple.se, simple.p);
  // A design holding only x2 has no covariates to adjust for, so it must reproduce mlm_stat, whose
  // result serves as the reference.
  mlm_stat_covar(d.y, d.Vi, Eigen::MatrixXd(d.x2), one_column.b, one_column.se, one_column.p);
  expect_stat(one_column, simple, 1e-12, "one-column X");
}

TEST_F(MixedModelKernels, NotPositiveVarianceIsLeftUntestedInEveryMember) {
  // A Vi that is not positive definite makes var(beta) negative, and an x
  // without present values makes it infinite: never an unrooted variance in
  // se with the caller's p left over, but the untested marker.
  const GlsData d = gls_data();
  const Eigen::MatrixXd negVi = -d.Vi;
  // With no present value the centred x is all zeros, so x'Vi x = 0 and its reciprocal is
  // infinite. The mlm_stat case is given a zero vector directly.
  const Eigen::VectorXd none = Eigen::VectorXd::Constant(60, 1e10);
  // The pieces for the negative case are built from negVi, so that they agree with the Vi passed
  // beside them.
  const CovarPieces negp = pieces(negVi, d.C, d.y);
  const CovarPieces pos = pieces(d.Vi, d.C, d.y);
  Eigen::MatrixXd CX2(60, 4);
  CX2 << d.C, d.x2;
  // The float kernel changes x in place, so xf and nonef each serve a single case.
  std::vector<float> yf = to_float(d.y), xf = to_float(d.x), nonef = to_float(none),
                     negf = to_float_row_major(negVi), posf = to_float_row_major(d.Vi);
  const std::vector<std::pair<const char*, std::function<void(Stat&)>>> cases = {
      {"mlma_cal_stat, Vi < 0", [&](Stat& s) { mlma_cal_stat(d.y, d.x, negVi, s.b, s.se, s.p); }},
      {"mlma_cal_stat, x missing", [&](Stat& s) { mlma_cal_stat(d.y, none, d.Vi, s.b, s.se, s.p); }},
      {"mlm_stat, Vi < 0", [&](Stat& s) { mlm_stat(d.y, negVi, d.x2, s.b, s.se, s.p); }},
      {"mlm_stat, x = 0", [&](Stat& s) { mlm_stat(d.y, d.Vi, Eigen::VectorXd::Zero(60), s.b, s.se, s.p); }},
      {"mkl, Vi < 0", [&](Stat& s) { mlma_cal_stat_mkl(yf.data(), xf.data(), negf.data(), 60, s.b, s.se, s.p); }},
      {"mkl, x missing", [&](Stat& s) { mlma_cal_stat_mkl(yf.data(), nonef.data(), posf.data(), 60, s.b, s.se, s.p); }},
      {"covar full, Vi < 0", [&](Stat& s) { mlma_cal_stat_covar(d.y, d.x, negVi, d.C, s.b, s.se, s.p); }},
      {"covar projected, Vi < 0",
       [&](Stat& s) { mlma_cal_stat_covar(d.y, d.x, negVi, negp.ViC, negp.iCViC, negp.CViy, s.b, s.se, s.p); }},
      {"covar projected, x missing",
       [&](Stat& s) { mlma_cal_stat_covar(d.y, none, d.Vi, pos.ViC, pos.iCViC, pos.CViy, s.b, s.se, s.p); }},
      {"mlm_stat_covar, Vi < 0", [&](Stat& s) { mlm_stat_covar(d.y, negVi, CX2, s.b, s.se, s.p); }},
  };
  for (const auto& c : cases) {
    // Plausible starting values expose a kernel that returns without writing one of its outputs.
    Stat s = {5, 5, 0.5};
    c.second(s);
    EXPECT_EQ(s.b, 0.0) << c.first;
    EXPECT_EQ(s.se, -9.0) << c.first;
    // A p of 2 lies outside the range of probabilities, so it cannot be confused with a real
    // result.
    EXPECT_EQ(s.p, 2.0) << c.first;
  }
}

TEST_F(MixedModelKernels, SingularCovariateDesignEndsTheRun) {
  const GlsData d = gls_data();
  Eigen::MatrixXd twice(60, 2);
  // Two identical columns make C'Vi C singular, so it has no inverse.
  twice << d.C.col(0), d.C.col(0);
  double b, se, p;
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, d.x, d.Vi, twice, b, se, p), "Error: Xt_Vi_X is not invertable\\.");
  Eigen::MatrixXd X(60, 3);
  X << twice, d.x2;
  VARN_EXPECT_FATAL(mlm_stat_covar(d.y, d.Vi, X, b, se, p), "Error: Xt_Vi_X is not invertable\\.");
}

TEST_F(MixedModelKernels, SizesAreCheckedInEveryMember) {
  const GlsData d = gls_data();
  const Eigen::VectorXd y59 = d.y.head(59), x59 = d.x.head(59);
  // Vi59 is square but too small, while wide has the right number of rows but is not square, so
  // each triggers a different check.
  const Eigen::MatrixXd Vi59 = d.Vi.topLeftCorner(59, 59), wide = d.Vi.leftCols(59);
  const CovarPieces cp = pieces(d.Vi, d.C, d.y);
  const Eigen::MatrixXd C59 = d.C.topRows(59), iCViC2 = cp.iCViC.topLeftCorner(2, 2);
  const Eigen::VectorXd CViy2 = cp.CViy.head(2);
  // One float is enough, as these calls must stop at the count or the null pointer.
  float f = 0;
  double b, se, p;
  // Both x59 and Vi59 disagree with y here; the expected text shows that x is checked first.
  VARN_EXPECT_FATAL(mlma_cal_stat(d.y, x59, Vi59, b, se, p), "Error: The size of Y and the size of X do not match\\.");
  VARN_EXPECT_FATAL(mlma_cal_stat(d.y, d.x, Vi59, b, se, p), "Error: The size of Y and the rows of Vi do not match\\.");
  VARN_EXPECT_FATAL(mlma_cal_stat(d.y, d.x, wide, b, se, p), "Error: Vi is not a square matrix \\(60 x 59\\)");
  VARN_EXPECT_FATAL(mlm_stat(d.y, d.Vi, x59, b, se, p), "Error: The size of Y \\(60\\) and the size of X \\(59\\)");
  VARN_EXPECT_FATAL(mlm_stat(y59, d.Vi, x59, b, se, p), "Error: The size of Y \\(59\\) and the rows of Vi \\(60\\)");
  VARN_EXPECT_FATAL(mlm_stat(d.y, wide, d.x, b, se, p), "Error: Vi is not a square matrix");
  VARN_EXPECT_FATAL(mlma_cal_stat_mkl(&f, &f, &f, -1, b, se, p), "Error: invalid number of individuals \\(-1\\)");
  VARN_EXPECT_FATAL(mlma_cal_stat_mkl(nullptr, &f, &f, 1, b, se, p), "Error: missing data");
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, x59, d.Vi, d.C, b, se, p), "Error: The size of Y \\(60\\) and the size of X");
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, d.x, Vi59, d.C, b, se, p), "the rows of Vi \\(59\\)");
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, d.x, d.Vi, C59, b, se, p), "Error: The rows of C \\(59\\) and the size of Y \\(60\\)");
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, d.x, d.Vi, C59, cp.iCViC, cp.CViy, b, se, p), "The rows of ViC \\(59\\)");
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, d.x, d.Vi, cp.ViC, iCViC2, cp.CViy, b, se, p),
                    "ViC has 3 columns, iCViC is 2 x 2 and CViy has 3 entries");
  VARN_EXPECT_FATAL(mlma_cal_stat_covar(d.y, d.x, d.Vi, cp.ViC, cp.iCViC, CViy2, b, se, p), "CViy has 2 entries");
  VARN_EXPECT_FATAL(mlm_stat_covar(y59, d.Vi, d.C, b, se, p), "Error: The rows of X \\(60\\) and the size of Y \\(59\\)");
  VARN_EXPECT_FATAL(mlm_stat_covar(d.y, wide, d.C, b, se, p), "Error: Vi is not a square matrix");
  // The tested predictor is the last column, so a design without columns leaves nothing to test.
  VARN_EXPECT_FATAL(mlm_stat_covar(d.y, d.Vi, Eigen::MatrixXd(60, 0), b, se, p), "Error: X has no column to test");
}

TEST_F(MixedModelKernels, ParallelCallersGetTheSerialResult) {
  const GlsData d = gls_data();
  const int kSnps = 64;
  Eigen::MatrixXd snps = Lcg(53).matrix(60, kSnps);
  // Six slots per predictor: 0 to 2 from mlm_stat, 3 to 5 from mlm_stat_covar.
  std::vector<double> serial(6 * kSnps), parallel(6 * kSnps);
  auto test_snp = [&](int k, double* out) {
    // x and X are local to the call, so threads share only data they read.
    Eigen::VectorXd x = snps.col(k);
    Eigen::MatrixXd X(60, 4);
    X << d.C, x;
    mlm_stat(d.y, d.Vi, x, out[0], out[1], out[2]);
    mlm_stat_covar(d.y, d.Vi, X, out[3], out[4], out[5]);
  };
  for (int k = 0; k < kSnps; ++k) test_snp(k, &serial[6 * k]);
  {
    // The guard spans the parallel loop alone; the serial pass above runs without it.
    SingleThreadedAlgebra single;
#pragma omp parallel for num_threads(8) schedule(static)
    // Each k writes its own six slots, so the threads need no locking.
    for (int k = 0; k < kSnps; ++k) test_snp(k, &parallel[6 * k]);
  }
  // Exact equality is intended: thread count must not change a single result, and a NaN would fail
  // too.
  EXPECT_EQ(parallel, serial);
}

TEST_F(MixedModelKernels, ErrorsInsideAParallelRegionAreRaisedForTheCaller) {
  const GlsData d = gls_data();
  const Eigen::VectorXd x59 = d.x.head(59);
  ParallelErrors errors;
#pragma omp parallel num_threads(4)
  {
    // The catch has to sit inside the region, because an exception that leaves an OpenMP region
    // ends the program.
    try {
      double b, se, p;
      mlm_stat(d.y, d.Vi, x59, b, se, p);
    } catch (const VarnError& e) {
      errors.record(e.what());
    }
  }
  ASSERT_TRUE(errors.failed());
  // Four threads fail with the same text, yet the message holds it once.
  EXPECT_EQ(errors.message(), "Error: The size of Y (60) and the size of X (59) do not match.\n");
}
