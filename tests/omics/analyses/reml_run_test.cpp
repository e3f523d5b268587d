#include "omics/analyses/reml_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/analysis_args.h"
#include "base/log.h"
#include "base/threads.h"
#include "omics/analyses/drivers.h"
#include "omics/analyses/family_orm_fixture.h"
#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace {

std::string drop_error(std::vector<int32_t> components, std::vector<int> drop) {
  EFILE::eInfo info;
  info.reml_components = components;
  try {
    EFILE::drop_comp(&info, drop);
  } catch (const VarnError& e) {
    return e.what();
  }
  return "";
}

TEST(DropComp, ReducedModelLeavesOutTheNumberedMatrices) {
  EFILE::eInfo info;
  info.reml_components = {0, 1, 2, 3};
  std::vector<int> drop = {3, 1, 1};
  EFILE::drop_comp(&info, drop);
  EXPECT_EQ(info.reml_reduced_components, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(drop, (std::vector<int>{1, 3}));  // sorted, repeats merged
  // One relationship matrix: the reduced model is the residual alone.
  info.reml_components = {0, 1};
  drop = {1, 1};
  EFILE::drop_comp(&info, drop);
  EXPECT_EQ(info.reml_reduced_components, std::vector<int32_t>{1});
}

TEST(DropComp, NumbersOutsideTheMatricesAreErrors) {
  EXPECT_EQ(drop_error({0, 1}, {2}),
            "Error: there is only 1 genetic variance component in the model. You can't drop the "
            "2-th component.");
  // The first offending number met from the largest down is named.
  EXPECT_EQ(drop_error({0, 1, 2, 3}, {0, 5}),
            "Error: there are only 3 genetic variance component in the model. You can't drop the "
            "5-th component.");
  EXPECT_EQ(drop_error({0, 1, 2}, {}),
            "Error: no component has been dropped from the model. Please check the --reml-lrt "
            "option.");
}

// The words of a file, numbers where they read as one.
struct Words {
  std::vector<std::string> text;
  std::vector<double> value;
  std::vector<bool> number;
};
Words words_of(const std::string& path) {
  Words w;
  for (const std::string& line : testing_support::read_lines(path))
    for (const std::string& word : testing_support::split_ws(line)) {
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      w.text.push_back(word);
      w.value.push_back(v);
      w.number.push_back(!word.empty() && *end == '\0');
    }
  return w;
}

// The within-family mode of --reml on a block-diagonal ORM: V inverted
// block by block gives the components, their standard errors, the
// likelihood-ratio test, the fixed effects, the BLUPs and the adjusted trait
// of the ordinary fit of the same matrix.
TEST(RemlRun, WithinFamilyFitOfABlockDiagonalOrmIsTheOrdinaryFit) {
  omics_test::InTempDir dir("test_reml_wfam");
  apply_thread_count(1);
  const std::string orm = dir.file("fam");
  family_orm::write_three_family_orm(orm);
  const std::string pheno = testing_support::test_data("zur/zur.phen");
  const std::string qcovar = testing_support::test_data("zur/zur.qcovar");
  auto fit = [&](const std::string& out, bool within_family) {
    testing::internal::CaptureStdout();
    EFILE::fit_reml(out.c_str(), nullptr, ProbeSelection{}, PhenotypeArgs{pheno.c_str(), nullptr},
                    true, true, 0, CovariateArgs{nullptr, qcovar.c_str()}, orm.c_str(), nullptr,
                    false, within_family, RemlSettings{}, true, true, false, -2.0, false, {1},
                    IndividualLists{}, nullptr, -2.0, false, -2.0, -2, true, nullptr, false, 0,
                    false, 2);
    return testing::internal::GetCapturedStdout();
  };
  const std::string dense = fit(dir.file("dense"), false), blocks = fit(dir.file("blocks"), true);
  EXPECT_CONTAINS(blocks, "Detecting sub-matrix for each family from the ORM ...\n");
  EXPECT_CONTAINS(blocks, "There are 3 sub-matrices detected.\n");
  EXPECT_EQ(dense.find("sub-matrices detected"), std::string::npos);
  for (const char* suffix : {".rsq", ".indi.blp", ".adj.phen"}) {
    SCOPED_TRACE(suffix);
    const Words a = words_of(dir.file(std::string("dense") + suffix));
    const Words b = words_of(dir.file(std::string("blocks") + suffix));
    ASSERT_EQ(a.text.size(), b.text.size());
    ASSERT_GT(a.text.size(), 10u);
    for (std::size_t k = 0; k < a.text.size(); ++k) {
      ASSERT_EQ(a.number[k], b.number[k]) << a.text[k] << " " << b.text[k];
      if (a.number[k])
        EXPECT_NEAR(b.value[k], a.value[k], 1e-8 * std::max(1.0, std::fabs(a.value[k]))) << k;
      else
        EXPECT_EQ(b.text[k], a.text[k]);
    }
  }
  // The reduced model of the test was fitted too.
  EXPECT_CONTAINS(testing_support::read_file(dir.file("blocks.rsq")), "LRT");
}

}  // namespace
