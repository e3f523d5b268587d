// --sqtl end to end on the fixture of tests/data/sqtl (written by
// /usr/bin/python3 tests/tools/make_sqtl_fixture.py): 100 individuals, 80
// SNPs, isoforms of seven annotated genes (one planted sQTL in GENEA).
//
// References (gene, SNP, K, S, p, beta, se, then each isoform's b and se):
//   ref_cis.txt, ref_qcovar.txt, ref_trans.txt, ref_summary.txt,
//   ref_summary_trans.txt: statsmodels
//   OLS slopes, the statistic in numpy, p from R
//   survey::pchisqsum(S, df = rep(1, K), a = eigenvalues, lower.tail = FALSE,
//   method = "saddlepoint"), the gene effect from scipy chi2.isf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/qtl_test_support.h"

using namespace testing_support;
using namespace qtl_test;

namespace {

std::string sqtl_data(const std::string& name) { return test_data("sqtl/" + name); }

using Key = std::pair<std::string, std::string>;  // gene, SNP

// The isoform effect table by (gene, SNP): its fields split at tabs.
std::map<Key, std::vector<std::string>> effect_table(const std::string& path,
                                                     std::string* header = nullptr) {
  std::map<Key, std::vector<std::string>> out;
  for (const std::string& line : read_lines(path)) {
    if (line[0] == '#') {
      if (header) *header = line;
      continue;
    }
    const std::vector<std::string> f = split_at(line, '\t');
    out[{f[6], f[0]}] = f;
  }
  return out;
}

std::map<Key, RefLine> reference(const std::string& name) {
  std::map<Key, RefLine> out;
  for (const RefLine& r : read_reference(sqtl_data(name))) out[{r.a, r.b}] = r;
  return out;
}

// Every reference pair is in the table and the BESD set, and nothing else:
// p, the gene effect and the isoforms' slopes equal the reference.
void expect_reference(const std::string& prefix, const std::string& ref_name, int snp_col_chr) {
  const std::map<Key, RefLine> ref = reference(ref_name);
  const auto table = effect_table(prefix + "_isoform_eQTL_effect.txt");
  const BesdSet besd = read_besd(prefix);
  ASSERT_TRUE(besd.ok);
  ASSERT_EQ(table.size(), ref.size()) << ref_name;
  ASSERT_EQ(besd.values.size(), ref.size()) << ref_name;
  for (const auto& [key, r] : ref) {
    const auto t = table.find(key);
    ASSERT_NE(t, table.end()) << key.first << " " << key.second;
    const std::vector<std::string>& f = t->second;
    const std::size_t K = static_cast<std::size_t>(r.x[0]);
    ASSERT_EQ(f.size(), 13 + 4 * K) << key.first << " " << key.second;
    EXPECT_TRUE(close(std::stod(f[12]), r.x[2], 1e-4)) << key.second << " " << f[12] << " " << r.x[2];
    EXPECT_TRUE(close(std::stod(f[10]), r.x[3], 1e-4)) << key.second;
    EXPECT_TRUE(close(std::stod(f[11]), r.x[4], 1e-4)) << key.second;
    for (std::size_t k = 0; k < K; ++k) {
      EXPECT_TRUE(close(std::stod(f[14 + 4 * k]), r.x[5 + 2 * k], 1e-5, 1e-3)) << key.second;
      EXPECT_TRUE(close(std::stod(f[15 + 4 * k]), r.x[6 + 2 * k], 1e-5)) << key.second;
    }
    const auto v = besd.values.find(key);
    ASSERT_NE(v, besd.values.end()) << key.first << " " << key.second;
    EXPECT_TRUE(close(v->second.beta, r.x[3], 1e-4, 1e-3));
    EXPECT_TRUE(close(v->second.se, r.x[4], 1e-4));
    (void)snp_col_chr;
  }
}

class SqtlRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_sqtl"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult sqtl(const std::string& out, std::vector<std::string> extra, bool with_bed = true) {
    std::vector<std::string> args = {"--befile", sqtl_data("iso"), "--bfile", sqtl_data("geno"),
                                     "--sqtl", "--out", out};
    if (with_bed) args.insert(args.end(), {"--bed", sqtl_data("anno.txt")});
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  std::string dir_;
};

