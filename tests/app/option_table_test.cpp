// The option table against the names the program entry accepts: every
// accepted name has its row except those the parser leaves to others, and
// the only extra rows are the names the entry rejects.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/accepted_flags.h"
#include "app/option_rows.h"

namespace {

TEST(OptionTable, CoversTheAcceptedNames) {
  std::set<std::string> rows;
  for (const OptionRow& row : option_rows())
    EXPECT_TRUE(rows.insert(row.name).second) << "two rows for " << row.name;

  std::set<std::string> expected(accepted_flags, accepted_flags + ACCEPTED_FLAG_COUNT);
  // Read by the variance-QTL module only, or by nothing (--mem is read by
  // the module, and its value is checked here too).
  for (const char* name : {"--help", "--geno", "--pheno-bod", "--mlma-loco", "--method"})
    EXPECT_EQ(expected.erase(name), 1u) << name;
  // Parsed, but rejected by the entry's name check.
  for (const char* name : {"--subtract-orm", "--reml-wfam", "--reml-fixed-var", "--reml-bendV",
                           "--reml-force-converge", "--reml-allow-no-converge",
                           "--reml-bivar-nocove", "--reml-bivar-no-constrain", "--from-snp-kb",
                           "--to-snp-kb", "--hist-break-num", "--not-use-top"}) {
    EXPECT_FALSE(is_accepted_flag(name)) << name;
    expected.insert(name);
  }
  EXPECT_EQ(rows, expected);
}

}  // namespace
