// The fixed table of option names that the program accepts on its command
// line. Every word beginning with "--" must be one of them before the option
// parser runs; a run without arguments lists them in table order.
#pragma once

#include <cstddef>

constexpr std::size_t ACCEPTED_FLAG_COUNT = 209;

// In listing order. "--orm-cutoff" stands in the table twice (the 85th and
// 89th entries), so it holds 208 distinct names.
extern const char* const accepted_flags[ACCEPTED_FLAG_COUNT];

// True when `word` equals one of the accepted names.
bool is_accepted_flag(const char* word);
