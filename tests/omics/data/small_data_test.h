// A fixture for tests on small hand-made data sets: the tables of
// make_tables with the caller's values, one OpenMP thread (the data are too
// small for a team), and the screen output of a call captured.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <string>
#include <vector>

#include "omics/data/omics_test_util.h"

namespace omics_test {

class SmallDataTest : public OmicsTest {
 protected:
  void SetUp() override {
    OmicsTest::SetUp();
    omp_set_num_threads(1);
  }
  // n individuals (F0 I0, F1 I1, ...) whose probe-major values are `values`.
  void load(uint32_t n, const std::vector<double>& values) {
    make_tables(&info, n, static_cast<uint32_t>(values.size() / n));
    info.values = values;
  }
  // The values of table row j.
  std::vector<double> probe(int j) const {
    const auto n = info.indi_count;
    return std::vector<double>(info.values.begin() + j * n, info.values.begin() + (j + 1) * n);
  }
  // What f writes to standard output.
  template <typename F>
  std::string quiet(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
  }
  EFILE::eInfo info;
};

// The same for death tests whose dying statement runs OpenMP code: the
// child re-executes the test instead of forking a process that has used
// OpenMP.
class SmallDataDeathTest : public SmallDataTest {
 protected:
  void SetUp() override {
    SmallDataTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

}  // namespace omics_test
