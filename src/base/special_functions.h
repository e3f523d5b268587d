// Machine constants and special-function kernels of the distribution library:
// error functions, gamma and beta logarithms and their corrections, the
// accurate forms of ln(1 + a), e^x - 1 and x - 1 - ln x, and the digamma
// function. Every routine is a pure function of its arguments (no state), so
// all of them may run on many threads at once.
//
// Calling style of the library: arguments are passed by address unless a
// comment says "by value".
#pragma once

// Machine constants of IEEE double precision.
// spmpar(1) relative precision 2^-52, spmpar(2) smallest normalised number,
// spmpar(3) largest number; arguments below 1 count as 1, above 3 as 3.
double spmpar(const int* i);
// Integer machine constants 1..10: integer base and digits, largest integer,
// floating base, single-precision digits and exponent range, double-precision
// digits and exponent range.
int ipmpar(const int* i);
// exparg(0): the largest w with exp(w) finite; any other argument: the most
// negative w with exp(w) non-zero.
double exparg(const int* l);

// Fixed values of the constants above, for the kernels' own use.
constexpr double kMachineEps = 2.220446049250313e-16;        // spmpar(1)
constexpr double kSmallestNormal = 2.2250738585072014e-308;  // spmpar(2)
constexpr double kLargestDouble = 1.7976931348623157e308;    // spmpar(3)
constexpr double kExpArgMax = 0.99999 * (1024 * 0.69314718055995);   // exparg(0)
constexpr double kExpArgMin = 0.99999 * (-1022 * 0.69314718055995);  // exparg(1)

// Small helpers (by value).
inline double fifdmax1(double a, double b) { return a < b ? b : a; }
inline double fifdmin1(double a, double b) { return a < b ? a : b; }
// |mag| with the sign of `sign` (a sign of 0 counts as positive).
inline double fifdsign(double mag, double sign) {
  double m = mag < 0 ? -mag : mag;
  return sign < 0 ? -m : m;
}
// 0 when a < 1, else a truncated toward zero.
inline long fifidint(double a) { return a < 1.0 ? 0 : static_cast<long>(a); }
// a truncated toward zero through a 32-bit int.
inline double fifdint(double a) { return static_cast<double>(static_cast<int>(a)); }
inline long fifmod(long a, long b) { return a % b; }

// erf(x).
double erf1(const double* x);
// erfc(x) when *ind is 0, exp(x^2) * erfc(x) otherwise.
double erfc1(const int* ind, const double* x);
// Gamma(a); 0 when it cannot be computed (a 0 or a negative integer,
// |a| >= 1000, or overflow).
double Xgamm(const double* a);
// 1/Gamma(a + 1) - 1 for -0.5 <= a <= 1.5.
double gam1(const double* a);
// ln Gamma(a) for a > 0.
double gamln(const double* a);
// ln Gamma(1 + a) for -0.2 <= a <= 1.25.
double gamln1(const double* a);
// ln Gamma(a + b) for 1 <= a, b <= 2.
double gsumln(const double* a, const double* b);
// ln B(a, b) for a, b > 0.
double betaln(const double* a0, const double* b0);
// ln(Gamma(b) / Gamma(a + b)) for b >= 8.
double algdiv(const double* a, const double* b);
// del(a) + del(b) - del(a + b) for a, b >= 8, with
// ln Gamma(a) = (a - 0.5) ln a - a + 0.5 ln(2 pi) + del(a).
double bcorr(const double* a0, const double* b0);
// ln(1 + a).
double alnrel(const double* a);
// x - 1 - ln x.
double rlog(const double* x);
// x - ln(1 + x).
double rlog1(const double* x);
// e^x - 1.
double rexp(const double* x);
// exp(mu + x) without needless overflow (mu by value).
double esum(int mu, const double* x);
// The digamma function; 0 when it cannot be computed.
double psi(const double* x);
// a[0] + a[1] x + ... + a[n-1] x^(n-1) by Horner's rule.
double devlpl(const double a[], const int* n, const double* x);
