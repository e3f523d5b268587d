/*
 * Checks how phenotype and covariate text files are matched to the individuals of a data set, and
 * how the design matrix is built from the result. Each reader takes rows without a usable value
 * out of indi_keep, so a later reader starts from what the earlier one left, and construct_X gives
 * one matrix row per entry still kept. The input files are written to a temporary working
 * directory and named relative to it. The death tests compare the message with which bad input
 * ends the run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/memory_budget.h"
#include "genotype/binfo.h"
#include "genotype/genotype_traits.h"
#include "genotype/plink_files.h"
#include "genotype_test_util.h"

using namespace BFILE;
using genotype_test::GenotypeTest;
using genotype_test::InTempDir;
using testing_support::write_file;

namespace {

// The alias below gives the death tests a suite name ending in DeathTest, which GoogleTest runs
// ahead of the other suites, while both names share one fixture.
class GenotypeTraits : public GenotypeTest {};
using GenotypeTraitsDeathTest = GenotypeTraits;

// Individuals a:1 .. a:n, all included.
bInfo individuals(int n) {
  bInfo info;
  for (int i = 1; i <= n; ++i) {
    info.indi_fid.push_back("a");
    info.indi_iid.push_back(std::to_string(i));
  }
  // The IDs and the count must be in place before init_keep derives indi_keep and indi_index.
  info.indi_count = static_cast<uint64_t>(n);
  init_keep(&info);
  return info;
}

// Returns what f printed to standard output. GoogleTest allows one capture of stdout at a time, so
// calls must not be nested, nor made while a test holds a capture of its own.
std::string quiet(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(GenotypeTraits, PhenotypeChoiceMissingValuesAndDroppedIndividuals) {
  InTempDir dir("phen");
  // Commas and semicolons separate values too; a header line matches no
  // individual; a later line for a:2 overwrites the first.
  write_file("p.txt",
             "FID IID h1 h2 h3\n"
             "a 1 1.5,-9;7\n"
             "a 2 0 NA 3\n"
             "a 2 0 2.5 3\r\n"
             "a 3 1 na 1\n"
             "b 9 1 1 1\n");
  bInfo info = individuals(4);  // a:4 has no line
  // Trait 2 is -9 for a:1, NA and then 2.5 for a:2, and na for a:3, which leaves rows 0 and 1.
  const std::string out = quiet([&] { read_phen(&info, "p.txt", "2", false); });
  EXPECT_CONTAINS(out, "Reading phenotypes from p.txt ...\n");
  EXPECT_CONTAINS(out, "Non-missing phenotypes of 2 individuals are included from p.txt. \n");
  EXPECT_EQ(info.pheno_count, 1);
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(info.indi_pheno[0], -9.0);  // "-9" is a number
  EXPECT_EQ(info.indi_pheno[1], 2.5);
  // A missing value is stored as -1e10. The row keeps its slot in indi_pheno and is only dropped
  // from indi_keep, so the vector is still indexed by the original row.
  EXPECT_EQ(info.indi_pheno[2], -1e10);

  bInfo again = individuals(4);
  // A repeated trait number counts once, with a warning, so "3,3" is accepted where "1,2" ends the
  // run. Trait 3 is present for a:1 to a:3.
  const std::string warned = quiet([&] { read_phen(&again, "p.txt", "3,3", false); });
  EXPECT_CONTAINS(warned, "Warning: duplicate phenotype id specified by --mpheno.\n");
  EXPECT_EQ(again.indi_pheno[0], 7.0);
  EXPECT_EQ(again.indi_keep, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(GenotypeTraitsDeathTest, PhenotypeErrors) {
  InTempDir dir("phen_bad");
  write_file("p.txt", "a 1 1 2 3\na 2 1 2\n");
  write_file("q.txt", "a 1 1\na 2 tall\n");
  write_file("ids.txt", "a 1\n");
  struct Case {
    const char* file;
    const char* mpheno;
    const char* message;
  } cases[] = {
      {"p.txt", "1,2", "Error: multiple traits are specified by --mpheno in unitrait analysis\\."},
      {"p.txt", "0", "Error:  Trait number specified by --mpheno should be >=1\\."},
      {"p.txt", "4", "Error:  can not find the 4th trait in the file p\\.txt\\."},
      {"p.txt", "2", "Error: 1 phenotype values are missing in line #2 in the file p\\.txt\\."},
      {"ids.txt", nullptr, "Error: no phenotype data is found\\."},
      {"none.txt", nullptr, "Error: can not open the file none\\.txt to read\\."},
      // Fault mended: text that is not a number used to be read as 0.
      {"q.txt", nullptr,
       "Error: invalid phenotype value \"tall\" in line #2 in the file q\\.txt\\."},
  };
  for (const Case& c : cases) {
    bInfo info = individuals(2);
    VARN_EXPECT_FATAL(read_phen(&info, c.file, c.mpheno, false), c.message);
  }
  // Both IDs match here but neither has a value; in s.txt below no ID matches. The second line of
  // the message tells the two causes apart.
  write_file("r.txt", "a 1 NA\na 2 NA\n");
  bInfo info = individuals(2);
  VARN_EXPECT_FATAL(read_phen(&info, "r.txt", nullptr, false),
                    "Error: no individual is included\\.\nError: each of the 2 individuals found "
                    "in the file r\\.txt has a missing value there\\.\n");
  write_file("s.txt", "b 1 1\nb 2 2\n");
  // Each death statement runs in a child process, so the attempt on r.txt left info with both
  // individuals.
  VARN_EXPECT_FATAL(read_phen(&info, "s.txt", nullptr, false),
                    "Error: no individual is included\\.\nError: the family and individual IDs "
                    "of the file s\\.txt match none of the 2 individuals included before it was "
                    "read\\.\n");
  bInfo empty;
  VARN_EXPECT_FATAL(read_phen(&empty, "r.txt", nullptr, false),
                    "Error: no individual found in genotype data\\.");
}

TEST_F(GenotypeTraits, CovariatesDropMissingValuesAndBuildTheDesignMatrix) {
  InTempDir dir("covar");
  // For a quantitative covariate -9.0 means missing, unlike the phenotype's -9 above. That drops
  // a:2, and the NA in c.txt drops a:7.
  write_file("q.txt", "a 1 0.5\na 2 -9.0\na 3 1.5\na 4 2\na 5 3\na 6 4\na 7 5\na 8 6\n");
  write_file("c.txt", "a 1 b\na 2 a\na 3 c\na 4 a\na 5 b\na 6 c\na 7 NA\na 8 a\n");
  bInfo info = individuals(8);
  std::string out = quiet([&] {
    read_cov(&info, "q.txt", true);
    read_cov(&info, "c.txt", false);
  });
  EXPECT_CONTAINS(out, "Reading quantitative covariate(s) from q.txt ...\n");
  EXPECT_CONTAINS(out, "There are 1 quantitative covariate(s) in the file q.txt. \n");
  EXPECT_CONTAINS(out, "Non-missing quantitative covariates of 7 individuals are included from q.txt. \n");
  // The count is 6, not 7, because the second call works on the seven rows left by the first.
  EXPECT_CONTAINS(out, "Non-missing discrete covariates of 6 individuals are included from c.txt. \n");
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{0, 2, 3, 4, 5, 7}));

  std::vector<Eigen::MatrixXd> list;
  Eigen::MatrixXd extra, X;
  int columns = 0;
  // The empty list and extra matrix add no columns: one for the ones, one for the quantitative
  // covariate and 3 - 1 for the classes make 4.
  out = quiet([&] { columns = construct_X(&info, list, extra, X); });
  EXPECT_CONTAINS(out, "1 quantitative variable(s) included as covariate(s).\n");
  EXPECT_CONTAINS(out, "1 discrete variable(s) included as covariate(s).\n");
  // Ones, the covariate, then the indicators of "b" and "c" ("a" is the
  // reference level).
  ASSERT_EQ(columns, 4);
  Eigen::MatrixXd want(6, 4);
  // The rows stand for a:1, a:3, a:4, a:5, a:6 and a:8. For example, a:3 has 1.5 and class c,
  // which gives 1, 1.5, 0, 1.
  want << 1, 0.5, 1, 0,  //
      1, 1.5, 0, 1,      //
      1, 2, 0, 0,        //
      1, 3, 1, 0,        //
      1, 4, 0, 1,        //
      1, 6, 0, 0;
  EXPECT_EQ(X, want);

  // The .bed reader's compaction carries the values of the kept rows, and the
  // design matrix does not change.
  std::vector<int32_t> flags = {1, 0, 1, 1, 1, 1, 0, 1};
  // individuals() fills only the IDs, so the other per-person columns are given their eight
  // entries before update_fam compacts the rows.
  info.indi_father.assign(8, "0");
  info.indi_mother.assign(8, "0");
  info.indi_sex.assign(8, 0);
  info.indi_pheno.assign(8, -9);
  update_fam(&info, flags);
  Eigen::MatrixXd after;
  quiet([&] { construct_X(&info, list, extra, after); });
  EXPECT_EQ(info.indi_count, 6u);
  // Index 5 now belongs to a:8, which was row 7 before rows 1 and 6 went.
  EXPECT_EQ(info.covar_values[5], "a");
  EXPECT_EQ(after, want);

  bInfo none = individuals(3);
  // Without covariates the matrix is the column of ones alone.
  EXPECT_EQ(construct_X(&none, list, extra, X), 1);
  EXPECT_EQ(X, Eigen::MatrixXd::Ones(3, 1));
}

TEST_F(GenotypeTraitsDeathTest, CovariateErrors) {
  InTempDir dir("covar_bad");
  write_file("ids.txt", "a 1\na 2\n");
  write_file("short.txt", "a 1 1 2\na 2 1\n");
  write_file("word.txt", "a 1 1\na 2 abc\n");
  bInfo info = individuals(2);
  VARN_EXPECT_FATAL(read_cov(&info, "ids.txt", true), "Error: no covariate data is found\\.");
  VARN_EXPECT_FATAL(read_cov(&info, "short.txt", false),
                    "Error: 1 discrete covariate values are missing in line #2 in the file short\\.txt\\.");
  // Fault mended: a quantitative covariate that is not a number used to be 0.
  VARN_EXPECT_FATAL(read_cov(&info, "word.txt", true),
                    "Error: invalid quantitative covariate value \"abc\" in line #2 in the file "
                    "word\\.txt\\.");
  bInfo empty;
  VARN_EXPECT_FATAL(read_cov(&empty, "word.txt", true),
                    "Error: no individual found in genotype data\\.");

  // Three classes over four individuals are too many; one class is too few.
  bInfo four = individuals(4);
  four.covar_count = 1;
  four.covar_values = {"b", "a", "c", "a"};
  std::vector<Eigen::MatrixXd> list;
  Eigen::MatrixXd extra, X;
  VARN_EXPECT_FATAL(construct_X(&four, list, extra, X),
                    "Error: too many classes for the 1th discrete variable\\. \nPlease use the "
                    "--qcovar if it is a quantitative covariate\\.");
  // With a single class nothing would be left to indicate beside the reference level.
  four.covar_values = {"a", "a", "a", "a"};
  VARN_EXPECT_FATAL(construct_X(&four, list, extra, X),
                    "Error: the 1th discrete variable has only one class\\.");
}

TEST_F(GenotypeTraitsDeathTest, PhenotypeChargeIsRefusedBeyondTheBudget) {
  InTempDir dir("phen_budget");
  write_file("p.txt", "a 1 1 2\na 2 3 4\n");
  bInfo info = individuals(2);
  // The budget is a global, and -1 lies below any charge, so the phenotype storage cannot be
  // booked.
  mem_left = -1;
  VARN_EXPECT_FATAL(read_phen(&info, "p.txt", nullptr, true),
                    "Error: can not allocate more memory for phenotype than the reserved\\.");
}