TEST_F(SqtlRun, EffectsEqualTheReferences) {
  const struct {
    std::vector<std::string> options;
    const char* reference;
    int genes;
  } cases[] = {
      {{"--cis-wind", "100"}, "ref_cis.txt", 5},
      {{"--cis-wind", "100", "--qcovar", sqtl_data("qcov.txt")}, "ref_qcovar.txt", 5},
      // Trans mode keeps GENEG, on a chromosome without SNPs.
      {{"--trans", "--trans-wind", "100"}, "ref_trans.txt", 6},
  };
  int k = 0;
  for (const auto& c : cases) {
    const std::string out = at("run" + std::to_string(k++));
    const RunResult r = sqtl(out, c.options);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "\nPerforming sQTL analysis ...\n"));
    const BesdSet s = read_besd(out);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.header[0], 1);
    EXPECT_EQ(s.header[1], 100);
    EXPECT_EQ(s.header[2], 80);
    EXPECT_EQ(s.header[3], c.genes);
    EXPECT_EQ(s.epi.size(), static_cast<std::size_t>(c.genes));
    expect_reference(out, c.reference, 1);
  }
}

TEST_F(SqtlRun, TheGenesTheirSnpsAndTheSkippedOnes) {
  const RunResult r = sqtl(at("g"), {"--cis-wind", "100"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The gene table: the annotation's identifiers, chromosomes and strands;
  // the position is the gene's midpoint.
  const BesdSet s = read_besd(at("g"));
  ASSERT_EQ(s.epi.size(), 5u);
  EXPECT_EQ(s.epi[0], (std::vector<std::string>{"1", "GENEA", "0", "1110000", "GENEA_name", "+"}));
  EXPECT_EQ(s.epi[1][1], "GENEB");  // "geneb" in the annotation, "GeneB" in the data
  EXPECT_EQ(s.epi[4][1], "GENEE");
  // The planted sQTL: GENEA's strongest SNP is s1_12, with p below 1e-8.
  const auto table = effect_table(at("g_isoform_eQTL_effect.txt"));
  double best = 1;
  std::string best_snp;
  for (const auto& [key, f] : table)
    if (key.first == "GENEA" && std::stod(f[12]) < best) {
      best = std::stod(f[12]);
      best_snp = key.second;
    }
  EXPECT_EQ(best_snp, "s1_12");
  EXPECT_LT(best, 1e-8);
  // The monomorphic SNP s1_05 is in GENEA's window and missing from both
  // outputs; the warning comes once.
  EXPECT_EQ(table.count({"GENEA", "s1_05"}), 0u);
  EXPECT_EQ(table.count({"GENEA", "s1_04"}), 1u);
  EXPECT_EQ(s.values.count({"GENEA", "s1_05"}), 0u);
  const std::string warning = "WARNING: MAF found 0 or 1 with SNP(s).";
  EXPECT_TRUE(contains(r.out, warning));
  EXPECT_EQ(r.out.find(warning), r.out.rfind(warning));
  // GENEE is left with one isoform: a note, no values.
  EXPECT_TRUE(contains(r.out, "Note: gene GENEE_name is skipped: one isoform is left"));
  EXPECT_EQ(s.offsets[4], s.offsets[5]);
  EXPECT_TRUE(contains(r.out, "5 genes are retained after gene check"));
  EXPECT_TRUE(contains(r.out, "sQTL summary statistics for 18 probes and 80 SNPs are saved in file"));
  // The header line of the table.
  std::string header;
  effect_table(at("g_isoform_eQTL_effect.txt"), &header);
  EXPECT_EQ(header, "#SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_chr\tgene\tOritation\tb\tse\tp");
}

TEST_F(SqtlRun, SameBytesWhateverTheThreadsAndTheLayouts) {
  ASSERT_EQ(sqtl(at("one"), {"--cis-wind", "100"}).status, 0);
  ASSERT_EQ(sqtl(at("three"), {"--cis-wind", "100", "--thread-num", "3"}).status, 0);
  for (const char* suffix : {".besd", ".esi", ".epi", "_isoform_eQTL_effect.txt"})
    EXPECT_EQ(read_file(at(std::string("one") + suffix)), read_file(at(std::string("three") + suffix)))
        << suffix;
  // Layout 3 holds the same values, each gene's rows twice.
  ASSERT_EQ(sqtl(at("q"), {"--cis-wind", "100", "--to-qpx"}).status, 0);
  const BesdSet one = read_besd(at("one")), q = read_besd(at("q"));
  ASSERT_TRUE(q.ok);
  EXPECT_EQ(q.header[0], 3);
  EXPECT_EQ(q.offsets.size(), 2 * 5 + 1u);
  ASSERT_EQ(q.values.size(), one.values.size());
  for (const auto& [key, v] : one.values) {
    EXPECT_EQ(q.values.at(key).beta, v.beta);
    EXPECT_EQ(q.values.at(key).se, v.se);
  }
  // A task split names every output with the task, and takes its share of
  // the genes.
  // (Task 2 holds GENEE alone, which has no result: see RefusedRequests.)
  ASSERT_EQ(sqtl(at("t"), {"--cis-wind", "100", "--task-num", "2", "--task-id", "1"}).status, 0);
  for (const char* suffix : {".besd", ".esi", ".epi", "_isoform_eQTL_effect.txt"})
    EXPECT_TRUE(file_exists(at(std::string("t_2_1") + suffix))) << suffix;
  EXPECT_EQ(read_besd(at("t_2_1")).epi.size(), 4u);
  // Without the table only the BESD set.
  ASSERT_EQ(sqtl(at("n"), {"--cis-wind", "100", "--no-isoform-eQTL"}).status, 0);
  EXPECT_TRUE(file_exists(at("n.besd")));
  EXPECT_FALSE(file_exists(at("n_isoform_eQTL_effect.txt")));
}

TEST_F(SqtlRun, RefusedRequests) {
  const RunResult both = sqtl(at("b"), {"--cis", "--trans"});
  EXPECT_EQ(both.status, 1);
  EXPECT_TRUE(contains(both.err, "The cis_flag and trans_flag can not be true at same time."));
  // No annotation: no gene, which is refused rather than written empty.
  const RunResult none = sqtl(at("x"), {}, false);
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.out, "a annotation file is needed."));
  EXPECT_TRUE(contains(none.out, "Error: no gene is left for the sQTL analysis"));
  EXPECT_FALSE(file_exists(at("x.besd")));
  EXPECT_FALSE(file_exists(at("x.esi")));
  // GENEE alone: its one gene is skipped, so neither the scan nor the
  // permutation has a result to write.
  for (const bool permutation : {false, true}) {
    std::vector<std::string> options = {"--cis-wind", "100", "--gene", "GENEE"};
    if (permutation) options.push_back("--permutation");
    const RunResult r = sqtl(at("e"), options);
    EXPECT_EQ(r.status, 1) << permutation;
    EXPECT_TRUE(contains(r.out, "Note: gene GENEE_name is skipped")) << permutation;
    EXPECT_TRUE(contains(r.out, "has no result: no gene has a SNP")) << permutation;
    EXPECT_FALSE(file_exists(at("e"))) << permutation;
    EXPECT_FALSE(file_exists(at("e.besd"))) << permutation;
    EXPECT_FALSE(file_exists(at("e_isoform_eQTL_effect.txt"))) << permutation;
  }
}

