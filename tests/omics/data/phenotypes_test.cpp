/*
 * Checks the readers of trait files: text goes into a temporary file, a reader turns it into
 * per-individual values in an eInfo, and the test compares the included individuals, the stored
 * values and the messages. A reader can narrow the included set of `info`, so a test that reads
 * into it twice rebuilds the tables in between. Calls expected to end the run happen in a
 * death-test child, so they leave `info` as it was and can follow one another.
 */
#include "omics/data/phenotypes.h"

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

class Phenotypes : public SmallDataTest {
 protected:
  void SetUp() override {
    SmallDataTest::SetUp();
    make_tables(&info, 5, 1);  // F0 I0 .. F4 I4
  }
  // Writes `text` as a file and returns its path.
  std::string file(const std::string& text) {
    // Each call overwrites the same f.txt, so a path from an earlier call then leads to the new
    // text. Tests that need two files at once name the second one through `dir`.
    write_file(dir.file("f.txt"), text);
    return dir.file("f.txt");
  }
  // Traits lie one after another in `indi_pheno`, each with a slot for every individual in the
  // table, excluded or not; `indi_keep` holds table rows, not positions. With 5 individuals, trait
  // 1 of row 2 is element 1 * 5 + 2 = 7.
  std::vector<double> trait(int t = 0) {
    std::vector<double> v;
    for (int32_t r : info.indi_keep) v.push_back(info.indi_pheno[t * info.indi_count + r]);
    return v;
  }
  InTempDir dir{"pheno"};
};
using PhenotypesDeathTest = Phenotypes;

}  // namespace

TEST_F(Phenotypes, HeaderIsSkippedMissingDropsAndMinusNineIsANumber) {
  const std::string path = file("FID IID height\nF0 I0 1.5\nF1 I1 NA\nF2 I2 -9\r\nF3 I3 na\n");
  std::string out = quiet([&] { read_phen(&info, path, nullptr, false); });
  // I4 has no line, I1 and I3 are missing: they leave the included set.
  EXPECT_EQ(included_iids(info), words("I0 I2"));
  EXPECT_EQ(trait(), (std::vector<double>{1.5, -9}));
  EXPECT_EQ(info.pheno_count, 1);
  EXPECT_CONTAINS(out, "Reading phenotypes from " + path + " ...\n");
  EXPECT_CONTAINS(out, "Non-missing phenotypes of 2 individuals are included from " + path + ". \n");
}

// Fault mended: a byte-order mark glued itself to the first family ID, so
// the first individual silently had no trait.
TEST_F(Phenotypes, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // F of F0 would be read as part of the last escape.
  const std::string path = file("\xEF\xBB\xBF" "F0 I0 1.5\nF1 I1 2.5\n");
  quiet([&] { read_phen(&info, path, nullptr, false); });
  EXPECT_EQ(included_iids(info), words("I0 I1"));
  EXPECT_EQ(trait(), (std::vector<double>{1.5, 2.5}));
}

TEST_F(Phenotypes, TraitChoiceAndSeparators) {
  // Commas and semicolons separate values as well as blanks; --mpheno 2,2
  // warns once and reads the second trait.
  const std::string path = file("F0 I0 1,10;100\nF1 I1 2 20 200\nF2 I2\t3\t30\t300\n");
  // The repeated number collapses to one trait, so the request passes although the last argument,
  // false, allows only one.
  std::string out = quiet([&] { read_phen(&info, path, "2,2", false); });
  EXPECT_EQ(trait(), (std::vector<double>{10, 20, 30}));
  EXPECT_CONTAINS(out, "Warning: duplicate phenotype id specified by --mpheno.\n");
  // The first read dropped I3 and I4, which have no line; fresh tables bring them back before the
  // second read.
  make_tables(&info, 5, 1);
  // Traits are stored in the order asked for, not in column order: with 3,1 the third column
  // becomes trait 0 and the first becomes trait 1.
  quiet([&] { read_phen(&info, path, "3,1", true); });
  EXPECT_EQ(info.pheno_count, 2);
  EXPECT_EQ(trait(0), (std::vector<double>{100, 200, 300}));
  EXPECT_EQ(trait(1), (std::vector<double>{1, 2, 3}));
}

