// The check of a cis-window half-width against chromosome lengths, shared by
// the program's options (in Kb) and the variance-QTL module's (in bp).
#pragma once

#include <cstdint>
#include <string>

// Chromosome 1, the longest human chromosome, in GRCh37 (249,250,621 bp; in
// GRCh38 it has 248,956,422 bp).
inline constexpr int64_t kLongestChromosomeBp = 249250621;

// For a --cis-wind of `width` units of `bp_per_unit` base pairs each (1000
// for "Kb", 1 for "bp"): the warning line when the half-width exceeds the
// longest chromosome, so that every window takes in its whole chromosome
// (the sign of a window given in the other unit); empty otherwise.
std::string wide_cis_window_warning(int64_t width, const char* unit, int64_t bp_per_unit);
