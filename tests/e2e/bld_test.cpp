// --make-bld end to end on the fixture of tests/data/bld: probe-pair
// correlations in dense and sparse .bld files, the r2 histogram, the pair
// text of --loud, task splits.
//
// References: every pair's r and the numpy histogram of r^2, written by
//   /usr/bin/python3 tests/tools/make_bld_fixture.py
// into tests/data/bld/reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

constexpr int kProbes = 70;
// 70 * 69 / 2 = 2415, the pairs with column below row; a probe is not paired with itself.
constexpr int64_t kPairs = kProbes * (kProbes - 1) / 2;

std::string data(const std::string& name) { return test_data("bld/" + name); }

// Value g of the result is the pair that pair_of numbers g, the same order as the body of a dense
// .bld file, so the tests compare the two index by index.
std::vector<double> reference_r() {
  std::vector<double> r;
  for (const std::string& line : read_lines(data("reference/r.txt"))) r.push_back(std::atof(line.c_str()));
  return r;
}

// Pair g of row k, column j.
int64_t pair_of(int64_t k, int64_t j) { return k * (k - 1) / 2 + j; }

// A .bld file read back: the 16 header words, then the body.
struct Bld {
  // Word 0 is the layout (0 dense, 2 sparse) and decides how the body is read. Words 5 and 6 hold
  // the task count and task number, word 7 is 1 under --save-r2.
  int32_t words[16];
  // In a dense file that word is the integer -9, so this float means nothing there.
  float threshold = 0;  // word 8 of the sparse layout
  // Dense: D values. Sparse: S, the running counts and the column and value
  // lists.
  int64_t count = -1;
  std::vector<float> values;
  // Sparse only: entries offsets[i] up to but not including offsets[i + 1] of columns and values
  // belong to the i-th row of the task.
  std::vector<int64_t> offsets;
  std::vector<uint32_t> columns;
};

// Reads one value at offset `at` and moves the offset past it. memcpy is used because the offset
// need not be aligned for T. Past the end, the expectation fails and zero is returned with the
// offset left where it was, so a short file is a test failure and not an out-of-range read.
template <typename T>
T take(const std::string& bytes, std::size_t& at) {
  T v;
  EXPECT_LE(at + sizeof v, bytes.size());
  if (at + sizeof v > bytes.size()) return T{};
  std::memcpy(&v, bytes.data() + at, sizeof v);
  at += sizeof v;
  return v;
}

// `rows` is the number of rows of a sparse task (its offsets hold rows + 1).
Bld read_bld(const std::string& path, int64_t rows = 0) {
  const std::string bytes = read_file(path);
  Bld b;
  std::size_t at = 0;
  for (int32_t& w : b.words) w = take<int32_t>(bytes, at);
  // The word holds the bits of a float, so they are copied; a numeric conversion of the integer
  // would give another value.
  std::memcpy(&b.threshold, &b.words[8], sizeof b.threshold);
  b.count = take<int64_t>(bytes, at);
  // The row count is not taken from the file: a caller that passes a wrong `rows` shifts the
  // columns and values that follow. The lists must be read in this order, offsets, columns, then
  // values.
  if (b.words[0] == 2) {
    for (int64_t r = 0; r <= rows; ++r) b.offsets.push_back(take<int64_t>(bytes, at));
    for (int64_t s = 0; s < b.count; ++s) b.columns.push_back(take<uint32_t>(bytes, at));
  }
  for (int64_t s = 0; s < b.count; ++s) b.values.push_back(take<float>(bytes, at));
  // The announced counts must use up the file exactly. A whole dense file is 64 + 8 + 2415 * 4 =
  // 9732 bytes.
  EXPECT_EQ(at, bytes.size()) << path;
  return b;
}

// Gives each test its own directory, where the program runs and leaves its output, so the same
// output names can be used in several tests without clashing.
class BldRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("e2e_bld"); }
  void TearDown() override { remove_tree(dir_); }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  RunResult run(const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--befile", data("corr"), "--make-bld", "--out", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_varn(args, dir_);
  }
  std::string dir_;
};

