// --befile-flist end to end on the sets of tests/data/merge, written by numpy
// (tests/tools/make_bod_tool_fixtures.py). The expected unions
// (expected_*.oii, .opi and .values.txt) come from the same script: a pandas
// outer join of the sets' wide tables on the individual key and the probe
// ID, sorted as the merge sorts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

std::string merge_set(const std::string& name) { return test_data("merge/" + name); }

bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

struct BodValues {
  uint32_t words[3] = {0, 0, 0};
  std::vector<double> cells;
};

BodValues read_bod(const std::string& path) {
  BodValues v;
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return v;
  EXPECT_EQ(std::fread(v.words, 4, 3, f), 3u);
  const std::size_t cells = static_cast<std::size_t>(v.words[1]) * v.words[2];
  v.cells.resize(cells);
  EXPECT_EQ(std::fread(v.cells.data(), 8, cells, f), cells);
  EXPECT_EQ(std::fgetc(f), EOF) << "bytes after the announced cells";
  std::fclose(f);
  return v;
}

// The files of the run directory, temporaries included.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

class MergeRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_merge"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }

  // Merges the listed lines (fixture names, or raw lines starting with '=').
  RunResult merge(const std::vector<std::string>& lines, const std::string& out = "m") {
    std::string list;
    for (const std::string& line : lines)
      list += (line.empty() || line[0] == '=' ? line.substr(line.empty() ? 0 : 1)
                                               : merge_set(line)) +
              "\n";
    write_file(at("list.txt"), list);
    return run_varn({"--befile-flist", at("list.txt"), "--out", out}, dir_);
  }

  // The merged set equals the expected union, table for table and cell for
  // cell (exact: values are copied, never recomputed).
  void expect_union(const std::string& out, const std::string& expected) {
    EXPECT_EQ(read_file(at(out + ".oii")), read_file(merge_set(expected + ".oii")));
    EXPECT_EQ(read_file(at(out + ".opi")), read_file(merge_set(expected + ".opi")));
    const BodValues got = read_bod(at(out + ".bod"));
    const std::vector<std::string> rows = read_lines(merge_set(expected + ".values.txt"));
    ASSERT_EQ(got.words[2], rows.size());
    const std::size_t n = got.words[1];
    ASSERT_EQ(n, read_lines(merge_set(expected + ".oii")).size());
    for (std::size_t p = 0; p < rows.size(); ++p) {
      const std::vector<std::string> fields = split_ws(rows[p]);
      ASSERT_EQ(fields.size(), n + 1) << rows[p];
      for (std::size_t i = 0; i < n; ++i) {
        const double cell = got.cells[p * n + i];
        if (fields[i + 1] == "NA")
          EXPECT_EQ(cell, 1e10) << fields[0] << " individual " << i;
        else
          EXPECT_EQ(cell, std::strtod(fields[i + 1].c_str(), nullptr))
              << fields[0] << " individual " << i;
      }
    }
  }

  std::string dir_;
};

