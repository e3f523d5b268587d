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

// Each entry of a table describes one run of varn that has to fail, and a single parameterised
// test plays them all. The test creates the entry's files in a new directory, expands the "@"
// shorthand in the arguments, starts varn there, then checks the status, the message and the
// absence of outputs. The helpers before the table make the inputs, such as constant traits,
// edited binary values and shortened ID lists. They run while kCases is being initialised, so
// fixtures are read at that point already. File names in an entry are relative to the run's
// directory: "r" after --out and "r.linear" in `absent` meet there.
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

// A leading "@" is the only thing replaced: "@assoc/assoc.phen" becomes
// test_data("assoc/assoc.phen"), while "c.phen", "--linear" and an empty argument come back
// unchanged. Prefixes such as "@reml/orm_1" work as well, because nothing here asks whether the
// path exists. The contents in `files` do not pass through this function; there "@" means a copy
// of the fixture and not its path, and the test handles it itself.
std::string expand(const std::string& arg) {
  return !arg.empty() && arg[0] == '@' ? test_data(arg.substr(1)) : arg;
}

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of RefusedCase. Without it a failed case would show its parameter
// as a dump of the object's bytes instead of its name.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

// Nothing is shared between cases, so the body is empty: the class ties the test to the parameter
// type that GetParam() returns, and the run's directory is a local of the test.
class RefusedRun : public ::testing::TestWithParam<RefusedCase> {};

// The association fixture with its covariates, and the ZUR fixture with its
// trait and covariate.
const std::vector<std::string> kAssoc = {"--befile", "@assoc/assoc", "--qcovar", "@assoc/assoc.qcovar",
                                         "--covar", "@assoc/assoc.covar"};
// Objects at namespace scope in one source file are initialised in the order of their definitions.
// kCases joins this list into its entries while it is being built, so the list has to stay above
// kCases, as do kAssoc, kQtl and kNanOrm; moved below, it would be read before its constructor has
// run. The "@" names stay as they are until the test expands them.
const std::vector<std::string> kZur = {"--befile", "@zur/zur", "--pheno", "@zur/zur.phen",
                                       "--qcovar", "@zur/zur.qcovar"};

// The first list is taken by value, so appending to it leaves shared lists such as kAssoc
// unchanged for the next entry. The order is kept and calls can be nested: join({"--efile",
// "c.txt"}, join(kQtl, {"--eqtl", "--out", "r"})) gives --efile c.txt --bfile @qtl/qtl --eqtl
// --out r.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A trait of `value` for every individual of the association fixture (F01 I01
// .. F43 I43), or for its first `count`.
std::string assoc_trait(const std::string& value, int count = 43) {
  // The value is text, not a number, so that it reaches the file exactly as the expected message
  // repeats it: "-1.5" here, "have -1.5" there. The number of individuals in those messages
  // depends on the options of the entry: 43 where no covariate file is given, 41 where kAssoc
  // brings its two.
  std::string text;
  for (int i = 1; i <= count; ++i) {
    // Pads to two digits to match the IDs of the fixture: i = 7 gives "07" and the line "F07 I07
    // 3", i = 12 gives "12". Without the zero the first nine individuals would not be found in the
    // data, and the counts in the expected messages would be off.
    const std::string k = (i < 10 ? "0" : "") + std::to_string(i);
    text += "F" + k + " I" + k + " " + value + "\n";
  }
  return text;
}

// The IDs of a fixture's lines (its first two words) with `value` after
// each: a trait or a covariate that does not vary.
std::string constant_column(const std::string& fixture, const std::string& value) {
  // Taking the IDs from the fixture keeps the new column matched to the same individuals, so the
  // run fails because of the values and not because nobody is in common. Used as a covariate, a
  // column of "1" equals the column of the mean, which makes the covariate matrix singular; the
  // cases with collinear covariates rest on that.
  std::string text;
  for (const std::string& line : read_lines(test_data(fixture))) {
    const std::vector<std::string> words = split_ws(line);
    // Lines of fewer than two words, such as a blank one, are skipped, which also keeps words[1]
    // in range. Any further columns of the fixture are dropped and replaced by the one value.
    if (words.size() >= 2) text += words[0] + " " + words[1] + " " + value + "\n";
  }
  return text;
}

