// Readers of a PLINK binary file set: the .fam individual table, the .bim
// SNP table and the SNP-major .bed genotypes. Read .fam and .bim first, then
// select SNPs and individuals, then read the .bed file: it decodes the
// included rows only and compacts both tables to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "genotype/binfo.h"

namespace BFILE {

// Reads the individual table (six words per individual: FID, IID, father,
// mother, sex, phenotype) and makes every individual included.
void read_famfile(bInfo* info, std::string path);

// Reads the SNP table (six words per SNP: chromosome, ID, cM, bp, allele 1,
// allele 2) and makes every SNP included. Chromosome codes are integers.
void read_bimfile(bInfo* info, std::string path);

// Decodes the genotypes of the included SNPs and individuals and compacts
// both tables to them. The file must be a SNP-major .bed file whose size
// fits the tables read from the .fam and .bim files.
void read_bedfile(bInfo* info, std::string path);

// Compact the individual (with traits and covariates) or SNP table to the
// rows whose flag is not 0.
void update_fam(bInfo* info, std::vector<int32_t>& flags);
void update_bim(bInfo* info, std::vector<int32_t>& flags);

}  // namespace BFILE