TEST_F(BldRun, dense_file_holds_every_pair_and_the_numpy_histogram) {
  RunResult r = run("d");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "The 1th pair to the 2415th pair of total 2415 pairs are extracted from this sub-task.\n"));
  EXPECT_TRUE(text_contains(r.out, "Total 2415 correlation coefficients have been saved in the binary file d.bld.\n"));
  const Bld b = read_bld(at("d.bld"));
  // 15 individuals and 70 probes, then task 1 of 1 in words 5 and 6, and 0 in word 7 for plain r.
  const int32_t header[16] = {0, 15, 70, -9, 4, 1, 1, 0, -9, -9, -9, -9, -9, -9, -9, -9};
  for (int w = 0; w < 16; ++w) EXPECT_EQ(b.words[w], header[w]) << "word " << w;
  // This must end the test on a mismatch, since the loops below index the values up to kPairs.
  ASSERT_EQ(b.count, kPairs);
  const std::vector<double> want = reference_r();
  ASSERT_EQ(want.size(), static_cast<std::size_t>(kPairs));
  for (int64_t g = 0; g < kPairs; ++g) EXPECT_NEAR(b.values[g], want[g], 1e-6) << "pair " << g;
  // The constant probe correlates with nothing. q20 is a copy of q03, which
  // misses 2 of the 15 values: missing values count in n, so r is 12/14.
  EXPECT_EQ(b.values[pair_of(10, 3)], 0.0f);
  // This is pair 20 * 19 / 2 + 3 = 193. The 13 present values give 12 in the numerator while the
  // divisor is 15 - 1 = 14; counting only the present values would give 1.
  EXPECT_NEAR(b.values[pair_of(20, 3)], 12.0 / 14, 1e-6);

  // A line is lower bound, upper bound and count for a bin of width 0.01. Counts are compared for
  // all 100 bins, the bounds only for the first and last.
  const std::vector<std::string> hist = read_lines(at("d.summary.txt"));
  const std::vector<std::string> counts = read_lines(data("reference/hist.txt"));
  ASSERT_EQ(hist.size(), 100u);
  for (std::size_t k = 0; k < 100; ++k) {
    const std::vector<std::string> f = split_at(hist[k], '\t');
    ASSERT_EQ(f.size(), 3u) << hist[k];
    EXPECT_EQ(f[2], counts[k]) << "bin " << k;
  }
  EXPECT_EQ(hist[0], "0\t0.01\t" + counts[0]);
  EXPECT_EQ(hist[99], "0.99\t1\t" + counts[99]);
  // The included probes beside it.
  EXPECT_EQ(read_lines(at("d.ovi")).size(), 70u);
  EXPECT_EQ(read_lines(at("d.ovi"))[30], "NA\tq30\tNA\tG30\t-");
  // The pair text is written only under --loud.
  EXPECT_FALSE(file_exists(at("d.corr.txt")));
}

TEST_F(BldRun, squared_values_with_save_r2) {
  ASSERT_EQ(run("s", {"--save-r2"}).status, 0);
  const Bld b = read_bld(at("s.bld"));
  EXPECT_EQ(b.words[7], 1);
  const std::vector<double> want = reference_r();
  ASSERT_EQ(b.count, kPairs);
  // Squaring drops the sign, so the reference r is squared before the comparison.
  for (int64_t g = 0; g < kPairs; ++g) EXPECT_NEAR(b.values[g], want[g] * want[g], 1e-6) << g;
}

