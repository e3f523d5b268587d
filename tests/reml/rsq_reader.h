// Reads a REML summary file (.rsq) back for the tests: label -> numbers. The
// fields are tab-separated, so labels may hold blanks ("Sum of V(O)/Vp").
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

inline std::map<std::string, std::vector<double>> read_rsq(const std::string& path) {
  std::map<std::string, std::vector<double>> rows;
  for (const std::string& line : testing_support::read_lines(path)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<double>& values = rows[line.substr(0, tab)];
    for (const std::string& w : testing_support::split_ws(line.substr(tab + 1)))
      values.push_back(std::atof(w.c_str()));
  }
  return rows;
}
