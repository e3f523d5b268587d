/*
 * Checks how covariate files become a design matrix. Each test starts from a small table of
 * individuals, writes a text file into a temporary directory and passes it to read_cov, which
 * stores the values in the shared info and drops individuals without usable ones. construct_X then
 * turns what info holds into columns and returns their number, so files must be read before the
 * matrix is built. The death tests pin the messages for unusable input.
 */
#include "omics/data/covariates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "small_data_test.h"

using namespace EFILE;
using omics_test::included_iids;
using omics_test::InTempDir;
using omics_test::make_tables;
using omics_test::SmallDataTest;
using omics_test::words;
using testing_support::write_file;

namespace {

class Covariates : public SmallDataTest {
 protected:
  void SetUp() override {
    SmallDataTest::SetUp();
    // The base SetUp runs first, then info gets six individuals and one probe.
    make_tables(&info, 6, 1);  // F0 I0 .. F5 I5
  }
  // Returns the full path, so a call can be nested directly inside read.
  std::string file(const std::string& name, const std::string& text) {
    write_file(dir.file(name), text);
    return dir.file(name);
  }
  // Each call replaces last_output, so a test sees only the messages of its latest read.
  void read(const std::string& path, bool quantitative) {
    testing::internal::CaptureStdout();
    read_cov(&info, path, quantitative);
    last_output = testing::internal::GetCapturedStdout();
  }
  InTempDir dir{"covar"};
  std::string last_output;
};
using CovariatesDeathTest = Covariates;

}  // namespace

TEST_F(Covariates, DesignHoldsInterceptQuantitativeAndIndicatorsLessTheReference) {
  // Six individuals with B, A, B, C, A, C: the classes sort as A < B < C, A
  // is the reference, B and C get a column each.
  read(file("d.txt", "F0 I0 B\nF1 I1 A\nF2 I2 B\nF3 I3 C\nF4 I4 A\nF5 I5 C\r\n"), false);
  // The comma in F2 and the semicolon in F3 separate values just as spaces do: those rows must
  // still give 3, 30 and 4, 40.
  read(file("q.txt", "F0 I0 1.5 10\nF1 I1 2 20\nF2 I2 3,30\nF3 I3 4;40\nF4 I4 5 50\nF5 I5 6 60\n"),
       true);
  Eigen::MatrixXd X;
  // 1 intercept + 2 quantitative columns + (3 classes - 1 reference) = 5.
  EXPECT_EQ(construct_X(&info, X), 5u);
  Eigen::MatrixXd expected(6, 5);
  // Column order is intercept, the two quantitative values, B, C. I0 has class B and ends in 1, 0;
  // I1 has the reference class A and ends in 0, 0.
  expected << 1, 1.5, 10, 1, 0,  //
      1, 2, 20, 0, 0,            //
      1, 3, 30, 1, 0,            //
      1, 4, 40, 0, 1,            //
      1, 5, 50, 0, 0,            //
      1, 6, 60, 0, 1;
  EXPECT_EQ(X, expected);
  EXPECT_CONTAINS(last_output, "There are 2 quantitative covariate(s) in the file " + dir.file("q.txt"));
}

// The omics design matrix reports the quantitative covariates only when
// loud, and never counts the discrete ones (the genotype one does both).
TEST_F(Covariates, DesignReportsTheQuantitativeCountOnlyWhenLoud) {
  read(file("d.txt", "F0 I0 B\nF1 I1 A\nF2 I2 B\nF3 I3 C\nF4 I4 A\nF5 I5 C\n"), false);
  read(file("q.txt", "F0 I0 1\nF1 I1 2\nF2 I2 3\nF3 I3 4\nF4 I4 5\nF5 I5 6\n"), true);
  // loud outlives this test, so its value is saved here and put back at the end.
  const bool was_loud = loud;
  Eigen::MatrixXd X;
  loud = false;
  EXPECT_EQ(quiet([&] { construct_X(&info, X); }), "");
  loud = true;
  EXPECT_EQ(quiet([&] { construct_X(&info, X); }),
            "1 quantitative variable(s) included as covariate(s).\n");
  loud = was_loud;
}

