// Runs that must end with an error (status 1 and a message naming the cause)
// instead of leaving a partial, empty or degenerate result: each case sets
// up a small fixture in a fresh directory, runs varn there and checks that
// no output appears under its final name (nor any temporary).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

struct RefusedCase {
  const char* name;
  // Files written in the run's directory before it starts; a content of
  // "->TARGET" makes the name a symbolic link to TARGET instead, "@x" a
  // copy of the fixture tests/data/x and "/" a directory.
  std::vector<std::pair<std::string, std::string>> files;
  // The arguments; "@x" stands for the fixture tests/data/x.
  std::vector<std::string> args;
  // A text the run's messages must hold.
  std::string message;
  // Outputs that must not exist after the run.
  std::vector<std::string> absent;
};

std::string expand(const std::string& arg) {
  return !arg.empty() && arg[0] == '@' ? test_data(arg.substr(1)) : arg;
}

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedRun : public ::testing::TestWithParam<RefusedCase> {};

// The association fixture with its covariates, and the ZUR fixture with its
// trait and covariate.
const std::vector<std::string> kAssoc = {"--befile", "@assoc/assoc", "--qcovar", "@assoc/assoc.qcovar",
                                         "--covar", "@assoc/assoc.covar"};
const std::vector<std::string> kZur = {"--befile", "@zur/zur", "--pheno", "@zur/zur.phen",
                                       "--qcovar", "@zur/zur.qcovar"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A trait of `value` for every individual of the association fixture (F01 I01
// .. F43 I43), or for its first `count`.
std::string assoc_trait(const std::string& value, int count = 43) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const std::string k = (i < 10 ? "0" : "") + std::to_string(i);
    text += "F" + k + " I" + k + " " + value + "\n";
  }
  return text;
}

// The IDs of a fixture's lines (its first two words) with `value` after
// each: a trait or a covariate that does not vary.
std::string constant_column(const std::string& fixture, const std::string& value) {
  std::string text;
  for (const std::string& line : read_lines(test_data(fixture))) {
    const std::vector<std::string> words = split_ws(line);
    if (words.size() >= 2) text += words[0] + " " + words[1] + " " + value + "\n";
  }
  return text;
}

// The .bod fixture `fixture` of n individuals with minus infinity in the
// cell of probe p, individual i.
std::string with_minus_infinity(const std::string& fixture, int n, int p, int i) {
  std::string bod = read_file(test_data(fixture));
  const double minus_inf = -HUGE_VAL;
  std::memcpy(&bod[12 + (static_cast<std::size_t>(p) * n + i) * 8], &minus_inf, 8);
  return bod;
}

// The lower triangle of a 2 x 2 relationship matrix as 32-bit floats: 1,
// NaN, 1.
const std::string kNanOrm("\x00\x00\x80\x3f\x00\x00\xc0\x7f\x00\x00\x80\x3f", 12);

