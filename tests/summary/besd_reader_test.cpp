// The .besd reader on a set of 3 probes x 4 SNPs assembled byte by byte in
// every format (besd_test_util.h), read whole and partially, and on broken
// copies of it.
#include "summary/besd_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "besd_test_util.h"
#include "summary/esi_epi_files.h"

using namespace QPX;
using besd_test::SmallSet;

namespace {

// Checks the .besd reader by turning SmallSet bytes into real files and comparing what it loads
// with the matrices they were built from. write_set puts the tables and the values under one
// prefix in the test's temporary directory, and read() loads the tables, applies the drops and
// then loads the values. That order matters, because the value reader takes the SNPs and probes to
// keep from the lists in eqtlInfo. The one-probe readers bypass eqtlInfo and work on an open FILE
// with counts given by the caller. The failure tests patch single words at known byte offsets, so
// a change to the layouts in SmallSet moves those offsets too.
class BesdReader : public besd_test::SummaryTest {
 protected:
  // Reads the tables of `prefix`, drops the listed SNPs and probes, then the
  // values.
  void read(const std::string& prefix, eqtlInfo* info, std::vector<std::string> drop_snps = {},
            std::vector<std::string> drop_probes = {}) {
    read_qpx_epifile(info, (prefix + ".epi").c_str());
    read_qpx_esifile(info, (prefix + ".esi").c_str());
    // An empty list drops nothing, so a call with the defaults is a whole read. The drops go by
    // name and change the keep lists, while the tables still hold each row when the values are
    // read.
    update_map_rm(drop_snps, info->snp_index, info->snp_keep);
    update_map_rm(drop_probes, info->probe_index, info->probe_keep);
    read_qpx_besdfile(info, (prefix + ".besd").c_str());
  }
  SmallSet set_;
};
using BesdReaderDeathTest = BesdReader;

// Overwrites bytes in place in host byte order and never grows the string, so at + 8 must not pass
// its end. The offsets used by the tests count from the start of the file, header included.
void put_u64(std::string& bytes, std::size_t at, uint64_t v) { std::memcpy(&bytes[at], &v, 8); }
void put_u32(std::string& bytes, std::size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

// Three byte layouts of the same matrix must load into the same probe-by-SNP vectors. Exact
// comparison is right here, since the floats are stored and read back without arithmetic. The -9
// cell of pr1 stays in place as a value: dense storage keeps missing entries.
TEST_F(BesdReader, DenseFormatsReadWholeGiveTheSameValues) {
  const struct {
    const char* name;
    std::string bytes;
    // The expected sample size. dense0 puts a single format word before the values and so has no
    // field for it, which is why -9 is expected there, while the other two carry 100 in the
    // header.
    int sample_size;
  } cases[] = {{"f5", set_.dense5(), 100}, {"f0", set_.dense0(), -9}, {"f4", set_.dense4(), 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    eqtlInfo info;
    testing::internal::CaptureStdout();
    read(write_set(c.name, set_, c.bytes), &info);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(info.dense_beta, set_.beta);
    EXPECT_EQ(info.dense_se, set_.se);
    EXPECT_TRUE(info.sparse_values.empty());
    EXPECT_EQ(info._sampleSize, c.sample_size);
    // The first byte is the low byte of the little-endian format word, so it equals the format
    // number. The progress and summary lines are checked for formats 5 and 0 alone.
    if (c.bytes[0] != 4) {
      EXPECT_CONTAINS(out, "Redinging... 100%\r");
      EXPECT_CONTAINS(out, "eQTL summary data of 3 Probes and 4 SNPs to be included from");
    }
  }
}

// Dropping rs1 and pr0 shifts what remains: file probe 1 becomes entry 0 and file SNPs 0, 2 and 3
// become 0, 1 and 2. The tables must be compacted together with the values, or an index taken from
// snp_index would point at the wrong cell.
TEST_F(BesdReader, DensePartialReadKeepsTheIncludedCellsAndCompactsTheTables) {
  for (const std::string& bytes : {set_.dense5(), set_.dense0(), set_.dense4()}) {
    eqtlInfo info;
    read(write_set("p", set_, bytes), &info, {"rs1"}, {"pr0"});
    ASSERT_EQ(info.dense_beta.size(), 2u);
    // Row 1 of the file is 2, -9, 0.75, -1. Without rs1 the missing cell goes and three values are
    // left.
    EXPECT_EQ(info.dense_beta[0], (std::vector<float>{2.0f, 0.75f, -1.0f}));
    EXPECT_EQ(info.dense_se[1], (std::vector<float>{1.0f, 0.5f, 0.0625f}));
    EXPECT_EQ(info.snp_id, (std::vector<std::string>{"rs0", "rs2", "rs3"}));
    EXPECT_EQ(info.snp_keep, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(info.probe_id, (std::vector<std::string>{"pr1", "pr2"}));
    // The name map has to follow the renumbering as well: rs3 was row 3 in the file and is row 2
    // now.
    EXPECT_EQ(info.snp_index.at("rs3"), 2);
    EXPECT_EQ(info._snpNum, 3u);
    EXPECT_EQ(info._probeNum, 2u);
  }
}

// Formats 1 and 3 and the old layout differ on disk, in that the last two repeat the rows for the
// SEs, but end in one storage form. Each probe's block holds its betas and then its SEs, while its
// rows are stored once.
TEST_F(BesdReader, SparseFormatsReadWholeGiveTheSameStorage) {
  for (const std::string& bytes : {set_.sparse1(), set_.sparse3(), set_.sparse_old()}) {
    eqtlInfo info;
    read(write_set("s", set_, bytes), &info);
    // Offsets count values, not rows: pr0 has 2 SNPs and so 4 values, pr1 has none and repeats the
    // 4, and pr2 adds 6 to reach 10. The rows of a probe therefore start at half its offset.
    EXPECT_EQ(info.sparse_offsets, (std::vector<uint64_t>{0, 4, 4, 10}));
    // The rows keep their stored order and are not sorted, so pr0 gives 2 before 0 and its values
    // follow the same order.
    EXPECT_EQ(info.sparse_rows, (std::vector<uint32_t>{2, 0, 1, 2, 3}));
    EXPECT_EQ(info.sparse_values,
              (std::vector<float>{1.5f, 0.5f, 0.3f, 0.1f, 3.0f, -2.5f, 1.0f, 2.0f, 0.5f, 0.0625f}));
    EXPECT_EQ(info._valueNum, 10u);
    EXPECT_TRUE(info.dense_beta.empty());
  }
}

TEST_F(BesdReader, SparsePartialReadRenumbersRowsAndWarnsOfEmptyProbesInFormat1Only) {
  for (const std::string& bytes : {set_.sparse1(), set_.sparse3(), set_.sparse_old()}) {
    eqtlInfo info;
    testing::internal::CaptureStdout();
    read(write_set("s", set_, bytes), &info, {"rs2"});
    const std::string out = testing::internal::GetCapturedStdout();
    // rs0 -> 0, rs1 -> 1, rs3 -> 2.
    EXPECT_EQ(info.sparse_offsets, (std::vector<uint64_t>{0, 2, 2, 6}));
    // pr0 loses its row 2 and keeps row 0. The rows 1, 2, 3 of pr2 become 1 and 2, since rs3 moves
    // down by one. A beta and its SE leave together, so the value count falls by 4, from 10 to 6.
    EXPECT_EQ(info.sparse_rows, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(info.sparse_values, (std::vector<float>{0.5f, 0.1f, 3.0f, 1.0f, 2.0f, 0.0625f}));
    EXPECT_EQ(info._valueNum, 6u);
    // pr1 is empty in all three layouts, yet the warning is expected from format 1 alone. The
    // comparison of two booleans also fails if another format starts to print it.
    EXPECT_EQ(out.find("WARNING: Probe pr1 with no eQTL found.") != std::string::npos,
              bytes[0] == 1);
  }
}

// These readers return one probe as the file holds it, with no renumbering of rows and no keep
// lists. The dense result is the S betas followed by the S SEs, also for format 4, where the file
// interleaves the two by SNP.
TEST_F(BesdReader, OneProbeReadersReturnTheFileRows) {
  std::vector<float> from5, from4;
  for (auto* pair : {&from5, &from4}) {
    const std::string prefix = write_set("d", set_, pair == &from5 ? set_.dense5() : set_.dense4());
    FILE* f = std::fopen((prefix + ".besd").c_str(), "rb");
    // The arguments after the file are the probe's index from 0, then the probe and SNP counts the
    // caller expects. Index 2 is the last valid one of 3.
    extract_prb_dense(f, 2, 3, 4, *pair);
    std::fclose(f);
  }
  EXPECT_EQ(from5, from4);
  EXPECT_EQ(from5, (std::vector<float>{0.0625f, 3.0f, -2.5f, 1.0f, 1.0f, 2.0f, 0.5f, 0.0625f}));

  for (const std::string& bytes : {set_.sparse1(), set_.sparse3(), set_.sparse_old()}) {
    const std::string prefix = write_set("s", set_, bytes);
    FILE* f = std::fopen((prefix + ".besd").c_str(), "rb");
    std::vector<uint32_t> rows;
    std::vector<float> values;
    extract_prb_sparse(f, 0, 3, rows, values);
    EXPECT_EQ(rows, (std::vector<uint32_t>{2, 0}));
    EXPECT_EQ(values, (std::vector<float>{1.5f, 0.5f, 0.3f, 0.1f}));
    // The second call reuses the handle and both vectors. It must find probe 1 wherever the first
    // call left the file position, and must clear the results of probe 0, because an empty probe
    // has nothing to overwrite them with.
    extract_prb_sparse(f, 1, 3, rows, values);
    EXPECT_TRUE(rows.empty() && values.empty());
    std::fclose(f);
  }
}

// Each case damages one property of a valid file and expects the message that names it, so the
// order of the reader's checks matters where a file is wrong in two ways.
TEST_F(BesdReaderDeathTest, BrokenFilesEndTheRunNamingTheFile) {
  const SmallSet s;
  std::string f1 = s.sparse1(), f3 = s.sparse3();
  // Format 1: offsets at byte 72 (o[0..3]), rows at 104, values at 124.
  std::string backwards = f1, odd = f1, short_end = f1, bad_row = f1;
  put_u64(backwards, 80, 6);  // o[1] = 6 > o[2] = 4
  // With offsets 0, 3, 4, 10 the block of probe 1 is odd as well, with 1 value. The message names
  // probe 0, the first one found.
  put_u64(odd, 80, 3);        // a block of 3 values
  put_u64(short_end, 96, 8);  // o[3] = 8, V = 10
  put_u32(bad_row, 104, 7);   // SNP row 7 of 4
  // Format 3: 7 offsets from byte 72, rows from 128; the first SE row of
  // probe 0 is at 136.
  std::string se_rows = f3;
  // The row was 2 and becomes 1, which is still below the SNP count. The range check therefore
  // passes, and just the comparison of the beta rows 2, 0 with the SE rows 1, 0 can catch it.
  put_u32(se_rows, 136, 1);
  std::string wrong_count = f3;
  // Byte 8 holds the SNP count, after the format word and the sample size.
  put_u32(wrong_count, 8, 10);  // 10 SNPs in the header, 4 in the .esi
  wrong_count.resize(100);      // and truncated: the count is checked first

  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"truncated_dense", s.dense5().substr(0, 90),
       "ERROR: File .*truncated_dense.besd is broken!"},
      {"long_dense", s.dense0() + "x", "ERROR: File .*long_dense.besd is broken!"},
      {"truncated_sparse", f1.substr(0, 150), "ERROR: File .*truncated_sparse.besd is broken!"},
      {"backwards", backwards, "backwards.besd is broken!.*offsets of probe 1"},
      {"odd", odd, "odd.besd is broken!.*offsets of probe 0"},
      {"short_end", short_end,
       "short_end.besd is broken!.*do not run from 0 to the value count 10"},
      {"bad_row", bad_row,
       "bad_row.besd is broken!.*SNP row 7 of probe 0 is not below the SNP count 4"},
      {"se_rows", se_rows, "se_rows.besd is broken!.*SEs of probe 0 differ"},
      {"wrong_count", wrong_count,
       "The SNPs in your .esi file are not in consistency with the one in .besd file "
       ".*wrong_count"},
      {"code2", besd_test::Bytes().header(2, 1, 4, 3).data,
       "The file is broken\\.\nError: .*code2.besd starts with the word 2 \\(0x00000002\\), which is "
       "no BESD format"},
      {"float2", besd_test::Bytes().header(0x40000000, 1, 4, 3).data,
       "The file is an old BESD format, please use QPX to deal with it\\.\nError: .*float2.besd "
       "starts with the format word of an older BESD format \\(the float 2.0\\)"},
      {"two_bytes", std::string(2, '\0'), "ERROR: File .*two_bytes.besd read failed!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = write_set(c.name, s, c.bytes);
    VARN_EXPECT_FATAL(
        {
          eqtlInfo info;
          read(prefix, &info);
        },
        c.message);
  }
}

// Covers bad arguments rather than bad files: a probe index equal to the count, a dense reader
// given a sparse file, and an empty list of kept SNPs. Probe indices run from 0, so 3 of 3 is the
// first one out of range.
TEST_F(BesdReaderDeathTest, OneProbeReadersRefuseAProbeBeyondTheTableAndOtherFormats) {
  const std::string dense = write_set("d", set_, set_.dense5()) + ".besd";
  const std::string sparse = write_set("s", set_, set_.sparse1()) + ".besd";
  std::vector<float> out;
  std::vector<uint32_t> rows;
  VARN_EXPECT_FATAL(extract_prb_dense(std::fopen(dense.c_str(), "rb"), 3, 3, 4, out),
                    "ERROR: probe index 3 is larger than the totoal probe number 3\\.");
  VARN_EXPECT_FATAL(extract_prb_sparse(std::fopen(sparse.c_str(), "rb"), 3, 3, rows, out),
                    "ERROR: probe index 3 is larger than the totoal probe number 3\\.");
  VARN_EXPECT_FATAL(extract_prb_dense(std::fopen(sparse.c_str(), "rb"), 0, 3, 4, out),
                    "The file is broken\\.\nError: .* is a sparse BESD file \\(format 1\\), which "
                    "this step does not read: it reads the dense formats");
  VARN_EXPECT_FATAL(
      {
        eqtlInfo info;
        read_qpx_epifile(&info, (at("d") + ".epi").c_str());
        read_qpx_esifile(&info, (at("d") + ".esi").c_str());
        info.snp_keep.clear();
        read_qpx_besdfile(&info, dense.c_str());
      },
      "Error: No SNP is retained for analysis\\.");
}

// The one-probe readers trust no count of the file: a value count, header
// counts or a size that disagree with the layout, and rows beyond the SNP
// count, end the run before anything is allocated or read from them.
TEST_F(BesdReaderDeathTest, OneProbeReadersCheckTheFileBeforeTrustingIt) {
  const SmallSet s;
  std::string huge_v = s.sparse1(), bad_row = s.sparse3(), bad_old = s.sparse_old();
  // 2^60 values of 4 bytes would take 2^62 bytes, a size that still fits in 64 bits, against a
  // file of 164 bytes. The count has to be compared with the file size before a buffer is sized
  // from it.
  put_u64(huge_v, 64, uint64_t(1) << 60);  // V far beyond the file
  // The SE row stays 2, so this file also has differing rows. The expected message is the one
  // about the range, which must therefore come first.
  put_u32(bad_row, 128, 9);                // the first row of probe 0: 9 of 4
  // The old layout has a 4-byte word in place of the 64-byte header. The value count is at 4, the
  // 7 offsets run from 12 and the rows from 68, so the first SE row of probe 0, after its 2 beta
  // rows, is at 76.
  put_u32(bad_old, 76, 9);                 // the old layout: the first SE row of probe 0
  // Eight extra bytes make two whole floats, so a test for a multiple of 4 would not notice them.
  // The size must equal 4 + 3 x 8 x 4 = 100 exactly.
  std::string long_dense = s.dense0() + std::string(8, '\0');
  const struct {
    const char* name;
    std::string bytes;
    bool dense;
    uint64_t snps;  // the caller's SNP count (dense)
    const char* message;
  } cases[] = {
      {"huge_v", huge_v, false, 0, "huge_v.besd is broken!"},
      {"bad_row", bad_row, false, 0,
       "bad_row.besd is broken!.*SNP row 9 of probe 0 is not below the SNP count 4"},
      {"bad_old", bad_old, false, 0, "bad_old.besd is broken!.*SEs of probe 0 differ"},
      {"more_snps", s.dense5(), true, 5, "The SNPs in your .esi file are not in consistency"},
      {"long_dense", long_dense, true, 4, "long_dense.besd is broken!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The path goes to the readers next to the handle, since a FILE does not know its name and the
    // messages must contain it.
    const std::string path = write_set(c.name, s, c.bytes) + ".besd";
    std::vector<float> values;
    std::vector<uint32_t> rows;
    if (c.dense) {
      VARN_EXPECT_FATAL(
          extract_prb_dense(std::fopen(path.c_str(), "rb"), 0, 3, c.snps, values, path.c_str()),
          c.message);
    } else {
      VARN_EXPECT_FATAL(
          extract_prb_sparse(std::fopen(path.c_str(), "rb"), 0, 3, rows, values, path.c_str()),
          c.message);
    }
  }
}

// Inside a parallel region (the meta-analysis reads its probes there) the
// error travels as one message: the file and what is wrong with it.
TEST_F(BesdReader, ABrokenFileMetInAParallelRegionIsReportedWhole) {
  // Uses the set_ bytes in format 3, where the rows start at byte 128.
  std::string bytes = set_.sparse3();
  put_u32(bytes, 128, 9);  // the first row of probe 0: 9 of 4
  const std::string path = write_set("par", set_, bytes) + ".besd";
  std::string what;
#pragma omp parallel num_threads(2)
  {
#pragma omp single
    {
      FILE* f = std::fopen(path.c_str(), "rb");
      std::vector<uint32_t> rows;
      std::vector<float> values;
      // The catch has to be inside the region: an exception that leaves an OpenMP structured block
      // ends the program. The text is carried out through the shared string, which one thread
      // writes and which is read after the region has ended.
      try {
        extract_prb_sparse(f, 0, 3, rows, values, path.c_str());
      } catch (const VarnError& e) {
        what = e.what();
      }
      std::fclose(f);
    }
  }
  EXPECT_EQ(what, "ERROR: File " + path +
                      " is broken!\nSNP row 9 of probe 0 is not below the SNP count 4.\n");
}

}  // namespace
