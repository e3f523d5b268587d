/*
 * Narrows a table set to chosen individuals or probes and checks which table rows stay included.
 * Before each test the fixture reads the individual and probe tables; a test then sets a few
 * options, runs one selection and looks at the keep list, the id index or the screen output.
 * Selections change the table set they are given, so a new case needs fresh tables. The task tests
 * use made-up tables instead, where the expected rows can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"
#include "omics/data/selection.h"
#include "omics_test_util.h"

using namespace EFILE;
using omics_test::included_iids;
using omics_test::included_probe_ids;
using omics_test::OmicsTest;
using omics_test::words;
using testing_support::test_data;

namespace {

// Probe and individual tables of the annotated fixture (tests/data/omics/
// annot.*): chromosome, position and gene of each probe are listed in
// tests/tools/make_omics_fixtures.py.
class Selection : public OmicsTest {
 protected:
  void SetUp() override {
    OmicsTest::SetUp();
    reload();
  }
  // Starts again from an emptied table set, since a selection shrinks the lists in place and the
  // next case would otherwise see only the survivors. GoogleTest allows one stdout capture at a
  // time, so call this before a test begins its own capture.
  void reload() {
    init_einfo(&info);
    testing::internal::CaptureStdout();
    read_eii(test_data("omics/annot.oii").c_str(), &info);
    read_epi(test_data("omics/annot.opi").c_str(), &info);
    testing::internal::GetCapturedStdout();
  }
  std::string data(const char* name) { return test_data(std::string("omics/") + name); }
  // epi_man with only the given options set.
  void select(ProbeSelection s) { epi_man(&info, s); }
  eInfo info;
};
using SelectionDeathTest = Selection;

// Returns the kept table rows in list order, so comparing the result checks the order as well as
// the membership.
std::vector<int32_t> rows(const eInfo& info) { return info.probe_keep; }

}  // namespace

TEST_F(Selection, KeepThenRemoveIndividuals) {
  testing::internal::CaptureStdout();
  eii_man(&info, data("annot.keep.txt").c_str(), data("annot.remove.txt").c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "5 individuals are kept from " + data("annot.keep.txt") + ".\n");
  EXPECT_CONTAINS(out, "1 individuals are removed from " + data("annot.remove.txt") +
                           " and there are 4 individuals remaining.\n");
  EXPECT_EQ(included_iids(info), words("I1 I2 I5 I7"));
  // The keep list holds table rows, not ranks among the kept: I5 stays row 5 although it is now
  // third. The index must shrink along with it.
  EXPECT_EQ(info.indi_keep, (std::vector<int32_t>{1, 2, 5, 7}));
  EXPECT_EQ(info.indi_index.size(), 4u);
}

TEST_F(Selection, ProbeSelectionsOneByOne) {
  struct Case {
    const char* name;
    ProbeSelection sel;
    const char* expected;
  };
  ProbeSelection list, excl, genes, chr5, wind1, wind2, wind_low, between, between_rev, range, single,
      rm, gene_b, chr1_gene_b, chr5_wind;
  // Bare file names for now; the loop below turns them into full paths.
  list.extract_probe = "annot.probes.txt";
  excl.exclude_probe = "annot.exclude.txt";
  genes.genes = "annot.genes.txt";
  chr5.chr = 5;
  wind1.probe = wind2.probe = "p07";
  wind1.probe_wind_switch = wind2.probe_wind_switch = true;
  wind1.probe_wind = 1;
  wind2.probe_wind = 2;
  wind_low.probe = "p06";
  wind_low.probe_wind_switch = true;  // 1000 Kb around position 100
  between.from_probe = "p01";
  between.to_probe = "p03";
  // The same two ends swapped, which must give the same three probes.
  between_rev.from_probe = "p03";
  between_rev.to_probe = "p01";
  // The bounds run from high to low, 1000 then 100, and p01 and p02 are still expected.
  range.chr = 1;
  range.from_probe_kb = 1000;
  range.to_probe_kb = 100;
  // p09 is not among the chromosome 5 probes, so keeping it shows that the two options are not
  // intersected.
  single.chr = 5;  // the single probe replaces the chromosome selection
  single.probe = "p09";
  rm.probe_rm = "p00";
  gene_b.gene = "B";
  // Here the options do intersect: gene B alone gives p00, p01 and p04, and chromosome 1 drops
  // p04.
  chr1_gene_b.chr = 1;
  chr1_gene_b.gene = "B";
  // Copies wind2, so it must come after the window fields are set.
  chr5_wind = wind2;
  chr5_wind.chr = 5;
  Case cases[] = {
      {"probe list", list, "p00 p05 p08 p10"},
      {"exclusion list", excl, "p00 p01 p02 p03 p04 p06 p07 p08 p09 p10 p11"},
      {"gene list", genes, "p00 p01 p04 p07 p08"},
      {"chromosome", chr5, "p06 p07 p08 p11"},
      {"window 1 Kb", wind1, "p07"},
      {"window 2 Kb", wind2, "p07 p08"},
      {"window clipped at 0", wind_low, "p06 p07"},
      {"between probes", between, "p01 p02 p03"},
      {"between probes reversed", between_rev, "p01 p02 p03"},
      {"position range", range, "p01 p02"},
      {"single probe", single, "p09"},
      {"probe to remove", rm, "p01 p02 p03 p04 p05 p06 p07 p08 p09 p10 p11"},
      {"gene", gene_b, "p00 p01 p04"},
      {"chromosome then gene", chr1_gene_b, "p00 p01"},
      {"chromosome then window", chr5_wind, "p07 p08"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    reload();
    // These strings own the paths that the option pointers refer to, so they must live until
    // select returns. An option that is null stays null and is not pointed at an empty string.
    std::string ex = c.sel.extract_probe ? data(c.sel.extract_probe) : "";
    std::string xx = c.sel.exclude_probe ? data(c.sel.exclude_probe) : "";
    std::string gg = c.sel.genes ? data(c.sel.genes) : "";
    if (c.sel.extract_probe) c.sel.extract_probe = ex.c_str();
    if (c.sel.exclude_probe) c.sel.exclude_probe = xx.c_str();
    if (c.sel.genes) c.sel.genes = gg.c_str();
    testing::internal::CaptureStdout();
    select(c.sel);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(included_probe_ids(info), words(c.expected));
    EXPECT_TRUE(std::is_sorted(info.probe_keep.begin(), info.probe_keep.end()));
    // Equal sizes, together with the lookup of each kept probe, show that the index has no entry
    // left over from a dropped probe.
    EXPECT_EQ(info.probe_index.size(), info.probe_keep.size());
    for (int32_t p : info.probe_keep) EXPECT_EQ(info.probe_index.at(info.probe_id[p]), p);
  }
}

TEST_F(Selection, PriorityOfTheProbeOptions) {
  // A probe list wins over a probe name, with a warning; an exclusion list
  // wins over the probe to remove.
  std::string list = data("annot.probes.txt"), excl = data("annot.exclude.txt");
  ProbeSelection s;
  s.extract_probe = list.c_str();
  s.probe = "p03";
  s.exclude_probe = excl.c_str();
  s.probe_rm = "p00";
  testing::internal::CaptureStdout();
  select(s);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "mutually exclusive");
  // The list gives p00, p05, p08 and p10, and the exclusion list takes out p05. p03 is absent and
  // p00 survives, so both single-probe options were ignored.
  EXPECT_EQ(included_probe_ids(info), words("p00 p08 p10"));
}

TEST_F(SelectionDeathTest, ProbeOptionErrors) {
  ProbeSelection wind, from, kb_nochr, kb_neg, unknown, other_chr;
  wind.probe_wind_switch = true;
  from.from_probe = "p01";
  kb_nochr.from_probe_kb = 10;
  kb_neg.from_probe_kb = 10;
  // The chromosome is given so that this case gets past the check that stops kb_nochr; the upper
  // bound is left at its default.
  kb_neg.chr = 1;
  unknown.probe = "p99";
  other_chr.from_probe = "p00";
  other_chr.to_probe = "p04";
  VARN_EXPECT_FATAL(select(wind), "ERROR: Please identify the probe name by --probe when using --probe-wind\\.");
  VARN_EXPECT_FATAL(select(from), "ERROR: Please identify the probe name by --to-probe\\.");
  VARN_EXPECT_FATAL(select(kb_nochr), "ERROR: Please identify the chromosome by --chr\\.");
  VARN_EXPECT_FATAL(select(kb_neg), "ERROR: probe BP can't be negative\\.");
  VARN_EXPECT_FATAL(select(unknown), "ERROR: Can't find probe p99\\.");
  VARN_EXPECT_FATAL(select(other_chr), "ERROR: probe p00 and probe p04 are not from the same chromosome\\.");
}

TEST_F(Selection, TaskSlices) {
  struct Case {
    int task_num, task_id;
    // Rows count from 0 and task ids from 1. The block size is the probe count divided by the
    // tasks, rounded up: 10 probes in 3 tasks give blocks of 4, 4 and 2.
    std::vector<int32_t> expected;
  } cases[] = {
      {3, 1, {0, 1, 2, 3}}, {3, 2, {4, 5, 6, 7}}, {3, 3, {8, 9}},
      {4, 1, {0, 1, 2}},    {4, 4, {9}},          {6, 5, {8, 9}},
      {1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    eInfo ten;
    omics_test::make_tables(&ten, 1, 10);
    testing::internal::CaptureStdout();
    extract_probe(&ten, c.task_num, c.task_id);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rows(ten), c.expected) << c.task_num << " tasks, id " << c.task_id;
  }
  eInfo three;
  omics_test::make_tables(&three, 1, 3);
  testing::internal::CaptureStdout();
  // Five tasks for three probes shrink to three tasks of one probe each, so task 2 gets row 1.
  extract_probe(&three, 5, 2);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "WARNING: Total task number 5 is larger than the probe number 3.\nThe task number shrinks to 3.\n");
  EXPECT_CONTAINS(out, "1 probes are extracted from task id 2 of total task number 3.\n");
  EXPECT_EQ(rows(three), (std::vector<int32_t>{1}));

  int start, end;
  testing::internal::CaptureStdout();
  // Both ends are 0-based and inclusive: blocks of 3 put the fourth task at row 9 alone, which the
  // message calls the 10th probe.
  update_startend(10, 4, 4, start, end);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(start, 9);
  EXPECT_EQ(end, 9);
  EXPECT_CONTAINS(out, "The 10th probe to the 10th probe of total 10 probes are extracted from this sub-task.\n");
}

TEST_F(SelectionDeathTest, TasksWithNothingToDoStop) {
  eInfo ten, three;
  omics_test::make_tables(&ten, 1, 10);
  omics_test::make_tables(&three, 1, 3);
  // Blocks of 2 use up the ten probes in five tasks, leaving the sixth empty.
  VARN_EXPECT_FATAL(extract_probe(&ten, 6, 6),
                    "The whole analysis can be accomplished by the tasks ahead\\. This task 6 would be no more needed\\.");
  VARN_EXPECT_FATAL(extract_probe(&three, 5, 4),
                    "Task id 4 is larger than shrinked total task number 3\\. Task terminated\\.");
}

TEST_F(Selection, GenesWithSeveralTranscripts) {
  eInfo g;
  omics_test::make_tables(&g, 1, 8);
  // Gene names match whatever their case: TP53 has rows 0, 1 and 7, BRCA1 has rows 2 and 5. The
  // two NA spellings do not form a gene, and X has a single transcript.
  g.probe_gene = {"tp53", "TP53", "BRCA1", "NA", "na", "brca1", "X", "TP53"};
  eInfo all = g;
  testing::internal::CaptureStdout();
  extract_sqtl_probe(&all, 1, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_CONTAINS(out, "2 genes with more than 1 transcript are extracted.\n");
  EXPECT_CONTAINS(out, "2 genes are extracted from task id 1 of total task number 1 (total 5 probes).\n");
  EXPECT_EQ(rows(all), (std::vector<int32_t>{0, 1, 2, 5, 7}));
  testing::internal::CaptureStdout();
  // Tasks divide the genes, not the probes, so a gene's transcripts stay together: the second of
  // two tasks gets both BRCA1 rows.
  extract_sqtl_probe(&g, 2, 2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rows(g), (std::vector<int32_t>{2, 5}));
}

TEST_F(Selection, MomentEligibility) {
  EXPECT_EQ(moment_eligibility_ck(&info), 0);  // p11 has no position
  info.probe_keep = {0, 9, 10};
  EXPECT_EQ(moment_eligibility_ck(&info), 1);
  // With no probe kept there is none without a position, so the check passes.
  info.probe_keep.clear();
  EXPECT_EQ(moment_eligibility_ck(&info), 1);
}
