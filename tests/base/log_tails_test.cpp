#include <gtest/gtest.h>

#include <cmath>

#include "base/log_tails.h"
#include "base/pvalues.h"

// References from SciPy 1.10.1 (scipy.stats.chi2.logsf, scipy.stats.f.logsf;
// to 1e-9, the accuracy of the log-gamma function underneath)
// where the tails are still representable, and for the 1-df inversion
//   brentq(lambda t: log(2) + scipy.special.log_ndtr(-t) - log_p, 1, 1e4) ** 2.
TEST(LogTails, ChiSquareAndFMatchScipy) {
  struct Case {
    double x, df, expected;
  } chisq[] = {{1000, 3, -496.77091520883994},
               {1400, 1, -703.8486181251222},
               {60, 2, -30.0},
               {1.5, 4, -0.1903842120645774}};
  for (const Case& c : chisq)
    EXPECT_NEAR(log_chisq_upper(c.x, c.df) / c.expected, 1.0, 1e-9) << c.x << " " << c.df;
  struct FCase {
    double df1, df2, f, expected;
  } fs[] = {{2, 50, 400, -70.8303336014054}, {2, 50, 3, -2.833217132675078},
            {1, 7, 1e4, -26.662024856061933}};
  for (const FCase& c : fs)
    EXPECT_NEAR(log_F_upper(c.df1, c.df2, c.f) / c.expected, 1.0, 1e-9) << c.f;
}

TEST(LogTails, OneDfChiSquareOfALogTail) {
  struct Case {
    double log_p, expected;
  } cases[] = {{-800.0, 1592.1743072672252}, {-5000.0, 9990.338843362051},
               {-1e5, 199987.3423979387}};
  for (const Case& c : cases)
    EXPECT_NEAR(chisq1_from_log_upper(c.log_p) / c.expected, 1.0, 1e-13) << c.log_p;
  // Where the tail is representable the inversion agrees with qchisq.
  EXPECT_NEAR(chisq1_from_log_upper(std::log(1e-250)) / qchisq(1e-250, 1), 1.0, 1e-9);
}
