/*
 * Checks the inverse of the incomplete gamma function and its leading factor against independent
 * values. gaminv takes its arguments by pointer, including both p and its complement q, and
 * returns x together with a status in ierr: negative for an error, zero or more for success. The
 * result is also put back through gratio to confirm the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/gamma_inverse.h"
#include "base/gamma_ratio.h"

TEST(GammaInverse, MatchesScipyAcrossItsStartValueRegions) {
  // scipy.special.gammaincinv(a, p) (small and large shapes, both tails):
  //   /usr/bin/python3 -c "import scipy.special as s; print(repr(s.gammaincinv(a, p)))"
  const struct {
    double a, p, x;
  } cases[] = {
      {0.3, 0.2, 0.0032703395246849493},  {0.3, 0.999, 4.618936042791333},
      {1.0, 0.7, 1.203972804325936},      {2.5, 0.01, 0.2771490383641386},
      {2.5, 0.6, 2.5659335372009098},     {40.0, 0.5, 39.6671650106891},
      {700.0, 0.3, 685.8877258020949},    {0.05, 1e-05, 5.84463205728665e-101},
      {0.2, 0.95, 1.0305257996426673},    {5.0, 1e-30, 2.605172215850786e-06},
      {3.0, 0.999999999999, 34.05239764948628},
  };
  // A start that is not positive asks gaminv to choose its own first approximation.
  const double start = -1.0;
  for (const auto& c : cases) {
    double q = 1.0 - c.p, x = -1;
    // Preset to a negative value so that a status left unset fails the check below.
    int ierr = -99;
    gaminv(&c.a, &x, &start, &c.p, &q, &ierr);
    EXPECT_GE(ierr, 0) << c.a << " " << c.p;
    EXPECT_NEAR(x, c.x, 1e-9 * c.x) << c.a << " " << c.p;
  }
}

TEST(GammaInverse, UsesAGivenStartAndReportsErrors) {
  const double a = 4.0, p = 0.25, q = 0.75, good_start = 3.0;
  double x;
  int ierr;
  gaminv(&a, &x, &good_start, &p, &q, &ierr);
  EXPECT_GE(ierr, 0);
  double pp, qq;
  const int ind = 0;
  gratio(&a, &x, &pp, &qq, &ind);
  // Inverting and then evaluating at the same shape must return the original p.
  EXPECT_NEAR(pp, 0.25, 1e-9);

  const double none = -1.0, zero = 0.0, bad_a = -2.0, one = 1.0, half = 0.5;
  // Each error has its own status: a shape that is not positive gives -2, and p + q = 0.25 + 0.5,
  // which is not 1, gives -4.
  gaminv(&bad_a, &x, &none, &p, &q, &ierr);
  EXPECT_EQ(ierr, -2);
  gaminv(&a, &x, &none, &p, &half, &ierr);
  EXPECT_EQ(ierr, -4);
  gaminv(&a, &x, &none, &zero, &one, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(x, 0.0);
  gaminv(&a, &x, &none, &one, &zero, &ierr);
  // For p = 1 the true quantile is infinite; the largest finite double stands for it.
  EXPECT_EQ(x, 1.7976931348623157e308);
}

TEST(GammaInverse, LeadingFactor) {
  // e^-x x^a / Gamma(a) from mpmath at 50 digits:
  //   mp.exp(-x) * x**a / mp.gamma(a)
  const struct {
    double a, x, r;
  } cases[] = {{2.5, 3.5, 0.5205988740408598},
               {25.0, 30.0, 1.2778834357235331},
               {0.4, 0.2, 0.19389219259105434}};
  for (const auto& c : cases) EXPECT_NEAR(rcomp(&c.a, &c.x), c.r, 1e-13 * c.r) << c.a;
}