const RefusedCase kCases[] = {
    // Tables that hold no individual or no probe.
    {"EmptyIndividualTable",
     {{"e.oii", ""}, {"e.opi", "@assoc/assoc.opi"}, {"e.bod", "@assoc/assoc.bod"}},
     {"--befile", "e", "--pheno", "@assoc/assoc.phen", "--linear", "--out", "r"},
     "Error: no individual is found in e.oii.\n",
     {"r.linear"}},
    {"EmptyProbeTable",
     {{"e.oii", "@assoc/assoc.oii"}, {"e.opi", ""}, {"e.bod", "@assoc/assoc.bod"}},
     {"--befile", "e", "--make-bod", "--out", "r"},
     "Error: no probe is found in e.opi.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"HeaderOnlyEfile",
     {{"h.txt", "FID IID p1 p2\n"}},
     {"--efile", "h.txt", "--make-bod", "--out", "r"},
     "Error: no individual is found in h.txt.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"EfileWithoutProbes",
     {{"h.txt", "FID IID\nF1 I1\n"}},
     {"--efile", "h.txt", "--make-bod", "--out", "r"},
     "Error: no probe is found in the header of h.txt.\n",
     {"r.bod"}},
    {"HeaderOnlyTefile",
     {{"t.txt", "ID I1 I2\n"}},
     {"--tefile", "t.txt", "--no-fid", "--make-bod", "--out", "r"},
     "Error: no probe is found in t.txt.\n",
     {"r.bod"}},
    // A read that fails is not the end of a file.
    {"DirectoryGivenAsProbeTable",
     {{"d.oii", "@assoc/assoc.oii"}, {"d.opi", "/"}, {"d.bod", "@assoc/assoc.bod"}},
     {"--befile", "d", "--pheno", "@assoc/assoc.phen", "--linear", "--out", "r"},
     "ERROR: File d.opi read failed!\n",
     {"r.linear"}},
    {"DirectoryGivenAsPhenotypeFile",
     {{"p", "/"}},
     join(kAssoc, {"--pheno", "p", "--linear", "--out", "r"}),
     "ERROR: File p read failed!\n",
     {"r.linear"}},
    // Selections that leave nothing.
    {"KeepListLeavesNoIndividual",
     {{"k.txt", "F00 I00\n"}},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--keep", "k.txt", "--linear", "--out", "r"}),
     "Error: no individual is left after --keep k.txt.\n",
     {"r.linear"}},
    {"RemoveListLeavesNoIndividual",
     {{"all.txt", "@assoc/assoc.oii"}},
     {"--befile", "@assoc/assoc", "--remove", "all.txt", "--make-bod", "--out", "r"},
     "Error: no individual is left after --remove all.txt.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"ExtractListLeavesNoProbe",
     {{"x.txt", "nothing\n"}},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--extract-probe", "x.txt", "--linear", "--out", "r"}),
     "Error: no probe is left after --extract-probe x.txt.\n",
     {"r.linear"}},
    {"ExcludeListLeavesNoProbe",
     {{"x.txt", "p00\np01\np02\np03\np04\np05\np06\np07\np08\np09\np10\np11\n"}},
     {"--befile", "@omics/annot", "--exclude-probe", "x.txt", "--make-bod", "--out", "r"},
     "Error: no probe is left after --exclude-probe x.txt.\n",
     {"r.bod"}},
    {"GeneListLeavesNoProbe",
     {{"g.txt", "NOGENE\n"}},
     {"--befile", "@omics/annot", "--genes", "g.txt", "--make-bod", "--out", "r"},
     "Error: no probe is left after --genes g.txt.\n",
     {"r.bod"}},
    {"ChromosomeLeavesNoProbe",
     {},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--chr", "22", "--logistic", "--out", "r"}),
     "Error: no probe is left after --chr 22.\n",
     {"r.logistic"}},
    {"WindowLeavesNoProbe",
     {},
     {"--befile", "@omics/annot", "--chr", "1", "--from-probe-kb", "5000", "--to-probe-kb", "6000",
      "--make-efile", "--out", "r.txt"},
     "Error: no probe is left after --from-probe-kb 5000 --to-probe-kb 6000.\n",
     {"r.txt"}},
    {"VarianceFilterLeavesNoProbe",
     {},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--sd-min", "0.9999", "--linear", "--out", "r"}),
     "Error: no probe is left after --sd-min 0.9999.\n",
     {"r.linear"}},
    // Traits that no model can fit.
    {"ConstantTraitInTheLinearScan",
     {{"c.phen", assoc_trait("3")}},
     join(kAssoc, {"--pheno", "c.phen", "--linear", "--out", "r"}),
     "Error: the trait in c.phen does not vary: all 41 individuals with a value have 3.\n",
     {"r.linear"}},
    {"ConstantTraitInTheQuantitativeScan",
     {{"c.phen", assoc_trait("-1.5")}},
     {"--befile", "@assoc/assoc", "--pheno", "c.phen", "--assoc", "--out", "r"},
     "Error: the trait in c.phen does not vary: all 43 individuals with a value have -1.5.\n",
     {"r.qassoc"}},
    {"CaseControlTraitOfOneClass",
     {{"c.phen", assoc_trait("1")}},
     join(kAssoc, {"--pheno", "c.phen", "--logistic", "--out", "r"}),
     "Error: the case-control trait in c.phen has one class only: all 41 individuals with a value "
     "are cases.\n",
     {"r.logistic"}},
    {"FewerIndividualsThanTheScanNeeds",
     {{"c.phen", "F01 I01 1.5\nF02 I02 2.5\nF03 I03 0.5\nF04 I04 1\n"}},
     {"--befile", "@assoc/assoc", "--qcovar", "@assoc/assoc.qcovar", "--pheno", "c.phen", "--linear",
      "--out", "r"},
     "Error: 4 individuals have a value of the trait in c.phen; the model needs at least 5.\n",
     {"r.linear"}},
    {"ConstantTraitInRemlOnAnOrm",
     {{"c.phen", constant_column("reml/y1.phen", "2")}},
     {"--orm", "@reml/orm_1", "--pheno", "c.phen", "--reml", "--out", "r"},
     "Error: the trait in c.phen does not vary: all 160 individuals with a value have 2.\n",
     {"r.rsq"}},
    {"PrevalenceWithAQuantitativeTrait",
     {},
     {"--orm", "@reml/orm_1", "--pheno", "@reml/y1.phen", "--prevalence", "0.1", "--reml", "--out", "r"},
     "Error: --prevalence is for a case-control trait, but the trait in",
     {"r.rsq"}},
    {"CollinearCovariatesInTheLinearScan",
     {{"q1.txt", constant_column("assoc/assoc.qcovar", "1")}},
     {"--befile", "@assoc/assoc", "--pheno", "@assoc/assoc.phen", "--qcovar", "q1.txt", "--linear",
      "--out", "r"},
     "ERROR: The matrix is not invertible. please check the correlation of the covariates.\n",
     {"r.linear"}},
    {"CollinearCovariatesBeforeZur",
     {{"q1.txt", constant_column("zur/zur.qcovar", "1")}},
     join({"--befile", "@zur/zur", "--pheno", "@zur/zur.phen", "--qcovar", "q1.txt"},
          {"--zur", "--out", "r"}),
     "ERROR: The matrix is not invertible. please check the correlation of the covariates.\n",
     {"r.zur", "r.rsq"}},
    // Numbers that are not numbers.
    {"ProbeChromosomeThatIsNotANumber",
     {{"s.oii", "@omics/annot.oii"}, {"s.opi", "1 p00 100 G +\nabc p01 200 G +\n"}},
     {"--befile", "s", "--make-bod", "--out", "r"},
     "ERROR: \"abc\" in column 1 of line 2 of s.opi is not an integer (or does not fit 32 bits).\n",
     {"r.bod"}},
    {"ProbePositionBeyond32Bits",
     {{"s.oii", "@omics/annot.oii"}, {"s.opi", "1 p00 99999999999 G +\n"}},
     {"--befile", "s", "--make-bod", "--out", "r"},
     "ERROR: \"99999999999\" in column 3 of line 1 of s.opi",
     {"r.bod"}},
    {"BlupValueThatIsNotANumber",
     {{"b.blp", "F119 I119 abc 0.5\n"}},
     {"--befile", "@zur/zur", "--blup-probe", "b.blp", "--out", "r"},
     "Error: \"abc\" in line 1 of the BLUP file [b.blp] is not a number.\n",
     {"r.probe.blp"}},
    {"NanInABinaryOrm",
     {{"o.orm.id", "F1 I1\nF2 I2\n"}, {"o.orm.bin", kNanOrm}, {"o.orm.N.bin", kNanOrm}},
     {"--orm", "o", "--make-orm", "--out", "r"},
     "Error: the entry of the individuals 2 and 1 (lines of the ID file) in o.orm.bin is nan, not a "
     "finite number.\n",
     {"r.orm.bin", "r.orm.N.bin", "r.orm.id"}},
    {"OrmOfValuesHoldingMinusInfinity",
     {{"m.oii", "@orm/expr.oii"},
      {"m.opi", "@orm/expr.opi"},
      {"m.bod", with_minus_infinity("orm/expr.bod", 12, 30, 5)}},
     {"--befile", "m", "--make-orm-bin", "--out", "r"},
     "ERROR: Invalid value \"-inf\" found for probe p30 and individual F6:I6 in m.bod.\n",
     {"r.orm.bin", "r.orm.N.bin", "r.orm.id"}},
    {"GeneAnnotationStartThatIsNotANumber",
     {{"a.txt", "1\t1.5e6\t1120000\tGENEA\t+\tGENEA_name\n"}},
     {"--befile", "@sqtl/iso", "--bfile", "@sqtl/geno", "--bed", "a.txt", "--sqtl", "--out", "r"},
     "ERROR: \"1.5e6\" in column 2 of line 1 of a.txt is not an integer (or does not fit 32 bits).\n",
     {"r.besd", "r.esi", "r.epi"}},
    {"DirectoryGivenAsTheVqtlModulesIndividualTable",
     {{"m.oii", "/"}, {"m.opi", "@vqtl_module/expr.opi"}, {"m.bod", "@vqtl_module/expr.bod"}},
     {"--vqtl", "--vqtl-mtd", "drm", "--geno", "@vqtl_module/geno", "--pheno-bod", "m", "--out", "r"},
     "read oii file failed.\n",
     {"r.besd", "r.esi", "r.epi"}},
    // Option values that mean nothing.
    {"OutFollowedByAnotherOption",
     {},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--out", "--linear"}),
     "Please verify the flag --out: \nError: --out needs a value, but the word after it, --linear, "
     "is an option.\n",
     {"varn.linear", "--linear_1_1.log", "varn.log"}},
    {"TaskIdAboveTaskNumber",
     {},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--linear", "--task-num", "3", "--task-id", "4",
                   "--out", "r"}),
     "Error: --task-id 4 is above --task-num 3: the tasks of a split are numbered from 1 to "
     "--task-num.\n",
     {"r_3_4.linear", "r_4_4.linear", "r.linear"}},
    {"MemOfZeroForTheVqtlModule",
     {},
     {"--vqtl", "--vqtl-mtd", "drm", "--geno", "@vqtl_module/geno", "--pheno-bod",
      "@vqtl_module/expr", "--mem", "0", "--out", "r"},
     "Error: --mem should be a number of gigabytes above 0, not 0.\n",
     {"r.besd", "r.esi", "r.epi"}},
    {"MemThatIsNotANumber",
     {},
     {"--vqtl", "--vqtl-mtd", "svlm", "--geno", "@vqtl_module/geno", "--pheno-bod",
      "@vqtl_module/expr", "--mem", "abc", "--out", "r"},
     "Error: --mem should be a number of gigabytes above 0, not abc.\n",
     {"r.besd", "r.esi", "r.epi"}},
    {"NegativeMemWithAnotherAnalysis",
     {},
     join(kAssoc, {"--pheno", "@assoc/assoc.phen", "--linear", "--mem", "-4", "--out", "r"}),
     "Error: --mem should be a number of gigabytes above 0, not -4.\n",
     {"r.linear"}},
    {"R2ThresholdAboveOne",
     {},
     {"--befile", "@bld/corr", "--make-bld", "--r2-thresh", "1.5", "--out", "r"},
     "Error: --r2-thresh should be within the range from 0 to 1.\n",
     {"r.bld", "r.ovi"}},
    {"CausalEffectThatIsNotANumber",
     {{"c.txt", "cg05 0.8\ncg02 big\n"}},
     {"--befile", "@simu/simu", "--simu-qt", "--simu-causal-loci", "c.txt", "--out", "r"},
     "Error: the effect size \"big\" of the causal variant [cg02] in line 2 of [c.txt] is not a "
     "number.\n",
     {"r.par", "r.phen"}},

    // Analyses that do not split into tasks.
    {"AssocSplitIntoTasks",
     {},
     {"--befile", "@assoc/assoc", "--pheno", "@assoc/assoc.phen", "--assoc", "--task-num", "2",
      "--task-id", "1", "--out", "r"},
     "Error: --assoc tests all probes in one run and does not split into tasks",
     {"r.qassoc", "r_2_1.qassoc"}},
    {"ZurSplitIntoTasks",
     {},
     join(kZur, {"--zur", "--task-num", "3", "--task-id", "2", "--out", "r"}),
     "Error: --zur tests all probes in one run and does not split into tasks",
     {"r.zur", "r_3_2.zur", "r.rsq"}},
    {"DavariSplitIntoTasks",
     {},
     {"--befile", "@davari/davari", "--pheno", "@davari/davari.phen", "--moment2-beta",
      "--task-num", "2", "--task-id", "1", "--out", "r"},
     "Error: --moment2-beta tests all probes in one run and does not split into tasks",
     {"r.moment", "r_2_1.moment", "r.AS.txt", "r.rsq"}},
    {"GenotypeDavariSplitIntoTasks",
     {},
     {"--bfile", "@davari_geno/geno", "--pheno", "@davari_geno/geno.phen", "--moment",
      "--task-num", "4", "--task-id", "4", "--out", "r"},
     "Error: --moment tests all probes in one run and does not split into tasks",
     {"r.moment", "r_4_4.moment"}},

    // A set whose last member cannot be written leaves none of its members.
    {"BodSetWithAnUnwritableMember",
     {{"r.opi", "->/dev/full"}},
     {"--befile", "@omics/annot", "--make-bod", "--out", "r"},
     "ERROR: in writing file r.opi .\n",
     {"r.oii", "r.bod"}},
    {"BinaryOrmSetWithAnUnwritableIdFile",
     {{"r.orm.id", "->/dev/full"}},
     {"--befile", "@orm/expr", "--make-orm-bin", "--out", "r"},
     "Error: Fail to write file r.orm.id.\n",
     {"r.orm.bin", "r.orm.N.bin"}},
    {"GzipOrmSetWithAnUnwritableIdFile",
     {{"r.orm.id", "->/dev/full"}},
     {"--befile", "@orm/expr", "--make-orm-gz", "--out", "r"},
     "Error: Fail to write file r.orm.id.\n",
     {"r.orm.gz"}},
    {"ZurTableThatCannotBeWrittenTakesItsRsqWithIt",
     {{"r.zur", "->/dev/full"}},
     join(kZur, {"--zur", "--out", "r"}),
     "ERROR: in writing file r.zur .\n",
     {"r.rsq"}},
    {"TextLayoutOnAFullDisk",
     {{"r.txt", "->/dev/full"}},
     {"--befile", "@omics/annot", "--make-tefile", "--out", "r.txt"},
     "ERROR: in writing text file r.txt .\n",
     {}},
};

}  // namespace

TEST_P(RefusedRun, EndsWithAnErrorAndNoOutput) {
  const RefusedCase& c = GetParam();
  const std::string dir = make_temp_dir("e2e_refused");
  for (const auto& [name, content] : c.files) {
    const std::string path = dir + "/" + name;
    if (content.rfind("->", 0) == 0)
      ASSERT_EQ(symlink(content.substr(2).c_str(), path.c_str()), 0);
    else if (content == "/")
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else if (!content.empty() && content[0] == '@')
      write_file(path, read_file(test_data(content.substr(1))));
    else
      write_file(path, content);
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));
  const RunResult r = run_varn(args, dir);
  EXPECT_EQ(r.status, 1) << r.out;
  // The variance-QTL module reports its errors on standard error.
  EXPECT_TRUE(text_contains(r.out + r.err, c.message)) << r.out << r.err;
  EXPECT_FALSE(text_contains(r.out, "have been saved")) << r.out;
  for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(dir + "/" + name)) << name;
  for (const std::string& name : directory_entries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });
