// The genomic inflation factor, the .linear writer of result rows and the
// search for the number of principal components, on hand-made rows.
#include "omics/analyses/pc_linear_fallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "omics/data/omics_test_util.h"
#include "support/test_support.h"

namespace {

using EFILE::ASSOCRLT;

char* copy(const char* text) {
  char* s = new char[std::strlen(text) + 1];
  std::strcpy(s, text);
  return s;
}

// One row whose (beta / se)^2 is z; `tag` goes to nmiss.
ASSOCRLT row_with(double z, double tag = 0) {
  ASSOCRLT r;
  r.probe_id = copy("p");
  r.gene = copy("g");
  r.beta = std::sqrt(z);
  r.se = 1.0;
  r.nmiss = tag;
  return r;
}

TEST(GenomicLambda, MedianRuleOfTheSquaredZ) {
  // Four rows: the upper middle of 0.2, 0.4, 0.6, 0.8 (given out of order).
  std::vector<ASSOCRLT> rows = {row_with(0.8), row_with(0.2), row_with(0.6), row_with(0.4)};
  EXPECT_NEAR(EFILE::get_lambda(rows), 0.6 / 0.455, 1e-12);
  // An untested row (beta 0, se -9) counts as 0.
  ASSOCRLT untested = row_with(0);
  untested.se = -9;
  rows.push_back(untested);
  EXPECT_NEAR(EFILE::get_lambda(rows), 0.4 / 0.455, 1e-12);
  EFILE::free_assoclist(rows);
}

// mended: the factor of an empty list is an error, not a read of nothing.
TEST(GenomicLambda, EmptyListEndsTheRun) {
  VARN_EXPECT_FATAL(EFILE::get_lambda({}),
                    "Error: no association result to compute the genomic inflation factor from\\.");
}

TEST(AssocRowTable, CodesWrittenAsTheyStand) {
  omics_test::InTempDir dir("test_assoc_rlt");
  ASSOCRLT x;
  x.probe_id = copy("cgX");
  x.gene = copy("GX");
  x.chr = 23;
  x.bp = 1500;
  x.strand = '*';
  x.beta = -0.125;
  x.se = 0.0312345678;
  x.pval = 6.25e-5;
  x.nmiss = 98;
  ASSOCRLT none;  // no texts, missing chromosome
  none.chr = -9;
  none.strand = '+';
  none.pval = 2;
  none.se = -9;
  std::vector<ASSOCRLT> rows = {x, none};
  testing::internal::CaptureStdout();
  EFILE::write_assoc_rlt(rows, dir.file("out").c_str());
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing_support::read_file(dir.file("out.linear")),
            "Chr\tProbe\tbp\tGene\tOrientation\tb\tse\tp\tNMISS\n"
            "23\tcgX\t1500\tGX\t*\t-0.125\t0.0312346\t6.250000e-05\t98\n"
            "-9\t\t0\t\t+\t0\t-9\t2.000000e+00\t0\n");
  EXPECT_CONTAINS(log, "Results of 2 probes have been saved in file " + dir.file("out.linear") + ".\n");
  EFILE::free_assoclist(rows);
  VARN_EXPECT_FATAL(EFILE::write_assoc_rlt(rows, nullptr), "ERROR: the output file name is null\\.");
}

// The search over a scan whose lambda is given per count of components.
struct Search {
  std::vector<EFILE::PcTrial> trials;
  double best_tag = -1;
};

// `quiet`: what the search logs is captured (not in a death test, which
// reads it).
Search search(int half, const std::map<int, double>& lambda_of, bool quiet = true) {
  const double fallback = 5.0;
  Search s;
  auto scan = [&](int k) {
    const auto it = lambda_of.find(k);
    const double lambda = it == lambda_of.end() ? fallback : it->second;
    return std::vector<ASSOCRLT>{row_with(lambda * 0.455, k)};
  };
  if (quiet) testing::internal::CaptureStdout();
  std::vector<ASSOCRLT> best = EFILE::search_pc_count(half, 0.1, scan, &s.trials);
  if (quiet) testing::internal::GetCapturedStdout();
  if (best.size() == 1) s.best_tag = best[0].nmiss;
  EFILE::free_assoclist(best);
  return s;
}

std::vector<int> counts(const Search& s) {
  std::vector<int> k;
  for (const EFILE::PcTrial& t : s.trials) k.push_back(t.components);
  return k;
}

TEST(PcSearch, CountsTriedAndTheBestKept) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    int half;
    std::map<int, double> lambda;
    std::vector<int> tried;
    int best;
  };
  const std::vector<Case> cases = {
      // Inflated throughout: doubling until the next count exceeds half; the
      // first of equal factors stays best.
      {"inflated", 50, {}, {2, 4, 8, 16, 32}, 2},
      {"inflated, best later", 50, {{8, 1.5}}, {2, 4, 8, 16, 32}, 8},
      // Too many, then too few: halfway between.
      {"bisected", 50, {{2, 3.0}, {4, 0.5}, {3, 1.05}}, {2, 4, 3}, 3},
      {"inside at once", 50, {{2, 1.0}}, {2}, 2},
      // Deflated throughout: halving down to none.
      {"deflated", 50, {{2, 0.1}, {1, 0.1}, {0, 0.1}}, {2, 1, 0}, 2},
      {"no room", 1, {{1, 3.0}}, {1}, 1},
      // A factor that is not a number stops the search and is never best.
      {"not a number", 50, {{2, 3.0}, {4, nan}}, {2, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Search s = search(c.half, c.lambda);
    EXPECT_EQ(counts(s), c.tried);
    EXPECT_EQ(s.best_tag, c.best);
  }
}

TEST(PcSearch, NoLambdaThatIsANumberEndsTheRun) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  VARN_EXPECT_FATAL(search(50, {{2, nan}}, false),
                    "Error: the genomic inflation factor of the linear regression with principal "
                    "components is not a number; no result is written\\.");
}

}  // namespace
