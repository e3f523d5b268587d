/*
 * Checks that a gene field matches a whole name between separators, or its entire text, with case
 * counting and empty names harmless.
 */
#include "tables/probe_table_selection.h"

#include <gtest/gtest.h>

using namespace EFILE;

TEST(GeneFields, SeveralNamesSplitOnCommaOrSemicolon) {
  EXPECT_TRUE(gene_field_matches("B", "B"));
  EXPECT_TRUE(gene_field_matches("A;B", "B"));
  EXPECT_TRUE(gene_field_matches("A,,B", "B"));
  EXPECT_FALSE(gene_field_matches("AB", "B"));
  EXPECT_FALSE(gene_field_matches("b", "B"));
  EXPECT_TRUE(gene_field_matches("A;B", "A;B"));
}
