// Slice files, their merge in passes and the sparse .besd they become; the
// temporary directory and the outputs written under temporary names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/output_files.h"
#include "support/test_support.h"
#include "vqtl_module/besd_output.h"
#include "vqtl_module/slice_files.h"
#include "vqtl_module/temp_files.h"

using namespace testing_support;

namespace {

// One probe's kept results of one slice.
struct Block {
  // Variant numbers counted over the whole table, not from the slice's start; betas and ses run
  // parallel to them.
  std::vector<int32_t> rows;
  std::vector<float> betas, ses;
};

// Gives each test a directory of its own, in which write_slices makes the input files and merge
// turns them into one .besd. The pieces returned by the first carry the file names the second
// looks up, so both must run within the same test. last_err_ keeps what the latest merge wrote to
// standard error, for checks and failure messages.
class BesdOutput : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("vqtl_besd"); }
  void TearDown() override { remove_tree(dir_); }

  // Writes one slice file per entry of `slices` ({first variant, count, one
  // block per probe}) and returns their pieces.
  std::vector<vqtl_piece> write_slices(uint32_t task_start,
                                       const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                       const std::vector<std::vector<Block>>& blocks) {
    std::vector<vqtl_piece> pieces;
    for (std::size_t s = 0; s < ranges.size(); ++s) {
      vqtl_piece piece;
      piece.first = ranges[s].first;
      piece.count = ranges[s].second;
      // A slice of variants 0 to 4 for three probes from task start 10 is named tmp_10_3_0_5.
      std::snprintf(piece.name, sizeof piece.name, "tmp_%u_%zu_%u_%u", task_start,
                    blocks[s].size(), piece.first, piece.count);
      FILE* f = std::fopen((dir_ + "/" + piece.name).c_str(), "wb");
      EXPECT_EQ(vqtl_slice_header_write(f, task_start, blocks[s].size(), piece.first, piece.count), 0);
      for (const Block& b : blocks[s]) {
        // The slot takes pointers to mutable data, so the const block is copied; the copies must
        // live until the write below is done.
        std::vector<int32_t> rows = b.rows;
        std::vector<float> betas = b.betas, ses = b.ses;
        vqtl_probe_slot slot = {};
        // A probe without results is still written, with a count of 0, so that the file has an
        // entry for each probe in order.
        slot.kept = rows.size();
        slot.indices = rows.data();
        slot.betas = betas.data();
        slot.ses = ses.data();
        EXPECT_EQ(write_tmp_data(&slot, f), 0);
      }
      std::fclose(f);
      pieces.push_back(piece);
    }
    return pieces;
  }

  // Merges into <dir>/out.besd and returns its bytes ("" on failure).
  std::string merge(std::vector<vqtl_piece> pieces, uint32_t fan_in, uint32_t task_start,
                    uint32_t probes, uint32_t variants) {
    // One probe can keep at most every variant, so these hold a probe's full results. The offsets
    // need two per probe, for its betas and its standard errors, and one more for the end.
    std::vector<int32_t> rows(variants);
    std::vector<float> betas(variants), ses(variants);
    std::vector<uint64_t> offsets(2 * probes + 1);
    std::vector<char> copy(7);  // a small chunk, so the copy takes many rounds
    vqtl_merge_buffers b = {rows.data(), betas.data(), ses.data(), variants, offsets.data(),
                            copy.data(), copy.size()};
    const std::string path = dir_ + "/out.besd";
    FILE* out = std::fopen(path.c_str(), "wb");
    ::testing::internal::CaptureStderr();
    int r = vqtl_write_besd(dir_.c_str(), pieces.data(), pieces.size(), fan_in, task_start, probes,
                            77, variants, &b, out);
    // Ends the capture on success and failure alike, before anything else can print to standard
    // error.
    last_err_ = ::testing::internal::GetCapturedStderr();
    std::fclose(out);
    return r == 0 ? read_file(path) : std::string();
  }

  std::string dir_;
  std::string last_err_;
};

// Copies n values out of the raw bytes, which need not be aligned for T. The caller must have
// checked that the range lies within the string.
template <typename T>
std::vector<T> words(const std::string& raw, std::size_t offset, std::size_t n) {
  std::vector<T> v(n);
  std::memcpy(v.data(), raw.data() + offset, n * sizeof(T));
  return v;
}

