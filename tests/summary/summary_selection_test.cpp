// Probe and SNP selection on the tables of a BESD set.
#include "summary/summary_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "besd_test_util.h"
#include "summary/esi_epi_files.h"

using namespace QPX;
using testing_support::write_file;

namespace {

// Probes: chromosome, ID, position, gene.
const char* const kEpi =
    "1\tp1\t0\t500\tGENE1,GENE2\t+\n"
    "1\tp2\t0\t1200\tGENE2\t+\n"
    "1\tp3\t0\t1600\tGENE2,\t-\n"
    "3\tp4\t0\t50000\tGENE4\t+\n"
    "3\tp5\t0\t100000\tGENE4;GENE5\t+\n"
    "3\tp6\t0\t100001\tNA\t+\n"
    "2\tp7\t0\t7000\tgene2\t+\n";
// SNPs: chromosome, ID, position.
const char* const kEsi =
    "1\ts1\t0\t100\tA\tG\t0.1\n"
    "1\ts2\t0\t2000\tA\tG\t0.2\n"
    "1\ts3\t0\t3500\tA\tG\t0.3\n"
    "2\ts4\t0\t2000\tA\tG\t0.4\n"
    "1\ts5\t0\tNA\tA\tG\t0.5\n"
    "NA\ts6\t0\t10\tA\tG\t0.6\n";

// The selections narrow info_ in place, so a second query in a test works on what the first one
// left; reset() brings all rows back. probes() and snps() return the included IDs and also check
// that the lists and the indexes agree.
class SummarySelection : public besd_test::SummaryTest {
 protected:
  void SetUp() override {
    besd_test::SummaryTest::SetUp();
    write_file(at("t.epi"), kEpi);
    write_file(at("t.esi"), kEsi);
    reset();
  }
  // Both tables read again, everything included.
  void reset() {
    info_ = eqtlInfo();
    read_qpx_epifile(&info_, at("t.epi").c_str());
    read_qpx_esifile(&info_, at("t.esi").c_str());
  }
  std::string list(const std::string& name, const std::string& text) {
    write_file(at(name), text);
    return at(name);
  }
  std::vector<std::string> probes() const {
    std::vector<std::string> ids;
    for (int32_t p : info_.probe_keep) {
      ids.push_back(info_.probe_id[p]);
      EXPECT_EQ(info_.probe_index.at(info_.probe_id[p]), p);
    }
    // Every included ID was found in the index above, so equal sizes mean that no excluded probe
    // is left in it. A selection must therefore change probe_index and probe_keep together.
    EXPECT_EQ(info_.probe_index.size(), info_.probe_keep.size());
    // Rows stay in table order whatever order a list or range names them in.
    EXPECT_TRUE(std::is_sorted(info_.probe_keep.begin(), info_.probe_keep.end()));
    return ids;
  }
  std::vector<std::string> snps() const {
    std::vector<std::string> ids;
    for (int32_t s : info_.snp_keep) {
      ids.push_back(info_.snp_id[s]);
      EXPECT_EQ(info_.snp_index.at(info_.snp_id[s]), s);
    }
    EXPECT_EQ(info_.snp_index.size(), info_.snp_keep.size());
    return ids;
  }
  // Runs the probe dispatcher with `q` and returns what it logged.
  std::string epi_man(const SummaryQuery& q) {
    testing::internal::CaptureStdout();
    qpx_epi_man(&info_, q);
    return testing::internal::GetCapturedStdout();
  }
  std::string esi_man(const SummaryQuery& q) {
    testing::internal::CaptureStdout();
    qpx_esi_man(&info_, q);
    return testing::internal::GetCapturedStdout();
  }
  eqtlInfo info_;
};
using SummarySelectionDeathTest = SummarySelection;

using V = std::vector<std::string>;
// This must stay equal to the logged text, spelling included: some tests check that the warning is
// absent, and those would pass with any other wording.
const char* const kProbeWarning = "WARNING: Flags for probes in this section are mutual exclusive.";

TEST_F(SummarySelection, ChromosomeThenListCountsTheListedProbesOnTheChromosome) {
  SummaryQuery q;
  q.probe_chr = 1;
  q.chr = 3;  // --probe-chr wins
  // Only the first word of a line is taken as the ID, so p3 is found despite the words after it.
  // p4 is on chromosome 3 and is already gone when the list is applied, which is why the second
  // count is 2 and not 3.
  const std::string lst = list("p.txt", "p2\np4\np3 extra words\n");
  q.extract_probe = lst.c_str();
  const std::string log = epi_man(q);
  EXPECT_EQ(probes(), (V{"p2", "p3"}));
  EXPECT_CONTAINS(log, "3 probes are extracted from chromosome 1.\n");
  EXPECT_CONTAINS(log, "2 probes are extracted from " + lst + ".\n");
  EXPECT_EQ(log.find(kProbeWarning), std::string::npos);
}

TEST_F(SummarySelection, ListsComeBeforeTheSingleProbeAndGenesAddToThemWithoutWarning) {
  const std::string lst = list("p.txt", "p1\np2\np3\np5\n");
  SummaryQuery q;
  q.extract_probe = lst.c_str();
  q.probe = "p4";
  EXPECT_CONTAINS(epi_man(q), kProbeWarning);
  // The list wins and p4 is ignored, not added to it.
  EXPECT_EQ(probes(), (V{"p1", "p2", "p3", "p5"}));

  // GENE2 matches "GENE1,GENE2" and "GENE2", not "GENE2," nor "gene2".
  const std::string genes = list("g.txt", "GENE2\nGENE5\n");
  // This query starts from the four probes left by the one above. The gene list narrows them
  // further: a probe must pass both lists.
  SummaryQuery g;
  g.extract_probe = lst.c_str();
  g.genes = genes.c_str();
  const std::string log = epi_man(g);
  EXPECT_EQ(log.find(kProbeWarning), std::string::npos);
  // p5 gets in through "GENE4;GENE5", so a semicolon separates gene names just as a comma does.
  EXPECT_EQ(probes(), (V{"p1", "p2", "p5"}));
}

TEST_F(SummarySelection, WindowsAndRangesOfProbes) {
  struct Case {
    const char* name;
    SummaryQuery q;
    V kept;
    const char* message;
  };
  std::vector<Case> cases;
  {
    SummaryQuery q;  // 1 Kb around p1 at 500: from 0 to 1500
    // The window takes in p2 at 1200 and leaves out p3 at 1600.
    q.probe = "p1";
    q.probe_wind = 1;
    q.probe_wind_switch = true;
    cases.push_back(
        {"window", q, {"p1", "p2"}, "2 probes are extracted from the region 1 Kb around p1.\n"});
  }
  {
    SummaryQuery q;
    // The limits may be given in reverse and are put in order, though the message prints them as
    // given. Both ends are included: p4 at exactly 50000 and p5 at exactly 100000 are kept, p6 at
    // 100001 is not.
    q.from_probe_kb = 100;
    q.to_probe_kb = 50;
    q.chr = 3;
    cases.push_back(
        {"kb", q, {"p4", "p5"}, "2 probes are extracted from probe bp 100 to probe bp 50.\n"});
  }
  {
    SummaryQuery q;
    // The range is one of positions, 500 to 1600 on chromosome 1, with both named probes inside
    // it; here too the order of the two names does not matter.
    q.from_probe = "p3";
    q.to_probe = "p1";
    cases.push_back(
        {"range", q, {"p1", "p2", "p3"}, "3 probes are extracted from probe p3 to probe p1.\n"});
  }
  {
    SummaryQuery q;
    q.probe = "p5";
    cases.push_back({"single", q, {"p5"}, "p5 is extracted.\n"});
  }
  {
    SummaryQuery q;
    // Selection comes before exclusion. GENE4 picks p4 and p5, then probe_rm takes p4 away and
    // leaves one.
    q.gene = "GENE4";
    q.probe_rm = "p4";
    cases.push_back(
        {"gene", q, {"p5"}, "Probe p4 are excluded and there are 1 probe remaining.\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this each case would search only what the one before it kept; the kb case on
    // chromosome 3 would find nothing among p1 and p2.
    reset();
    const std::string log = epi_man(c.q);
    EXPECT_EQ(probes(), c.kept);
    EXPECT_CONTAINS(log, c.message);
  }
}

TEST_F(SummarySelection, ExcludeListTakesPrecedenceOverProbeRmButBothSnpExclusionsApply) {
  const std::string lst = list("x.txt", "p1\nunknown\n");
  SummaryQuery q;
  // The name "unknown" is not in the table and is not counted, so one of seven probes goes and six
  // remain. With the list given, probe_rm has no effect and p2 stays.
  q.exclude_probe = lst.c_str();
  q.probe_rm = "p2";
  EXPECT_CONTAINS(epi_man(q),
                  "1 probes are excluded from " + lst + " and there are 6 probe remaining.\n");
  EXPECT_EQ(probes(), (V{"p2", "p3", "p4", "p5", "p6", "p7"}));

  const std::string snp_list = list("s.txt", "s1\n");
  SummaryQuery s;
  // For SNPs the two exclusions add up: the list removes s1 and snp_rm removes s2, which leaves
  // four of six.
  s.exclude_snp = snp_list.c_str();
  s.snp_rm = "s2";
  const std::string log = esi_man(s);
  EXPECT_EQ(snps(), (V{"s3", "s4", "s5", "s6"}));
  EXPECT_CONTAINS(log, "SNP s2 are excluded and there are 4 probe remaining.\n");
}

TEST_F(SummarySelection, SnpWindowsRangesAndTheCisWindowOfAProbe) {
  struct Case {
    const char* name;
    SummaryQuery q;
    V kept;
    const char* message;
  };
  std::vector<Case> cases;
  {
    SummaryQuery q;  // 2 Kb around p2 at 1200 on chromosome 1: 0 .. 3200
    // s3 at 3500 lies past the end of the window. s4 at 2000 would fit by position but is on
    // chromosome 2, and s5 is on chromosome 1 but has no position.
    q.probe = "p2";
    q.cis = true;
    q.cis_wind = 2;
    q.extract_snp = "not read: the cis window comes first";
    cases.push_back(
        {"cis", q, {"s1", "s2"}, "2 SNPs are extracted from the region: 2 Kb around probe p2.\n"});
  }
  {
    SummaryQuery q;
    // s2 is at 2000, so the window runs from 0 to 4000 and reaches s3 at 3500, which the cis
    // window above missed.
    q.snp = "s2";
    q.snp_wind = 2;
    q.snp_wind_switch = true;
    cases.push_back({"snp window",
                     q,
                     {"s1", "s2", "s3"},
                     "3 SNPs are extracted from the region: 2 Kb around SNP s2.\n"});
  }
  {
    SummaryQuery q;
    q.from_snp = "s3";
    q.to_snp = "s1";
    cases.push_back(
        {"range", q, {"s1", "s2", "s3"}, "3 SNPs are extracted from SNP s3 to SNP s1.\n"});
  }
  {
    SummaryQuery q;
    // A limit of 0 counts as given. The upper end is included, since s2 sits at exactly 2000.
    q.from_snp_kb = 0;
    q.to_snp_kb = 2;
    q.snp_chr = 1;
    cases.push_back({"kb",
                     q,
                     {"s1", "s2"},
                     "2 SNPs are extracted from SNP BP:  0Kb to SNP BP: 2Kb on chromosome 1.\n"});
  }
  {
    SummaryQuery q;
    // With snp_chr unset, the general chr picks the chromosome of the SNPs.
    q.chr = 2;
    cases.push_back({"chr", q, {"s4"}, "1 SNPs are extracted from chromosome 2. \n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    const std::string log = esi_man(c.q);
    EXPECT_EQ(snps(), c.kept);
    EXPECT_CONTAINS(log, c.message);
  }
}

TEST_F(SummarySelection, SingleSnpIsAnnouncedOnStandardOutputOnly) {
  SummaryQuery q;
  q.snp = "s3";
  const std::string out = esi_man(q);
  EXPECT_EQ(snps(), (V{"s3"}));
  // The whole output is compared, not just searched, so any further line printed by the dispatcher
  // makes this fail.
  EXPECT_EQ(out, "s3 is extracted. \n");
}

TEST_F(SummarySelectionDeathTest, MissingPartnersAndUnknownNamesEndTheRun) {
  struct Case {
    const char* name;
    bool probe_side;
    SummaryQuery q;
    const char* message;
  };
  std::vector<Case> cases;
  // One query object serves all cases and is copied into the list at each push_back. Assigning {}
  // clears it, so that options of one case do not leak into the next.
  SummaryQuery q;
  q.from_probe_kb = 1;
  q.to_probe_kb = 5;
  cases.push_back({"no chr", true, q, "ERROR: Please identify the chromosome by --chr\\."});
  q = {};
  q.probe_wind_switch = true;
  cases.push_back({"no probe", true, q,
                   "ERROR: Please identify the probe name by --probe when using --probe-wind\\."});
  q = {};
  q.from_probe = "p1";
  q.to_probe = "p4";
  cases.push_back({"two chromosomes", true, q,
                   "ERROR: probe p1 and probe p4 are not from the same chromosome\\."});
  q = {};
  q.probe = "nope";
  cases.push_back({"unknown probe", true, q, "ERROR: Can't find probe nope\\."});
  q = {};
  q.from_snp = "s1";
  q.to_snp = "s4";
  cases.push_back({"snp chromosomes", false, q,
                   "ERROR: SNP s1 and SNP s4 are not from the same chromosome\\."});
  q = {};
  q.snp = "s5";
  q.snp_wind_switch = true;
  cases.push_back({"no bp", false, q, "ERROR: Missing BP found of SNP s5\\."});
  // The query is deliberately not cleared here: the window switch set for s5 is still needed. s5
  // lacks a position, while s6 has one but lacks a chromosome.
  q.snp = "s6";
  cases.push_back({"no chr", false, q, "ERROR: Missing Chromosome found of SNP s6\\."});
  q = {};
  q.probe = "p9";
  q.cis = true;
  cases.push_back({"cis unknown", false, q, "ERROR: Can't find probe p9\\."});
  q = {};
  q.from_snp_kb = 0;
  cases.push_back(
      {"snp kb chr", false, q, "ERROR: please specify the chromosome by --snp-chr or --chr\\."});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARN_EXPECT_FATAL(c.probe_side ? qpx_epi_man(&info_, c.q) : qpx_esi_man(&info_, c.q),
                      c.message);
  }
}

TEST_F(SummarySelectionDeathTest, TranscriptGenesAreSlicedOverTasks) {
  // Genes G0..G6 (or G0..G9) with two probes each, plus a lone probe.
  auto make = [this](int genes) {
    std::string epi;
    for (int g = 0; g < genes; ++g)
      for (int k = 0; k < 2; ++k)
        epi += "1\tq" + std::to_string(g) + "_" + std::to_string(k) + "\t0\t1\tG" +
               std::to_string(g) + "\t+\n";
    // None of these three rows may be selected: LONE has a single probe, and NA and na mean no
    // gene, so they do not count as a gene with two probes. With one task 14 probes are kept, not
    // 17.
    epi += "1\tlone\t0\t1\tLONE\t+\n1\tnone\t0\t1\tNA\t+\n1\tnone2\t0\t1\tna\t+\n";
    write_file(at("g.epi"), epi);
    info_ = eqtlInfo();
    read_qpx_epifile(&info_, at("g.epi").c_str());
  };
  // Each task takes the number of genes divided by tasks, rounded up. For 7 genes and 3 tasks that
  // is 3, so the tasks get 3, 3 and 1 genes, or 6, 6 and 2 probes. For 10 genes and 6 tasks it is
  // 2, so task 5 takes the last genes and task 6 has none. More tasks than genes are cut to one
  // per gene.
  const struct {
    int genes, tasks, id;
    std::size_t probes;
  } kept[] = {{7, 3, 1, 6}, {7, 3, 2, 6}, {7, 3, 3, 2}, {10, 6, 5, 4}, {7, 9, 7, 2}, {7, 1, 1, 14}};
  for (const auto& k : kept) {
    make(k.genes);
    extract_sqtl_probe(&info_, k.tasks, k.id);
    EXPECT_EQ(info_.probe_keep.size(), k.probes) << k.genes << " " << k.tasks << " " << k.id;
  }
  make(10);
  VARN_EXPECT_FATAL(extract_sqtl_probe(&info_, 6, 6), "This task 6 would be no more needed\\.");
  make(7);
  VARN_EXPECT_FATAL(
      extract_sqtl_probe(&info_, 9, 8),
      "The task number shrinks to 7\\.\nTask id 8 is larger than shrinked total task number 7\\.");
}

TEST_F(SummarySelectionDeathTest, VarianceFileNeedsOnePositiveVariancePerIncludedProbe) {
  update_map_kp({"p1", "p2"}, info_.probe_index, info_.probe_keep);
  // The order of the file is free. p9 is not an included probe, so its line is passed over and its
  // "x" is not refused as a number.
  write_file(at("v.txt"), "p2 0.25\np9 x\np1 4\n");
  read_probevarfile(&info_, at("v.txt"));
  // The variances are stored by row of the full table, not by place in probe_keep, so the vector
  // has seven entries although two probes are included.
  EXPECT_EQ(info_.probe_var.size(), 7u);
  EXPECT_EQ(info_.probe_var[0], 4.0);
  EXPECT_EQ(info_.probe_var[1], 0.25);

  const struct {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"missing", "p1 4\n", "ERROR: 1 of 2 probes have the variance\\."},
      {"first line", "p1 4 5\np2 1\n", "ERROR: Line 2 has 3 items\\."},
      {"repeated", "p1 4\np1 4\n", "probe p1 has a second variance in line 3 .*first is in line 2"},
      {"zero", "p1 0\np2 1\n",
       "the variance of probe p1 in line 2 .* is 0; a probe can only be standardised by a positive "
       "variance"},
      {"negative", "p2 1\np1 -2\n", "the variance of probe p1 in line 3 .* is -2"},
      {"text", "p1 1e\np2 1\n", "the variance \"1e\" of probe p1 in line 2 of .* is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(at("v.txt"), c.text);
    VARN_EXPECT_FATAL(read_probevarfile(&info_, at("v.txt")), c.message);
  }
}

TEST(SummaryOrdering, RecordsSortByChromosomeThenPositionKeepingFirstAppearance) {
  struct Record {
    int chr, bp;
    const char* id;
  };
  std::vector<Record> r = {{2, 5, "a"}, {1, 9, "b"}, {2, 5, "c"},
                           {1, 3, "d"}, {2, 1, "e"}, {1, 9, "f"}};
  // Chromosome 1 gives d at 3, then b and f at 9; chromosome 2 gives e at 1, then a and c at 5.
  // The ties keep their input order only because the sort is stable and the comparison ranks
  // neither first.
  std::stable_sort(r.begin(), r.end(), comp_epi<Record>);
  std::string order;
  for (const Record& x : r) order += x.id;
  EXPECT_EQ(order, "dbfeac");
  // This has to follow the sort: r[1] and r[2] are now b and f, both at position 9 of chromosome
  // 1. A comparison that returned true for equal places would break the ordering that the standard
  // sorts require.
  EXPECT_FALSE(comp_esi(r[1], r[2]));  // equal places are equivalent
  EXPECT_FALSE(comp_esi(r[2], r[1]));
}

}  // namespace
