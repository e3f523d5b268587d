// The .besd writers against files assembled byte by byte from the layouts.
#include "summary/besd_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/list_files.h"
#include "besd_test_util.h"
#include "summary/besd_reader.h"
#include "summary/esi_epi_files.h"

using namespace QPX;
using besd_test::Bytes;
using besd_test::SmallSet;
using testing_support::directory_entries;
using testing_support::file_exists;
using testing_support::read_file;

namespace {

// Compares the bytes of written .besd files with the layouts built by SmallSet and DenseSet.
// written() opens a BesdSetWriter on the prefix "out", lets the given callable fill it, commits,
// and reads out.besd back, so the file is looked at only after the commit. Sparse tests first load
// a set into eqtlInfo or build the storage by hand and then write it. Dense tests load just the
// tables, because write_d2d_besd takes the values from the input file by its path. The failure
// tests end before any commit and check that no output is left.
class BesdWriters : public besd_test::SummaryTest {
 protected:
  void read_tables(const std::string& prefix, eqtlInfo* info) {
    read_qpx_epifile(info, (prefix + ".epi").c_str());
    read_qpx_esifile(info, (prefix + ".esi").c_str());
  }
  void read(const std::string& prefix, eqtlInfo* info) {
    read_tables(prefix, info);
    read_qpx_besdfile(info, (prefix + ".besd").c_str());
  }
  // Writes the set through `write` under the prefix "out" and returns the
  // bytes of out.besd.
  template <typename Write>
  std::string written(Write write) {
    BesdSetWriter out(at("out"));
    write(out);
    out.commit();
    return read_file(at("out.besd"));
  }
  std::vector<std::string> files() const {
    return directory_entries(dir_);
  }
  SmallSet set_;
};
using BesdWritersDeathTest = BesdWriters;

// The last argument of write_s2s_besd picks the output: false gives format 1, true gives format 3.
// Both are written from one info, so the first write must leave it as it was.
TEST_F(BesdWriters, SparseSetReadWholeIsWrittenBackUnchangedInFormat1AndRepeatsRowsInFormat3) {
  eqtlInfo info;
  read(write_set("in", set_, set_.sparse1()), &info);
  EXPECT_EQ(written([&](BesdSetWriter& out) { write_s2s_besd(out, &info, false); }),
            set_.sparse1());
  EXPECT_EQ(written([&](BesdSetWriter& out) { write_s2s_besd(out, &info, true); }), set_.sparse3());

  // The old layout has no sample size: the rewrite says -9.
  eqtlInfo old;
  read(write_set("old", set_, set_.sparse_old()), &old);
  std::string expected = set_.sparse3();
  // Bytes 4 to 7 are the sample size in the header, and f7 ff ff ff is -9 as a little-endian
  // 32-bit integer. The rest of the file must match format 3 bit for bit.
  std::memcpy(&expected[4], "\xf7\xff\xff\xff", 4);
  EXPECT_EQ(written([&](BesdSetWriter& out) { write_s2s_besd(out, &old, true); }), expected);
}

// Here the drops come after the values are loaded, so the writer itself has to filter the stored
// blocks. The input is format 3 and both outputs are derived from the same storage.
TEST_F(BesdWriters, EntriesExcludedAfterTheReadAreLeftOutAndRowsRenumbered) {
  eqtlInfo info;
  read(write_set("in", set_, set_.sparse3()), &info);
  update_map_rm({"pr2"}, info.probe_index, info.probe_keep);
  update_map_rm({"rs0"}, info.snp_index, info.snp_keep);
  // Kept: pr0 (rows 2 and 0 stored; rs2 becomes row 1), pr1 (none).
  Bytes f1;
  // After the header come the value count 2 and the offsets 0, 2, 2 of two probes, the last being
  // empty. One row and its beta and SE follow. The header counts are those kept, 3 SNPs and 2
  // probes.
  f1.header(1, 100, 3, 2).u64(2).u64(0).u64(2).u64(2).u32(1).f32(1.5f).f32(0.3f);
  Bytes f3;
  // Format 3 has two offsets per probe after the leading 0, the end of the betas and the end of
  // the SEs: 0, then 1 and 2 for pr0, then 2 and 2 for pr1. The row is written twice, once for
  // each half.
  f3.header(3, 100, 3, 2)
      .u64(2)
      .u64(0)
      .u64(1)
      .u64(2)
      .u64(2)
      .u64(2)
      .u32(1)
      .u32(1)
      .f32(1.5f)
      .f32(0.3f);
  EXPECT_EQ(written([&](BesdSetWriter& out) { write_s2s_besd(out, &info, false); }), f1.data);
  EXPECT_EQ(written([&](BesdSetWriter& out) { write_s2s_besd(out, &info, true); }), f3.data);
}

// Storage built probe by probe must equal what the reader would have loaded. Probes are appended
// in table order, and each call closes one block, so a probe without SNPs still needs its call.
TEST_F(BesdWriters, ComputedSparseStorageIsWrittenAsBuilt) {
  eqtlInfo info;
  const uint32_t rows[] = {2, 0};
  const float beta[] = {1.5f, 0.5f}, se[] = {0.3f, 0.1f};
  append_sparse_probe(&info, rows, beta, se, 2);
  // With a count of 0 the pointers are not to be read. The call just repeats the last offset,
  // which keeps pr2 in third place.
  append_sparse_probe(&info, nullptr, nullptr, nullptr, 0);
  const uint32_t rows2[] = {1, 2, 3};
  const float beta2[] = {3.0f, -2.5f, 1.0f}, se2[] = {2.0f, 0.5f, 0.0625f};
  append_sparse_probe(&info, rows2, beta2, se2, 3);
  EXPECT_EQ(written([&](BesdSetWriter& out) {
              // No probe count is passed. The offsets carry it, being one more than the probes.
              write_sparse_besd(out.besd(), false, 100, 4, info.sparse_offsets, info.sparse_rows,
                                info.sparse_values);
            }),
            set_.sparse1());
}

TEST_F(BesdWritersDeathTest, ASetWithoutValuesIsRefusedAndLeavesNoFile) {
  eqtlInfo info;
  read_tables(write_set("in", set_, set_.sparse1()), &info);
  // Four zero offsets describe three probes with no values, a consistent but empty set.
  info.sparse_offsets.assign(4, 0);
  VARN_EXPECT_FATAL(
      {
        BesdSetWriter out(at("out"));
        write_s2s_besd(out, &info, false);
      },
      "ERROR: No information to write\\.");
  // Counting the directory entries also catches a leftover under some other name, which a look for
  // out.besd would miss.
  EXPECT_EQ(files().size(), 3u) << "only the input set is left";
  EXPECT_FALSE(file_exists(at("out.besd")));
}

// A dense set of P probes x S SNPs with distinct values and a few missing.
struct DenseSet {
  int P, S;
  // Cells are numbered row by row, and those with a remainder of 3 modulo 7 are missing. With S =
  // 3, cell 3 is probe 1, SNP 0, and cell 10 is probe 3, SNP 1. The se() test is the same, so a
  // beta and its SE are missing together. Other values are multiples of 1/8 and exact as floats.
  float beta(int i, int s) const {
    return (i * S + s) % 7 == 3 ? -9.0f : 0.25f * (i + 1) - 0.5f * s;
  }
  float se(int i, int s) const { return (i * S + s) % 7 == 3 ? -9.0f : 0.125f * (i + s + 1); }
  std::string bytes(int format) const {
    Bytes b;
    if (format == 0)
      b.i32(0);
    else
      b.header(format, 50, S, P);
    // Format 4 goes SNP by SNP with each beta next to its SE, so one probe's values are spread
    // over the whole file. The other formats keep a probe in one run.
    if (format == 4) {
      for (int s = 0; s < S; ++s)
        for (int i = 0; i < P; ++i) b.f32(beta(i, s)).f32(se(i, s));
    } else {
      for (int i = 0; i < P; ++i) {
        for (int s = 0; s < S; ++s) b.f32(beta(i, s));
        for (int s = 0; s < S; ++s) b.f32(se(i, s));
      }
    }
    return b.data;
  }
  // The format-5 output of the probes and SNPs kept, values divided by sd.
  std::string expected(int sample_size, const std::vector<int>& probes,
                       const std::vector<int>& snps, const std::vector<double>& var = {}) const {
    Bytes b;
    b.header(5, sample_size, static_cast<int>(snps.size()), static_cast<int>(probes.size()));
    for (int i : probes) {
      // The variance is looked up by the probe's number in the full set, not by its place in the
      // list of kept probes.
      const double sd = var.empty() ? 1.0 : std::sqrt(var[i]);
      // -9 marks a missing value and must not be scaled. The division is done in double and
      // rounded to float once; the tests compare bytes, so the writer has to round in the same
      // way.
      auto put = [&](float v) { b.f32(v == -9.0f ? v : static_cast<float>(v / sd)); };
      for (int s : snps) put(beta(i, s));
      for (int s : snps) put(se(i, s));
    }
    return b.data;
  }
  // Writes no .besd, so that a test can pair these tables with any values file, including one that
  // does not fit them.
  void write_tables(const std::string& prefix) const {
    std::string epi, esi;
    for (int i = 0; i < P; ++i)
      epi += "1\tp" + std::to_string(i) + "\t0\t" + std::to_string(i) + "\tG\t+\n";
    for (int s = 0; s < S; ++s)
      esi += "1\tr" + std::to_string(s) + "\t0\t" + std::to_string(s) + "\tA\tC\t0.5\n";
    testing_support::write_file(prefix + ".epi", epi);
    testing_support::write_file(prefix + ".esi", esi);
  }
};

// The plans force different ways of reading the input, and the output must not depend on which was
// taken. One probe takes 3 SNPs x 2 values x 4 bytes = 24 bytes, the unit of the caps. Five kept
// probes in batches of two leave a last batch of one.
TEST_F(BesdWriters, DenseInputsOfEveryFormatAndStrategyGiveTheSameFormat5Output) {
  const DenseSet d{10, 3};
  d.write_tables(at("in"));
  const struct {
    std::vector<int> probes;  // kept
    std::size_t max_buffer;   // reservation cap in bytes
    const char* strategy;     // logged
  } plans[] = {
      {{1, 4, 6, 9}, SIZE_MAX, "Probe-by-probe strategy is exploited."},  // 4 < 10 / 2
      {{0, 2, 3, 5, 8}, SIZE_MAX, "Reading the whole file"},              // 5: sequential
      {{0, 2, 3, 5, 8}, 2 * 24, "Reading the file"},                      // batches of 2 probes
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 24, "Reading the file"},           // batches of 1
  };
  for (int format : {5, 0, 4}) {
    testing_support::write_file(at("in.besd"), d.bytes(format));
    for (const auto& plan : plans) {
      SCOPED_TRACE(std::to_string(format) + " " + plan.strategy);
      eqtlInfo info;
      read_tables(at("in"), &info);
      // The sample size would come from reading the .besd, which these tests skip, so it is set by
      // hand to what the format can supply.
      if (format == 0)
        info._sampleSize = -9;
      else
        info._sampleSize = 50;
      std::vector<std::string> drop;
      // update_map_rm takes the names to remove, hence the complement of the kept list.
      for (int i = 0; i < d.P; ++i)
        if (std::find(plan.probes.begin(), plan.probes.end(), i) == plan.probes.end())
          drop.push_back("p" + std::to_string(i));
      update_map_rm(drop, info.probe_index, info.probe_keep);
      // Removing the middle SNP leaves a gap between the kept columns 0 and 2, so copying the
      // first two values of a row would give a wrong result.
      update_map_rm({"r1"}, info.snp_index, info.snp_keep);
      testing::internal::CaptureStdout();
      const std::string bytes = written([&](BesdSetWriter& out) {
        write_d2d_besd(out, &info, at("in.besd").c_str(), false, plan.max_buffer);
      });
      const std::string log = testing::internal::GetCapturedStdout();
      EXPECT_EQ(bytes, d.expected(format == 0 ? -9 : 50, plan.probes, {0, 2}));
      if (format != 4) {
        EXPECT_CONTAINS(log, plan.strategy);
      }
      EXPECT_CONTAINS(
          log, "eQTL summary statistics have been saved in the file " + at("out.besd") + " .");
    }
  }
}

