#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "stats/elastic_net_setup.h"
#include "support/test_support.h"

using namespace ELNET;

namespace {

// Five observations of three variables; variable 1 is constant.
struct Fixture {
  MatrixXd x{5, 3};
  VectorXd y{5}, w{5};
  Fixture() {
    x << 1, 2, 0.5, 2, 2, -1, 3, 2, 2, 4, 2, 0, 6, 2, 1;
    y << 1, 3, 2, 5, 4;
    w << 1, 2, 1, 1, 3;
  }
};

struct Standardised {
  VectorXd g, xm, xs, xv;
  double ym = 0, ys = 0;
  int jerr = -5;
};

Standardised run_standard(Fixture& f, int isd, int intr) {
  VectorXi ju(3);
  chkvars(5, 3, f.x, ju);
  Standardised s;
  standard(5, 3, f.x, f.y, f.w, isd, intr, ju, s.g, s.xm, s.xs, s.ym, s.ys, s.xv, s.jerr);
  return s;
}

}  // namespace

TEST(ElasticNetSetup, InternalConstants) {
  double sml, eps, big, rsqmax, pmin, exmx;
  int mnlam;
  get_int_parms(sml, eps, big, mnlam, rsqmax, pmin, exmx);
  EXPECT_EQ(sml, 1e-5);
  EXPECT_EQ(eps, 1e-6);
  EXPECT_EQ(big, 9.9e35);
  EXPECT_EQ(mnlam, 5);
  EXPECT_EQ(rsqmax, 0.999);
  EXPECT_EQ(pmin, 1e-9);
  EXPECT_EQ(exmx, 250.0);
}

TEST(ElasticNetSetup, ConstantColumnsAreUnusable) {
  MatrixXd x(4, 4);
  const double nan = std::nan("");
  x << 1, 3, 2, nan,  //
      1, 3, 2, nan,   //
      1, 3, 2.5, nan, //
      1, 3, 2, nan;
  x(3, 1) = 3.0000001;
  VectorXi ju;
  chkvars(4, 4, x, ju);
  EXPECT_EQ(ju(0), 0);  // all equal
  EXPECT_EQ(ju(1), 1);  // one differing value in the last row
  EXPECT_EQ(ju(2), 1);
  EXPECT_EQ(ju(3), 1);  // not a number differs from everything
}

TEST(ElasticNetSetup, StandardisationWithInterceptMatchesNumpy) {
  // Weighted means, scales and correlations (weights normalised to 1):
  //   w = w/w.sum(); xm = w@x; xs = sqrt(w@(x-xm)**2); ym = w@y;
  //   ys = sqrt(w@(y-ym)**2); g = (sqrt(w)(y-ym)/ys) @ (sqrt(w)(x-xm)/xs)
  Fixture f;
  Standardised s = run_standard(f, 1, 1);
  EXPECT_NEAR(s.xm(0), 3.75, 1e-14);
  EXPECT_NEAR(s.xm(2), 0.4375, 1e-14);
  EXPECT_NEAR(s.xs(0), 1.920286436967152, 1e-14);
  EXPECT_NEAR(s.xs(2), 0.982264602843857, 1e-14);
  EXPECT_NEAR(s.ym, 3.25, 1e-14);
  EXPECT_NEAR(s.ys, 1.1989578808281798, 1e-14);
  EXPECT_NEAR(s.g(0), 0.7329491412271693, 1e-14);
  EXPECT_NEAR(s.g(2), -0.09287218116773738, 1e-14);
  EXPECT_EQ(s.g(1), 0.0);
  EXPECT_EQ(s.jerr, -5);  // not written
  EXPECT_EQ(s.xv, VectorXd::Ones(3));
  // The weights now sum to 1, and the identities of the standardised data.
  EXPECT_NEAR(f.w.sum(), 1.0, 1e-15);
  VectorXd v = f.w.array().sqrt();
  for (int j : {0, 2}) {
    EXPECT_NEAR(v.dot(f.x.col(j)), 0.0, 1e-14) << j;
    EXPECT_NEAR(f.x.col(j).squaredNorm(), 1.0, 1e-14) << j;
  }
  EXPECT_NEAR(f.y.squaredNorm(), 1.0, 1e-14);
  EXPECT_EQ(f.x.col(1), VectorXd::Constant(5, 2.0));  // unusable: untouched
}

