// Grouping of scan results into DAVARI components, the matrices formed from
// component sums, and the run settings derived from the options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "moment/davari_components.h"
#include "moment/davari_setup.h"
#include "support/test_support.h"

namespace {

using EFILE::ComponentRules;
using EFILE::DavariComponent;

// Inputs of assign_components as parallel vectors: p[j] and names[j] describe result j, and order
// lists positions into both.
struct Results {
  std::vector<double> p;
  std::vector<std::string> names;
  std::vector<int32_t> order;  // ascending p
};

// m results, the first `strong` with the given p-values, the others 0.5.
Results results(int m, const std::vector<double>& strong) {
  Results r;
  for (int j = 0; j < m; ++j) {
    r.p.push_back(j < static_cast<int>(strong.size()) ? strong[j] : 0.5);
    r.names.push_back("r" + std::to_string(j));
    // The order is simply 0 to m - 1, so it is ascending in p only if `strong` is itself ascending
    // and stays at or below the 0.5 of the rest.
    r.order.push_back(j);
  }
  return r;
}

std::vector<std::size_t> sizes(const std::vector<DavariComponent>& comps) {
  std::vector<std::size_t> s;
  for (const DavariComponent& c : comps) s.push_back(c.members.size());
  return s;
}

ComponentRules rules(int K) {
  // Fields not set here keep their defaults, which the "by default" and "--pthresh" rows of the
  // table rely on.
  ComponentRules r;
  r.K = K;
  r.n = 100;
  return r;
}

}  // namespace

