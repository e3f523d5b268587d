// Reading back the outputs of the QTL scans in the end-to-end tests: a BESD
// set (header, .esi and .epi tables, values of layouts 1, 3, 4 and 5) read
// from the byte layout with plain stdio, and the reference tables of
// tests/data/qtl (written by tests/tools/make_qtl_fixture.py).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace qtl_test {

using testing_support::read_file;
using testing_support::read_lines;
using testing_support::split_ws;

struct Pair {
  float beta, se;
};

// A BESD set read back: header words, table lines, and the values by
// (probe, SNP) name. Dense layouts hold every pair, -9 included.
struct BesdSet {
  int32_t header[16] = {};
  std::vector<std::vector<std::string>> esi, epi;
  std::map<std::pair<std::string, std::string>, Pair> values;
  std::vector<uint64_t> offsets;
  std::size_t bytes = 0;
  bool ok = false;
};

inline uint64_t u64(const std::string& b, std::size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}
inline uint32_t u32(const std::string& b, std::size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline float f32(const std::string& b, std::size_t at) {
  float v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

inline BesdSet read_besd(const std::string& prefix) {
  BesdSet s;
  for (const std::string& l : read_lines(prefix + ".esi")) s.esi.push_back(split_ws(l));
  for (const std::string& l : read_lines(prefix + ".epi")) s.epi.push_back(split_ws(l));
  const std::string b = read_file(prefix + ".besd");
  s.bytes = b.size();
  if (b.size() < 64) return s;
  std::memcpy(s.header, b.data(), 64);
  const std::size_t P = s.epi.size(), S = s.esi.size();
  const int32_t format = s.header[0];
  auto name = [&](std::size_t p, std::size_t r) { return std::make_pair(s.epi[p][1], s.esi[r][1]); };
  if (format == 4 || format == 5) {
    if (b.size() != 64 + 8 * P * S) return s;
    for (std::size_t p = 0; p < P; ++p)
      for (std::size_t r = 0; r < S; ++r) {
        const std::size_t at = format == 4 ? 64 + (r * P + p) * 8 : 64 + p * S * 8 + r * 4;
        const std::size_t se_at = format == 4 ? at + 4 : at + S * 4;
        s.values[name(p, r)] = {f32(b, at), f32(b, se_at)};
      }
    s.ok = true;
    return s;
  }
  if (format != 1 && format != 3) return s;
  const uint64_t V = u64(b, 64);
  const std::size_t n_offsets = format == 1 ? P + 1 : 2 * P + 1;
  const std::size_t rows_at = 72 + 8 * n_offsets;
  const std::size_t n_rows = format == 1 ? V / 2 : V;
  const std::size_t values_at = rows_at + 4 * n_rows;
  if (b.size() != values_at + 4 * V) return s;
  for (std::size_t k = 0; k < n_offsets; ++k) s.offsets.push_back(u64(b, 72 + 8 * k));
  for (std::size_t p = 0; p < P; ++p) {
    const uint64_t start = format == 1 ? s.offsets[p] : s.offsets[2 * p];
    const uint64_t end = format == 1 ? s.offsets[p + 1] : s.offsets[2 * p + 2];
    const uint64_t m = (end - start) / 2;
    for (uint64_t k = 0; k < m; ++k) {
      const uint32_t r = u32(b, rows_at + 4 * ((format == 1 ? start / 2 : start) + k));
      if (format == 3) {
        EXPECT_EQ(r, u32(b, rows_at + 4 * (start + m + k)));
      }
      s.values[name(p, r)] = {f32(b, values_at + 4 * (start + k)),
                              f32(b, values_at + 4 * (start + m + k))};
    }
  }
  s.ok = true;
  return s;
}

// Reference lines: probe (or SNP), SNP (or method), numbers...
struct RefLine {
  std::string a, b;
  std::vector<double> x;
};
inline std::vector<RefLine> read_reference(const std::string& path) {
  std::vector<RefLine> out;
  for (const std::string& line : read_lines(path)) {
    const std::vector<std::string> f = split_ws(line);
    RefLine r{f[0], f[1], {}};
    for (std::size_t k = 2; k < f.size(); ++k) r.x.push_back(std::stod(f[k]));
    out.push_back(r);
  }
  return out;
}

// |a - b| within `rel` of the larger of |b| and `floor`.
inline bool close(double a, double b, double rel, double floor = 0.0) {
  return std::fabs(a - b) <= rel * std::max(std::fabs(b), floor);
}

inline std::string qtl_data(const std::string& name) {
  return testing_support::test_data("qtl/" + name);
}

inline bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Writes <prefix>.bod, .oii and .opi: the cond set of tests/data/qtl
// (150 individuals, probes P0-P3) with every value of probe p < 3 replaced
// by fill(p, value); probe P3 stays as it is.
inline void write_cond_copy(const std::string& prefix,
                            const std::function<double(std::size_t, double)>& fill) {
  const std::string bod = read_file(qtl_data("cond_expr.bod"));
  const std::size_t n = 150;
  ASSERT_EQ(bod.size(), 12 + 4 * n * 8);
  std::string changed = bod;
  for (std::size_t p = 0; p < 3; ++p)
    for (std::size_t k = 0; k < n; ++k) {
      double v;
      std::memcpy(&v, bod.data() + 12 + (p * n + k) * 8, 8);
      v = fill(p, v);
      std::memcpy(&changed[12 + (p * n + k) * 8], &v, 8);
    }
  testing_support::write_file(prefix + ".bod", changed);
  testing_support::write_file(prefix + ".oii", read_file(qtl_data("cond_expr.oii")));
  testing_support::write_file(prefix + ".opi", read_file(qtl_data("cond_expr.opi")));
}

}  // namespace qtl_test
