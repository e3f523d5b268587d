/*
 * Builds small genotype and expression tables in memory, or loads fixture files, and checks how
 * individuals are matched across data sets before a scan. The matching narrows and reorders each
 * set's indi_keep, so that one position means the same person in every set. The remaining cases
 * cover the fatal exits for unusable option combinations and a full load with covariates and a
 * probe slice.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <string>
#include <vector>

#include "qtl/qtl_workspace.h"
#include "support/test_support.h"

using namespace VQTL;

namespace {

// The row is taken before the push_backs, so it is the index the new individual is about to
// occupy. indi_keep and indi_index must both refer to that row, under the key "fid:iid".
void add_individual(BFILE::bInfo& g, const std::string& fid, const std::string& iid) {
  const int32_t row = static_cast<int32_t>(g.indi_fid.size());
  g.indi_fid.push_back(fid);
  g.indi_iid.push_back(iid);
  g.indi_keep.push_back(row);
  g.indi_index[fid + ":" + iid] = row;
}

void add_individual(EFILE::eInfo& e, const std::string& fid, const std::string& iid) {
  const int32_t row = static_cast<int32_t>(e.indi_fid.size());
  e.indi_fid.push_back(fid);
  e.indi_iid.push_back(iid);
  e.indi_keep.push_back(row);
  e.indi_index[fid + ":" + iid] = row;
}

std::string data(const std::string& name) { return testing_support::test_data("qtl/" + name); }

}  // namespace

TEST(QtlWorkspace, MatchingKeepsTheGenotypeOrder) {
  BFILE::bInfo g;
  EFILE::eInfo e, second;
  for (const char* id : {"a", "b", "c", "d"}) add_individual(g, "F" + std::string(id), id);
  for (const char* id : {"d", "x", "b", "a"}) add_individual(e, "F" + std::string(id), id);
  for (const char* id : {"b", "d", "c"}) add_individual(second, "F" + std::string(id), id);
  indi_check(&g, &e, &second);
  // a is missing from the second set, c from the first, x from the .fam.
  EXPECT_EQ(g.indi_keep, (std::vector<int32_t>{1, 3}));
  // The kept genotype order is b, d. In e these sit at rows 2 and 0 (d, x, b, a), so the list is
  // deliberately not ascending.
  EXPECT_EQ(e.indi_keep, (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(second.indi_keep, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(e.indi_index.size(), 2u);
  // The index maps to the row in the table, not the position in indi_keep: d is second among the
  // kept but its row is 0.
  EXPECT_EQ(e.indi_index.at("Fd:d"), 0);
  check_alignment(e, g);

  BFILE::bInfo g2;
  EFILE::eInfo e2;
  add_individual(g2, "F1", "1");
  add_individual(e2, "F2", "2");
  VARN_EXPECT_FATAL(indi_check(&g2, &e2), "No individual in common.");
}

TEST(QtlWorkspace, InputChecksComeFirst) {
  const std::string befile = data("expr"), pheno = data("vqtl.phen"), bfile = data("qtl");
  struct Case {
    const char* befile;
    const char* pheno;
    const char* bfile;
    const char* message;
  } cases[] = {
      {befile.c_str(), pheno.c_str(), bfile.c_str(),
       "Error: please do not input the phenotype or Gene expression / Methylation data together."},
      {nullptr, nullptr, bfile.c_str(),
       "Error: please input the phenotype / Gene expression / Methylation data by the option "
       "--pheno, --efile or --befile."},
      {befile.c_str(), nullptr, nullptr, "Error: please input the Plink file by the option --bfile."},
  };
  for (const Case& c : cases) {
    WorkspaceInputs in;
    in.befile = c.befile;
    in.pheno = c.pheno;
    in.bfile = c.bfile;
    EFILE::eInfo e;
    BFILE::bInfo g;
    VARN_EXPECT_FATAL(load_vqtl_workspace(&e, &g, in), c.message);
  }
}

TEST(QtlWorkspace, LoadsMatchedSetsWithTheirCovariates) {
  omp_set_num_threads(1);
  // WorkspaceInputs holds bare pointers into these strings, so they must outlive the load.
  const std::string befile = data("expr"), bfile = data("qtl"), qcovar = data("qtl.qcovar");
  WorkspaceInputs in;
  in.befile = befile.c_str();
  in.bfile = bfile.c_str();
  in.covar.qcovar = qcovar.c_str();
  in.task = {3, 3};
  EFILE::eInfo e;
  BFILE::bInfo g;
  EFILE::init_einfo(&e);
  load_vqtl_workspace(&e, &g, in);
  // The .oii lists the individuals shuffled, with three the .fam lacks.
  ASSERT_EQ(e.indi_keep.size(), 101u);
  ASSERT_EQ(g.indi_keep.size(), 101u);
  // Names are looked up through indi_keep, so a shuffled expression file passes only if its rows
  // were reordered to the genotype order.
  for (std::size_t i = 0; i < 101; ++i) {
    EXPECT_EQ(e.indi_iid[e.indi_keep[i]], "ind" + std::to_string(i));
    EXPECT_EQ(g.indi_iid[g.indi_keep[i]], "ind" + std::to_string(i));
  }
  // The third of three slices of ten probes: ENSG0008, ENSG0009.
  ASSERT_EQ(e.probe_keep.size(), 2u);
  EXPECT_EQ(e.probe_id[e.probe_keep[0]], "ENSG0008");
  EXPECT_EQ(g.snp_keep.size(), 120u);
  EXPECT_EQ(g.snp_mu.size(), 120u);
  EXPECT_EQ(e.qcovar_count, 2);
}