TEST_F(PhenotypesDeathTest, MalformedFilesAndTraitNumbers) {
  const std::string three = file("F0 I0 1 2 3\nF1 I1 4 5\n");
  VARN_EXPECT_FATAL(read_phen(&info, three, nullptr, false),
                    "Error: 1 phenotype values are missing in line #2 in the file .*f.txt");
  const std::string two = dir.file("two.txt");
  write_file(two, "F0 I0 1 2\n");
  VARN_EXPECT_FATAL(read_phen(&info, two, "1,2", false),
                    "Error: multiple traits are specified by --mpheno in unitrait analysis");
  VARN_EXPECT_FATAL(read_phen(&info, two, "0", false),
                    "Error:  Trait number specified by --mpheno should be >=1");
  VARN_EXPECT_FATAL(read_phen(&info, two, "3", false), "Error:  can not find the 3th trait in the file");
  VARN_EXPECT_FATAL(read_phen(&info, dir.file("none.txt"), nullptr, false),
                    "Error: can not open the file .*none.txt to read");
  const std::string all_missing = dir.file("na.txt");
  write_file(all_missing, "F0 I0 NA\nF1 I1 na\n");
  VARN_EXPECT_FATAL(read_phen(&info, all_missing, nullptr, false),
                    "Error: no individual is included\\.\nError: each of the 2 individuals found "
                    "in the file .*na\\.txt has a missing value there\\.\n");
  // A file whose IDs match nobody: the second line names it.
  const std::string strangers = dir.file("strangers.txt");
  // Each line agrees with the data in one ID only, I0 in the first and F0 in the second: an
  // individual matches by both IDs together.
  write_file(strangers, "G0 I0 1\nF0 J0 2\n");
  VARN_EXPECT_FATAL(read_phen(&info, strangers, nullptr, false),
                    "Error: no individual is included\\.\nError: the family and individual IDs "
                    "of the file .*strangers\\.txt match none of the 5 individuals included "
                    "before it was read\\.\n");
  eInfo empty;
  VARN_EXPECT_FATAL(read_phen(&empty, two, nullptr, false),
                    "Error: no individual found in gene expression / methylation data\\.");
}

TEST_F(PhenotypesDeathTest, rejects_non_numeric_phenotype) {
  // A value that is neither a number nor NA ends the run naming the file,
  // the line and the token (instead of being read as 0).
  const std::string path = file("F0 I0 1.5\nF1 I1 abc\n");
  VARN_EXPECT_FATAL(read_phen(&info, path, nullptr, false),
                    "Error: invalid phenotype value \"abc\" in line #2 in the file .*f.txt");
  const std::string trailing = dir.file("t.txt");
  write_file(trailing, "F0 I0 1.5x\n");
  VARN_EXPECT_FATAL(read_phen(&info, trailing, nullptr, false), "invalid phenotype value \"1.5x\"");
}

