// The value stream of the merge over the sets a, b and c of tests/data/merge
// (written by tests/tools/make_bod_tool_fixtures.py): blocks and reads of any
// size, and a budget without room for an I/O buffer, give the cells of the
// pandas outer join in expected_abc.values.txt.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "omics/analyses/bod_merge.h"
#include "omics/analyses/drivers.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Probe-major cells of an expected_*.values.txt table, 1e10 for "NA".
std::vector<double> expected_cells(const std::string& name) {
  std::vector<double> cells;
  for (const std::string& line : read_lines(test_data("merge/" + name + ".values.txt"))) {
    const std::vector<std::string> fields = split_ws(line);
    for (std::size_t k = 1; k < fields.size(); ++k)
      cells.push_back(fields[k] == "NA" ? 1e10 : std::strtod(fields[k].c_str(), nullptr));
  }
  return cells;
}

class MergeStream : public ::testing::Test {
 protected:
  void SetUp() override {
    prefixes_ = {test_data("merge/a"), test_data("merge/b"), test_data("merge/c")};
    std::vector<uint64_t> indi_counts, probe_counts;
    EFILE::combine_eii_outer(indis_, prefixes_, indi_counts);
    EFILE::sort_individuals(indis_);
    EFILE::combine_epi(probes_, prefixes_, probe_counts);
    EFILE::sort_probes(probes_);
    EFILE::open_merge_sources(sources_, prefixes_, indi_counts, probe_counts, indis_);
  }
  void TearDown() override {
    EFILE::free_indilist(indis_);
    EFILE::free_probelist(probes_);
  }
  std::vector<std::string> prefixes_;
  std::vector<EFILE::indiinfolst> indis_;
  std::vector<EFILE::probeinfolst> probes_;
  EFILE::MergeSources sources_;
};

TEST_F(MergeStream, any_block_and_read_size_gives_the_outer_join) {
  const std::vector<double> expected = expected_cells("expected_abc");
  const std::size_t n = indis_.size();
  ASSERT_EQ(expected.size(), n * probes_.size());
  uint64_t widest = 0;
  for (const EFILE::MergeSource& s : sources_.list) widest = std::max(widest, s.indi_count);
  // (block rows, rows per read): one probe at a time, blocks that end
  // inside a run of consecutive file rows, runs cut by the read size.
  const std::pair<std::size_t, std::size_t> sizes[] = {{1, 1}, {2, 1}, {3, 2}, {4, 7}, {16, 16}};
  for (const auto& [block_rows, staging_rows] : sizes) {
    std::vector<double> block(block_rows * n), staged(staging_rows * widest);
    EFILE::MergeBuffers buffers{block.data(), block_rows, staged.data(), staging_rows};
    std::vector<double> got;
    std::vector<std::size_t> counts;
    EFILE::merge_values(sources_, probes_, indis_, buffers,
                        [&](const double* rows, std::size_t count) {
                          got.insert(got.end(), rows, rows + count * n);
                          counts.push_back(count);
                        });
    EXPECT_EQ(got, expected) << block_rows << " x " << staging_rows;
    EXPECT_EQ(counts.size(), (probes_.size() + block_rows - 1) / block_rows);
  }
}

TEST(MergeBudget, a_budget_without_room_for_an_io_buffer_merges_probe_by_probe) {
  const std::string dir = make_temp_dir("merge_budget");
  write_file(dir + "/list.txt", test_data("merge/a") + "\n" + test_data("merge/b") + "\n" +
                                    test_data("merge/c") + "\n");
  const int64_t saved = mem_left;
  mem_left = 20;  // MiB: below the smallest I/O buffer
  const std::string out = dir + "/m";
  EFILE::merge_beed(out.c_str(), (dir + "/list.txt").c_str(), {}, {}, false, false);
  mem_left = saved;

  FILE* f = std::fopen((out + ".bod").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint32_t words[3];
  ASSERT_EQ(std::fread(words, 4, 3, f), 3u);
  const std::vector<double> expected = expected_cells("expected_abc");
  std::vector<double> cells(expected.size() + 1);
  EXPECT_EQ(std::fread(cells.data(), 8, cells.size(), f), expected.size());
  std::fclose(f);
  cells.pop_back();
  EXPECT_EQ(cells, expected);
  EXPECT_EQ(read_file(out + ".opi"), read_file(test_data("merge/expected_abc.opi")));
  remove_tree(dir);
}

}  // namespace