TEST_F(BldRun, sparse_file_keeps_the_pairs_above_the_threshold) {
  RunResult r = run("sp", {"--r2-thresh", "0.3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(text_contains(r.out, "The 1th row to the 69th row (69 rows) of total 70 rows are extracted from this sub-task.\n"));
  EXPECT_TRUE(text_contains(r.out, "Total 2415 pairs would be test in this sub-task.\n"));
  // Row 0 has no column below it, so 70 probes give 69 rows, numbered from 1.
  const Bld b = read_bld(at("sp.bld"), 69);
  EXPECT_EQ(b.words[0], 2);
  // The threshold applies to r2, yet the values kept are r with its sign unless --save-r2 is
  // given.
  EXPECT_EQ(b.words[7], 0);
  EXPECT_FLOAT_EQ(b.threshold, 0.3f);
  // The kept pairs of numpy's r, row by row, columns ascending.
  const std::vector<double> r_ref = reference_r();
  // Starts with the 0 before row 1 and gains one running total per row, so entry k is the number
  // of pairs kept through row k. A row that keeps nothing repeats the previous total.
  std::vector<int64_t> offsets{0};
  std::vector<uint32_t> columns;
  std::vector<double> values;
  for (int64_t k = 1; k < kProbes; ++k) {
    for (int64_t j = 0; j < k; ++j) {
      const double v = r_ref[pair_of(k, j)];
      if (v * v > 0.3) {
        columns.push_back(static_cast<uint32_t>(j));
        values.push_back(v);
      }
    }
    offsets.push_back(static_cast<int64_t>(columns.size()));
  }
  // Guards against a fixture that keeps almost nothing, where the comparisons below would pass
  // without testing much.
  ASSERT_GT(columns.size(), 50u);
  EXPECT_EQ(b.count, static_cast<int64_t>(columns.size()));
  EXPECT_EQ(b.offsets, offsets);
  EXPECT_EQ(b.columns, columns);
  ASSERT_EQ(b.values.size(), values.size());
  for (std::size_t s = 0; s < values.size(); ++s) EXPECT_NEAR(b.values[s], values[s], 1e-6) << s;
  EXPECT_TRUE(text_contains(r.out, "Total " + std::to_string(columns.size()) +
                                       " pairs ( r2 > 0.30) have been saved in binary file sp.bld.\n"));
  EXPECT_FALSE(file_exists(at("sp.summary.txt")));
}

TEST_F(BldRun, dense_tasks_together_hold_the_whole_file) {
  // A failed run gives an empty list, which the size check turns into a clean stop before any file
  // is read.
  const std::vector<float> whole = (run("w").status == 0) ? read_bld(at("w.bld")).values : std::vector<float>{};
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(kPairs));
  std::vector<float> joined;
  for (int t = 1; t <= 3; ++t) {
    RunResult r = run("part", {"--task-num", "3", "--task-id", std::to_string(t)});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string prefix = "part_3_" + std::to_string(t);
    const Bld b = read_bld(at(prefix + ".bld"));
    EXPECT_EQ(b.words[5], 3);
    EXPECT_EQ(b.words[6], t);
    // 2415 / 3 = 805 exactly, so the last task's remainder is also 805.
    EXPECT_EQ(b.count, t < 3 ? 805 : 2415 - 2 * 805);
    joined.insert(joined.end(), b.values.begin(), b.values.end());
    EXPECT_TRUE(file_exists(at(prefix + ".ovi")));
    EXPECT_TRUE(file_exists(at(prefix + ".summary.txt")));
  }
  // Exact equality of floats: splitting the work must not change a single bit of a value.
  EXPECT_EQ(joined, whole);
}

TEST_F(BldRun, sparse_tasks_split_the_rows_and_together_hold_the_whole_file) {
  ASSERT_EQ(run("w", {"--r2-thresh", "0.3"}).status, 0);
  const Bld whole = read_bld(at("w.bld"), 69);
  // Rows of the four tasks: about 604 pairs each (row k holds k pairs).
  const int64_t bounds[] = {0, 35, 50, 61, 69};
  std::vector<uint32_t> columns;
  std::vector<float> values;
  for (int t = 1; t <= 4; ++t) {
    RunResult r = run("sp", {"--r2-thresh", "0.3", "--task-num", "4", "--task-id", std::to_string(t)});
    ASSERT_EQ(r.status, 0) << r.out;
    // Task t covers rows z to y, both included: task 2 has rows 36 to 50, 15 rows with 645 pairs.
    // A row is never split, so a task takes rows until it reaches its share: 34 rows hold 595
    // pairs, short of 604, and the 35th brings task 1 to 630.
    const int64_t z = bounds[t - 1] + 1, y = bounds[t];
    EXPECT_TRUE(text_contains(r.out, "The " + std::to_string(z) + "th row to the " + std::to_string(y) +
                                         "th row (" + std::to_string(y - z + 1) + " rows) of total 70 rows"))
        << r.out;
    const Bld b = read_bld(at("sp_4_" + std::to_string(t) + ".bld"), y - z + 1);
    ASSERT_EQ(b.offsets.size(), static_cast<std::size_t>(y - z + 2));
    EXPECT_EQ(b.offsets.front(), 0);
    EXPECT_EQ(b.offsets.back(), b.count);
    // A task's offsets restart at 0, so they cannot be compared with the whole file's directly;
    // the number of pairs kept in each row can.
    for (int64_t k = z; k <= y; ++k)
      EXPECT_EQ(b.offsets[k - z + 1] - b.offsets[k - z], whole.offsets[k] - whole.offsets[k - 1]) << k;
    columns.insert(columns.end(), b.columns.begin(), b.columns.end());
    values.insert(values.end(), b.values.begin(), b.values.end());
  }
  EXPECT_EQ(columns, whole.columns);
  EXPECT_EQ(values, whole.values);
}

TEST_F(BldRun, a_task_beyond_the_work_ends_the_run_and_writes_nothing) {
  struct Case {
    std::vector<std::string> options;
    std::string out, file;
    int task;
  };
  // Dense: 2415 pairs over 3000 tasks is one pair per task, so task 2500 has none. Sparse: the
  // share is about 25 pairs, so rows 1 to 25 fill nine tasks and rows 26 to 69, each at least a
  // share by itself, fill 44 more, 53 in all.
  const Case cases[] = {
      {{"--task-num", "3000", "--task-id", "2500"}, "dense", "dense_3000_2500", 2500},
      // The rows of 70 probes need 53 of 100 tasks.
      {{"--r2-thresh", "0.3", "--task-num", "100", "--task-id", "90"}, "sparse", "sparse_100_90", 90},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.out, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(text_contains(r.out, "The whole analysis can be accomplished by the tasks ahead. This task " +
                                         std::to_string(c.task) + " would be no more needed.\n"))
        << r.out;
    EXPECT_FALSE(file_exists(at(c.file + ".bld")));
    EXPECT_FALSE(file_exists(at(c.file + ".ovi")));
  }
}

TEST_F(BldRun, a_run_that_cannot_write_its_values_leaves_no_probe_table) {
  // Files may grow to 4 KiB: the .ovi (about 1.4 KB) fits, the dense .bld
  // (about 9.7 KB) does not. The probe table must not appear without the
  // values it describes.
  RunResult r =
      run_varn_with_file_limit({"--befile", data("corr"), "--make-bld", "--out", "cut"}, dir_, 8);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "ERROR: in writing binary file cut.bld .\n")) << r.out;
  // The part written before the limit was hit must be gone as well, or it could be taken for a
  // finished file.
  EXPECT_FALSE(file_exists(at("cut.bld")));
  EXPECT_FALSE(file_exists(at("cut.ovi")));
  EXPECT_FALSE(file_exists(at("cut.summary.txt")));
}