// The .bod fixture `fixture` of n individuals with minus infinity in the
// cell of probe p, individual i.
std::string with_minus_infinity(const std::string& fixture, int n, int p, int i) {
  std::string bod = read_file(test_data(fixture));
  // With IEEE doubles -HUGE_VAL is minus infinity, which the case expects varn to report as the
  // invalid value "-inf" instead of computing a matrix from it. The bytes are copied with memcpy
  // because a value that starts 12 bytes into the file is not aligned for a double.
  const double minus_inf = -HUGE_VAL;
  // Twelve bytes come before the values, then the n values of each probe follow one another, 8
  // bytes each, with p and i counted from 0. For n = 12, p = 30, i = 5 this is value 30 * 12 + 5 =
  // 365, at byte 12 + 365 * 8 = 2932; the message then names the sixth individual, F6:I6. The
  // caller must pass the fixture's real n and a cell inside it, as neither is checked here:
  // another n would hit another cell.
  std::memcpy(&bod[12 + (static_cast<std::size_t>(p) * n + i) * 8], &minus_inf, 8);
  return bod;
}

// An efile of the individuals of a fixture's table (its first two words)
// with the probes p1 p2 p3, every value `value` ("NA": all missing).
std::string efile_for(const std::string& fixture, const std::string& value) {
  // The header names both FID and IID, so the file has to be read without --no-fid. Its three
  // probe columns are the "3 probes" of the expected messages; a fourth would mean changing those
  // texts too.
  std::string text = "FID IID p1 p2 p3\n";
  for (const std::string& line : read_lines(test_data(fixture))) {
    const std::vector<std::string> words = split_ws(line);
    // The value is written as it is given. "2.5" makes three constant probes and "NA" three
    // without any value; neither leaves anything to test, but varn words the two causes
    // differently ("none of the 3 probes varies" and "every value of the 3 probes is missing"), so
    // the choice of value decides which message an entry must expect.
    if (words.size() >= 2) text += words[0] + " " + words[1] + " " + value + " " + value + " " + value + "\n";
  }
  return text;
}

// The .bod fixture `fixture` with every value `value`.
std::string constant_bod(const std::string& fixture, double value) {
  // Editing a copy of the fixture keeps its size and its first 12 bytes, so the result still fits
  // the .oii and .opi tables that the entry copies beside it. The run can then get as far as the
  // fit, whose message the entry expects.
  std::string bod = read_file(test_data(fixture));
  // Starts after the 12 leading bytes and goes on while a whole value still fits, so the copy
  // never runs past the end. With 28 bytes it writes at 12 and 20, then stops, since 28 + 8 is
  // above 28.
  for (std::size_t at = 12; at + 8 <= bod.size(); at += 8) std::memcpy(&bod[at], &value, 8);
  return bod;
}

// A relationship matrix of n individuals that is 0 for every pair (binary).
std::string zero_orm(int n) { return std::string(static_cast<std::size_t>(n) * (n + 1) / 2 * 4, '\0'); }

// The first `count` lines of a fixture.
std::string first_lines(const std::string& fixture, std::size_t count) {
  // Whole lines are kept, further columns included, and the result serves as a --keep list. Two
  // lines of qtl/expr.oii leave two individuals, one fewer than the three that the variance test
  // asks for; two lines of qtl/qtl.fam leave fewer individuals than the three covariate columns of
  // another entry.
  std::string text;
  const std::vector<std::string> lines = read_lines(test_data(fixture));
  // The second bound matters when the fixture has fewer than `count` lines: all of them are then
  // returned, with no error. The newline is added back because read_lines returns the lines
  // without it.
  for (std::size_t k = 0; k < count && k < lines.size(); ++k) text += lines[k] + "\n";
  return text;
}

