// GWAS and EWAS summary texts of one cohort and their record in memory.
//
// Both are plain text: a header line, then one row per line, fields
// separated by runs of blanks, tabs or carriage returns. Rows are numbered
// from 1 for the header, so the first data row is row 2 in messages.
//
// GWAS summary (the header's first field, upper-cased, must be "SNP"), 8
// fields a row:
//   SNP  A1  A2  freq  b  se  p  N
// EWAS summary (any header), 8 or 9 fields a row, the ninth optional:
//   Chr  Probe  bp  Gene  Orientation  b  se  p  [N]
//
// "NA" or "na" marks a missing field: fatal for a name or an allele; a
// missing frequency (warned once per file), position, p or N is -9; a
// missing effect or standard error is warned row by row and makes the row's
// effect unusable: its standard error is stored as -9, the code every
// consumer tests, so that the effect never enters an estimate as 0. Every
// other numeric field must be a number: anything else ends the run naming
// the file, the row and the token. Names are unique within a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "summary/name_index.h"

namespace QPX {

// One summary file in memory. The EWAS reader stores its probe columns in
// the slots of the GWAS columns: probe name in snp_id, gene in snp_a1,
// orientation in snp_a2 (both as written) and the chromosome code (1-22, X
// 23, Y 24, missing -9) in snp_freq.
struct gwasData {
  gwasData() { snp_index.attach(&snp_id); }
  // The index refers to this record's names: a record is never copied.
  gwasData(const gwasData&) = delete;
  gwasData& operator=(const gwasData&) = delete;

  uint64_t snp_count = 0;            // rows
  std::vector<std::string> snp_id;   // SNP (probe) name
  std::vector<int32_t> probe_bp;     // EWAS: probe position, -9 missing; GWAS: empty
  std::vector<std::string> snp_a1;   // GWAS: allele 1, upper case; EWAS: gene
  std::vector<std::string> snp_a2;   // GWAS: allele 2, upper case; EWAS: orientation
  std::vector<double> snp_freq;      // GWAS: frequency of allele 1; EWAS: chromosome; -9 missing
  std::vector<double> snp_beta;      // effect; 0 when missing
  std::vector<double> snp_se;        // standard error; -9 when it or the effect is missing
  std::vector<double> snp_p;         // p as read, -9 missing
  std::vector<int32_t> snp_n;        // sample size, -9 missing
  std::vector<int32_t> snp_keep;     // included rows, ascending
  NameIndex snp_index;               // included name -> row (of snp_id)
};

// Read a GWAS (EWAS) summary file into `data`, which is emptied first. Every
// error ends the run.
void read_gwas_data(gwasData* data, const char* path);
void read_ewas_data(gwasData* data, const char* path);

// Keeps only the rows whose name is in the list file (first word of each
// line): snp_keep and snp_index describe the kept rows, while the columns
// still hold the whole file until update_gwas.
void extract_gwas_snp(gwasData* data, const std::string& list_file);

// Compacts every column to the rows of snp_keep and renumbers them.
void update_gwas(gwasData* data);

}  // namespace QPX