TEST_F(BesdOutput, ProbesGatheredAcrossSlicesInFormatThree) {
  // Probe 0: rows 1, 3, 4 in the first slice and 6, 9 in the second; probe 1
  // nothing; probe 2 row 5.
  auto pieces = write_slices(
      10, {{0, 5}, {5, 5}},
      {{{{1, 3, 4}, {0.1f, 0.2f, 0.3f}, {1.1f, 1.2f, 1.3f}}, {}, {}},
       {{{6, 9}, {0.4f, 0.5f}, {1.4f, 1.5f}}, {}, {{5}, {-0.6f}, {1.6f}}}});
  const std::string raw = merge(pieces, 8, 10, 3, 10);
  ASSERT_FALSE(raw.empty()) << last_err_;
  // 64 bytes of leading integers and an 8-byte count, then 7 offsets, 12 row numbers and 12
  // floats: 72 + 56 + 48 + 48 = 224 bytes.
  ASSERT_EQ(raw.size(), 72u + 7 * 8 + 12 * 4 + 12 * 4);
  // The format number, the 77 that merge passes, the variants and the probes; the other twelve
  // integers are filled with -9.
  EXPECT_EQ(words<int32_t>(raw, 0, 4), (std::vector<int32_t>{3, 77, 10, 3}));
  EXPECT_EQ(words<int32_t>(raw, 16, 12), std::vector<int32_t>(12, -9));
  // Six results are kept (five and one), and each counts twice, as a beta and as a standard error.
  EXPECT_EQ(words<uint64_t>(raw, 64, 1)[0], 12u);
  // Probe 0 has its betas at 0 to 5 and its standard errors at 5 to 10; probe 1 is empty, so its
  // offsets stay at 10; probe 2 takes 10 to 11 and 11 to 12.
  EXPECT_EQ(words<uint64_t>(raw, 72, 7), (std::vector<uint64_t>{0, 5, 10, 10, 10, 11, 12}));
  // The row numbers of a probe appear twice, once for its betas and once for its standard errors.
  EXPECT_EQ(words<uint32_t>(raw, 128, 12),
            (std::vector<uint32_t>{1, 3, 4, 6, 9, 1, 3, 4, 6, 9, 5, 5}));
  EXPECT_EQ(words<float>(raw, 176, 12),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, -0.6f,
                                1.6f}));
}

TEST_F(BesdOutput, NothingKeptGivesZeroOffsets) {
  auto pieces = write_slices(0, {{0, 4}}, {{{}, {}, {}, {}}});
  const std::string raw = merge(pieces, 8, 0, 4, 4);
  // Four probes need 2 * 4 + 1 = 9 offsets, and no row numbers or values follow them.
  ASSERT_EQ(raw.size(), 64u + 8 + 9 * 8);
  EXPECT_EQ(words<uint64_t>(raw, 64, 10), std::vector<uint64_t>(10, 0));
}

TEST_F(BesdOutput, MergePassesGiveTheSameFile) {
  // Seven slices of three variants, two probes with results here and there.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::vector<std::vector<Block>> blocks;
  for (uint32_t s = 0; s < 7; ++s) {
    ranges.push_back({3 * s, 3});
    Block a{{static_cast<int32_t>(3 * s)}, {0.5f * s}, {1.0f + s}};
    Block b;
    // In slice 2 this gives rows 7 and 8 with betas -2 and 2 and standard errors 3 and 8; odd
    // slices leave the second probe empty.
    if (s % 2 == 0) b = {{static_cast<int32_t>(3 * s + 1), static_cast<int32_t>(3 * s + 2)},
                         {-1.0f * s, 2.0f}, {3.0f, 4.0f * s}};
    blocks.push_back({a, b});
  }
  // A fan-in of 16 takes all seven slices at once, which makes this the reference for the runs
  // below that need intermediate passes.
  const std::string direct = merge(write_slices(0, ranges, blocks), 16, 0, 2, 21);
  ASSERT_FALSE(direct.empty()) << last_err_;
  for (uint32_t fan_in : {2u, 3u}) {
    // The slices are written anew for each merge, so the result does not depend on what an earlier
    // merge left in the directory.
    const std::string passes = merge(write_slices(0, ranges, blocks), fan_in, 0, 2, 21);
    EXPECT_EQ(passes, direct) << fan_in << last_err_;
  }
}

TEST_F(BesdOutput, TruncatedOrForeignSliceFilesAreErrors) {
  auto pieces = write_slices(0, {{0, 5}, {5, 5}},
                             {{{{1, 2}, {0.1f, 0.2f}, {1.1f, 1.2f}}, {{3}, {0.3f}, {1.3f}}},
                              {{{7}, {0.7f}, {1.7f}}, {}}});
  const std::string second = dir_ + "/" + pieces[1].name;
  // The second slice's last probe is empty, so the file ends with that probe's 4-byte count and
  // cutting four bytes removes exactly that.
  const std::string whole = read_file(second);
  // The last probe's count is missing.
  write_file(second, whole.substr(0, whole.size() - 4));
  EXPECT_EQ(merge(pieces, 8, 0, 2, 10), "");
  EXPECT_NE(last_err_.find("is truncated or broken.\n"), std::string::npos) << last_err_;
  // Bytes after the last probe.
  write_file(second, whole + "x");
  EXPECT_EQ(merge(pieces, 8, 0, 2, 10), "");
  // A row outside the slice the file claims to hold.
  write_file(second, whole);
  std::string first = read_file(dir_ + "/" + pieces[0].name);
  const int32_t foreign = 8;
  // After the 16-byte header and the first probe's 4-byte count comes its first row number. It
  // changes from 1 to 8, while this slice holds rows 0 to 4.
  std::memcpy(&first[16 + 4], &foreign, 4);
  write_file(dir_ + "/" + pieces[0].name, first);
  EXPECT_EQ(merge(pieces, 8, 0, 2, 10), "");
  EXPECT_NE(last_err_.find("is truncated or broken.\n"), std::string::npos);
}