TEST(ElasticNetSetup, StandardisationWithoutInterceptMatchesNumpy) {
  //   ys = sqrt(w@y**2 - (w@y)**2); xs = sqrt(w@x**2 - (w@x)**2);
  //   xv = 1 + (w@x)**2 / xs**2; g = (sqrt(w) y/ys) @ (sqrt(w) x/xs)
  Fixture f;
  Standardised s = run_standard(f, 1, 0);
  EXPECT_EQ(s.ym, 0.0);
  EXPECT_NEAR(s.ys, 1.1989578808281798, 1e-14);
  EXPECT_NEAR(s.xs(0), 1.920286436967152, 1e-14);
  EXPECT_NEAR(s.xs(2), 0.982264602843857, 1e-14);
  EXPECT_NEAR(s.xv(0), 4.813559322033898, 1e-13);
  EXPECT_NEAR(s.xv(2), 1.1983805668016194, 1e-13);
  EXPECT_NEAR(s.g(0), 6.026470716756725, 1e-13);
  EXPECT_NEAR(s.g(2), 1.1144661740128479, 1e-13);
  // Each standardised column's sum of squares is its scaled sum of squares.
  for (int j : {0, 2}) EXPECT_NEAR(f.x.col(j).squaredNorm(), s.xv(j), 1e-13) << j;

  Fixture plain;
  Standardised u = run_standard(plain, 0, 0);
  EXPECT_EQ(u.xs(0), 1.0);
  EXPECT_NEAR(u.xv(0), plain.x.col(0).squaredNorm(), 1e-13);
}

TEST(ElasticNetSetup, EqualWeightsOfTwoAreHalves) {
  MatrixXd x(2, 1);
  x << 1, 3;
  VectorXd y(2), w(2);
  y << 0, 4;
  w << 2, 2;
  VectorXi ju(1);
  ju << 1;
  VectorXd g, xm, xs, xv;
  double ym, ys;
  int jerr = 0;
  standard(2, 1, x, y, w, 1, 1, ju, g, xm, xs, ym, ys, xv, jerr);
  EXPECT_EQ(w(0), 0.5);
  EXPECT_EQ(w(1), 0.5);
  EXPECT_EQ(xm(0), 2.0);
  EXPECT_EQ(ym, 2.0);
  EXPECT_NEAR(g(0), 1.0, 1e-15);
}

