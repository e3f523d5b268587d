// The in-memory omics data set: probe and individual tables, the probe-major
// value matrix, traits and covariates, per-probe summaries, the relationship
// matrix and the state of the last REML fit.
//
// Selection never deletes table rows: it narrows the keep lists and the name
// maps. Only the BOD reader compacts the tables (update_epi / update_eii),
// after it has read just the included cells.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "tables/reml_block.h"
#include "omics/data/result_records.h"
#include "omics/data/value_matrix.h"
#include "tables/individual_key.h"

namespace EFILE {

class ProbeStream;

// A value of this size or more is missing; missing values are stored as
// MISSING_VALUE.
constexpr double MISSING_THRESHOLD = 1e9;
constexpr double MISSING_VALUE = 1e10;

inline bool is_present(double v) { return v < MISSING_THRESHOLD; }

// Derives the REML block (reml_settings .. binary_trait2) from RemlBlock.
struct eInfo : RemlBlock {
  int32_t file_type = 2;       // 0 gene expression, 1 methylation, 2 not given
  int32_t autosome_num = 22;

  uint64_t probe_count = 0;
  std::vector<int32_t> probe_chr;      // 23 X, 24 Y, -9 missing
  std::vector<std::string> probe_id;
  std::vector<int32_t> probe_end;      // 0 from .opi, -9 from text layouts
  std::vector<int32_t> probe_bp;       // -9 missing
  std::vector<std::string> probe_gene; // "NA" when missing
  std::vector<char> probe_strand;      // '*' when missing
  std::vector<int32_t> probe_keep;     // included rows of the probe table
  std::map<std::string, int32_t> probe_index;  // included probe ID -> row
  bool task_slice = false;  // probe_keep is one task's slice of a split run

  uint64_t indi_count = 0;
  std::vector<std::string> indi_fid;
  std::vector<std::string> indi_iid;
  std::vector<std::string> indi_father;
  std::vector<std::string> indi_mother;
  std::vector<int32_t> indi_sex;       // 1 male, 2 female, -9 missing
  std::vector<double> indi_pheno;      // trait-major: t * indi_count + i
  int32_t pheno_count = 0;
  std::vector<std::string> covar_values;  // covariate-major
  int32_t covar_count = 0;
  std::string covar_file;                 // the --covar file they come from
  std::vector<double> qcovar_values;      // covariate-major
  int32_t qcovar_count = 0;
  std::vector<int32_t> indi_keep;      // included rows of the individual table
  std::map<std::string, int32_t> indi_index;   // "FID:IID" of included rows -> row

  int32_t value_type = 2;      // 0 TPM / beta values, 1 M-values, 2 other
  ValueMatrix values;          // probe-major: p * indi_count + i (see value_matrix.h)
  // When set, the values were left in the .bod file (they do not fit the
  // memory budget): `values` is empty and the kept probes are read from the
  // stream where they are used (see probe_stream.h). Not owned.
  ProbeStream* stream = nullptr;
  std::vector<double> probe_mean;  // by table row
  std::vector<double> probe_var;   // by table row

  Eigen::MatrixXf orm_n;
  Eigen::MatrixXd orm;
  double* std_copy = nullptr;  // not owned by the record
  double* orm_copy = nullptr;  // not owned by the record

  Eigen::MatrixXd indi_blup;
};

// Resets a record for reuse; the dense matrices keep their contents and the
// two raw copies are forgotten, not released.
void init_einfo(eInfo* info);

// "Gene expression" for 0, "Methylation" for any other code.
const char* getFileType(unsigned type);
// Label of the values: "Beta-values", "M-values", "TPM" or "Expression values".
const char* getValType(unsigned file_type, unsigned value_type);

// Empty the probe table (its six columns, keep list and map) or the
// individual table (its columns, phenotypes, keep list and map).
void clear_probe_table(eInfo* info);
void clear_indi_table(eInfo* info);

// Compacts the probe table to probe_keep (values, means and variances must
// already be held for the included probes only).
void update_epi(eInfo* info);
// Compacts the individual table, traits and covariates to indi_keep.
void update_eii(eInfo* info);

}  // namespace EFILE