TEST_F(Phenotypes, CaseControlCodings) {
  struct Case {
    const char* text;
    std::vector<double> codes;
  } cases[] = {
      {"F0 I0 1\nF1 I1 2\nF2 I2 2\n", {0, 1, 1}},
      {"F0 I0 0\nF1 I1 2\nF2 I2 0\n", {0, 1, 0}},
      {"F0 I0 case\nF1 I1 Control\nF2 I2 CASE\n", {1, 0, 1}},
      {"F0 I0 B\nF1 I1 A\nF2 I2 b\n", {0, 1, 0}},  // upper-cased, codes by first appearance
      {"F0 I0 1\nF1 I1 0\nF2 I2 na\n", {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    make_tables(&info, 5, 1);
    std::string out = quiet([&] { read_cc(&info, file(c.text), nullptr, false); });
    EXPECT_EQ(trait(), c.codes);
    EXPECT_CONTAINS(out, "Non-missing case-control phenotypes of");
  }
}

TEST_F(PhenotypesDeathTest, CaseControlWithThreeOrCollidingCategories) {
  VARN_EXPECT_FATAL(read_cc(&info, file("F0 I0 A\nF1 I1 B\nF2 I2 C\n"), nullptr, false),
                    "Error: more than 2 categories in the file");
  // "1" and "CASE" would both be coded 1: two labels must stay two classes.
  const std::string mixed = dir.file("mixed.txt");
  write_file(mixed, "F0 I0 1\nF1 I1 CASE\n");
  VARN_EXPECT_FATAL(read_cc(&info, mixed, nullptr, false),
                    "Error: the categories 1 and CASE in the file .* are given the same code");
}

TEST_F(Phenotypes, CheckCaseControl) {
  struct Case {
    std::vector<double> y;
    const char* printed;
    double fraction;
  } cases[] = {
      {{0, 1, 1, 0, 1}, "3 cases and 2 controls ", 0.6},
      {{1, 2, 2}, "2 cases and 1 controls ", 2.0 / 3},
  };
  for (const Case& c : cases) {
    // Starts at a value no case fraction can take, so the checks show whether the function wrote
    // it.
    double fraction = -1;
    Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(c.y.data(), c.y.size());
    bool binary = false;
    std::string out = quiet([&] { binary = check_case_control(fraction, y); });
    EXPECT_TRUE(binary);
    // The whole output is compared, including the blank at its end and the lack of a line break.
    // The higher code is the case: {1, 2, 2} gives two cases of three, a fraction of 2/3.
    EXPECT_EQ(out, c.printed);
    EXPECT_DOUBLE_EQ(fraction, c.fraction);
  }
  double fraction = -1;
  Eigen::VectorXd three(3);
  three << 1, 2, 3;
  // Three distinct values are not a case-control trait: the answer is false, the run goes on and
  // the fraction keeps its old value.
  EXPECT_FALSE(check_case_control(fraction, three));
  EXPECT_EQ(fraction, -1);
}

TEST_F(PhenotypesDeathTest, CheckCaseControlRefusesOneValueAndOtherCodes) {
  double fraction = 0;
  // A single distinct value is fatal even when it is a legal code, since it leaves only one class.
  Eigen::VectorXd ones = Eigen::VectorXd::Ones(3);
  VARN_EXPECT_FATAL(check_case_control(fraction, ones),
                    "Error: invalid phenotype. Please check the phenotype file");
  // rejects_case_control_codes_other_than_01_and_12: (3, 5) has no case
  // count; it is refused instead of giving a case fraction of 0.
  Eigen::VectorXd other(2);
  other << 3, 5;
  VARN_EXPECT_FATAL(check_case_control(fraction, other),
                    "Error: a case-control phenotype should be coded as 0/1 or 1/2 .*values 3 and 5");
}

TEST_F(Phenotypes, SexCodesAndCounts) {
  const std::string path =
      file("F0 I0 1\nF1 I1 M extra\nF2 I2 2\nF3 I3 F\nF4 I4 F\nFX IX 1\nF4 I4 2\n");
  std::string out = quiet([&] { update_sex(&info, path); });
  // 1 and M give 1, 2 and F give 2, and a further column such as `extra` is ignored.
  EXPECT_EQ(info.indi_sex, (std::vector<int32_t>{1, 1, 2, 2, 2}));
  // The line of FX (not in the data) counts nothing; I4's two lines count twice.
  EXPECT_EQ(out, "Reading sex information from [" + path + "].\nSex information for 6 individuals are "
                 "update from [" + path + "].\n");
}

TEST_F(PhenotypesDeathTest, SexFileErrors) {
  // Sex letters are case-sensitive, unlike the case and control labels: `m` is refused where `M`
  // is taken.
  VARN_EXPECT_FATAL(update_sex(&info, file("F0 I0 m\n")), "Error: unrecognized sex code: \"F0 I0 m\" in \\[");
  const std::string partial = dir.file("p.txt");
  write_file(partial, "F0 I0 1\nF1 I1 2\n");
  VARN_EXPECT_FATAL(update_sex(&info, partial),
                    "Error: sex information for all of the included individuals should be updated");
}

TEST_F(Phenotypes, PhenotypeFileAsADataSet) {
  eInfo data;
  init_einfo(&data);
  // The last argument counts traits from 0, unlike the numbers given to `read_phen`: 1 picks the
  // second column, 2, 4 and -9.
  std::string out = quiet([&] { read_pheno2(file("A a 1 2\nB b NA 4\nC c 3 -9\n"), &data, 1); });
  EXPECT_EQ(data.probe_id, words("phenotype"));
  EXPECT_EQ(data.indi_count, 3u);
  EXPECT_EQ(data.values, (std::vector<double>{2, 4, -9}));
  EXPECT_EQ(data.indi_index.at("B:b"), 1);
  eInfo first;
  // Reads the same file again for its first column. B has NA there but keeps its row with
  // MISSING_VALUE, where `read_phen` would drop the individual.
  quiet([&] { read_pheno2(dir.file("f.txt"), &first, 0); });
  EXPECT_EQ(first.values, (std::vector<double>{1, MISSING_VALUE, 3}));
  EXPECT_CONTAINS(out, "3 individuals have been included from the file");
}

TEST_F(PhenotypesDeathTest, PhenotypeFileAsADataSetErrors) {
  eInfo data;
  // The empty last line is what fails: one trait is enough for index 0, as the next file shows by
  // getting past its first line.
  VARN_EXPECT_FATAL(read_pheno2(file("A a 1\nB b 2\n\n"), &data, 0),
                    "ERROR: the number specified by --mpheno should <= number of phenotypes");
  const std::string uneven = dir.file("u.txt");
  write_file(uneven, "A a 1\nB b 2 3\n");
  VARN_EXPECT_FATAL(read_pheno2(uneven, &data, 0),
                    "ERROR: Inconsistent element number found in line 2 with FID: B and IID b");
  const std::string dup = dir.file("d.txt");
  write_file(dup, "A a 1\nA a 2\n");
  VARN_EXPECT_FATAL(read_pheno2(dup, &data, 0), "ERROR: Duplicate individual with FID: A and IID a");
}
