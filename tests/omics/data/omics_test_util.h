// Shared helpers of the omics data-layer tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "omics/data/einfo.h"
#include "support/test_support.h"

// Expects `text` to contain `part`.
#define EXPECT_CONTAINS(text, part)                                           \
  EXPECT_NE(std::string(text).find(part), std::string::npos)                  \
      << "missing: " << (part) << "\nin:\n" << (text)

namespace omics_test {

// Gives every test an ample memory budget (the text readers reserve 1 GiB
// line buffers) and restores the budget afterwards.
class OmicsTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_budget_ = mem_left;
    mem_left = int64_t(1) << 20;
  }
  void TearDown() override { mem_left = saved_budget_; }
  int64_t saved_budget_ = 0;
};

// Runs the test body in a fresh temporary directory (the filters write
// their removal lists into the working directory).
class InTempDir {
 public:
  explicit InTempDir(const std::string& tag) : dir_(testing_support::make_temp_dir(tag)) {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) old_ = buf;
    if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_;
  }
  ~InTempDir() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_;
    testing_support::remove_tree(dir_);
  }
  const std::string& path() const { return dir_; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  std::string old_;
};

// Writes a .bod file of n individuals and m probes whose cell (p, i) is
// value(p, i): the header words and the doubles, little-endian, written
// directly (not through the reader's code).
inline void write_bod_pattern(const std::string& path, uint32_t type_word, uint32_t n, uint32_t m,
                              const std::function<double(uint32_t, uint32_t)>& value) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  uint32_t header[3] = {type_word, n, m};
  ASSERT_EQ(std::fwrite(header, 4, 3, f), 3u);
  std::vector<double> row(n);
  for (uint32_t p = 0; p < m; ++p) {
    for (uint32_t i = 0; i < n; ++i) row[i] = value(p, i);
    ASSERT_EQ(std::fwrite(row.data(), 8, n, f), n);
  }
  ASSERT_EQ(std::fclose(f), 0);
}

// Fills the individual and probe tables of `info` with n and m rows, all
// included, named I<k> (family F<k>) and P<j>.
inline void make_tables(EFILE::eInfo* info, uint32_t n, uint32_t m) {
  EFILE::init_einfo(info);
  for (uint32_t k = 0; k < n; ++k) {
    info->indi_fid.push_back("F" + std::to_string(k));
    info->indi_iid.push_back("I" + std::to_string(k));
    info->indi_father.push_back("0");
    info->indi_mother.push_back("0");
    info->indi_sex.push_back(-9);
    info->indi_pheno.push_back(-9);
    info->indi_keep.push_back(static_cast<int32_t>(k));
    info->indi_index["F" + std::to_string(k) + ":I" + std::to_string(k)] = static_cast<int32_t>(k);
  }
  for (uint32_t j = 0; j < m; ++j) {
    info->probe_id.push_back("P" + std::to_string(j));
    info->probe_chr.push_back(1);
    info->probe_bp.push_back(static_cast<int32_t>(j) * 10);
    info->probe_end.push_back(0);
    info->probe_gene.push_back("NA");
    info->probe_strand.push_back('*');
    info->probe_keep.push_back(static_cast<int32_t>(j));
    info->probe_index["P" + std::to_string(j)] = static_cast<int32_t>(j);
  }
  info->indi_count = n;
  info->probe_count = m;
  info->pheno_count = 1;
}

inline std::vector<std::string> included_probe_ids(const EFILE::eInfo& info) {
  std::vector<std::string> ids;
  for (int32_t p : info.probe_keep) ids.push_back(info.probe_id[p]);
  return ids;
}

inline std::vector<std::string> included_iids(const EFILE::eInfo& info) {
  std::vector<std::string> ids;
  for (int32_t i : info.indi_keep) ids.push_back(info.indi_iid[i]);
  return ids;
}

inline std::vector<std::string> words(const std::string& text) { return testing_support::split_ws(text); }

// 32-bit floats as the bytes of a binary relationship-matrix file (machine
// byte order, no header).
inline std::string float_bytes(const std::vector<float>& v) {
  std::string out(v.size() * 4, '\0');
  if (!v.empty()) std::memcpy(&out[0], v.data(), out.size());
  return out;
}

}  // namespace omics_test
