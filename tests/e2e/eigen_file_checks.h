// Reading .eigenval and .eigenvec files (and their numpy references) back,
// and comparing them: eigenvalues to the 6 significant digits the files
// hold, eigenvectors up to sign.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace eigen_checks {

inline std::vector<double> read_values(const std::string& path) {
  std::vector<double> v;
  for (const std::string& line : testing_support::read_lines(path)) v.push_back(std::atof(line.c_str()));
  return v;
}

// One line per individual: two IDs, then one entry per vector.
struct Vectors {
  std::vector<std::string> ids;         // "FID IID"
  std::vector<std::vector<double>> v;   // v[individual][vector]
  std::size_t count() const { return v.empty() ? 0 : v[0].size(); }
};

inline Vectors read_vectors(const std::string& path, char separator) {
  Vectors r;
  for (const std::string& line : testing_support::read_lines(path)) {
    // Split at the file's own separator only, so a wrong one shows.
    const std::vector<std::string> f = testing_support::split_at(line, separator);
    EXPECT_GE(f.size(), 3u) << line;
    if (f.size() < 3) continue;
    r.ids.push_back(f[0] + " " + f[1]);
    std::vector<double> row;
    for (std::size_t k = 2; k < f.size(); ++k) row.push_back(std::atof(f[k].c_str()));
    r.v.push_back(row);
  }
  return r;
}

// Printed with 6 significant digits: within half a unit of the sixth digit
// of the reference, plus `absolute` for eigenvalues that are 0 in exact
// arithmetic.
inline void expect_values(const std::vector<double>& got, const std::vector<double>& want,
                          double absolute = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k)
    EXPECT_NEAR(got[k], want[k], 5e-6 * std::fabs(want[k]) + absolute) << "eigenvalue " << k;
}

// Same individuals in the same order; every column of `got` parallel to the
// same column of `want`: |cos| >= 1 - 1e-6 (the printed vectors are
// normalised first, so their rounding does not count).
inline void expect_vectors(const Vectors& got, const Vectors& want, std::size_t columns) {
  ASSERT_EQ(got.ids, want.ids);
  ASSERT_EQ(got.count(), columns);
  ASSERT_GE(want.count(), columns);
  for (std::size_t c = 0; c < columns; ++c) {
    double dot = 0, gg = 0, ww = 0;
    for (std::size_t i = 0; i < got.v.size(); ++i) {
      dot += got.v[i][c] * want.v[i][c];
      gg += got.v[i][c] * got.v[i][c];
      ww += want.v[i][c] * want.v[i][c];
    }
    EXPECT_GE(std::fabs(dot) / std::sqrt(gg * ww), 1 - 1e-6) << "eigenvector " << c;
  }
}

}  // namespace eigen_checks
