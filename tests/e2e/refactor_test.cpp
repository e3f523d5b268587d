// --refactor end to end on the methylation fixture of tests/data/refactor.
//
// References: the numpy pipeline (SVD of the standardised data, rank-K
// approximation, distances, the t closest sites, eigh of M M') written by
//   /usr/bin/python3 tests/tools/make_refactor_fixture.py
// into tests/data/refactor/reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/eigen_file_checks.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace eigen_checks;

namespace {

std::string data(const std::string& name) { return test_data("refactor/" + name); }
std::string reference(const std::string& name) { return test_data("refactor/reference/" + name); }

class RefactorRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_refactor"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // With both covariate files, which leave 47 of the 50 individuals.
  RunResult run(const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--befile", data("meth"), "--covar", data("meth.covar"),
                                     "--qcovar", data("meth.qcovar"), "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  void expect_reference(const std::string& out, const std::string& name, std::size_t vectors) {
    expect_values(read_values(at(out + ".eigenval")), read_values(reference(name + ".eigenval.txt")), 1e-6);
    expect_vectors(read_vectors(at(out + ".eigenvec"), '\t'),
                   read_vectors(reference(name + ".eigenvec.txt"), '\t'), vectors);
  }
  std::string dir_;
};

struct Case {
  const char* name;
  std::vector<std::string> options;
  std::size_t vectors;
  const char* sparse_line;
};

TEST_F(RefactorRun, components_match_the_numpy_pipeline) {
  const Case cases[] = {
      // n <= m: the rank-K part from the individuals' Gram matrix.
      {"all", {"--refactor", "5", "--celltype-num", "3", "--dmr-num", "40"}, 5,
       "Getting the sparse matrix 47 by 40...\n"},
      // m < n: from the probes' Gram matrix.
      {"subset",
       {"--extract-probe", data("subset.probes"), "--refactor", "4", "--celltype-num", "3",
        "--dmr-num", "10"},
       4, "Getting the sparse matrix 47 by 10...\n"},
      // t above m: every probe that varies (29 of 30) is kept.
      {"every",
       {"--extract-probe", data("subset.probes"), "--refactor", "3", "--celltype-num", "2",
        "--dmr-num", "500"},
       3, "Getting the sparse matrix 47 by 29...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run(c.name, c.options);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(text_contains(r.out, c.sparse_line)) << r.out;
    EXPECT_TRUE(text_contains(r.out, "Eigenvalues of 47  individuals have been saved in " +
                                    std::string(c.name) + ".eigenval.\n"));
    expect_reference(c.name, c.name, c.vectors);
  }
}

TEST_F(RefactorRun, probes_without_variation_are_never_selected) {
  // The constant probe, the probe without values and the one with a single
  // value have no distance; asking for all 200 sites keeps the 197 others.
  RunResult r = run("t", {"--refactor", "2", "--celltype-num", "3", "--dmr-num", "200"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "3 probes without variation are left out of the site selection.\n"));
  EXPECT_TRUE(text_contains(r.out, "Getting the sparse matrix 47 by 197...\n"));
  EXPECT_FALSE(text_contains(read_file(at("t.eigenval")), "nan"));
}

TEST_F(RefactorRun, more_components_than_individuals_writes_them_all) {
  RunResult r = run("big", {"--extract-probe", data("subset.probes"), "--refactor", "60",
                            "--celltype-num", "2", "--dmr-num", "500"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "The first 47 eigenvectors of 47 individuals have been saved in big.eigenvec.\n"));
  const Vectors v = read_vectors(at("big.eigenvec"), '\t');
  EXPECT_EQ(v.ids.size(), 47u);
  EXPECT_EQ(v.count(), 47u);
  expect_values(read_values(at("big.eigenval")), read_values(reference("every.eigenval.txt")), 1e-6);
}

TEST_F(RefactorRun, refusals) {
  // The constant probe, the one without values and the one with a single
  // value: none of them varies.
  write_file(at("flat.probes"), "cg00100\ncg00101\ncg00102\n");
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  const Refusal refusals[] = {
      {{"--refactor", "2", "--celltype-num", "2", "--dmr-num", "5"},
       "Error: please input the Gene expression / Methylation data by the option --befile.\n"},
      {{"--befile", data("meth"), "--refactor", "2", "--dmr-num", "5"},
       "Error: please input the cell type number by the option --celltype-num.\n"},
      {{"--befile", data("meth"), "--refactor", "2", "--celltype-num", "2"},
       "Error: please input the DMR number by the option --dmr-num.\n"},
      // K above the number of probes (30) or of individuals (50).
      {{"--befile", data("meth"), "--extract-probe", data("subset.probes"), "--refactor", "2",
        "--celltype-num", "31", "--dmr-num", "5"},
       "Error: --celltype-num 31 is above the number of individuals (50) or of probes (30).\n"},
      {{"--befile", data("meth"), "--refactor", "2", "--celltype-num", "51", "--dmr-num", "5"},
       "Error: --celltype-num 51 is above the number of individuals (50) or of probes (200).\n"},
      {{"--befile", data("meth"), "--extract-probe", at("flat.probes"), "--refactor", "2",
        "--celltype-num", "1", "--dmr-num", "2"},
       "Error: no probe varies among the included individuals.\n"},
  };
  for (const Refusal& c : refusals) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", "no"});
    RunResult r = run_varn(args, dir_);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_TRUE(text_contains(r.out, c.message)) << r.out;
    EXPECT_FALSE(file_exists(at("no.eigenval")));
  }
}

}  // namespace
