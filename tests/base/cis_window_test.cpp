#include "base/cis_window.h"

#include <gtest/gtest.h>

namespace {

// The longest human chromosome has 249,250,621 bp (chromosome 1, GRCh37): a
// half-width up to it is quiet, one beyond it is warned about, in either unit.
TEST(CisWindow, WarnsAboutAHalfWidthBeyondTheLongestChromosome) {
  EXPECT_EQ(wide_cis_window_warning(2000, "Kb", 1000), "");
  EXPECT_EQ(wide_cis_window_warning(249250, "Kb", 1000), "");
  EXPECT_EQ(wide_cis_window_warning(249251, "Kb", 1000),
            "Warning: --cis-wind 249251 Kb is wider than any human chromosome (the longest, "
            "chromosome 1, has 249250621 bp), so every cis window takes in its whole "
            "chromosome. --cis-wind is read in Kb here.\n");
  EXPECT_EQ(wide_cis_window_warning(249250621, "bp", 1), "");
  EXPECT_EQ(wide_cis_window_warning(249250622, "bp", 1),
            "Warning: --cis-wind 249250622 bp is wider than any human chromosome (the longest, "
            "chromosome 1, has 249250621 bp), so every cis window takes in its whole "
            "chromosome. --cis-wind is read in bp here.\n");
}

}  // namespace