// The fixture without its line `skip` (from 0).
std::string without_line(const std::string& fixture, std::size_t skip) {
  std::string text;
  const std::vector<std::string> lines = read_lines(test_data(fixture));
  // A `skip` at or beyond the number of lines matches none of them, and the fixture comes back
  // complete; the entry would then no longer hold a mismatch.
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (k != skip) text += lines[k] + "\n";
  return text;
}

// Genotype input shared by the QTL entries. It names neither an analysis nor an output, so each
// entry adds its own, for example --eqtl, --mlm or --vqtl with --out r, along with the expression
// data or the trait.
const std::vector<std::string> kQtl = {"--bfile", "@qtl/qtl"};
// Middle part of a longer message. The entry begins its text with std::string("Error: ...")
// because two plain character pointers cannot be added. The counts 3 and 4 belong to the little
// efile written out in that entry (p1 to p3, F1 to F4), so the fragment does not suit inputs of
// another size.
const char* const kValuesAllMissing =
    "every value of the 3 probes is missing for the 4 individuals";
// Expected where values are present but equal within each probe. A missing cell does not count as
// variation: the entry for the constant ORM has a probe with 7, 7, 7 and NA. The PCA entry expects
// the same words, as the matrix computed from its probes is 0 as well.
const char* const kNoProbeVaries =
    "none of the 3 probes varies over the 4 individuals (the values of each are all equal, or "
    "missing)";

// The lower triangle of a 2 x 2 relationship matrix as 32-bit floats: 1,
// NaN, 1.
const std::string kNanOrm("\x00\x00\x80\x3f\x00\x00\xc0\x7f\x00\x00\x80\x3f", 12);

