// The probe-by-probe path of --query (taken for dense sets of 2^28 pairs or
// more), on the small set of besd_test_util.h.
//
// p-values from scipy: chi2.sf((b/se)**2, 1) of the float32 values, e.g.
//   /usr/bin/python3 -c "from scipy.stats import chi2; import numpy as np;
//     b, s = np.float32(2.0), np.float32(0.5); print('%g' % chi2.sf((b/s)**2, 1))"
#include "summary/query_besd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/list_files.h"
#include "besd_test_util.h"
#include "summary/esi_epi_files.h"

using namespace QPX;
using besd_test::SmallSet;
using testing_support::read_file;

namespace {

class QueryProbeByProbe : public besd_test::SummaryTest {
 protected:
  // Lists the set `besd` (with the tables of SmallSet) into out.txt.
  void list(const std::string& besd, double threshold, bool drop_rs1,
            std::size_t max_buffer = SIZE_MAX) {
    const std::string prefix = write_set("q", SmallSet(), besd);
    eqtlInfo info;
    read_qpx_epifile(&info, (prefix + ".epi").c_str());
    read_qpx_esifile(&info, (prefix + ".esi").c_str());
    if (drop_rs1) update_map_rm({"rs1"}, info.snp_index, info.snp_keep);
    list_dense_probe_by_probe(info, (prefix + ".besd").c_str(), at("out.txt"), threshold,
                              max_buffer);
  }
  // The same, keeping the log in log_; returns the table.
  std::string run(const std::string& besd, double threshold, bool drop_rs1,
                  std::size_t max_buffer = SIZE_MAX) {
    testing::internal::CaptureStdout();
    list(besd, threshold, drop_rs1, max_buffer);
    log_ = testing::internal::GetCapturedStdout();
    return read_file(at("out.txt"));
  }
  std::string log_;
};

const char* const kHeader =
    "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";

TEST_F(QueryProbeByProbe, AppliesTheThresholdToEveryPresentPair) {
  const std::string expected =
      std::string(kHeader) +
      "rs0\t2\t500\tA\tG\t0.1\tpr0\t1\t1000\tG0\t+\t0.5\t0.1\t5.73303e-07\n"
      "rs2\t2\t1500\tA\tG\t0.3\tpr0\t1\t1000\tG0\t+\t1.5\t0.3\t5.73304e-07\n"
      "rs0\t2\t500\tA\tG\t0.1\tpr1\t1\t2000\tG1\t+\t2\t0.5\t6.33425e-05\n"
      "rs3\t2\t2000\tA\tG\t0.4\tpr1\t1\t2000\tG1\t+\t-1\t0.125\t1.24419e-15\n"
      "rs2\t2\t1500\tA\tG\t0.3\tpr2\t1\t3000\tG2\t+\t-2.5\t0.5\t5.73303e-07\n"
      "rs3\t2\t2000\tA\tG\t0.4\tpr2\t1\t3000\tG2\t+\t1\t0.0625\t1.27775e-57\n";
  const SmallSet s;
  for (const std::string& besd : {s.dense5(), s.dense0(), s.dense4()})
    for (std::size_t buffer : {std::size_t(SIZE_MAX), std::size_t(32)}) {
      EXPECT_EQ(run(besd, 1e-3, true, buffer), expected);
      // Six pairs of three SNPs (rs0, rs2 and rs3 each with two probes).
      EXPECT_CONTAINS(log_, "Extracted results of 3 SNPs have been saved in the file");
      EXPECT_EQ(log_.find("missing values found"), std::string::npos);
    }
}

TEST_F(QueryProbeByProbe, ANegativeThresholdListsNothingAndMissingValuesAreCounted) {
  EXPECT_EQ(run(SmallSet().dense5(), -1, false), kHeader);
  EXPECT_CONTAINS(log_, "1 missing values found.\n");
  EXPECT_CONTAINS(
      log_, "Extracted results of 0 SNPs have been saved in the file " + at("out.txt") + ".\n");
  // Threshold 1: the 11 present pairs.
  const std::string all = run(SmallSet().dense5(), 1, false);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 12);
}

using QueryProbeByProbeDeathTest = QueryProbeByProbe;

TEST_F(QueryProbeByProbeDeathTest, AFileThatDisagreesWithItsTablesIsRefused) {
  const SmallSet s;
  VARN_EXPECT_FATAL(list(s.dense5().substr(0, 80), 1, false), "ERROR: File .*q.besd is broken!");
  VARN_EXPECT_FATAL(
      list(besd_test::Bytes().header(5, 1, 5, 3).data + s.dense5().substr(64), 1, false),
      "The SNPs in your .esi file are not in consistency");
  VARN_EXPECT_FATAL(list(s.sparse1(), 1, false), "The file is broken\\.");
  EXPECT_FALSE(testing_support::file_exists(at("out.txt")));
}

}  // namespace