// Checks the helper by itself and then through the writer. The divisor is the square root of the
// variance: 2 and -1 over 2 give 1 and -0.5, and -9 stays.
TEST_F(BesdWriters, StandardisingDividesPresentValuesByTheProbeDeviation) {
  float v[] = {2.0f, -9.0f, -1.0f};
  standardise_values(v, 3, std::sqrt(4.0));
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], -9.0f);
  EXPECT_EQ(v[2], -0.5f);

  const DenseSet d{4, 3};
  d.write_tables(at("in"));
  // Format 4 is the demanding input here, since neighbouring values belong to different probes and
  // need different divisors.
  testing_support::write_file(at("in.besd"), d.bytes(4));
  eqtlInfo info;
  read_tables(at("in"), &info);
  info._sampleSize = 50;
  // The deviations are 2, 0.5, 3 and the root of 2. The second makes values larger, and the last
  // two give quotients that need rounding.
  info.probe_var = {4.0, 0.25, 9.0, 2.0};
  const std::string bytes =
      written([&](BesdSetWriter& out) { write_d2d_besd(out, &info, at("in.besd").c_str(), true); });
  EXPECT_EQ(bytes, d.expected(50, {0, 1, 2, 3}, {0, 1, 2}, info.probe_var));
}

TEST_F(BesdWritersDeathTest, ADenseInputThatDisagreesWithItsTablesIsRefused) {
  const DenseSet d{4, 3};
  d.write_tables(at("in"));
  // The full file has 64 + 4 x 24 = 160 bytes, so the cut falls inside the values of probe 1.
  testing_support::write_file(at("in.besd"), d.bytes(5).substr(0, 100));
  VARN_EXPECT_FATAL(
      {
        eqtlInfo info;
        read_tables(at("in"), &info);
        BesdSetWriter out(at("out"));
        write_d2d_besd(out, &info, at("in.besd").c_str(), false);
      },
      "ERROR: File .*in.besd is broken!");
  // This file is complete and agrees with its own header. Its 5 probes against the 4 of the .epi
  // are the sole disagreement.
  testing_support::write_file(at("in.besd"), DenseSet{5, 3}.bytes(5));
  VARN_EXPECT_FATAL(
      {
        eqtlInfo info;
        read_tables(at("in"), &info);
        BesdSetWriter out(at("out"));
        write_d2d_besd(out, &info, at("in.besd").c_str(), false);
      },
      "The probes in your .epi file are not in consistency with the one in .besd file");
  EXPECT_FALSE(file_exists(at("out.besd")));
}

}  // namespace