// The fields come in the order name, files, args, message, absent. The message is searched for as
// a part of the output, so an entry may stop early, as the --prevalence one does at "but the trait
// in". A name that the entry itself links to /dev/full is left out of `absent`, because the link
// is there before the run; that is why the last entry has an empty list. Counts in the messages
// follow from the fixtures, so a fixture that changes size needs its messages changed as well.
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

    // Data that leave a result of nothing (faults mended: each was saved, or
    // written as a set without a single result, with status 0).
    {"OrmOfValuesThatAreAllMissing",
     {{"m.txt", "FID IID p1 p2 p3\nF1 I1 NA NA NA\nF2 I2 NA NA NA\nF3 I3 NA NA NA\nF4 I4 NA NA NA\n"}},
     {"--efile", "m.txt", "--make-orm-bin", "--out", "r"},
     std::string("Error: the ORM is 0 for every pair of the 4 individuals: ") + kValuesAllMissing +
         ". Nothing is saved.\n",
     {"r.orm.bin", "r.orm.N.bin", "r.orm.id"}},
    {"OrmOfProbesThatAreConstant",
     // 0.1 is no double: its rounded mean differs from it in the last bit.
     {{"c.txt", "FID IID p1 p2 p3\nF1 I1 0.1 7 NA\nF2 I2 0.1 7 0.3\nF3 I3 0.1 7 0.3\nF4 I4 0.1 NA 0.3\n"}},
     {"--efile", "c.txt", "--make-orm-gz", "--orm-alg", "2", "--out", "r"},
     std::string("Error: the ORM is 0 for every pair of the 4 individuals: ") + kNoProbeVaries +
         ". Nothing is saved.\n",
     {"r.orm.gz", "r.orm.id"}},
    {"PcaOfProbesThatAreConstant",
     {{"c.txt", "FID IID p1 p2 p3\nF1 I1 0.1 7 3\nF2 I2 0.1 7 3\nF3 I3 0.1 7 3\nF4 I4 0.1 7 3\n"}},
     {"--efile", "c.txt", "--pca", "--out", "r"},
     std::string("Error: the ORM is 0 for every pair of the 4 individuals: ") + kNoProbeVaries,
     {"r.eigenval", "r.eigenvec", "r.orm.bin", "r.orm.N.bin", "r.orm.id"}},
    {"PcaOfOneIndividual",
     {{"k.txt", "F03 I03\n"}},
     {"--befile", "@pca/pca", "--keep", "k.txt", "--pca", "--out", "r"},
     "Error: the principal component analysis needs at least two individuals; one is left (F03 "
     "I03).\n",
     {"r.eigenval", "r.eigenvec", "r.orm.bin", "r.orm.N.bin", "r.orm.id"}},
    {"PcaOfAnOrmThatIsZero",
     {{"z.orm.id", "@reml/orm_1.orm.id"}, {"z.orm.bin", zero_orm(160)}},
     {"--orm", "z", "--pca", "--out", "r"},
     "Error: the ORM z is 0 for every pair of its 160 individuals: it relates no one.\n",
     {"r.eigenval", "r.eigenvec"}},
    {"EqtlOfProbesThatAreConstant",
     {{"c.txt", efile_for("qtl/expr.oii", "2.5")}},
     join({"--efile", "c.txt"}, join(kQtl, {"--eqtl", "--out", "r"})),
     "Error: no probe can be tested in the eQTL analysis: none of the 3 probes varies over the 101 "
     "individuals (the values of each are all equal, or missing).\n",
     {"r.besd", "r.esi", "r.epi"}},
    {"EqtlOfProbesThatAreAllMissing",
     {{"m.txt", efile_for("qtl/expr.oii", "NA")}},
     join({"--efile", "m.txt"}, join(kQtl, {"--eqtl", "--cis", "--out", "r"})),
     "Error: no probe can be tested in the eQTL analysis: every value of the 3 probes is missing "
     "for the 101 individuals.\n",
     {"r.besd", "r.esi", "r.epi"}},
    {"MixedModelEqtlOfProbesThatAreConstant",
     {{"c.txt", efile_for("qtl/expr.oii", "2.5")}},
     join({"--efile", "c.txt", "--grm", "@qtl/qtl"}, join(kQtl, {"--mlm", "--cis", "--out", "r"})),
     "Error: no probe can be tested in the mixed-model eQTL analysis: none of the 3 probes varies",
     {"r.besd", "r.esi", "r.epi", "r.failed.probe.list"}},
    {"VqtlOfProbesThatAreConstant",
     {{"c.txt", efile_for("qtl/expr.oii", "2.5")}},
     join({"--efile", "c.txt"}, join(kQtl, {"--vqtl", "--out", "r"})),
     "Error: no probe can be tested in the vQTL analysis: none of the 3 probes varies",
     {"r.besd", "r.esi", "r.epi", "r.novar.list", "r.singleton.list"}},
    {"VqtlOfTwoIndividuals",
     {{"k.txt", first_lines("qtl/expr.oii", 2)}},
     join({"--befile", "@qtl/expr", "--keep", "k.txt"}, join(kQtl, {"--vqtl", "--out", "r"})),
     "Error: 2 individuals are in common; a variance test of two genotype groups needs at least "
     "3.\n",
     {"r.besd", "r.esi", "r.epi", "r.novar.list", "r.singleton.list"}},
    {"VqtlOfATraitOfTwoIndividuals",
     {{"k.txt", "fam0 ind0\nfam1 ind1\n"}},
     join({"--pheno", "@qtl/vqtl.phen", "--keep", "k.txt"}, join(kQtl, {"--vqtl", "--out", "r"})),
     "individuals have a value of the trait in",
     {"r.vqtl", "r.ma", "r.novar.list", "r.singleton.list"}},

    // Layouts that do not match the one asked for: the values were read
    // as IDs, or the IDs as values (faults mended: the first read a
    // probe fewer and numbers as IDs without a word).
    {"EfileWithOneIdColumnReadWithFamilyIds",
     {{"e.txt", "ID p1 p2\nI1 0.5 0.25\nI2 0.75 1.5\nI3 0.125 2\n"}},
     {"--efile", "e.txt", "--make-bod", "--out", "r"},
     "Error: the individual IDs in column 2 of e.txt read as values (\"0.5\" in line 2, say): the "
     "file seems to hold one ID column before its values, not the two (family ID, individual ID) of "
     "the layout without --no-fid. Read it with --no-fid.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"EfileWithFamilyIdsReadWithNoFid",
     {{"e.txt", "FID IID p1 p2\nF1 I1 0.5 0.25\nF2 I2 0.75 1.5\n"}},
     {"--efile", "e.txt", "--no-fid", "--make-bod", "--out", "r"},
     "ERROR: Invalid value \"I1\" found in line 2 of e.txt.\nError: with --no-fid an efile has one "
     "ID column and column 2 holds the first probe's values, and \"I1\" is no value; if the file "
     "has two ID columns, family and individual ID, read it without --no-fid.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"TefileWithOneHeaderLineReadWithFamilyIds",
     {{"t.txt", "ID I1 I2 I3\np1 0.5 0.75 0.125\np2 0.25 1.5 2\n"}},
     {"--tefile", "t.txt", "--make-bod", "--out", "r"},
     "Error: the individual IDs in line 2 of t.txt read as values (\"0.5\", say): the file seems "
     "to have one header line (the individual IDs) before its probe rows, not the two (family IDs, "
     "individual IDs) of the layout without --no-fid. Read it with --no-fid.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"TefileWithFamilyIdsReadWithNoFid",
     {{"t.txt", "FID F1 F2\nIID I1 I2\np1 0.5 0.75\n"}},
     {"--tefile", "t.txt", "--no-fid", "--make-bod", "--out", "r"},
     "ERROR: Invalid value \"I1\" found in line 2 of t.txt.\nError: with --no-fid a tefile has one "
     "header line and line 2 holds the first probe's values, and \"I1\" is no value; if the file "
     "has two header lines, family and individual IDs, read it without --no-fid.\n",
     {"r.bod", "r.oii", "r.opi"}},
    {"OrmWhoseIdFileLostALine",
     {{"o.orm.id", without_line("reml/orm_1.orm.id", 80)}, {"o.orm.bin", "@reml/orm_1.orm.bin"}},
     {"--orm", "o", "--pheno", "@reml/y1.phen", "--reml", "--out", "r"},
     "Error: o.orm.bin holds 12880 values (the lower triangle of 160 individuals), but the 159 "
     "individuals of o.orm.id need 12720: the ID file and the matrix do not belong together (has the "
     "ID file lost or gained a line?).\n",
     {"r.rsq"}},
    {"OrmWhoseCountFileBelongsToOthers",
     {{"o.orm.id", "@orm/grmA.orm.id"}, {"o.orm.bin", "@orm/grmA.orm.bin"},
      {"o.orm.N.bin", "@reml/orm_1.orm.bin"}},
     {"--orm", "o", "--make-orm", "--out", "r"},
     "Error: o.orm.N.bin holds 12880 values (the lower triangle of 160 individuals), but the",
     {"r.orm.bin", "r.orm.N.bin", "r.orm.id"}},

    // Refusals that name their cause (faults mended: the fit's message
    // alone, or the trait reader's, said nothing of it).
    {"RemlOnAnOrmThatIsZero",
     {{"z.orm.id", "@reml/orm_1.orm.id"}, {"z.orm.bin", zero_orm(160)}},
     {"--orm", "z", "--pheno", "@reml/y1.phen", "--reml", "--out", "r"},
     "Error: matrix H is not invertible.\nError: the ORM z is 0 for every pair of the 160 "
     "individuals, so its variance component can not be estimated.\n",
     {"r.rsq"}},
    {"RemlOnProbesThatAreConstant",
     {{"c.txt", efile_for("reml/orm_1.orm.id", "0.1")}},
     {"--efile", "c.txt", "--pheno", "@reml/y1.phen", "--reml", "--out", "r"},
     "Error: matrix H is not invertible.\nError: the ORM of the 3 probes of the data is 0 for every "
     "pair of the 160 individuals, so its variance component can not be estimated: none of the 3 "
     "probes varies over these individuals (the values of each are all equal, or missing).\n",
     {"r.rsq"}},
    {"ZurOnProbesThatAreConstant",
     {{"c.oii", "@zur/zur.oii"}, {"c.opi", "@zur/zur.opi"}, {"c.bod", constant_bod("zur/zur.bod", 0.7)}},
     {"--befile", "c", "--pheno", "@zur/zur.phen", "--zur", "--out", "r"},
     "Error: matrix H is not invertible.\nError: the ORM of the 400 probes of the data is 0 for "
     "every pair of the 300 individuals",
     {"r.zur", "r.rsq"}},
    {"RemlOnAnOrmListedTwice",
     {{"l.txt", test_data("reml/orm_1") + "\n" + test_data("reml/orm_2") + "\n" +
                    test_data("reml/orm_1") + "\n"}},
     {"--multi-orm", "l.txt", "--pheno", "@reml/y3.phen", "--reml", "--out", "r"},
     "Error: matrix H is not invertible.\nError: the ORM " + test_data("reml/orm_1") +
         " (line 1 of the list l.txt) and the ORM " + test_data("reml/orm_1") +
         " (line 3 of the list l.txt) are the same matrix over the 160 individuals, so their "
         "variance components can not be told apart (is one file listed twice?).\n",
     {"r.rsq"}},
    {"RemlOnAnEmptyOrmIdFile",
     {{"e.orm.id", ""}, {"e.orm.bin", ""}},
     {"--orm", "e", "--pheno", "@reml/y1.phen", "--reml", "--out", "r"},
     "Error: no individual found in gene expression / methylation data.\nError: the ID file "
     "e.orm.id lists no individual (it is empty).\n",
     {"r.rsq"}},
    {"RemlOnAnEmptyOrmList",
     {{"l.txt", ""}},
     {"--multi-orm", "l.txt", "--pheno", "@reml/y1.phen", "--reml", "--out", "r"},
     "Error: no individual found in gene expression / methylation data.\nError: the --multi-orm "
     "list l.txt names no ORM file (it is empty).\n",
     {"r.rsq"}},
    {"OrmMergeOfAnEmptyList",
     {{"l.txt", "\n"}},
     {"--multi-orm", "l.txt", "--make-orm", "--out", "r"},
     "ERROR: no individual is in common among the input files.\nError: the list l.txt names no ORM "
     "file (it is empty).\n",
     {"r.orm.bin", "r.orm.N.bin", "r.orm.id"}},
    {"PriorVariancesThatAreAllZero",
     {},
     {"--orm", "@reml/orm_1", "--pheno", "@reml/y1.phen", "--reml", "--reml-priors-var", "0,0",
      "--out", "r"},
     "Error: V matrix is not positive-definite.\nError: --reml-priors-var 0,0 starts every variance "
     "component at 0, so V = 0; give the residual variance (the last value) a starting value above "
     "0.\n",
     {"r.rsq"}},
    {"EqtlWithFewerIndividualsThanCovariates",
     {{"k.txt", first_lines("qtl/qtl.fam", 2)}},
     join({"--befile", "@qtl/expr", "--keep", "k.txt", "--qcovar", "@qtl/qtl.qcovar"},
          join(kQtl, {"--eqtl", "--out", "r"})),
     "The matrix is not invertible. please check the correlation of the covariates.\nError: 2 "
     "individuals are left for 3 covariate columns (the mean included): the covariates can not be "
     "estimated from fewer individuals than columns.\n",
     {"r.besd", "r.esi", "r.epi", "r.H.mat"}},
    {"EqtlWithCollinearCovariatesLeavesNoMatrixDump",
     {{"q1.txt", constant_column("qtl/qtl.qcovar", "1")}},
     join({"--befile", "@qtl/expr", "--qcovar", "q1.txt"}, join(kQtl, {"--eqtl", "--out", "r"})),
     "The matrix is not invertible. please check the correlation of the covariates.\n",
     {"r.besd", "r.esi", "r.epi", "r.H.mat"}},
    {"VqtlModuleWithoutGenotypes",
     {},
     {"--vqtl", "--vqtl-mtd", "drm", "--pheno-bod", "@vqtl_module/expr", "--out", "r"},
     "Error: --geno is missing: the module needs the genotypes (--geno, a PLINK prefix) and the "
     "omics data (--pheno-bod, a BOD prefix).\n",
     {"r.besd", "r.esi", "r.epi"}},
    {"VqtlModuleWithoutOmicsData",
     {},
     {"--vqtl", "--vqtl-mtd", "svlm", "--geno", "@vqtl_module/geno", "--out", "r"},
     "Error: --pheno-bod is missing: the module needs the genotypes",
     {"r.besd", "r.esi", "r.epi"}},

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

