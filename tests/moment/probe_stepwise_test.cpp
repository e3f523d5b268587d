// Stepwise selection of probes: the seed's test, entry of the most
// significant candidate, candidates that cannot be tested, and R-squared on
// the centred trait.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "moment/probe_stepwise.h"
#include "moment_test_data.h"
#include "omics/data/result_records.h"

using moment_test::fill_data_set;

namespace {

// n = 80 individuals; probes: p0 and p1 drive the trait (independently),
// p2 is a copy of p0, p3 and p4 are noise. The trait has a large mean, so
// that an R-squared about 0 would count it as explained.
struct Selection {
  EFILE::eInfo info;
  std::vector<EFILE::ASSOCRLT> results;
  std::vector<char*> names;

  Selection() {
    const int n = 80;
    Eigen::MatrixXd v(n, 5);
    Eigen::VectorXd y(n);
    for (int i = 0; i < n; ++i) {
      v(i, 0) = std::sin(0.37 * i);
      v(i, 1) = std::cos(1.13 * i + 0.4);
      v(i, 2) = v(i, 0);
      v(i, 3) = std::sin(2.9 * i * i + 1.0);
      v(i, 4) = std::cos(5.3 * i * i + 0.3);
      y[i] = 100 + 2 * v(i, 0) + 1 * v(i, 1) + 0.3 * std::sin(7.7 * i * i);
    }
    fill_data_set(&info, v, y);
    // Marginal p-values in ascending order of the candidates (their exact
    // values only order the candidates and set the seed).
    const double p[] = {1e-20, 1e-20, 1e-8, 0.2, 0.6};
    const int probe_of[] = {0, 2, 1, 3, 4};
    for (int k = 0; k < 5; ++k) {
      EFILE::ASSOCRLT row;
      const std::string id = "p" + std::to_string(probe_of[k]);
      row.probe_id = new char[id.size() + 1];
      std::strcpy(row.probe_id, id.c_str());
      names.push_back(row.probe_id);
      row.pval = p[k];
      results.push_back(row);
    }
  }
  ~Selection() {
    for (char* name : names) delete[] name;
  }

  std::vector<int32_t> candidates() const { return {0, 1, 2, 3, 4}; }
};

}  // namespace

TEST(ProbeStepwise, selects_the_two_drivers_and_never_enters_the_collinear_copy) {
  Selection s;
  for (bool forward_only : {false, true}) {
    SCOPED_TRACE(forward_only);
    std::vector<int32_t> candidates = s.candidates(), selected, removed;
    // Even a threshold of 1 does not let the copy of p0 in: its residual on
    // the model is nothing, so it has no test.
    s.results[1].pval = 1e-20;
    EFILE::stepwise_slct(&s.info, candidates, selected, removed, s.results, 1.0, -9, true,
                         forward_only, 0.999);
    EXPECT_EQ(selected, (std::vector<int32_t>{0, 2, 3, 4}));
    EXPECT_EQ(removed, (std::vector<int32_t>{1}));
    EXPECT_EQ(candidates, selected);
  }
  // At a strict threshold the noise probes stay out. p0 explains about 0.8 of
  // the trait's variance about its mean (R-squared about 0 would be nearly 1
  // and end the selection at the seed), so p1 enters before the bound.
  std::vector<int32_t> candidates = s.candidates(), selected, removed;
  EFILE::stepwise_slct(&s.info, candidates, selected, removed, s.results, 0.001, -9, false, false, 0.9);
  EXPECT_EQ(selected, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(removed, (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(candidates, s.candidates());  // replace off
}

TEST(ProbeStepwise, stops_at_the_adjusted_r_squared_bound) {
  Selection s;
  std::vector<int32_t> candidates = s.candidates(), selected, removed;
  // p0 alone explains well over a tenth of the trait's variance about its mean.
  EFILE::stepwise_slct(&s.info, candidates, selected, removed, s.results, 0.001, -9, false, false, 0.1);
  EXPECT_EQ(selected, (std::vector<int32_t>{0}));
  EXPECT_EQ(removed, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(ProbeStepwise, seed_test_is_strict_and_a_failed_seed_changes_nothing) {
  Selection s;
  struct Case {
    const char* what;
    double p_thresh, fdr;
  };
  const Case cases[] = {
      {"seed p equal to the threshold", 1e-20, -9},
      {"p threshold 0 without an FDR threshold", 0, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> candidates = s.candidates(), selected = {7}, removed = {8};
    EFILE::stepwise_slct(&s.info, candidates, selected, removed, s.results, c.p_thresh, c.fdr, true,
                         false, 0.5);
    EXPECT_EQ(candidates, s.candidates());
    EXPECT_EQ(selected, (std::vector<int32_t>{7}));
    EXPECT_EQ(removed, (std::vector<int32_t>{8}));
  }
  // A later candidate whose p equals the threshold does enter (the forward
  // test is not strict): q-value mode with a threshold of 1 admits all that
  // can be tested.
  std::vector<int32_t> candidates = s.candidates(), selected, removed;
  EFILE::stepwise_slct(&s.info, candidates, selected, removed, s.results, -9, 1.0, false, true, 0.999);
  EXPECT_EQ(selected, (std::vector<int32_t>{0, 2, 3, 4}));
}

TEST(ProbeStepwise, single_candidate_is_selected_and_counted) {
  Selection s;
  std::vector<int32_t> candidates = {2}, selected, removed;
  testing::internal::CaptureStdout();
  EFILE::stepwise_slct(&s.info, candidates, selected, removed, s.results, 0.05, -9, true, false, 0.5);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(selected, (std::vector<int32_t>{2}));
  EXPECT_TRUE(removed.empty());
  EXPECT_NE(out.find("1 probes are selected from stepwise selection.\n"), std::string::npos);
}