TEST(ElasticNetSetup, PreparationExclusionsBoundsAndErrorCode) {
  auto prepare = [](Fixture& f, VectorXi jd, MatrixXd& cl, int isd) {
    double parm = 1, flmin = 0, thr = 1e-7;
    int no = 5, ni = 3, ne = 3, nx = 3, nlam = 10, intr = 1, maxit = 100, lmu = 0, nlp = 0, jerr = 0;
    VectorXd vp = VectorXd::Ones(3), ulam, a0, rsq, alm;
    MatrixXd ca;
    VectorXi ia, nin;
    elnetu(parm, no, ni, f.x, f.y, f.w, jd, vp, cl, ne, nx, nlam, flmin, ulam, thr, isd, intr, maxit,
           lmu, a0, ca, ia, nin, rsq, alm, nlp, jerr);
    return jerr;
  };
  // A count of 0 excludes nothing; the bounds are divided by ys and, with
  // standardisation, multiplied by each column's scale.
  Fixture f;
  MatrixXd cl(2, 3);
  cl << -1, -1, -1, 1, 1, 1;
  VectorXi none(1);
  none << 0;
  EXPECT_EQ(prepare(f, none, cl, 1), 0);
  EXPECT_NEAR(cl(1, 0), 1.920286436967152 / 1.1989578808281798, 1e-14);
  EXPECT_NEAR(cl(1, 1), 1.0 / 1.1989578808281798, 1e-14);  // unusable: scale 1
  EXPECT_NEAR(cl(0, 2), -0.982264602843857 / 1.1989578808281798, 1e-14);

  // Excluding variable 2 leaves its column as it was.
  Fixture g;
  VectorXi one(2);
  one << 1, 2;
  MatrixXd cl2 = MatrixXd::Ones(2, 3);
  EXPECT_EQ(prepare(g, one, cl2, 1), 0);
  EXPECT_EQ(g.x.col(2), Fixture().x.col(2));
  EXPECT_NE(g.x.col(0), Fixture().x.col(0));

  // Excluding 0 and 2 leaves only the constant column: no usable variable.
  Fixture h;
  VectorXi both(3);
  both << 2, 0, 2;
  MatrixXd cl3 = MatrixXd::Ones(2, 3);
  EXPECT_EQ(prepare(h, both, cl3, 1), kNoUsableVariable);
  EXPECT_EQ(h.x, Fixture().x);
  EXPECT_EQ(cl3, MatrixXd::Ones(2, 3));

  // A count beyond the list and indices outside the variables are ignored.
  Fixture k;
  VectorXi odd(3);
  odd << 5, -1, 99;
  MatrixXd cl4 = MatrixXd::Ones(2, 3);
  EXPECT_EQ(prepare(k, odd, cl4, 0), 0);
  EXPECT_NE(k.x.col(2), Fixture().x.col(2));
}

namespace {
void call_elnet(VectorXd& y, VectorXd w, VectorXd offset) {
  MatrixXd x = MatrixXd::Ones(y.size(), 2);
  std::string family = "gaussian", type = "covariance";
  double alpha = 1, lmr = 1e-4, thresh = 1e-7;
  int nlambda = 100, dfmax = 3, pmax = 3, standardize = 1, intercept = 1, maxit = 1000, tg = 1, nlp = 0;
  VectorXi exclude;
  VectorXd penalty, lambda;
  MatrixXd limits;
  elnet(x, y, w, offset, family, alpha, nlambda, dfmax, exclude, penalty, limits, pmax, standardize,
        intercept, lmr, lambda, thresh, maxit, tg, type, nlp);
}
}  // namespace

TEST(ElasticNetSetup, EntriesCheckTheirInputs) {
  VectorXd y(3), w(3), off(3);
  y << 1, 2, 4;
  w << 1, 1, 1;
  off << 1, 2, 4;
  VARN_EXPECT_FATAL(call_elnet(y, w, off), "ERROR: y is constant\\.");
  VectorXd empty;
  VARN_EXPECT_FATAL(call_elnet(empty, VectorXd(), VectorXd()), "ERROR: y is constant\\.");
  VARN_EXPECT_FATAL(call_elnet(y, VectorXd::Ones(2), VectorXd()), "ERROR: different size of x and weight\\.");
  // A varying response returns; an offsets vector shorter than the response
  // is applied where it has entries.
  VectorXd shorter(1);
  shorter << 0.5;
  call_elnet(y, w, shorter);
  EXPECT_EQ(y(0), 0.5);
  EXPECT_EQ(y(1), 2.0);
  EXPECT_EQ(y(2), 4.0);

  MatrixXd x(5, 3);
  VectorXd y4(4);
  std::string family = "gaussian";
  double alpha = 1;
  int nlambda = 100;
  VARN_EXPECT_FATAL(glmnet(x, y4, family, alpha, nlambda, true, true),
                    "number of observations in y \\(4\\) not equal to the number of rows of x \\(5\\)");
  VectorXd y5(5);
  glmnet(x, y5, family, alpha, nlambda, true, true);
}