TEST_F(BldRun, loud_pair_text_comes_in_pair_order_on_any_thread_count) {
  ASSERT_EQ(run("one", {"--loud"}).status, 0);
  ASSERT_EQ(run("four", {"--loud", "--thread-num", "4"}).status, 0);
  // Byte for byte, header included, so the thread count may leave no trace in the output.
  EXPECT_EQ(read_file(at("four.bld")), read_file(at("one.bld")));
  EXPECT_EQ(read_file(at("four.summary.txt")), read_file(at("one.summary.txt")));
  const std::vector<std::string> lines = read_lines(at("four.corr.txt"));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kPairs));
  EXPECT_EQ(read_file(at("four.corr.txt")), read_file(at("one.corr.txt")));
  const Bld b = read_bld(at("one.bld"));
  // Advances with the inner loop and so equals pair_of(k, j) throughout.
  int64_t g = 0;
  for (int64_t k = 1; k < kProbes; ++k) {
    for (int64_t j = 0; j < k; ++j, ++g) {
      // Fields 0 to 2 are the row probe's name, chromosome and position, 3 to 5 the same for the
      // column probe, and 6 is r. Rounding to six digits moves a value by at most 5e-6 of its
      // size; the added 1e-12 allows for r = 0.
      const std::vector<std::string> f = split_at(lines[g], '\t');
      ASSERT_EQ(f.size(), 7u) << lines[g];
      EXPECT_EQ(f[0], "q" + std::string(k < 10 ? "0" : "") + std::to_string(k)) << lines[g];
      EXPECT_EQ(f[3], "q" + std::string(j < 10 ? "0" : "") + std::to_string(j)) << lines[g];
      // Six significant digits.
      EXPECT_NEAR(std::atof(f[6].c_str()), b.values[g], 5e-6 * std::fabs(b.values[g]) + 1e-12) << lines[g];
    }
  }
  // Chromosome and position of a probe without them.
  EXPECT_EQ(split_at(lines[pair_of(30, 2)], '\t')[1] + " " + split_at(lines[pair_of(30, 2)], '\t')[2], "NA NA");
  // Here q30 is the column probe, so its missing chromosome shows in field 4.
  EXPECT_EQ(split_at(lines[pair_of(31, 30)], '\t')[4], "NA");
  EXPECT_EQ(split_at(lines[pair_of(2, 1)], '\t')[1] + " " + split_at(lines[pair_of(2, 1)], '\t')[2], "3 6000");
}

TEST_F(BldRun, degenerate_inputs_are_refused) {
  // A single probe forms no pair, so the run must stop before it creates a file.
  write_file(at("one.probe"), "q05\n");
  RunResult r = run("x", {"--extract-probe", at("one.probe")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: at least two probes are needed for probe correlations (1 left).\n")) << r.out;
  write_file(at("one.indi"), "F03 I03\n");
  r = run("x", {"--keep", at("one.indi")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: at least two individuals are needed for probe correlations (1 left).\n")) << r.out;
  EXPECT_FALSE(file_exists(at("x.bld")));
  // Calls run_varn directly because the fixture's run() always passes --befile.
  r = run_varn({"--make-bld", "--out", "x"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(text_contains(r.out, "Error: please input the Gene expression / Methylation data by the option --efile or --befile.\n"));
}

}  // namespace