TEST_F(SqtlRun, LongPrefixKeepsItsDirectory) {
  // A prefix of over 1,000 characters (five directories of 200) still names
  // every output, the isoform table included.
  std::string out = dir_;
  for (int k = 0; k < 5; ++k) out += "/" + std::string(200, static_cast<char>('a' + k));
  ASSERT_EQ(run_program({"mkdir", "-p", out}, dir_).status, 0);
  out += "/res";
  ASSERT_GT(out.size(), 1000u);
  const RunResult r = sqtl(out, {"--cis-wind", "100"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(file_exists(out + ".besd"));
  EXPECT_TRUE(file_exists(out + "_isoform_eQTL_effect.txt"));
  EXPECT_FALSE(file_exists(at("isoform_eQTL_effect.txt")));
}

// ---- the permutation ---------------------------------------------------------

struct PermutationLine {
  std::vector<std::string> f;
  double p_nominal, shape1, shape2, p_emp, p_bml;
};

std::map<std::string, PermutationLine> permutation_table(const std::string& path) {
  std::map<std::string, PermutationLine> out;
  const std::vector<std::string> lines = read_lines(path);
  EXPECT_EQ(lines.at(0),
            "#Probe\tProbe_Chr\tProbe_bp\tgene\tOritation\tsnp_contained\tSNP\tChr\tbp\tp_nominal\t"
            "beta_ml1\tbeta_ml2\tp_emp\tp_bml");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    PermutationLine l;
    l.f = split_at(lines[i], '\t');
    l.p_nominal = std::stod(l.f[9]);
    l.shape1 = std::stod(l.f[10]);
    l.shape2 = std::stod(l.f[11]);
    l.p_emp = std::stod(l.f[12]);
    l.p_bml = std::stod(l.f[13]);
    out[l.f[0]] = l;
  }
  return out;
}

TEST_F(SqtlRun, PermutationPvalues) {
  const RunResult r =
      sqtl(at("perm.txt"), {"--cis-wind", "100", "--permutation", "--simu-seed", "4321"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto table = permutation_table(at("perm.txt"));
  // The genes with a test: GENEE is skipped (one isoform).
  ASSERT_EQ(table.size(), 4u);
  // p_nominal is the gene's smallest p of the scan, at its SNP.
  std::map<std::string, std::pair<double, std::string>> best;
  std::map<std::string, int> snps;
  for (const auto& [key, r] : reference("ref_cis.txt")) {
    auto& b = best.emplace(key.first, std::make_pair(2.0, std::string())).first->second;
    if (r.x[2] < b.first) b = {r.x[2], key.second};
  }
  const std::map<std::string, int> window_snps = {
      {"GENEA", 23}, {"GENEB", 22}, {"GENEC", 22}, {"GENED", 20}};
  for (const auto& [gene, l] : table) {
    EXPECT_TRUE(close(l.p_nominal, best.at(gene).first, 1e-4)) << gene;
    EXPECT_EQ(l.f[6], best.at(gene).second) << gene;
    EXPECT_EQ(l.f[5], std::to_string(window_snps.at(gene))) << gene;
    // p_emp is (c + 1) / 101 for a count c of permutations.
    const double c = l.p_emp * 101 - 1;
    EXPECT_NEAR(c, std::round(c), 1e-4) << gene;
    EXPECT_GT(l.shape1, 0);
  }
  // p_bml is the fitted beta distribution at p_nominal. R 4, on the printed
  // fields of this seed's table:
  //   Rscript -e 'sprintf("%.17g", pbeta(3.934528e-11, 1.056080e+00, 2.312471e+01))'
  // and so on for each gene.
  const struct {
    const char* gene;
    double p_nominal, shape1, shape2, r_pbeta;
  } fitted[] = {
      {"GENEA", 3.934528e-11, 1.056080e+00, 2.312471e+01, 2.7654590141624604e-10},
      {"GENEB", 2.274257e-02, 8.649573e-01, 1.854316e+01, 0.41548069600356424},
      {"GENEC", 6.653617e-02, 1.152116e+00, 2.637441e+01, 0.79806358232816066},
      {"GENED", 3.481107e-02, 1.147554e+00, 2.438647e+01, 0.51337602767632373},
  };
  for (const auto& f : fitted) {
    const PermutationLine& l = table.at(f.gene);
    // The run's inputs to pbeta are those R was given (7 printed digits).
    ASSERT_TRUE(close(l.p_nominal, f.p_nominal, 1e-6)) << f.gene << " " << l.f[9];
    ASSERT_TRUE(close(l.shape1, f.shape1, 1e-6)) << f.gene << " " << l.f[10];
    ASSERT_TRUE(close(l.shape2, f.shape2, 1e-6)) << f.gene << " " << l.f[11];
    EXPECT_TRUE(close(l.p_bml, f.r_pbeta, 1e-5)) << f.gene << " " << l.f[13];
  }
  // The planted gene beats every permutation.
  EXPECT_EQ(table.at("GENEA").f[12], "9.900990e-03");
  EXPECT_EQ(table.at("GENEA").f[1], "1");
  EXPECT_EQ(table.at("GENEA").f[2], "1100000");

  // The same seed repeats the run exactly, whatever the thread count; another
  // seed draws other permutations.
  ASSERT_EQ(sqtl(at("perm3.txt"),
                 {"--cis-wind", "100", "--permutation", "--simu-seed", "4321", "--thread-num", "3"})
                .status,
            0);
  EXPECT_EQ(read_file(at("perm.txt")), read_file(at("perm3.txt")));
  ASSERT_EQ(sqtl(at("other.txt"), {"--cis-wind", "100", "--permutation", "--simu-seed", "999"}).status,
            0);
  EXPECT_NE(read_file(at("perm.txt")), read_file(at("other.txt")));
}

TEST_F(SqtlRun, PermutationNamesAndRefusals) {
  ASSERT_EQ(sqtl(at("res"), {"--cis-wind", "100", "--permu-times", "20", "--task-num", "2",
                             "--task-id", "1"})
                .status,
            0);
  EXPECT_TRUE(file_exists(at("res_2_1permutation.txt")));
  EXPECT_FALSE(file_exists(at("res")));
  for (const char* n : {"0", "1"}) {
    const RunResult r = sqtl(at("few"), {"--permu-times", n});
    EXPECT_EQ(r.status, 1) << n;
    EXPECT_TRUE(contains(r.out, "Error: --permu-times should be at least 2")) << n;
  }
  const RunResult nobed = sqtl(at("nb"), {"--permutation"}, false);
  EXPECT_EQ(nobed.status, 1);
  EXPECT_FALSE(file_exists(at("nb")));
}

// ---- summary data --------------------------------------------------------------

TEST_F(SqtlRun, SummaryDataTestOnAnEqtlBesdSet) {
  // The isoform-level BESD set: complete-case slopes of every probe on the
  // SNPs of its chromosome.
  for (const char* layout : {"1", "3"}) {
    const std::string iso = at(std::string("iso") + layout);
    std::vector<std::string> eqtl = {"--befile", sqtl_data("iso"), "--bfile", sqtl_data("geno"),
                                     "--eqtl", "--cis", "--cis-wind", "5000", "--no-fast-linear",
                                     "--out", iso};
    if (std::string(layout) == "3") eqtl.push_back("--to-qpx");
    ASSERT_EQ(run_varn(eqtl, dir_).status, 0);
    const std::string out = at(std::string("s") + layout);
    const RunResult r = run_varn({"--beqtl-summary", iso, "--bed", sqtl_data("anno.txt"), "--sqtl",
                                  "--cis-wind", "100", "--nmecs", "5", "--out", out},
                                 dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    const BesdSet s = read_besd(out);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.header[0], 1);
    EXPECT_EQ(s.header[1], 100);
    expect_reference(out, "ref_summary.txt", 1);
    std::string header;
    const auto table = effect_table(out + "_isoform_eQTL_effect.txt", &header);
    EXPECT_EQ(header,
              "#SNP\tchr_snp\tBP_snp\tA1\tA2\tFreq\tProbe\tProbe_chr\tgene\torientation\tbeta\tse\tp_val");
    EXPECT_EQ(table.begin()->second[1], "1");  // chromosome codes
    // The gene's lines (the progress display may come between them).
    EXPECT_TRUE(contains(r.out, ">GENEA_name \n"));
    EXPECT_TRUE(contains(r.out, "numTrans 3\nnumTrans after filter: 3\nnumSNP: 22\n"));
  }
  // Trans mode: the stored SNPs of each gene's chromosome outside its window
  // (ref_summary_trans.txt, the same numpy and R references).
  const RunResult trans = run_varn({"--beqtl-summary", at("iso1"), "--bed", sqtl_data("anno.txt"),
                                    "--sqtl", "--trans", "--trans-wind", "100", "--nmecs", "5",
                                    "--thread-num", "2", "--out", at("st")},
                                   dir_);
  ASSERT_EQ(trans.status, 0) << trans.out;
  expect_reference(at("st"), "ref_summary_trans.txt", 1);
  EXPECT_EQ(read_file(at("s1.besd")), read_file(at("s3.besd")));
  EXPECT_EQ(read_file(at("s1_isoform_eQTL_effect.txt")), read_file(at("s3_isoform_eQTL_effect.txt")));
}

TEST_F(SqtlRun, SummaryDataRefusalsSkipsAndDumps) {
  const std::string iso = at("iso");
  ASSERT_EQ(run_varn({"--befile", sqtl_data("iso"), "--bfile", sqtl_data("geno"), "--eqtl", "--cis",
                      "--cis-wind", "5000", "--out", iso},
                     dir_)
                .status,
            0);
  ASSERT_EQ(run_varn({"--befile", sqtl_data("iso"), "--bfile", sqtl_data("geno"), "--eqtl",
                      "--out", at("dense")},
                     dir_)
                .status,
            0);
  const RunResult dense = run_varn(
      {"--beqtl-summary", at("dense"), "--bed", sqtl_data("anno.txt"), "--sqtl", "--out", at("d")},
      dir_);
  EXPECT_EQ(dense.status, 1);
  EXPECT_TRUE(contains(dense.out,
                       "Error: Summary data based sQTL analysis does not support dense BESD format."));
  // A header sample size of 0 would make every effect infinite
  // (rejects_a_sample_size_of_zero).
  std::string zero_n = read_file(iso + ".besd");
  std::memset(&zero_n[4], 0, 4);
  write_file(at("zero_n.besd"), zero_n);
  write_file(at("zero_n.esi"), read_file(iso + ".esi"));
  write_file(at("zero_n.epi"), read_file(iso + ".epi"));
  const RunResult zero = run_varn({"--beqtl-summary", at("zero_n"), "--bed", sqtl_data("anno.txt"),
                                   "--sqtl", "--out", at("z")},
                                  dir_);
  EXPECT_EQ(zero.status, 1);
  EXPECT_TRUE(contains(zero.out, "Error: no sample size found. Please upadte the BESD file using "
                                 "--add-n.\nThe header of " + at("zero_n") +
                                     ".besd gives a sample size of 0.\n"))
      << zero.out;
  EXPECT_FALSE(file_exists(at("z.besd")));
  // Too few null SNPs for any pair: each gene is skipped with a note, and
  // the run, left without a result, writes nothing.
  const RunResult few = run_varn({"--beqtl-summary", iso, "--bed", sqtl_data("anno.txt"), "--sqtl",
                                  "--cis-wind", "100", "--out", at("few")},
                                 dir_);
  EXPECT_EQ(few.status, 1) << few.out;
  EXPECT_TRUE(contains(few.out, "Note: gene GENEA_name is skipped: no pair of its isoforms has 100"));
  EXPECT_TRUE(contains(few.out, "Error: the sQTL analysis has no result"));
  EXPECT_FALSE(file_exists(at("few.besd")));
  EXPECT_FALSE(file_exists(at("few_isoform_eQTL_effect.txt")));
  // A missing frequency of a SNP that a gene tests ends the run, after the
  // scan's threads, without outputs; outside every gene's set it does not.
  std::vector<std::string> esi = read_lines(iso + ".esi");
  std::string with_na, far_na, above_one;
  for (const std::string& line : esi) {
    std::vector<std::string> f = split_ws(line);
    const std::string start = f[0] + "\t" + f[1] + "\t0\t" + f[3] + "\t" + f[4] + "\t" + f[5];
    with_na += f[1] == "s1_12" ? start + "\tNA\n" : line + "\n";
    far_na += f[1] == "s1_39" ? start + "\tNA\n" : line + "\n";
    above_one += f[1] == "s1_12" ? start + "\t1.5\n" : line + "\n";
  }
  for (const auto& [name, text] : {std::make_pair("na", with_na), std::make_pair("far", far_na),
                                   std::make_pair("above", above_one)}) {
    const std::string copy = at(name);
    write_file(copy + ".esi", text);
    write_file(copy + ".epi", read_file(iso + ".epi"));
    write_file(copy + ".besd", read_file(iso + ".besd"));
  }
  const RunResult na = run_varn({"--beqtl-summary", at("na"), "--bed", sqtl_data("anno.txt"),
                                 "--sqtl", "--cis-wind", "100", "--nmecs", "5", "--thread-num", "2",
                                 "--out", at("na_out")},
                                dir_);
  EXPECT_EQ(na.status, 1);
  EXPECT_TRUE(contains(na.out, "ERROR: one or more frequencies are missing, please update the .esi file."));
  EXPECT_FALSE(file_exists(at("na_out.besd")));
  EXPECT_FALSE(file_exists(at("na_out.esi")));
  // s1_39 (1,390,000) is in no gene's cis window of 100 Kb.
  const RunResult far = run_varn({"--beqtl-summary", at("far"), "--bed", sqtl_data("anno.txt"),
                                  "--sqtl", "--cis-wind", "100", "--nmecs", "5", "--out",
                                  at("far_out")},
                                 dir_);
  EXPECT_EQ(far.status, 0) << far.out;
  // A frequency above 1 leaves that SNP without a value (its gene effect
  // would be NaN); the other SNPs are tested.
  const RunResult above = run_varn({"--beqtl-summary", at("above"), "--bed", sqtl_data("anno.txt"),
                                    "--sqtl", "--cis-wind", "100", "--nmecs", "5", "--out",
                                    at("above_out")},
                                   dir_);
  ASSERT_EQ(above.status, 0) << above.out;
  EXPECT_TRUE(contains(above.out, "WARNING: frequencies outside 0 to 1 found with SNP(s)"));
  const auto above_table = effect_table(at("above_out_isoform_eQTL_effect.txt"));
  EXPECT_EQ(above_table.count({"GENEA", "s1_12"}), 0u);
  EXPECT_EQ(above_table.count({"GENEA", "s1_13"}), 1u);
  EXPECT_FALSE(contains(read_file(at("above_out_isoform_eQTL_effect.txt")), "nan"));
  const BesdSet above_besd = read_besd(at("above_out"));
  ASSERT_TRUE(above_besd.ok);
  EXPECT_EQ(above_besd.values.count({"GENEA", "s1_12"}), 0u);
  EXPECT_EQ(above_besd.values.count({"GENEA", "s1_13"}), 1u);
  // --loud dumps a gene's effects and correlations beside the output prefix,
  // under names made safe.
  const RunResult loud = run_varn({"--beqtl-summary", iso, "--bed", sqtl_data("anno.txt"), "--sqtl",
                                   "--cis-wind", "100", "--nmecs", "5", "--loud", "--out",
                                   at("l")},
                                  dir_);
  ASSERT_EQ(loud.status, 0) << loud.out;
  EXPECT_TRUE(file_exists(at("l.GENEA.txt")));
  EXPECT_TRUE(file_exists(at("l.GENEA.corr.txt")));
  const std::vector<std::string> corr = read_lines(at("l.GENEA.corr.txt"));
  ASSERT_EQ(corr.size(), 3u);
  EXPECT_EQ(corr[0].substr(0, 2), "1\t");
}

}  // namespace
