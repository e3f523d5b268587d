// Shared helpers of the summary-data tests: .besd files assembled byte by
// byte from the layouts (not through the program's writers), the tables of
// a small set, and reading files back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "summary/eqtl_info.h"
#include "support/test_support.h"

#define EXPECT_CONTAINS(text, part)                                                                \
  EXPECT_NE(std::string(text).find(part), std::string::npos) << "missing: " << (part) << "\nin:\n" \
                                                             << (text)

namespace besd_test {

// Little-endian words appended one by one.
struct Bytes {
  std::string data;
  template <typename T>
  Bytes& put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    data.append(b, sizeof(T));
    return *this;
  }
  Bytes& i32(int32_t v) { return put(v); }
  Bytes& u32(uint32_t v) { return put(v); }
  Bytes& u64(uint64_t v) { return put(v); }
  Bytes& f32(float v) { return put(v); }
  // The 64-byte header: format, sample size, SNP and probe counts, -9 x 12.
  Bytes& header(int32_t format, int32_t n, int32_t snps, int32_t probes) {
    i32(format).i32(n).i32(snps).i32(probes);
    for (int k = 0; k < 12; ++k) i32(-9);
    return *this;
  }
};

// A small set: P probes x S SNPs with a dense matrix of betas and SEs
// (-9 missing) and, for the sparse formats, the SNP rows stored per probe.
struct SmallSet {
  int P = 3, S = 4;
  // beta[i][s], se[i][s]
  std::vector<std::vector<float>> beta, se;
  // Sparse storage: rows of each probe in stored order (a probe may have none).
  std::vector<std::vector<uint32_t>> rows;

  SmallSet() {
    beta = {
        {0.5f, -0.25f, 1.5f, 0.125f}, {2.0f, -9.0f, 0.75f, -1.0f}, {0.0625f, 3.0f, -2.5f, 1.0f}};
    se = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, -9.0f, 0.25f, 0.125f}, {1.0f, 2.0f, 0.5f, 0.0625f}};
    rows = {{2, 0}, {}, {1, 2, 3}};
  }

  std::string dense5() const {
    Bytes b;
    b.header(5, 100, S, P);
    for (int i = 0; i < P; ++i) {
      for (int s = 0; s < S; ++s) b.f32(beta[i][s]);
      for (int s = 0; s < S; ++s) b.f32(se[i][s]);
    }
    return b.data;
  }
  std::string dense0() const { return std::string(4, '\0') + dense5().substr(64); }
  std::string dense4() const {
    Bytes b;
    b.header(4, 100, S, P);
    for (int s = 0; s < S; ++s)
      for (int i = 0; i < P; ++i) b.f32(beta[i][s]).f32(se[i][s]);
    return b.data;
  }
  uint64_t value_count() const {
    uint64_t v = 0;
    for (const auto& r : rows) v += 2 * r.size();
    return v;
  }
  std::string sparse1() const {
    Bytes b;
    b.header(1, 100, S, P);
    b.u64(value_count());
    uint64_t o = 0;
    b.u64(0);
    for (const auto& r : rows) b.u64(o += 2 * r.size());
    for (const auto& r : rows)
      for (uint32_t s : r) b.u32(s);
    append_values(b);
    return b.data;
  }
  std::string sparse3_body() const {
    Bytes b;
    b.u64(value_count());
    uint64_t o = 0;
    b.u64(0);
    for (const auto& r : rows) {
      b.u64(o + r.size());
      b.u64(o += 2 * r.size());
    }
    for (const auto& r : rows) {
      for (uint32_t s : r) b.u32(s);
      for (uint32_t s : r) b.u32(s);
    }
    append_values(b);
    return b.data;
  }
  std::string sparse3() const {
    Bytes b;
    b.header(3, 100, S, P);
    return b.data + sparse3_body();
  }
  std::string sparse_old() const {
    Bytes b;
    b.i32(0x40400000);
    return b.data + sparse3_body();
  }
  void append_values(Bytes& b) const {
    for (int i = 0; i < P; ++i) {
      for (uint32_t s : rows[i]) b.f32(beta[i][s]);
      for (uint32_t s : rows[i]) b.f32(se[i][s]);
    }
  }
  std::string epi() const {
    std::string t;
    for (int i = 0; i < P; ++i)
      t += "1\tpr" + std::to_string(i) + "\t0\t" + std::to_string(1000 * (i + 1)) + "\tG" +
           std::to_string(i) + "\t+\n";
    return t;
  }
  std::string esi() const {
    std::string t;
    for (int s = 0; s < S; ++s)
      t += "2\trs" + std::to_string(s) + "\t0\t" + std::to_string(500 * (s + 1)) + "\tA\tG\t0." +
           std::to_string(s + 1) + "\n";
    return t;
  }
};

// Gives every test an ample memory budget and a temporary directory.
class SummaryTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_budget_ = mem_left;
    mem_left = int64_t(1) << 20;
    dir_ = testing_support::make_temp_dir("summary");
  }
  void TearDown() override {
    mem_left = saved_budget_;
    testing_support::remove_tree(dir_);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  // Writes <name>.epi, <name>.esi and <name>.besd and returns the prefix.
  std::string write_set(const std::string& name, const SmallSet& set, const std::string& besd) {
    testing_support::write_file(at(name + ".epi"), set.epi());
    testing_support::write_file(at(name + ".esi"), set.esi());
    testing_support::write_file(at(name + ".besd"), besd);
    return at(name);
  }
  int64_t saved_budget_ = 0;
  std::string dir_;
};

}  // namespace besd_test
