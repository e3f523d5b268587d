// Rows of association results: what a row copies from its probe, and the
// orderings by p-value (stable, consistent, NaN last).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "omics/analyses/assoc_results.h"

namespace {

using EFILE::ASSOCRLT;

// Each row carries its input index in bp, so order_of can tell after a sort where every row came
// from, even among equal p-values.
std::vector<ASSOCRLT> rows_with(const std::vector<double>& p) {
  std::vector<ASSOCRLT> rows(p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    rows[i].pval = p[i];
    rows[i].bp = static_cast<int32_t>(i);  // the producer's order
  }
  return rows;
}

std::vector<int> order_of(const std::vector<ASSOCRLT>& rows) {
  std::vector<int> out;
  for (const ASSOCRLT& r : rows) out.push_back(r.bp);
  return out;
}

TEST(AssocResults, SortsByPValueStablyWithNaNLast) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> p;
    // Expected input indexes in sorted order, not p-values: for {0.5, 0.01} ascending is {1, 0},
    // since row 1 holds 0.01.
    std::vector<int> descending, ascending;
  } cases[] = {
      {{}, {}, {}},
      {{0.3, 0.3, 0.3}, {0, 1, 2}, {0, 1, 2}},
      {{0.5, 0.01}, {0, 1}, {1, 0}},
      {{0.01, 0.5}, {1, 0}, {0, 1}},
      // Untested rows (p = 2) lead a descending list.
      {{0.2, 2.0, 0.7, 2.0}, {1, 3, 2, 0}, {0, 2, 1, 3}},
      {{nan, 0.4, nan, 0.1, 0.4}, {1, 4, 3, 0, 2}, {3, 1, 4, 0, 2}},
  };
  for (const Case& c : cases) {
    auto rows = rows_with(c.p);
    EFILE::sort_assoc_descending(rows);
    EXPECT_EQ(order_of(rows), c.descending);
    // Rebuilt because the expected order of ties refers to the input, not to the descending
    // result.
    rows = rows_with(c.p);
    EFILE::sort_assoc_ascending(rows);
    EXPECT_EQ(order_of(rows), c.ascending);
  }
}

TEST(AssocResults, ComparatorsAreConsistentThreeWayOrderings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {0.5, 0.01, 0.5, nan, 2.0, 0.0};
  auto rows = rows_with(values);
  // Every row also meets itself, where a result equal to its own negation can only be 0; this
  // covers NaN against NaN.
  for (const ASSOCRLT& a : rows) {
    for (const ASSOCRLT& b : rows) {
      // Antisymmetric, with equality for equal (or both non-number) p.
      EXPECT_EQ(EFILE::comp_assoc(&a, &b), -EFILE::comp_assoc(&b, &a));
      EXPECT_EQ(EFILE::ascend_assoc(&a, &b), -EFILE::ascend_assoc(&b, &a));
    }
  }
  // qsort promises no order for ties, so the two 0.5 rows go unchecked. Five of the six values are
  // numbers, which puts the last number at index 4 and NaN at 5.
  std::qsort(rows.data(), rows.size(), sizeof(ASSOCRLT), EFILE::comp_assoc);
  EXPECT_EQ(rows[0].pval, 2.0);
  EXPECT_EQ(rows[4].pval, 0.0);
  EXPECT_TRUE(std::isnan(rows[5].pval));
  // Reversing the direction swaps the ends 2.0 and 0.0 but must leave NaN last, so this ordering
  // is not the plain negation of the other.
  std::qsort(rows.data(), rows.size(), sizeof(ASSOCRLT), EFILE::ascend_assoc);
  EXPECT_EQ(rows[0].pval, 0.0);
  EXPECT_EQ(rows[4].pval, 2.0);
  EXPECT_TRUE(std::isnan(rows[5].pval));
}

TEST(AssocResults, RowOwnsCopiesOfItsTextsUntilReleased) {
  EFILE::eInfo info;
  info.probe_id = {"cg1", "cg2"};
  info.probe_gene = {"GENE1", "GENE2;GENE3"};
  info.probe_bp = {100, -9};
  info.probe_chr = {23, 5};
  info.probe_strand = {'+', '*'};
  std::vector<ASSOCRLT> rows = {EFILE::make_assoc_row(info, 1)};
  // A row still pointing into the source string would now not read "GENE2;GENE3".
  info.probe_gene[1] = "changed";
  EXPECT_STREQ(rows[0].probe_id, "cg2");
  EXPECT_STREQ(rows[0].gene, "GENE2;GENE3");
  EXPECT_EQ(rows[0].bp, -9);
  EXPECT_EQ(rows[0].chr, 5);
  EXPECT_EQ(rows[0].strand, '*');
  // Releasing nulls both text pointers but keeps the row in the vector.
  EFILE::free_assoclist(rows);
  EXPECT_EQ(rows[0].probe_id, nullptr);
  EXPECT_EQ(rows[0].gene, nullptr);
  EFILE::free_assoclist(rows);  // a second release does nothing more
  EXPECT_EQ(rows.size(), 1u);
}

}  // namespace
