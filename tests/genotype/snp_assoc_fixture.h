// The SNP association fixture (tests/data/genotype/snpassoc, made by
// tests/tools/make_snp_assoc_fixture.py) and loading it as the genotype
// drivers do.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "genotype/binfo.h"
#include "genotype/genotype_traits.h"
#include "genotype/plink_files.h"
#include "support/test_support.h"

namespace snp_assoc_test {

inline std::string fixture(const std::string& suffix) {
  return testing_support::test_data("genotype/snpassoc" + suffix);
}

// Runs f with standard output captured; returns what it printed.
template <class F>
std::string quiet(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// .fam, .bim, the trait, the quantitative covariates when asked, then .bed.
inline void load(BFILE::bInfo* info, const std::string& phen_suffix, bool with_covariates) {
  quiet([&] {
    BFILE::read_famfile(info, fixture(".fam"));
    BFILE::read_bimfile(info, fixture(".bim"));
    BFILE::read_phen(info, fixture(phen_suffix), nullptr, false);
    if (with_covariates) BFILE::read_cov(info, fixture(".qcovar"), true);
    BFILE::read_bedfile(info, fixture(".bed"));
  });
}

}  // namespace snp_assoc_test