TEST_F(BesdOutput, TemporaryDirectoryIsNeverReused) {
  const std::string name = dir_ + "/varntmp_taken";
  ASSERT_EQ(vqtl_tmpdir_create_named(name.c_str()), 0);
  write_file(name + "/someone_elses", "x");
  // The name is taken, so creation must fail rather than adopt a directory that may hold another
  // run's files.
  EXPECT_EQ(vqtl_tmpdir_create_named(name.c_str()), -1);
  EXPECT_TRUE(file_exists(name + "/someone_elses"));  // left as it was
  EXPECT_EQ(vqtl_tmpdir_remove(name.c_str(), -1), 0);
  EXPECT_FALSE(file_exists(name));
  // A fresh name in the working directory, private to its owner.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The directory is created under a relative name, so the test moves into its own directory
  // first.
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  char made[VQTL_NAME_LEN];
  int tracked = -1;
  const int created = vqtl_tmpdir_create(made, 3, -1, &tracked);
  struct stat st;
  const int found = stat(made, &st);
  EXPECT_EQ(vqtl_tmpdir_remove(made, tracked), 0);
  // Results are only stored until the working directory is restored: a failing ASSERT returns at
  // once and would leave later tests inside a directory that TearDown removes.
  ASSERT_EQ(chdir(here), 0);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(found, 0);
  EXPECT_EQ(std::strlen(made), std::strlen("varntmp_12345678_3_1"));
  // "varntmp_" and eight varying characters make 16, so the fixed ending starts at index 16.
  EXPECT_EQ(std::string(made).substr(16), "_3_1");
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(BesdOutput, OutputsAppearOnlyWhenTheSetIsCommitted) {
  vqtl_output a, b;
  const std::string pa = dir_ + "/r.epi", pb = dir_ + "/r.esi";
  ASSERT_EQ(vqtl_output_open(&a, pa.c_str()), 0);
  ASSERT_EQ(vqtl_output_open(&b, pb.c_str()), 0);
  std::fputs("epi\n", a.file);
  std::fputs("esi\n", b.file);
  EXPECT_FALSE(file_exists(pa));
  vqtl_output* set[] = {&a, &b};
  ASSERT_EQ(vqtl_output_commit(set, 2), 0);
  EXPECT_EQ(read_file(pa), "epi\n");
  EXPECT_EQ(read_file(pb), "esi\n");
  // A discarded output leaves neither its temporary nor a final file.
  vqtl_output c;
  const std::string pc = dir_ + "/r.besd";
  ASSERT_EQ(vqtl_output_open(&c, pc.c_str()), 0);
  // Copied before the discard, so the check does not rely on what the struct holds afterwards.
  const std::string temp = c.temp;
  vqtl_output_discard(&c);
  EXPECT_FALSE(file_exists(temp));
  EXPECT_FALSE(file_exists(pc));
}

// A run ended by a signal part-way through: its temporary directory (with
// a slice file in it) and the temporaries of its outputs are removed.
TEST_F(BesdOutput, ASignalRemovesTheTemporaryDirectoryAndTheOutputs) {
  // The statement runs in a child process. Its exit codes 2, 3 and 4 tell which setup step failed,
  // and the test passes only if SIGTERM itself ends the child, so an ordinary exit after the
  // cleanup would not do.
  EXPECT_EXIT(
      {
        if (chdir(dir_.c_str()) != 0) std::_Exit(2);
        remove_outputs_on_signals();
        char made[VQTL_NAME_LEN];
        int tracked = -1;
        if (vqtl_tmpdir_create(made, 0, 0, &tracked) != 0) std::_Exit(3);
        write_file(std::string(made) + "/tmp_0_4_0_8", std::string(1000, 'x'));
        vqtl_output out;
        if (vqtl_output_open(&out, (dir_ + "/r.besd").c_str()) != 0) std::_Exit(4);
        std::fputs("part of the values", out.file);
        std::fflush(out.file);
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // The child worked in the same directory on disk, so the parent can see whatever it left behind.
  const std::vector<std::string> left = directory_entries(dir_);
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

}  // namespace
