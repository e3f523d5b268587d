/*
 * Checks how load_omics_data and load_workspace turn an input choice, selections and switches into
 * a filled eInfo. Each test builds an OmicsInput from fixture paths, runs the loader with stdout
 * captured, then inspects the keep lists, the value type or the captured text. The death tests
 * check the messages for a call without input and for two opposite conversions.
 */
#include <gtest/gtest.h>

#include <string>

#include "omics/data/einfo.h"
#include "omics/data/loading.h"
#include "omics_test_util.h"

using namespace EFILE;
using omics_test::included_iids;
using omics_test::included_probe_ids;
using omics_test::OmicsTest;
using omics_test::words;
using testing_support::test_data;

namespace {

class Loading : public OmicsTest {
 protected:
  // Google Test allows one stdout capture at a time, so f must not call quietly itself. Taking the
  // captured text also ends the capture.
  template <typename F>
  std::string quietly(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
};
using LoadingDeathTest = Loading;

}  // namespace

TEST_F(Loading, TextFileWinsOverAPrefixAndSelectionsApply) {
  const std::string efile = test_data("omics/small.efile.txt");
  const std::string prefix = test_data("omics/annot");
  OmicsInput input{efile.c_str(), prefix.c_str(), false, 0};
  ProbeSelection probes;
  probes.probe_rm = "cg02";
  const std::string keep = test_data("omics/annot.keep.txt");  // F1, F2, F3, F5 of the text set
  IndividualLists indi{keep.c_str(), nullptr};
  DataTypeSwitches types;
  eInfo info;
  init_einfo(&info);
  bool hook_ran = false;
  quietly([&] {
    load_omics_data(&info, input, probes, indi, types, [&](eInfo* e) {
      hook_ran = true;
      EXPECT_EQ(e->indi_keep.size(), 4u);  // runs after the selection
    });
  });
  EXPECT_TRUE(hook_ran);
  // cg02 has left probe_keep, but its table row remains, so three probes are included while
  // probe_count below stays 4.
  EXPECT_EQ(included_probe_ids(info), words("cg01 cg03 cg04"));
  EXPECT_EQ(included_iids(info), words("I1 I2 I3 I5"));
  EXPECT_EQ(info.probe_count, 4u);  // text tables are not compacted
}

TEST_F(Loading, WorkspaceRunsOnlyTheFiltersAskedForAndConvertsMethylation) {
  const std::string prefix = test_data("omics/qc");
  OmicsInput input{nullptr, prefix.c_str(), false, 0};
  DataTypeSwitches types;
  types.beta2m = true;
  ValueFilters none;
  DetectionFilters no_detection;
  eInfo info;
  init_einfo(&info);
  std::string out = quietly([&] { load_workspace(&info, input, {}, {}, types, none, no_detection, 23); });
  EXPECT_EQ(info.probe_keep.size(), 24u);
  // A filter that ran would report its exclusions, so the missing word shows that the default
  // ValueFilters and DetectionFilters start none.
  EXPECT_EQ(out.find("Excluding"), std::string::npos);
  EXPECT_EQ(info.value_type, 1);  // methylation beta values converted to M-values
  EXPECT_EQ(info.autosome_num, 23);

  // --beta2m on expression data: nothing converted, nothing said.
  const std::string efile = test_data("omics/small.efile.txt");
  OmicsInput text{efile.c_str(), nullptr, false, 0};
  // beta2m is still true from the first half; only the value type changes, so the type alone must
  // prevent the conversion.
  types.value_type = 0;
  eInfo expr;
  init_einfo(&expr);
  out = quietly([&] { load_workspace(&expr, text, {}, {}, types, none, no_detection, 22); });
  EXPECT_EQ(expr.value_type, 0);
  EXPECT_EQ(out.find("Transform"), std::string::npos);
}

TEST_F(LoadingDeathTest, NeedsAnInputAndOneConversion) {
  eInfo info;
  VARN_EXPECT_FATAL(load_workspace(&info, OmicsInput{}, {}, {}, {}, {}, {}, 22),
                    "Error: please input the Gene expression / Methylation data by the option --efile "
                    "or --befile\\.");
  const std::string prefix = test_data("omics/qc");
  DataTypeSwitches both;
  // The prefix is one that loads in the test above, so the fatal message has to come from the two
  // switches being set together.
  both.beta2m = both.m2beta = true;
  VARN_EXPECT_FATAL(load_workspace(&info, OmicsInput{nullptr, prefix.c_str(), false, 0}, {}, {}, both, {}, {}, 22),
                    "Error: --m2beta should not be with --beta2m\\.");
}