TEST_F(MergeRun, overlapping_sets_equal_the_pandas_outer_join) {
  struct Case {
    const char* label;
    std::vector<std::string> list;
    const char* expected;
  };
  // ab: two sets sharing individuals and probes, the shared cells missing in
  // the first; abc: a third set adds an individual and a probe and renames
  // a gene (the first set's annotation stays); fills: a later set fills a
  // cell the earlier one leaves missing; renamed: the same probe at the same
  // position on another chromosome merges under the first annotation;
  // unplaced: one set, half of its probes without a position (ordered by ID).
  const Case cases[] = {
      {"ab", {"a", "b"}, "expected_ab"},
      {"abc", {"a", "b", "c"}, "expected_abc"},
      {"fills", {"dup_first", "dup_fills"}, "expected_fills"},
      {"renamed", {"dup_first", "renamed"}, "expected_renamed"},
      {"unplaced", {"half_unplaced"}, "expected_unplaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult r = merge(c.list, c.label);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_union(c.label, c.expected);
  }
}

TEST_F(MergeRun, list_file_skips_blank_rows_and_repeated_prefixes) {
  RunResult r = merge({"a", "", "b", "a", "c"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Blank row found and skipped!\n"));
  EXPECT_TRUE(contains(r.out, "WARNING: duplicate summary file name " + merge_set("a") +
                                  " found and skipped.\n"));
  EXPECT_TRUE(contains(r.out, "3 file names are included from " + at("list.txt") + ".\n"));
  EXPECT_TRUE(contains(r.out, "Total 8 individuals to be included from 3 eii files.\n"));
  EXPECT_TRUE(contains(r.out, "Total 10 probes to be included from 3 opi files.\n"));
  EXPECT_TRUE(contains(r.out, "processing with probe cg08...\n"));
  EXPECT_TRUE(contains(r.out, "\nThe infomation of 10 probes and 8 individuals has been in binary "
                              "file m.bod.\n"));
  expect_union("m", "expected_abc");
  // The first set's type word heads the merged file.
  EXPECT_EQ(read_bod(at("m.bod")).words[0], 2u);
}

TEST_F(MergeRun, complementary_halves_pass_diff_against_the_whole_set) {
  ASSERT_EQ(merge({"half2", "half1"}).status, 0);
  RunResult r = run_varn({"--befile", merge_set("whole"), "--diff", "--befile", at("m")}, dir_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "PASSED: the files identify with each other.\n")) << r.out;
}

TEST_F(MergeRun, conflicts_and_broken_inputs_end_the_run_before_any_output) {
  struct Case {
    std::vector<std::string> list;
    std::string message;
  };
  const Case cases[] = {
      {{"dup_first", "dup_present"},
       "ERROR: Duplicate individual ( F1 : I1) of probe p1 in different .bod files found.\n"},
      // A missing value of the later set over a present one also conflicts.
      {{"dup_first", "dup_missing"},
       "ERROR: Duplicate individual ( F1 : I1) of probe p1 in different .bod files found.\n"},
      {{"dup_first", "moved"},
       "ERROR: inconsistent position for the probe p1  in different .epi files. Please check.\n"},
      {{"dup_first", "methyl"},
       "ERROR: the file " + merge_set("methyl") + " has different file type from the other files.\n"},
      {{"dup_first", "bad_count"},
       "ERROR: in " + merge_set("bad_count") +
           " : the individual number in .bod file is not consistent with .oii file.\n"},
      {{"dup_first", "truncated"}, "ERROR: File " + merge_set("truncated.bod") + " is broken!\n"},
      {{"dup_first", "empty"}, "ERROR: .opi file or .oii file is empty. please check.\n"},
      {{"dup_first", "=" + merge_set("a") + " " + merge_set("b")},
       "Column number is not correct with this row\n " + merge_set("a") + " " + merge_set("b") +
           "\n"},
      {{"", ""}, "No file names included from " + at("list.txt") + " ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RunResult r = merge(c.list);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    // Nothing of the set is left behind, not even a temporary.
    for (const std::string& name : files_in(dir_))
      EXPECT_TRUE(name == "list.txt" || name == "m_1_1.log") << name;
  }
  // A listed set whose .bod file is missing: found before any output.
  const std::string elsewhere = make_temp_dir("e2e_merge_nobod");
  write_file(elsewhere + "/x.oii", read_file(merge_set("a.oii")));
  write_file(elsewhere + "/x.opi", read_file(merge_set("a.opi")));
  RunResult r = merge({"b", "=" + elsewhere + "/x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ERROR: in opening file " + elsewhere + "/x.bod .\n")) << r.out;
  for (const std::string& name : files_in(dir_))
    EXPECT_TRUE(name == "list.txt" || name == "m_1_1.log") << name;
  remove_tree(elsewhere);
}

TEST_F(MergeRun, a_failed_merge_leaves_an_earlier_set_of_that_name_untouched) {
  ASSERT_EQ(merge({"a", "b"}).status, 0);
  const std::string before = read_file(at("m.bod"));
  ASSERT_EQ(merge({"dup_first", "dup_present"}).status, 1);
  EXPECT_EQ(read_file(at("m.bod")), before);
  expect_union("m", "expected_ab");
}

}  // namespace
