// Messages of runs that end on a file or a value and would otherwise not say
// which file, or what was wrong with the value: the message a reader gives,
// then a line that names the file and the remedy. And the warning about a
// cis window wider than any chromosome, in the program's unit (Kb) and in
// the variance-QTL module's (bp).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

struct MessageCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written in the run's directory
  std::vector<std::string> args;  // "@x" stands for the fixture tests/data/x, "%x" for dir/x
  int status;
  std::string message;  // the same placeholders; the run's screen must hold it
};

class NamedMessages : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_named_messages"); }
  void TearDown() override { remove_tree(dir_); }

  // Every "@x" and "%x" of `text` (up to the next blank, line end or a
  // "." followed by a blank or line end) put in place.
  std::string expand(const std::string& text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c != '@' && c != '%') {
        out += c;
        continue;
      }
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != ' ' && text[end] != '\n' &&
             !(text[end] == '.' && (end + 1 == text.size() || text[end + 1] == ' ' ||
                                    text[end + 1] == '\n')))
        ++end;
      const std::string name = text.substr(i + 1, end - i - 1);
      out += c == '@' ? test_data(name) : dir_ + "/" + name;
      i = end - 1;
    }
    return out;
  }

  void expect_all(const std::vector<MessageCase>& cases) {
    for (const MessageCase& c : cases) {
      SCOPED_TRACE(c.name);
      for (const auto& f : c.files) write_file(dir_ + "/" + f.first, f.second);
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(expand(a));
      const RunResult r = run_varn(args, dir_);
      EXPECT_EQ(r.status, c.status) << r.out << r.err;
      EXPECT_TRUE(text_contains(r.out + r.err, expand(c.message))) << r.out << r.err;
    }
  }

  std::string dir_;
};

// A line for each of the first `count` individuals of the association
// fixture (F01 I01 .. F43 I43), with the value `value(i)`.
template <typename Value>
std::string assoc_lines(Value value, int count = 43) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const std::string k = (i < 10 ? "0" : "") + std::to_string(i);
    text += "F" + k + " I" + k + " " + value(i) + "\n";
  }
  return text;
}

// The trait of the association fixture has 42 of its 43 individuals.
TEST_F(NamedMessages, SideFilesThatLeaveNobodyAreNamed) {
  const std::string strangers = "G01 I01 1.5\nG02 I02 2.5\n";
  const std::string missing = assoc_lines([](int) { return std::string("NA"); }, 5);
  const std::string classes = assoc_lines([](int i) { return "c" + std::to_string(i % 30); });
  const std::vector<std::string> linear = {"--befile", "@assoc/assoc", "--linear", "--out", "%r"};
  auto with = [&](std::vector<std::string> more) {
    more.insert(more.begin(), linear.begin(), linear.end());
    return more;
  };
  expect_all({
      {"TraitOfStrangers", {{"t.phen", strangers}}, with({"--pheno", "%t.phen"}), 1,
       "Error: no individual is included.\nError: the family and individual IDs of the file "
       "%t.phen match none of the 43 individuals included before it was read.\n"},
      {"TraitWithoutValues", {{"na.phen", missing}}, with({"--pheno", "%na.phen"}), 1,
       "Error: no individual is included.\nError: each of the 5 individuals found in the file "
       "%na.phen has a missing value there.\n"},
      {"QuantitativeCovariateOfStrangers", {{"q.txt", strangers}},
       with({"--pheno", "@assoc/assoc.phen", "--qcovar", "%q.txt"}), 1,
       "Error: no individual is included.\nError: the family and individual IDs of the file "
       "%q.txt match none of the 42 individuals included before it was read.\n"},
      {"DiscreteCovariateOfManyClasses", {{"c.txt", classes}},
       with({"--pheno", "@assoc/assoc.phen", "--covar", "%c.txt"}), 1,
       "Error: too many classes for the 1th discrete variable. \nPlease use the --qcovar if it "
       "is a quantitative covariate.\nError: column 1 of the values in the --covar file %c.txt "
       "has more classes than half of the 42 included individuals: --covar takes discrete "
       "covariates (classes such as sex or batch); give quantitative covariates with "
       "--qcovar.\n"},
  });
}

