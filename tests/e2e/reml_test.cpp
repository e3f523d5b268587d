// The REML analysis run (--reml) end to end on the fixtures of
// tests/data/reml: relationship matrices made by plink1.9 --make-grm-bin on
// simulated genotypes (renamed to .orm.*) and simulated traits, written by
// /usr/bin/python3 tests/tools/make_reml_fixtures.py generate.
//
// Every reference number below is printed by
//   /usr/bin/python3 tests/tools/make_reml_fixtures.py refs
// which maximises the restricted log-likelihood directly with scipy
// (L-BFGS-B over the variances, then Newton steps on the score) and takes
// the standard errors from the inverse average-information (AI) or Fisher
// information at the maximum.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "reml/rsq_reader.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// The allowance scales with the reference: want 0.7416 at tol 1e-3 accepts about 0.7409 to 0.7423.
// A reference of 0 would demand an exact match, and a NaN result fails because the comparison is
// false.
bool close_rel(double got, double want, double tol) {
  return std::fabs(got - want) <= tol * std::fabs(want);
}

std::string reml_data(const std::string& name) { return test_data("reml/" + name); }

// An estimate with its standard error, as the .rsq file holds them.
struct Pair {
  // Same order as the two numbers of a result row, so value is compared with row[0] and se with
  // row[1].
  double value, se;
};

// Reference block "--orm orm_1 --pheno y1.phen".
const Pair kY1VO = {0.7415637066, 0.4590260607}, kY1Ve = {1.502376982, 0.4324384003};
// The values follow from the two components: 0.7416 + 1.5024 = 2.2439, and 0.7416 / 2.2439 =
// 0.3305. The standard errors do not add up this way because the two estimates are correlated.
const Pair kY1Vp = {2.243940689, 0.2572228281}, kY1H = {0.3304738446, 0.193346399};
// Standard errors from the Fisher information at the same maximum. They differ from the
// average-information ones above (0.4305 against 0.4590 for V(O)), so a run must be compared with
// the set that its algorithm uses.
const double kY1FisherSe[2] = {0.4304987118, 0.4089652602};  // V(O), V(e)
const double kY1FisherSeVp = 0.2565376801, kY1FisherSeH = 0.1809085273;
// The three belong together: LRT = 2 * (logL - logL0) = 2 * (146.0638 - 144.7549) = 2.6179.
const double kY1LogL = -144.7549089, kY1LogL0 = -146.0638363, kY1Lrt = 2.61785478;
// Half the upper tail of a chi-square with one degree of freedom at 2.6179, that is 0.1057 / 2,
// since under the null hypothesis the variance lies on the boundary of its range.
const double kY1Pval = 0.05283360383;

// Each test gets its own temporary directory, removed afterwards, so output names such as "r" can
// repeat between tests. Within one test a second run with the same --out replaces the files of the
// first, so anything needed from them has to be read before that.
class RemlRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_reml"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  // --orm orm_1 --pheno <trait> --reml plus the extra arguments, out "r".
  RunResult run_one(const std::string& trait, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--orm", reml_data("orm_1"), "--pheno", reml_data(trait),
                                     "--reml", "--out", "r"};
    // The extra arguments land after --reml. Position can matter: ThreeMatricesFromAList shows
    // that --multi-orm ahead of --reml gives a different run.
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }
  // Parses the file anew on each call. Callers keep the map in a non-const variable because
  // operator[] inserts an empty row for a label that is not there.
  std::map<std::string, std::vector<double>> rsq() const { return read_rsq(at("r.rsq")); }
  std::string dir_;
};

// A label absent from the results arrives here as an empty row and fails the size check before
// row[0] is read. That ASSERT leaves only this helper, so the calling test goes on to its
// remaining rows, and the trace tells which one failed.
void expect_row(const std::vector<double>& row, double value, double se, double tol,
                const char* what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_TRUE(close_rel(row[0], value, tol)) << row[0] << " vs " << value;
  EXPECT_TRUE(close_rel(row[1], se, tol)) << row[1] << " vs " << se;
}

