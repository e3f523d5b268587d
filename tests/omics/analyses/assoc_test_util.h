// Shared helpers of the association-scan tests: the fixture of
// tests/data/assoc loaded into a data set with its trait and design matrix,
// and relative comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "assoc_fixture_refs.h"
#include "base/log.h"
#include "omics/data/bod_files.h"
#include "omics/data/einfo.h"
#include "support/test_support.h"

namespace assoc_test {

inline std::string fixture(const std::string& name) {
  return testing_support::test_data("assoc/" + name);
}

// Words of every non-empty line of a fixture file, keyed "FID:IID".
inline std::map<std::string, std::vector<std::string>> keyed_lines(const std::string& name) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& line : testing_support::read_lines(fixture(name))) {
    std::vector<std::string> w = testing_support::split_ws(line);
    if (w.size() < 2) continue;
    out[w[0] + ":" + w[1]] = std::vector<std::string>(w.begin() + 2, w.end());
  }
  return out;
}

// The fixture as the scans see it: the BOD set read by the data layer, the
// individuals without a trait or covariate dropped before the values are
// read, the quantitative (or, with `case_control`, the 0/1) trait in
// indi_pheno, and X = intercept, the two quantitative covariates, indicators
// of the classes "low" and "mid" (the first class, "high", is the
// reference). Parsed here from the text files, independently of the
// program's phenotype and covariate readers.
inline void load_fixture(EFILE::eInfo* info, Eigen::MatrixXd* X, bool case_control = false) {
  EFILE::init_einfo(info);
  EFILE::read_eii(fixture("assoc.oii").c_str(), info);
  EFILE::read_epi(fixture("assoc.opi").c_str(), info);
  auto phen = keyed_lines(case_control ? "assoc.cc.phen" : "assoc.phen");
  auto qcov = keyed_lines("assoc.qcovar");
  auto cov = keyed_lines("assoc.covar");
  std::vector<int32_t> keep;
  for (int32_t row : info->indi_keep) {
    const std::string key = info->indi_fid[row] + ":" + info->indi_iid[row];
    const bool ok = phen.count(key) && phen[key][0] != "NA" && qcov.count(key) &&
                    qcov[key][1] != "NA" && cov.count(key);
    if (ok)
      keep.push_back(row);
    else
      info->indi_index.erase(key);
  }
  info->indi_keep = keep;
  EFILE::read_beed(fixture("assoc.bod").c_str(), info);
  ASSERT_EQ(info->indi_count, static_cast<uint64_t>(assoc_refs::kIndividuals));
  const int n = assoc_refs::kIndividuals;
  info->pheno_count = 1;
  info->indi_pheno.assign(n, 0.0);
  X->resize(n, assoc_refs::kColumns);
  for (int i = 0; i < n; ++i) {
    const std::string key = info->indi_fid[i] + ":" + info->indi_iid[i];
    const double v = std::stod(phen[key][0]);
    info->indi_pheno[i] = case_control ? (v == 2 ? 1.0 : 0.0) : v;
    (*X)(i, 0) = 1.0;
    (*X)(i, 1) = std::stod(qcov[key][0]);
    (*X)(i, 2) = std::stod(qcov[key][1]);
    (*X)(i, 3) = cov[key][0] == "low" ? 1.0 : 0.0;
    (*X)(i, 4) = cov[key][0] == "mid" ? 1.0 : 0.0;
  }
}

// |a - b| <= tol * max(|b|, floor): a relative comparison that does not
// demand digits below `floor`.
inline ::testing::AssertionResult near_rel(double a, double b, double tol, double floor = 1e-300) {
  const double scale = std::max(std::fabs(b), floor);
  if (std::fabs(a - b) <= tol * scale) return ::testing::AssertionSuccess();
  std::ostringstream s;
  s.precision(17);
  s << a << " vs " << b << " (relative difference " << std::fabs(a - b) / scale << ")";
  return ::testing::AssertionFailure() << s.str();
}

// Gives every test an ample memory budget (the readers reserve their
// buffers against it) and restores the budget afterwards. Death tests must
// re-execute the binary (a forked copy of a process that ran OpenMP hangs);
// the shared support code's static setting of the style can be overwritten
// by GoogleTest's own flag initialisation, so it is set again here.
struct AssocTest : public ::testing::Test {
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    saved_budget_ = mem_left;
    mem_left = int64_t(1) << 20;
  }
  void TearDown() override { mem_left = saved_budget_; }
  int64_t saved_budget_ = 0;
};

}  // namespace assoc_test