TEST_F(NamedMessages, AFileOfASetGivenForItsPrefix) {
  expect_all({
      {"BodFileForTheBodPrefix", {},
       {"--befile", "@assoc/assoc.bod", "--pheno", "@assoc/assoc.phen", "--linear", "--out", "%r"},
       1,
       "Error: Failed to open @assoc/assoc.bod.oii.\nError: @assoc/assoc.bod is a file of a BOD "
       "set, not its prefix: give the prefix @assoc/assoc.\n"},
      {"BedFileForThePlinkPrefix", {},
       {"--befile", "@qtl/expr", "--bfile", "@qtl/qtl.bed", "--eqtl", "--out", "%e"}, 1,
       "Error: can not open the file @qtl/qtl.bed.fam to read.\nError: @qtl/qtl.bed is a file "
       "of a PLINK set, not its prefix: give the prefix @qtl/qtl.\n"},
      {"BedFileForTheModulesGenotypes", {},
       {"--vqtl", "--vqtl-mtd", "drm", "--geno", "@vqtl_module/geno.bed", "--pheno-bod",
        "@vqtl_module/expr", "--out", "%m"},
       1,
       "open fam file failed.\nError: can not open the file @vqtl_module/geno.bed.fam to read "
       "(No such file or directory).\nError: @vqtl_module/geno.bed is a file of a PLINK set, not "
       "its prefix: give the prefix @vqtl_module/geno.\n"},
      {"ThreadCountInWords", {}, {"--thread-num", "four", "--out", "%r"}, 1,
       "Please verify the flag --thread-num: \nError: --thread-num takes a whole number of "
       "threads (such as 4), not four.\n"},
  });
}

// 300000 Kb and 300000000 bp are both beyond the 249250621 bp of chromosome
// 1; the module's default of 2000000 bp is not, nor the program's 2000 Kb.
TEST_F(NamedMessages, ACisWindowWiderThanAnyChromosomeIsWarnedAbout) {
  const std::string kb =
      "Warning: --cis-wind 300000 Kb is wider than any human chromosome (the longest, "
      "chromosome 1, has 249250621 bp), so every cis window takes in its whole chromosome. "
      "--cis-wind is read in Kb here.\n";
  const std::string bp =
      "Warning: --cis-wind 300000000 bp is wider than any human chromosome (the longest, "
      "chromosome 1, has 249250621 bp), so every cis window takes in its whole chromosome. "
      "--cis-wind is read in bp here.\n";
  expect_all({
      {"EqtlInKb", {},
       {"--befile", "@qtl/expr", "--bfile", "@qtl/qtl", "--eqtl", "--cis-wind", "300000", "--out",
        "%e"},
       0, "--cis-wind 300000 Kb\n"},
      {"ModuleInBp", {},
       {"--vqtl", "--vqtl-mtd", "svlm", "--geno", "@vqtl_module/geno", "--pheno-bod",
        "@vqtl_module/expr", "--cis-wind", "300000000", "--out", "%m"},
       0, "--cis-wind 300000000 bp\n"},
  });
  EXPECT_TRUE(text_contains(read_file(dir_ + "/e_1_1.log"), kb));
  // The module's own log has its echo and the warning; the program's log
  // echoes the window in the module's unit and does not warn in Kb.
  const std::string module_log = read_file(dir_ + "/m.log");
  EXPECT_TRUE(text_contains(module_log, "--cis-wind 300000000\n" + bp)) << module_log;
  const std::string run_log = read_file(dir_ + "/m_1_1.log");
  EXPECT_TRUE(text_contains(run_log, "--cis-wind 300000000 bp\n")) << run_log;
  EXPECT_FALSE(text_contains(run_log, "Warning: --cis-wind")) << run_log;

  for (const char* module : {"0", "1"}) {
    std::vector<std::string> args =
        module[0] == '1'
            ? std::vector<std::string>{"--vqtl", "--vqtl-mtd", "drm", "--geno",
                                       test_data("vqtl_module/geno"), "--pheno-bod",
                                       test_data("vqtl_module/expr"), "--out", dir_ + "/q"}
            : std::vector<std::string>{"--befile", test_data("qtl/expr"), "--bfile",
                                       test_data("qtl/qtl"), "--eqtl", "--cis", "--out",
                                       dir_ + "/q"};
    const RunResult quiet = run_varn(args, dir_);
    EXPECT_EQ(quiet.status, 0) << quiet.out << quiet.err;
    EXPECT_FALSE(text_contains(quiet.out + quiet.err, "Warning: --cis-wind")) << module;
  }
}

}  // namespace