TEST_F(RemlRun, OneOrmAgreesWithTheDirectMaximisationForEveryAlgorithm) {
  struct Case {
    const char* alg;
    // Applies to the components and their standard errors alike; the likelihood figures below keep
    // their own fixed tolerances in all three cases.
    double estimate_tol;  // relative
    // True selects the average-information standard errors, false the Fisher ones.
    bool ai_se;
  } cases[] = {
      {"0", 1e-3, true},
      {"1", 1e-3, false},
      // EM stops once a step changes the components by less than 1e-4
      // (relative); on this flat likelihood that leaves it 0.7% short of the
      // maximum (156 iterations), while logL, LRT and Pval agree to 1e-3.
      {"2", 1e-2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("--reml-alg ") + c.alg);
    // The high iteration limit leaves room for the slow EM case, which needs 156 steps; a run that
    // hits its limit ends with status 1 and writes no .rsq file.
    const RunResult r = run_one("y1.phen", {"--reml-alg", c.alg, "--reml-maxit", "1000"});
    ASSERT_EQ(r.status, 0) << r.out;
    auto rows = rsq();
    const double t = c.estimate_tol;
    if (c.ai_se) {
      expect_row(rows["V(O)"], kY1VO.value, kY1VO.se, t, "V(O)");
      expect_row(rows["V(e)"], kY1Ve.value, kY1Ve.se, t, "V(e)");
      expect_row(rows["Vp"], kY1Vp.value, kY1Vp.se, t, "Vp");
      expect_row(rows["V(O)/Vp"], kY1H.value, kY1H.se, t, "V(O)/Vp");
    } else {
      expect_row(rows["V(O)"], kY1VO.value, kY1FisherSe[0], t, "V(O)");
      expect_row(rows["V(e)"], kY1Ve.value, kY1FisherSe[1], t, "V(e)");
      expect_row(rows["Vp"], kY1Vp.value, kY1FisherSeVp, t, "Vp");
      expect_row(rows["V(O)/Vp"], kY1H.value, kY1FisherSeH, t, "V(O)/Vp");
    }
    // Log-likelihoods need a tight tolerance because the test statistic rests on their small
    // difference. 1e-5 of 144.75 is about 0.0014, whereas 1e-3 would allow 0.14, a tenth of the
    // 1.31 gap between the two models.
    EXPECT_TRUE(close_rel(rows["logL"][0], kY1LogL, 1e-5));
    EXPECT_TRUE(close_rel(rows["logL0"][0], kY1LogL0, 1e-5));
    EXPECT_TRUE(close_rel(rows["LRT"][0], kY1Lrt, 1e-3));
    EXPECT_TRUE(close_rel(rows["Pval"][0], kY1Pval, 1e-3));
    // Comparing whole vectors also checks that the row holds a single number, with no standard
    // error beside it.
    EXPECT_EQ(rows["df"], std::vector<double>{1});
    EXPECT_EQ(rows["n"], std::vector<double>{160});
    EXPECT_TRUE(contains(r.out, "160 individuals are in common in the input files.\n"));
    EXPECT_TRUE(contains(r.out, "Summary result of REML analysis has been saved in the file [r.rsq]."));
  }
}

