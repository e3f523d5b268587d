/*
 * Compares scalar special functions with tabulated reference values, then checks their error
 * returns, the machine constants under them and the small arithmetic helpers. A table row names
 * its kernel by a string, and call_kernel turns that string into a call through pointers to its
 * own copies of the arguments. The comparison loop scales its tolerance with the expected value,
 * so one rule serves results from 1e-296 to 1e+156. The tests share nothing but constant data and
 * may run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "base/special_functions.h"

namespace {

// Rows are filled by position, so the field order must match the table. One-argument rows give b
// as 0.0; it is still handed to the kernel's wrapper, which ignores it.
struct KernelCase {
  // Must be a key of the map in call_kernel, or "erfc1" or "erfcx", which are handled apart.
  const char* kernel;
  double a, b;  // arguments (b only for two-argument kernels)
  double expected;
};

// Exact values from mpmath at 50 digits:
//   /usr/bin/python3 tests/tools/dist_reference.py kernels
const KernelCase kKernelCases[] = {
    {"psi", -7.3, 0.0, 4.33730730551005},
    {"psi", -0.7, 0.0, -2.073952793628704},
    {"psi", 1e-10, 0.0, -10000000000.577215},
    {"psi", 0.2, 0.0, -5.289039896592188},
    {"psi", 1.3, 0.0, -0.16919088886679962},
    {"psi", 2.9, 0.0, 0.8824999506377439},
    {"psi", 3.5, 0.0, 1.103156640645243},
    {"psi", 100.0, 0.0, 4.600161852738087},
    {"Xgamm", -14.5, 0.0, -9.382408602090835e-12},
    {"Xgamm", -2.5, 0.0, -0.9453087204829419},
    {"Xgamm", 0.3, 0.0, 2.991568987687591},
    {"Xgamm", 4.2, 0.0, 7.756689535793179},
    {"Xgamm", 14.9, 0.0, 66744117447.59081},
    {"Xgamm", 15.0, 0.0, 87178291200.0},
    {"Xgamm", 60.2, 0.0, 3.1410426180850026e+80},
    {"Xgamm", 100.3, 0.0, 3.711481867182677e+156},
    {"gamln", 0.3, 0.0, 1.0957979948180756},
    {"gamln", 2.0, 0.0, 0.0},
    {"gamln", 9.5, 0.0, 11.689333420797269},
    {"gamln", 12.0, 0.0, 17.502307845873887},
    {"gamln", 1000000.0, 0.0, 12815504.569147611},
    {"betaln", 0.2, 1500.0, 0.06147308190098066},
    {"betaln", 3.0, 5.0, -4.653960350157523},
    {"betaln", 7.0, 7.0, -9.39366142910322},
    {"betaln", 1.5, 1.7, -1.10199476219722},
    {"betaln", 50.0, 60.0, -76.52272335335051},
    {"betaln", 3.0, 2000.0, -22.111059573441036},
    {"betaln", 0.3, 0.4, 1.6316085659881927},
    {"betaln", 2.5, 6.5, -4.6573579724151895},
    {"erf1", -6.0, 0.0, -1.0},
    {"erf1", -1.0, 0.0, -0.8427007929497149},
    {"erf1", 0.3, 0.0, 0.3286267594591274},
    {"erf1", 0.7, 0.0, 0.6778011938374184},
    {"erf1", 4.5, 0.0, 0.9999999998033839},
    {"erf1", 5.7, 0.0, 0.9999999999999992},
    {"erfc1", -5.0, 0.0, 1.9999999999984626},
    {"erfc1", -1.0, 0.0, 1.8427007929497148},
    {"erfc1", 0.3, 0.0, 0.6713732405408726},
    {"erfc1", 0.7, 0.0, 0.32219880616258156},
    {"erfc1", 4.5, 0.0, 1.9661604415428876e-10},
    {"erfc1", 5.7, 0.0, 7.566211621862486e-16},
    {"erfc1", 26.0, 0.0, 5.663192408856143e-296},
    {"erfcx", -2.0, 0.0, 108.94090438997797},
    {"erfcx", 0.3, 0.0, 0.7345993345676551},
    {"erfcx", 0.7, 0.0, 0.525930337349441},
    {"erfcx", 4.5, 0.0, 0.12248480427384142},
    {"erfcx", 27.0, 0.0, 0.02088160799042094},
    {"alnrel", -0.9, 0.0, -2.302585092994046},
    {"alnrel", -0.3, 0.0, -0.35667494393873234},
    {"alnrel", 1e-09, 0.0, 9.999999995e-10},
    {"alnrel", 0.3, 0.0, 0.26236426446749106},
    {"alnrel", 3.0, 0.0, 1.3862943611198906},
    {"rlog", 0.3, 0.0, 0.503972804325936},
    {"rlog", 0.7, 0.0, 0.056674943938732396},
    {"rlog", 1.0001, 0.0, 4.999666691663566e-09},
    {"rlog", 1.3, 0.0, 0.03763573553250896},
    {"rlog", 2.0, 0.0, 0.3068528194400547},
    {"rlog1", -0.5, 0.0, 0.19314718055994531},
    {"rlog1", -0.3, 0.0, 0.056674943938732375},
    {"rlog1", 0.001, 0.0, 4.996669164668332e-07},
    {"rlog1", 0.3, 0.0, 0.03763573553250894},
    {"rlog1", 1.0, 0.0, 0.3068528194400547},
    {"rexp", -1.0, 0.0, -0.6321205588285577},
    {"rexp", -0.1, 0.0, -0.09516258196404043},
    {"rexp", 1e-05, 0.0, 1.0000050000166668e-05},
    {"rexp", 0.1, 0.0, 0.10517091807564763},
    {"rexp", 2.0, 0.0, 6.38905609893065},
    {"gam1", -0.4, 0.0, -0.32849502755792664},
    {"gam1", 0.4, 0.0, 0.12706049798602767},
    {"gam1", 1.4, 0.0, -0.19495678715283735},
    {"algdiv", 3.0, 10.0, -7.1853870155804165},
    {"algdiv", 20.0, 8.5, -56.66990957624803},
};

// Takes a and b by value because the kernels want non-const pointers: they get the addresses of
// these copies, and the constant table stays out of their reach.
double call_kernel(const std::string& name, double a, double b) {
  int zero = 0, one = 1;
  // Built on the first call and kept for the later ones. Every wrapper takes two pointers, so
  // kernels of one and of two arguments fit the same map.
  static const std::map<std::string, std::function<double(double*, double*)>> kernels = {
      {"psi", [](double* x, double*) { return psi(x); }},
      {"Xgamm", [](double* x, double*) { return Xgamm(x); }},
      {"gamln", [](double* x, double*) { return gamln(x); }},
      {"betaln", [](double* x, double* y) { return betaln(x, y); }},
      {"erf1", [](double* x, double*) { return erf1(x); }},
      {"alnrel", [](double* x, double*) { return alnrel(x); }},
      {"rlog", [](double* x, double*) { return rlog(x); }},
      {"rlog1", [](double* x, double*) { return rlog1(x); }},
      {"rexp", [](double* x, double*) { return rexp(x); }},
      {"gam1", [](double* x, double*) { return gam1(x); }},
      {"algdiv", [](double* x, double* y) { return algdiv(x, y); }},
  };
  // Handled ahead of the map because erfc1 takes a selector first. Selector 0 gives the plain
  // complement: 0.3 yields 0.6714, which is 1 - erf(0.3).
  if (name == "erfc1") return erfc1(&zero, &a);
  // Selector 1 multiplies the complement by exp(a * a). For a = -2 that is 54.598 * 1.99532 =
  // 108.94; at a = 27 the plain value would be subnormal, while the scaled one is 0.0209.
  if (name == "erfcx") return erfc1(&one, &a);
  // at() throws std::out_of_range on an unknown name, so a mistyped row fails the test instead of
  // calling an empty function.
  return kernels.at(name)(&a, &b);
}

}  // namespace

TEST(SpecialFunctions, KernelsMatchHighPrecisionValues) {
  for (const auto& c : kKernelCases) {
    double got = call_kernel(c.kernel, c.a, c.b);
    // Gamma beyond 15 is e^g with g in the hundreds: the rounding of g
    // alone is a few 1e-14 relative.
    double rel = std::string(c.kernel) == "Xgamm" && std::fabs(c.a) >= 15 ? 1e-13 : 2e-14;
    // The added 1e-300 keeps the tolerance above zero when the expected value is 0, as for
    // gamln(2.0). For Xgamm(60.2) the relative part rules: 1e-13 * 3.14e80 = 3.14e67.
    double tol = rel * std::fabs(c.expected) + 1e-300;
    // One assertion serves all rows, so the message has to name the kernel and its arguments.
    // EXPECT lets the remaining rows run after a failure.
    EXPECT_NEAR(got, c.expected, tol) << c.kernel << "(" << c.a << ", " << c.b << ")";
  }
}

// Zero is the error return, as gamma itself is never 0. The inputs cover the poles (0, -3, -20),
// overflow (171.7 and 1000), a result too small for a double (-1000.5), and 1e-310, whose gamma of
// about 1e310 exceeds the largest double.
TEST(SpecialFunctions, GammaReportsZeroWhereItCannotBeComputed) {
  for (double a : {0.0, -3.0, -20.0, 1000.0, -1000.5, 171.7, 1e-310}) {
    EXPECT_EQ(Xgamm(&a), 0.0) << a;
  }
  // psi has a pole at 0 as well and reports it in the same way.
  double zero = 0.0;
  EXPECT_EQ(psi(&zero), 0.0);
}

TEST(SpecialFunctions, MachineConstantsAreFixedIeeeValues) {
  // Arguments up to 1 select the epsilon 2^-52, 2 the smallest normal double, and 3 or more the
  // largest finite one; -5, 0, 4 and 99 check the clamping at both ends.
  const int args[] = {-5, 0, 1, 2, 3, 4, 99};
  const double expected[] = {2.220446049250313e-16, 2.220446049250313e-16, 2.220446049250313e-16,
                             2.2250738585072014e-308, 1.7976931348623157e308,
                             1.7976931348623157e308, 1.7976931348623157e308};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(spmpar(&args[k]), expected[k]) << args[k];
  // Integer base, digits and maximum (2^31 - 1), then the floating base, then digits and exponent
  // range for float and for double. The selector counts from 1, hence ints[i - 1] below.
  const int ints[10] = {2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(ipmpar(&i), ints[i - 1]) << i;
  int l0 = 0, l1 = 1, lm = -7;
  // Selector 0 asks for the upper bound, 0.99999 * 1024 * ln 2 = 709.7756; a nonzero one asks for
  // the lower, -0.99999 * 1022 * ln 2 = -708.3893. The factor keeps both just inside the range of
  // exp.
  EXPECT_NEAR(exparg(&l0), 709.7756150662599, 1e-12);
  EXPECT_NEAR(exparg(&l1), -708.3893345680835, 1e-12);
  EXPECT_EQ(exparg(&lm), exparg(&l1));
  // exp stays finite and non-zero at the two bounds.
  EXPECT_TRUE(std::isfinite(std::exp(exparg(&l0))));
  EXPECT_GT(std::exp(exparg(&l1)), 0.0);
}

TEST(SpecialFunctions, SmallHelpers) {
  // Magnitude of the first argument with the sign of the second; a second argument of 0.0 counts
  // as positive.
  EXPECT_EQ(fifdsign(-3.0, 0.0), 3.0);
  EXPECT_EQ(fifdsign(3.0, -0.5), -3.0);
  EXPECT_EQ(fifidint(0.7), 0);
  EXPECT_EQ(fifidint(7.9), 7);
  // Truncates towards zero; a floor would give -3.
  EXPECT_EQ(fifdint(-2.7), -2.0);
  EXPECT_EQ(fifdmax1(1.0, 2.0), 2.0);
  EXPECT_EQ(fifdmin1(1.0, 2.0), 1.0);
  EXPECT_EQ(fifmod(7, 3), 1);
  const double poly[3] = {1.0, -2.0, 3.0};  // 1 - 2x + 3x^2
  int n = 3;
  double x = 2.0;
  // Coefficients run from the constant term upwards, and n is their number, not the degree: 1 - 2
  // * 2 + 3 * 4 = 9.
  EXPECT_EQ(devlpl(poly, &n, &x), 9.0);
}
