// The genotype DAVARI fixture (tests/data/davari_geno: 200 individuals, 240
// SNPs, a trait and quantitative covariates), loaded the way the driver
// loads it, for the tests of the genotype mixed models and of the SNP
// components built on them.
#pragma once

#include <cstdio>
#include <string>

#include "genotype/allele_frequencies.h"
#include "genotype/binfo.h"
#include "genotype/genotype_traits.h"
#include "genotype/plink_files.h"
#include "support/test_support.h"

namespace davari_geno {

inline std::string path(const std::string& name) {
  return testing_support::test_data("davari_geno/" + name);
}

// Family, map, trait, covariates and genotypes read, allele frequencies
// computed; the readers' screen lines go to /dev/null.
inline void load(BFILE::bInfo* g) {
  BFILE::init_binfo(g);
  std::FILE* screen = stdout;
  stdout = std::fopen("/dev/null", "w");
  BFILE::read_famfile(g, path("geno.fam"));
  BFILE::read_bimfile(g, path("geno.bim"));
  BFILE::read_phen(g, path("geno.phen"), nullptr, false);
  BFILE::read_cov(g, path("geno.qcovar"), true);
  BFILE::read_bedfile(g, path("geno.bed"));
  BFILE::calcu_mu(g);
  std::fclose(stdout);
  stdout = screen;
}

}  // namespace davari_geno