TEST_F(Covariates, NoCovariatesGiveTheInterceptAlone) {
  Eigen::MatrixXd X;
  EXPECT_EQ(construct_X(&info, X), 1u);
  EXPECT_EQ(X, Eigen::MatrixXd::Ones(6, 1));
}

TEST_F(Covariates, MissingValuesDropIndividuals) {
  // NA, -9 and -9.0 are missing; I5 has no line.
  read(file("q.txt", "F0 I0 1 NA\nF1 I1 -9 2\nF2 I2 3 -9.0\nF3 I3 4 4\nF4 I4 5 5\n"), true);
  // One missing value is enough to drop an individual: I0 fails on its second column, I1 on its
  // first.
  EXPECT_EQ(included_iids(info), words("I3 I4"));
  EXPECT_CONTAINS(last_output, "Non-missing quantitative covariates of 2 individuals are included from");
  // The first read left only I3 and I4, so the tables are rebuilt before the discrete file is
  // tried on all six.
  make_tables(&info, 6, 1);
  read(file("d.txt", "F0 I0 -9\nF1 I1 NA\nF2 I2 x\nF3 I3 -9.0\nF4 I4 y\nF5 I5 x\n"), false);
  // For a discrete covariate "-9.0" is a class of its own.
  EXPECT_EQ(included_iids(info), words("I2 I3 I4 I5"));
}

TEST_F(CovariatesDeathTest, FileErrors) {
  VARN_EXPECT_FATAL(read_cov(&info, file("two.txt", "F0 I0\nF1 I1\n"), true),
                    "Error: no covariate data is found");
  VARN_EXPECT_FATAL(read_cov(&info, file("short.txt", "F0 I0 1 2\nF1 I1 3\n"), true),
                    "Error: 1 quantitative covariate values are missing in line #2 in the file");
  // rejects_non_numeric_covariate: "abc" ends the run instead of being read as 0.
  VARN_EXPECT_FATAL(read_cov(&info, file("abc.txt", "F0 I0 1\nF1 I1 abc\n"), true),
                    "Error: invalid quantitative covariate value \"abc\" in line #2 in the file .*abc.txt");
  eInfo empty;
  VARN_EXPECT_FATAL(read_cov(&empty, file("one.txt", "F0 I0 1\n"), false),
                    "Error: no individual found in gene expression / methylation data\\.");
}

TEST_F(CovariatesDeathTest, DiscreteCodingLimits) {
  // Three classes over five individuals: 3 > 5 / 2.
  read(file("five.txt", "F0 I0 A\nF1 I1 B\nF2 I2 C\nF3 I3 A\nF4 I4 B\n"), false);
  Eigen::MatrixXd X;
  // The expected text is a regular expression, so literal dots and parentheses are escaped and .*
  // covers the directory.
  VARN_EXPECT_FATAL(construct_X(&info, X),
                    "Error: too many classes for the 1th discrete variable\\. \nPlease use the "
                    "--qcovar if it is a quantitative covariate\\.\nError: column 1 of the values "
                    "in the --covar file .*five\\.txt has more classes than half of the 5 "
                    "included individuals: --covar takes discrete covariates \\(classes such as "
                    "sex or batch\\); give quantitative covariates with --qcovar\\.\n");
  // five.txt has no line for I5, so the full set of six is restored first.
  make_tables(&info, 6, 1);
  read(file("one.txt", "F0 I0 A\nF1 I1 A\nF2 I2 A\nF3 I3 A\nF4 I4 A\nF5 I5 A\n"), false);
  VARN_EXPECT_FATAL(construct_X(&info, X), "Error: the 1th discrete variable has only one class");
}