TEST_F(RemlRun, GrmFilesServeAsTheMatrixOfGrm) {
  // The same matrix under its plink names (.grm.*) through --grm.
  for (const char* ext : {".bin", ".id"}) {
    const std::string bytes = read_file(reml_data(std::string("orm_1.orm") + ext));
    write_file(at(std::string("g.grm") + ext), bytes);
  }
  ASSERT_EQ(run_one("y1.phen").status, 0);
  // Kept in memory before the next run, which writes to the same r.rsq.
  const std::string via_orm = read_file(at("r.rsq"));
  const RunResult r =
      run({"--grm", at("g"), "--pheno", reml_data("y1.phen"), "--reml", "--out", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Byte equality, not a tolerance: the same matrix and trait must lead to an identical file
  // whichever option names the matrix.
  EXPECT_EQ(read_file(at("r.rsq")), via_orm);
}

TEST_F(RemlRun, CovariatesGiveTheGeneralisedLeastSquaresFixedEffects) {
  // Reference block "--orm orm_1 --pheno y1.phen --qcovar q.txt --covar c.txt":
  // intercept, two quantitative covariates, sex M, batch b2, batch b3.
  const double fixed[6] = {1.228502318, 0.5056609209, -0.1032142449,
                           0.4090983896, -0.05852233412, -0.3041783804};
  // Same order as the estimates: 1 intercept + 2 quantitative + 1 for sex + 2 for batch = 6
  // entries. The file rows carry no names, so position alone ties an estimate to its covariate.
  const double fixed_se[6] = {0.2249363378, 0.1075859163, 0.1081131065,
                              0.2207865029, 0.2718748872, 0.2699974762};
  const RunResult r = run_one("y1.phen", {"--qcovar", reml_data("q.txt"), "--covar",
                                          reml_data("c.txt"), "--reml-est-fix",
                                          "--output-residual"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto rows = rsq();
  expect_row(rows["V(O)"], 0.6111433658, 0.384700493, 1e-3, "V(O)");
  expect_row(rows["V(e)"], 1.351840022, 0.3712310915, 1e-3, "V(e)");
  EXPECT_TRUE(close_rel(rows["logL"][0], -140.5570871, 1e-5));
  EXPECT_TRUE(close_rel(rows["LRT"][0], 2.948052814, 1e-3));

  const std::vector<std::string> lines = read_lines(at("r.rsq"));
  std::size_t head = 0;
  while (head < lines.size() && lines[head] != "Fix_eff\tSE") ++head;
  // Requires the header and its six rows to end the file. If the header is not found, head equals
  // lines.size() and this fails, so the loop below cannot index past the end.
  ASSERT_EQ(lines.size(), head + 7);
  for (int i = 0; i < 6; ++i) {
    const std::vector<std::string> w = split_ws(lines[head + 1 + i]);
    EXPECT_TRUE(close_rel(std::atof(w[0].c_str()), fixed[i], 1e-3)) << i << " " << w[0];
    EXPECT_TRUE(close_rel(std::atof(w[1].c_str()), fixed_se[i], 1e-3)) << i << " " << w[1];
  }
  // Matched literally, including the detached "s" that is printed for several effects; with a
  // single effect it is left out, as the next test expects. The short prefix 1.22 suits the
  // tolerance: 1.2285 within 0.1% stays between 1.2273 and 1.2297.
  EXPECT_TRUE(contains(r.out, "Estimate of fixed effect s:\n\nSource\tEstimate\tSE\nmean\t1.22"));
  EXPECT_TRUE(contains(r.out, "\nX_6\t-0.30"));

  // y - X b at the estimates, FID, IID and the value.
  const std::vector<std::string> adj = read_lines(at("r.adj.phen"));
  ASSERT_EQ(adj.size(), 160u);
  const std::vector<std::string> first = split_ws(adj[0]), second = split_ws(adj[1]);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0] + " " + first[1], "fam000 ind000");
  EXPECT_TRUE(close_rel(std::atof(first[2].c_str()), -0.1459309094, 1e-3)) << first[2];
  EXPECT_TRUE(close_rel(std::atof(second[2].c_str()), 1.920155082, 1e-3)) << second[2];
  EXPECT_TRUE(contains(r.out, "\nSaving adjusted non-missing phenotype to r.adj.phen ...\n"));
}

// No --reml-est-fix here: asking for the residuals is enough to get the fixed effect block in both
// the log and the .rsq file.
TEST_F(RemlRun, AdjustedPhenotypeAloneStillEstimatesTheFixedEffects) {
  // Intercept only: the GLS mean 1.307735031 (block "--orm orm_1 --pheno
  // y1.phen"), and y - mean for the first two individuals.
  const RunResult r = run_one("y1.phen", {"--output-residual"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Estimate of fixed effect :\n\nSource\tEstimate\tSE\nmean\t1.30"));
  const std::vector<std::string> lines = read_lines(at("r.rsq"));
  // Guards the unsigned subtraction below, which would wrap around for a file of fewer than two
  // lines.
  ASSERT_GE(lines.size(), 2u);
  // With only an intercept the block is one header and one row, so the header is the last line but
  // one.
  EXPECT_EQ(lines[lines.size() - 2], "Fix_eff\tSE");
  const std::vector<std::string> w = split_ws(lines.back());
  EXPECT_TRUE(close_rel(std::atof(w[0].c_str()), 1.307735031, 1e-3)) << w[0];
  EXPECT_TRUE(close_rel(std::atof(w[1].c_str()), 0.09690126996, 1e-3)) << w[1];
  const std::vector<std::string> adj = read_lines(at("r.adj.phen"));
  ASSERT_EQ(adj.size(), 160u);
  // Adding the mean back gives the trait itself: 0.2306 + 1.3077 = 1.5384 for the first
  // individual.
  EXPECT_TRUE(close_rel(std::atof(split_ws(adj[0])[2].c_str()), 0.2306419692, 1e-3)) << adj[0];
  EXPECT_TRUE(close_rel(std::atof(split_ws(adj[1])[2].c_str()), 2.116584969, 1e-3)) << adj[1];
}

TEST_F(RemlRun, BlupsAreTheComponentTimesAPy) {
  // v_j (A_j P y)_i for rows 0 and 159, reference block "--orm orm_1
  // --pheno y1.phen"; the file holds per component v_j (P y)_i and that.
  const RunResult r = run_one("y1.phen", {"--reml-pred-rand"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> blp = read_lines(at("r.indi.blp"));
  ASSERT_EQ(blp.size(), 160u);
  const std::vector<std::string> row0 = split_ws(blp[0]), last = split_ws(blp[159]);
  // FID and IID, then two columns for the genetic component and two for the residual.
  ASSERT_EQ(row0.size(), 6u);
  EXPECT_EQ(row0[0] + " " + row0[1], "fam000 ind000");
  // The component values of one person add up to the trait minus the mean: -0.3048 + 0.5355 =
  // 0.2306, the first adjusted phenotype in the test above.
  EXPECT_TRUE(close_rel(std::atof(row0[3].c_str()), -0.304813668, 1e-3)) << row0[3];
  EXPECT_TRUE(close_rel(std::atof(row0[5].c_str()), 0.5354556371, 1e-3)) << row0[5];
  // The matrix of the residual component is the identity, so multiplying by it changes nothing and
  // both columns print the same text.
  EXPECT_EQ(row0[4], row0[5]);
  // This value is close to zero, so a relative tolerance is strict in absolute terms: 2e-3 of
  // 0.0176 is only 0.000035.
  EXPECT_TRUE(close_rel(std::atof(last[3].c_str()), 0.01762802961, 2e-3)) << last[3];
  EXPECT_TRUE(close_rel(std::atof(last[5].c_str()), -0.2204150605, 1e-3)) << last[5];
  EXPECT_TRUE(contains(r.out, "BLUP of the genetic effects for 160 individuals has been saved "
                              "in the file [r.indi.blp]."));
}

TEST_F(RemlRun, ThreeMatricesFromAList) {
  // Reference block "--multi-orm (orm_1 orm_2 orm_3) --pheno y3.phen".
  write_file(at("orms.txt"), reml_data("orm_1") + "\n" + reml_data("orm_2") + "\n" +
                                 reml_data("orm_3") + "\n");
  const RunResult r =
      run({"--pheno", reml_data("y3.phen"), "--reml", "--multi-orm", at("orms.txt"), "--out", "r"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto rows = rsq();
  expect_row(rows["V(O1)"], 0.8214773781, 0.6662422717, 1e-3, "V(O1)");
  expect_row(rows["V(O2)"], 0.8816972549, 0.7368224912, 1e-3, "V(O2)");
  expect_row(rows["V(O3)"], 0.49970956, 0.6554875547, 1e-3, "V(O3)");
  expect_row(rows["V(e)"], 1.452951748, 1.02981141, 1e-3, "V(e)");
  expect_row(rows["Vp"], 3.655835941, 0.4187427211, 1e-3, "Vp");
  expect_row(rows["V(O1)/Vp"], 0.2247030204, 0.1778377465, 1e-3, "V(O1)/Vp");
  expect_row(rows["V(O2)/Vp"], 0.2411752795, 0.19616908, 1e-3, "V(O2)/Vp");
  expect_row(rows["V(O3)/Vp"], 0.1366881797, 0.177400245, 1e-3, "V(O3)/Vp");
  // Sum of the three shares: 0.2247 + 0.2412 + 0.1367 = 0.6026. Its standard error again is not
  // the sum of theirs.
  expect_row(rows["Sum of V(O)/Vp"], 0.6025664795, 0.2871113358, 1e-3, "sum");
  EXPECT_TRUE(close_rel(rows["logL"][0], -183.2002687, 1e-5));
  // Likelihood of the model without component 1, still holding O2, O3 and the residual. Hence LRT
  // = 2 * (183.9715 - 183.2003) = 1.5425, and Pval is half the one-degree tail, 0.1071.
  EXPECT_TRUE(close_rel(rows["logL0"][0], -183.9715067, 1e-5));
  EXPECT_TRUE(close_rel(rows["LRT"][0], 1.542476064, 1e-3));
  EXPECT_TRUE(close_rel(rows["Pval"][0], 0.107124812, 1e-3));
  EXPECT_TRUE(contains(r.out, "There are 3 ORM file names specified in the file [" +
                                  at("orms.txt") + "].\nReading the ORM from the 1th file ...\n"));
  EXPECT_TRUE(contains(r.out, "(variance component 1 is dropped from the model)"));

  // --multi-orm before --reml switches the test off.
  ASSERT_EQ(run({"--pheno", reml_data("y3.phen"), "--multi-orm", at("orms.txt"), "--reml", "--out",
                 "r"})
                .status,
            0);
  // Uses count because operator[] would add the label it is looking for. The estimate checked next
  // shows that leaving out the test does not alter the fit.
  EXPECT_EQ(rsq().count("LRT"), 0u);
  EXPECT_TRUE(close_rel(rsq()["V(O2)"][0], 0.8816972549, 1e-3));
}

TEST_F(RemlRun, PriorsStartTheFitAndReachTheSameMaximum) {
  // The vector type is spelled out because a loop over a braced list cannot deduce a type from
  // nested braces. The first option takes a share of the total variance, here for one matrix; the
  // second takes the variances themselves, the residual last.
  for (std::vector<std::string> priors :
       {std::vector<std::string>{"--reml-priors", "0.3"},
        std::vector<std::string>{"--reml-priors-var", "0.5,1.5"}}) {
    SCOPED_TRACE(priors[0]);
    const RunResult r = run_one("y1.phen", priors);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "Prior values of variance components: "));
    // Only the reduced model of the test starts with EM.
    EXPECT_GT(r.out.find("Calculating prior values of variance components by EM-REML"),
              r.out.find("Calculating the logLikelihood for the reduced model"));
    auto rows = rsq();
    expect_row(rows["V(O)"], kY1VO.value, kY1VO.se, 1e-3, "V(O)");
    expect_row(rows["V(e)"], kY1Ve.value, kY1Ve.se, 1e-3, "V(e)");
  }
  EXPECT_TRUE(contains(run_one("y1.phen", {"--reml-priors-var", "0.5,1.5"}).out,
                       "Prior values of variance components: 0.5 1.5\n"));
  // A share above 1 is refused with status 1, as are the negative variance and the non-numeric
  // entry below; those two end in the same message.
  const RunResult shares = run_one("y1.phen", {"--reml-priors", "1.5"});
  EXPECT_EQ(shares.status, 1);
  EXPECT_TRUE(contains(shares.out, "Error:  --reml-priors. Prior values of variance explained "
                                   "should be between 0 and 1.\n"));
  const RunResult variances = run_one("y1.phen", {"--reml-priors-var", "0.5,-1"});
  EXPECT_EQ(variances.status, 1);
  EXPECT_TRUE(contains(variances.out, "Error:  --reml-priors-var. Prior values of variance "
                                      "components should be over 0.\n"));
  const RunResult word = run_one("y1.phen", {"--reml-priors-var", "0.5,one"});
  EXPECT_EQ(word.status, 1);
  EXPECT_TRUE(contains(word.out, "Error:  --reml-priors-var. Prior values of variance "
                                 "components should be over 0.\n"));
}

TEST_F(RemlRun, PrevalenceTransformsACaseControlTrait) {
  // Reference block "--orm orm_1 --pheno b.phen --prevalence 0.1": 48 cases
  // of 160; the liability factor K^2 (1-K)^2 / (z^2 P (1-P)) with scipy's
  // normal quantile.
  const RunResult r = run_one("b.phen", {"--prevalence", "0.1"});
  ASSERT_EQ(r.status, 0) << r.out;
  auto rows = rsq();
  expect_row(rows["V(O)"], 0.08797755257, 0.03840262433, 1e-3, "V(O)");
  expect_row(rows["V(O)/Vp"], 0.4204039582, 0.1661907261, 1e-3, "V(O)/Vp");
  // With K = 0.1, P = 48 / 160 = 0.3 and z = 0.1755, the factor is 0.0081 / (0.0308 * 0.21) =
  // 1.2523. It scales estimate and standard error alike: 0.4204 becomes 0.5265 and 0.1662 becomes
  // 0.2081.
  expect_row(rows["V(O)/Vp_L"], 0.5264856453, 0.2081260891, 1e-3, "V(O)/Vp_L");
  EXPECT_TRUE(close_rel(rows["LRT"][0], 6.640349543, 1e-3));
  // Read as raw text because the explanatory sentences, and their place between the observed and
  // the liability row, are part of what is checked.
  const std::string file = read_file(at("r.rsq"));
  EXPECT_TRUE(contains(file, "V(O)/Vp\t0.42"));
  EXPECT_TRUE(contains(file,
                       "\nThe estimate of variance explained on the observed scale is transformed "
                       "to that on the underlying scale:\n(Proportion of cases in the sample = "
                       "0.300000; User-specified disease prevalence = 0.100000)\nV(O)/Vp_L\t"));
  EXPECT_TRUE(contains(r.out, "V(O)/Vp_L\t0.52"));
}

TEST_F(RemlRun, NineIndividualsAreTooFew) {
  std::string keep;
  // A single digit after "00" matches the three-digit identifiers of the fixtures, fam000 to
  // fam008.
  for (int i = 0; i < 9; ++i) keep += "fam00" + std::to_string(i) + "\tind00" + std::to_string(i) + "\n";
  write_file(at("keep9.txt"), keep);
  const RunResult r = run_one("y1.phen", {"--keep", at("keep9.txt")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "9 individuals are in common in the input files.\n"));
  EXPECT_TRUE(contains(r.out, "Error: sample size is too small."));
  // The run has to stop before any result is written, so a failed analysis leaves no file that
  // could be taken for a result.
  EXPECT_FALSE(file_exists(at("r.rsq")));
}

TEST_F(RemlRun, OneIterationIsReportedAsNotConvergedMended) {
  // --reml-pred-rand is added so that the absence of r.indi.blp means something: a fit that did
  // not converge must yield neither estimates nor predictions.
  const RunResult r = run_one("y1.phen", {"--reml-maxit", "1", "--reml-pred-rand"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Error: Log-likelihood not converged (stop after 1 iteractions)."));
  EXPECT_FALSE(file_exists(at("r.rsq")));
  EXPECT_FALSE(file_exists(at("r.indi.blp")));
  EXPECT_FALSE(contains(r.out, "Summary result of REML analysis"));
}

TEST_F(RemlRun, MissingInputsEndTheRun) {
  RunResult r = run({"--orm", reml_data("orm_1"), "--reml", "--out", "r"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: no phenoytpe file inputed.\n"));
  write_file(at("other.phen"), "famX\tindX\t1.0\n");
  r = run_one("other.phen");
  EXPECT_EQ(r.status, 1);
}

TEST_F(RemlRun, OmicsDataGiveTheResultOfTheirOrm) {
  // The ORM computed in the run equals the one --make-orm-bin writes (held
  // in floats), so both runs reach the same estimates.
  const std::string expr = test_data("orm/expr");
  std::string phen;
  // A fixed formula keeps the trait reproducible; i = 1 gives sin(1.7) + 0.1 = 1.091665. Twelve
  // people are above the nine that are refused as too few.
  for (int i = 1; i <= 12; ++i)
    phen += "F" + std::to_string(i) + "\tI" + std::to_string(i) + "\t" +
            std::to_string(std::sin(1.7 * i) + 0.1 * i) + "\n";
  write_file(at("p.phen"), phen);
  // Must come first, since the next run reads the matrix written here under the prefix "made".
  ASSERT_EQ(run({"--befile", expr, "--make-orm-bin", "--out", "made"}).status, 0);
  const RunResult from_file =
      run({"--orm", at("made"), "--pheno", at("p.phen"), "--reml", "--out", "a"});
  ASSERT_EQ(from_file.status, 0) << from_file.out;
  const RunResult from_data =
      run({"--befile", expr, "--pheno", at("p.phen"), "--reml", "--out", "b"});
  ASSERT_EQ(from_data.status, 0) << from_data.out;
  // The two runs used different output names, so both result files still exist and can be compared
  // side by side.
  auto a = read_rsq(at("a.rsq")), b = read_rsq(at("b.rsq"));
  for (const char* label : {"V(O)", "V(e)", "Vp", "logL", "LRT"}) {
    ASSERT_FALSE(a[label].empty()) << label;
    // The 1 in the allowance keeps it at 1e-4 or more when a value is near zero, where close_rel
    // would ask for almost exact equality. For large values it behaves like a relative tolerance.
    EXPECT_NEAR(a[label][0], b[label][0], 1e-4 * (1 + std::fabs(a[label][0]))) << label;
  }
}

}  // namespace