TEST(DavariComponents, assignment_rules) {
  struct Case {
    const char* what;
    ComponentRules rules;
    int m;
    std::vector<double> strong;
    std::vector<std::size_t> expected;
  };
  ComponentRules percent = rules(2);
  percent.percent = 0.1;
  ComponentRules r2 = rules(2);  // 100 individuals, R^2 0.1: p <= 8.581206663936758e-4
  r2.r2 = 0.1;                   // (scipy: chi2.sf(100 * 0.1 / 0.9, 1))
  // A p-value bound of 0.5 set alongside R^2 would also admit 8.59e-4; the expected {1, 99} shows
  // that R^2 decides.
  r2.pthresh = 0.5;
  ComponentRules zero_r2 = rules(2);
  zero_r2.r2 = 0;
  ComponentRules zero_r2_unset = zero_r2;
  zero_r2_unset.zero_r2_is_unset = true;
  ComponentRules pthresh = rules(2);
  pthresh.pthresh = 0.01;
  // Bounds are inclusive: with m = 100 the default is 0.05 / 100 = 5e-4, so 5e-4 enters and 5.1e-4
  // does not. With three components and m = 10000 the first takes p up to 5e-6 and the second 8e-6
  // and 1e-5, but not 1.1e-5. With m = 1000 the first already reaches 5e-5, and 6e-5 falls to the
  // third.
  const Case cases[] = {
      {"ceil(9.5) of 95 by share", percent, 95, {}, {10, 85}},
      {"0.05/m by default", rules(2), 100, {1e-4, 5e-4, 5.1e-4}, {2, 98}},
      {"--pthresh", rules(2), 100, {}, {0, 100}},
      {"--pthresh 0.01", pthresh, 100, {0.009, 0.01, 0.0101}, {2, 98}},
      {"--moment-r2 over --pthresh", r2, 100, {8.58e-4, 8.59e-4}, {1, 99}},
      {"--moment-r2 0 uses --pthresh as given", zero_r2, 100, {1e-9}, {0, 100}},
      {"--moment-r2 0 unset", zero_r2_unset, 100, {1e-9}, {1, 99}},
      {"three, m = 1000: second empty", rules(3), 1000, {1e-5, 5e-5, 6e-5}, {2, 0, 998}},
      {"three, m = 10000", rules(3), 10000, {3e-6, 5e-6, 8e-6, 1e-5, 1.1e-5}, {2, 2, 9996}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Results r = results(c.m, c.strong);
    const std::vector<DavariComponent> comps = EFILE::assign_components(r.p, r.names, r.order, c.rules);
    // An empty component still has its place in the result, so the sizes include the zeros.
    EXPECT_EQ(sizes(comps), c.expected);
    // Members run from the most significant, with their names beside them.
    for (const DavariComponent& comp : comps) {
      ASSERT_EQ(comp.ids.size(), comp.members.size());
      for (std::size_t k = 0; k < comp.members.size(); ++k) {
        EXPECT_EQ(comp.ids[k], r.names[static_cast<std::size_t>(comp.members[k])]);
        if (k > 0) {
          // Positions stand in for significance here because the order is the identity.
          EXPECT_LT(comp.members[k - 1], comp.members[k]);
        }
      }
    }
  }
}

TEST(DavariComponents, refuses_a_component_count_other_than_two_or_three) {
  // The values just outside the accepted range on either side.
  for (int K : {1, 4}) {
    const Results r = results(10, {});
    VARN_EXPECT_FATAL(EFILE::assign_components(r.p, r.names, r.order, rules(K)),
                      "Error: --num-rand-comp should be 2 or 3.");
  }
}

TEST(DavariComponents, matrices_from_sums_and_counts) {
  Eigen::MatrixXd S(3, 3), Sw(3, 3), A;
  Eigen::MatrixXf N(3, 3), Nw(3, 3);
  // Sums and pair counts are divided cell by cell, e.g. 6 / 3 = 2 and 8 / 4 = 2; the cell with sum
  // 0 and count 0 is expected to be 0. All quotients are small whole numbers, so exact comparison
  // holds.
  S << 6, 2, 0, 2, 8, 3, 0, 3, 9;
  N << 3, 2, 0, 2, 4, 3, 0, 3, 3;
  Sw << 2, 1, 0, 1, 2, 3, 0, 3, 3;
  Nw << 1, 1, 0, 1, 2, 3, 0, 3, 1;
  EFILE::divide_sums(S, N, A);
  Eigen::MatrixXd expected(3, 3);
  expected << 2, 1, 0, 1, 2, 1, 0, 1, 3;
  EXPECT_EQ(A, expected);
  // Without the members of Sw: a pair left with no probe is 0, not 0/0.
  EFILE::divide_reduced_sums(S, N, Sw, Nw, A);
  // Cell (1, 1) is (8 - 2) / (4 - 2) = 3; cell (1, 2) has 3 - 3 = 0 probes left and becomes 0.
  expected << 2, 1, 0, 1, 3, 0, 0, 0, 3;
  EXPECT_EQ(A, expected);
  // This changes S and N in place, so it has to follow the divisions that read the full sums.
  EFILE::subtract_sums(S, N, Sw, Nw);
  EXPECT_EQ(S(1, 1), 6);
  EXPECT_EQ(N(2, 2), 2.0f);
  // Three of the total of 4 belong to the relationship components; a lone value is the residual,
  // which leaves a share of 0.
  EXPECT_DOUBLE_EQ(EFILE::relationship_share({1, 2, 1}), 0.75);
  EXPECT_EQ(EFILE::relationship_share({1}), 0.0);
}

TEST(DavariSetup, half_window) {
  struct Case {
    int wind, file_type, half;
  };
  // The half is an integer division, so 101 gives 50. For file type 0 a half of 50 becomes 100,
  // while 51 and 60 stay as they are.
  const Case cases[] = {{100, 1, 50}, {101, 1, 50}, {100, 0, 100}, {101, 0, 100},
                        {102, 0, 51}, {120, 0, 60}, {120, 1, 60},  {2000, 2, 1000}};
  for (const Case& c : cases)
    EXPECT_EQ(EFILE::davari_half_window(c.wind, c.file_type), c.half) << c.wind << " " << c.file_type;
}

TEST(DavariSetup, trait_type_and_binary_codes) {
  struct Case {
    std::vector<double> y;
    bool logistic;
    bool binary;
    std::vector<double> coded;
  };
  // Two-valued traits become 0/1 only when logistic is asked for; otherwise, or with a third
  // value, y keeps its values.
  const Case cases[] = {
      {{1, 2, 2, 1}, true, true, {0, 1, 1, 0}},
      {{0, 2, 2, 0}, true, true, {0, 1, 1, 0}},
      {{0, 1, 1, 0}, true, true, {0, 1, 1, 0}},
      {{1, 2, 2, 1}, false, false, {1, 2, 2, 1}},
      {{1, 2, 3, 1}, true, false, {1, 2, 3, 1}},
  };
  for (const Case& c : cases) {
    // A copy, because the call recodes y in place; the codes are compared after it.
    Eigen::VectorXd y = Eigen::Map<const Eigen::VectorXd>(c.y.data(), 4);
    EXPECT_EQ(EFILE::davari_binary_trait(y, c.logistic), c.binary);
    EXPECT_EQ(std::vector<double>(y.data(), y.data() + 4), c.coded);
  }
  Eigen::VectorXd one_three(4), constant(4);
  // Two distinct values are not enough: the pair 1/3 is none of the accepted codings. The constant
  // trait is refused even without logistic.
  one_three << 1, 3, 3, 1;
  constant << 2, 2, 2, 2;
  VARN_EXPECT_FATAL(EFILE::davari_binary_trait(one_three, true),
                    "must be coded 0/1, 1/2 or 0/2");
  VARN_EXPECT_FATAL(EFILE::davari_binary_trait(constant, false),
                    "Error: invalid phenotype. Please check the phenotype file.");
}