// Preparing links and directories uses ASSERT, since going on after a failure there would test
// some other input. The checks after the run use EXPECT, so that one failure does not hide the
// others and the directory is still removed at the end.
TEST_P(RefusedRun, EndsWithAnErrorAndNoOutput) {
  const RefusedCase& c = GetParam();
  // Entries reuse the same names, such as r, c.txt and l.txt. With a common directory, an output
  // left by one case could fail the absence check of the next, or its input could be picked up by
  // mistake.
  const std::string dir = make_temp_dir("e2e_refused");
  for (const auto& [name, content] : c.files) {
    const std::string path = dir + "/" + name;
    // rfind with position 0 can match at the start only, so this is a prefix test. "->/dev/full"
    // makes a link to /dev/full, a device where every write fails for lack of space. The tests
    // that follow go from special to plain: exactly "/" is a directory, a leading "@" a copy, and
    // anything else is written as it stands, the empty text giving an empty file. A literal
    // content that begins with "->" or "@" can therefore not be expressed in the table.
    if (content.rfind("->", 0) == 0)
      ASSERT_EQ(symlink(content.substr(2).c_str(), path.c_str()), 0);
    else if (content == "/")
      ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else if (!content.empty() && content[0] == '@')
      write_file(path, read_file(test_data(content.substr(1))));
    else
      write_file(path, content);
  }
  // The entry is const and may share its strings with others, so the expanded arguments go into a
  // new list. Names without "@", such as "e" or "c.phen", stay relative and are found in the
  // directory that the run is given.
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(expand(a));
  const RunResult r = run_varn(args, dir);
  // Exactly 1 is required, so an ending with any other nonzero status fails the case just as a
  // success does. The run's output is attached because it usually tells which step was reached.
  EXPECT_EQ(r.status, 1) << r.out;
  // The variance-QTL module reports its errors on standard error.
  EXPECT_TRUE(text_contains(r.out + r.err, c.message)) << r.out << r.err;
  // Catches a run that announces a saved result and fails afterwards: the status and the error
  // text alone would let that pass.
  EXPECT_FALSE(text_contains(r.out, "have been saved")) << r.out;
  // The names are checked one by one, and the failing one is printed. Entries about tasks list the
  // split forms too, for example r_3_4.linear for --task-num 3 with --task-id 4, since a result
  // could turn up under such a name instead of r.linear.
  for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(dir + "/" + name)) << name;
  // Looks at every entry of the directory, not just at expected names, as the name of a temporary
  // is not known in advance. The search finds ".tmp" anywhere in a name, so the input files of an
  // entry must not contain it either.
  for (const std::string& name : directory_entries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  // Comes last, because the checks above still look into the directory.
  remove_tree(dir);
}

// Makes one test for each entry of kCases, so adding an entry to the table is enough to add a
// case; no other list has to be kept in step.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           // The entry's name becomes the end of the test's name, as in
                           // Cases/RefusedRun.EndsWithAnErrorAndNoOutput/EmptyProbeTable, which
                           // lets a filter pick a single case. GoogleTest accepts letters, digits
                           // and underscores here and requires each name to be unique, so a new
                           // entry needs a name of that form that no other entry has.
                           return std::string(info.param.name);
                         });
