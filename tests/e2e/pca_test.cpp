// --pca end to end on the fixture of tests/data/pca: eigenvalues and leading
// eigenvectors of an ORM built from a BOD set or read from ORM files.
//
// References: numpy.linalg.eigh of the same ORMs, written by
//   /usr/bin/python3 tests/tools/make_pca_fixture.py
// into tests/data/pca/reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/eigen_file_checks.h"
#include "support/test_support.h"

using namespace testing_support;
using namespace eigen_checks;

namespace {

std::string pca(const std::string& name) { return test_data("pca/" + name); }
std::string reference(const std::string& name) { return test_data("pca/reference/" + name); }

class PcaRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_pca"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(std::vector<std::string> args) { return run_varn(args, dir_); }
  std::string dir_;
};

TEST_F(PcaRun, data_path_matches_numpy_eigh_of_the_orm) {
  RunResult r = run({"--befile", pca("pca"), "--pca", "5", "--out", "d"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "\nPerforming principal component analysis ...\n"));
  EXPECT_TRUE(text_contains(r.out, "40 Eigenvalues of  individuals have been saved in d.eigenval.\n"));
  EXPECT_TRUE(text_contains(r.out, "The first 5 eigenvectors of 40 individuals have been saved in d.eigenvec.\n"));
  // The ORM of the data is written beside the components.
  EXPECT_TRUE(file_exists(at("d.orm.bin")));
  EXPECT_TRUE(file_exists(at("d.orm.id")));
  // Centred data: the smallest eigenvalue is 0 but for rounding.
  expect_values(read_values(at("d.eigenval")), read_values(reference("data.eigenval.txt")), 1e-6);
  expect_vectors(read_vectors(at("d.eigenvec"), ' '), read_vectors(reference("data.eigenvec.txt"), ' '), 5);
}

TEST_F(PcaRun, stored_orm_matches_numpy_and_takes_precedence_over_data) {
  // With both, the ORM files are decomposed and the data are not read.
  RunResult r = run({"--befile", pca("pca"), "--orm", pca("ext"), "--pca", "5", "--out", "o"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(text_contains(r.out, "pca.bod"));
  expect_values(read_values(at("o.eigenval")), read_values(reference("orm.eigenval.txt")));
  expect_vectors(read_vectors(at("o.eigenvec"), ' '), read_vectors(reference("orm.eigenvec.txt"), ' '), 5);
}

TEST_F(PcaRun, data_path_and_orm_path_give_the_same_eigenvalues) {
  // The second run reads the ORM the first one wrote (as 32-bit floats).
  ASSERT_EQ(run({"--befile", pca("pca"), "--pca", "3", "--out", "d"}).status, 0);
  ASSERT_EQ(run({"--orm", at("d"), "--pca", "3", "--out", "o"}).status, 0);
  const std::vector<double> data = read_values(at("d.eigenval")), orm = read_values(at("o.eigenval"));
  ASSERT_EQ(data.size(), 40u);
  ASSERT_EQ(orm.size(), 40u);
  for (std::size_t k = 0; k < data.size(); ++k)
    EXPECT_NEAR(orm[k], data[k], 2e-5 * std::fabs(data[k]) + 1e-6) << k;
  expect_vectors(read_vectors(at("o.eigenvec"), ' '), read_vectors(at("d.eigenvec"), ' '), 3);
}

TEST_F(PcaRun, individual_selections_shrink_the_decomposed_matrix) {
  // --keep on stored ORM files; more vectors asked for than individuals.
  RunResult r = run({"--orm", pca("ext"), "--keep", pca("ext.keep"), "--pca", "50", "--out", "k"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "The first 20 eigenvectors of 20 individuals have been saved in k.eigenvec.\n"));
  expect_values(read_values(at("k.eigenval")), read_values(reference("keep.eigenval.txt")));
  EXPECT_EQ(read_vectors(at("k.eigenvec"), ' ').count(), 20u);
  // --pheno on a BOD set leaves out the individuals without a trait.
  r = run({"--befile", pca("pca"), "--pheno", pca("pca.phen"), "--pca", "--out", "p"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_values(read_values(at("p.eigenval")), read_values(reference("pheno.eigenval.txt")), 1e-6);
  // --pca without a value writes 20 vectors.
  const Vectors p = read_vectors(at("p.eigenvec"), ' ');
  EXPECT_EQ(p.ids.size(), 37u);
  EXPECT_EQ(p.count(), 20u);
}

TEST_F(PcaRun, a_run_that_cannot_write_its_vectors_leaves_no_eigenvalues) {
  // Files may grow to 2 or 4 KiB (the block of the shell's ulimit): the
  // .eigenval of 30 individuals (about 300 bytes) and the screen output
  // (about 1.1 KB) fit, their 20 vectors (about 7 KB) do not. The two files
  // appear together or not at all.
  RunResult r = run_varn_with_file_limit({"--orm", pca("ext"), "--pca", "20", "--out", "cut"}, dir_, 4);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "ERROR: in writing file cut.eigenvec .\n")) << r.out;
  EXPECT_FALSE(file_exists(at("cut.eigenvec")));
  EXPECT_FALSE(file_exists(at("cut.eigenval")));
}

TEST_F(PcaRun, without_data_or_orm_the_run_ends_with_its_message) {
  RunResult r = run({"--pca", "--out", "none"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: please input the Gene expression / Methylation data by the "
                              "option --efile or --befile or input ORM by --orm.\n"));
  EXPECT_FALSE(file_exists(at("none.eigenval")));
}

}  // namespace

// Fault mended: eigenvalues that are 0 in exact arithmetic (the ORM of m
// probes has rank m at most) came out as rounding noise whose digits
// followed the order of the sums, and so the thread count (the reduction
// runs on the team above a few thousand individuals). The same data with
// the individuals in reverse order sum in another order: the eigenvalues
// are the same numbers, and the noise is written as 0 in both.
TEST_F(PcaRun, eigenvalues_that_are_zero_do_not_depend_on_the_order_of_the_sums) {
  const int n = 60, m = 5;
  std::vector<std::string> lines;
  uint64_t state = 12345;
  for (int i = 0; i < n; ++i) {
    std::string line = "F" + std::to_string(i) + " I" + std::to_string(i);
    for (int j = 0; j < m; ++j) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      line += " " + std::to_string(static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5);
    }
    lines.push_back(line);
  }
  std::string header = "FID IID p0 p1 p2 p3 p4\n", forward = header, reverse = header;
  for (int i = 0; i < n; ++i) {
    forward += lines[i] + "\n";
    reverse += lines[n - 1 - i] + "\n";
  }
  write_file(at("f.txt"), forward);
  write_file(at("r.txt"), reverse);
  ASSERT_EQ(run({"--efile", at("f.txt"), "--pca", "2", "--out", "f"}).status, 0);
  ASSERT_EQ(run({"--efile", at("r.txt"), "--pca", "2", "--out", "r"}).status, 0);
  EXPECT_EQ(read_file(at("f.eigenval")), read_file(at("r.eigenval")));
  const std::vector<std::string> values = read_lines(at("f.eigenval"));
  ASSERT_EQ(values.size(), static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) EXPECT_EQ(values[k] == "0", k >= m) << k << " " << values[k];
}
