// Dense dosage matrices and vectors of the included individuals (rows, in
// indi_keep order) for the included SNPs (columns), and their
// standardisation. Every number counts copies of the counted allele
// snp_ref_allele. Raw matrices mark a missing genotype with GENO_MISSING;
// centred ones hold 0 there. Builders that need frequencies compute them
// first when snp_mu is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <Eigen/Dense>

#include "genotype/binfo.h"

namespace BFILE {

// Raw dosages of all included SNPs, missing as GENO_MISSING; built by rows.
// True when any genotype was missing.
bool make_XMat(bInfo* info, Eigen::MatrixXd& X);

// make_XMat and std_XMat (missing entries kept) in one pass, each column
// standardised while it is in cache, by blocks of columns, for a matrix too
// large to hold whole: the standardisation is worked out once (with
// frequencies computed first when snp_mu is empty), and `fill` writes the
// included SNPs [first, first + count) into the columns of X (n x count,
// leading dimension n), in parallel over the columns, returning whether
// any genotype was missing (left as GENO_MISSING). `sd` is what std_XMat
// leaves in its `sd`.
class StandardisedColumns {
 public:
  StandardisedColumns(bInfo* info, bool divide_by_sd);
  ~StandardisedColumns();
  StandardisedColumns(const StandardisedColumns&) = delete;
  StandardisedColumns& operator=(const StandardisedColumns&) = delete;
  bool fill(std::size_t first, std::size_t count, double* X) const;
  const Eigen::VectorXd& sd() const;

 private:
  struct Scales;
  const bInfo* info_;
  std::unique_ptr<Scales> scales_;
};

// Raw dosages of the listed SNPs (positions in snp_keep) or of the block of
// at most `count` included SNPs from position `start`; missing as the SNP's
// snp_mu with fill_mean, else GENO_MISSING. True when any genotype was
// missing.
bool make_XMat(bInfo* info, std::vector<uint32_t>& list, Eigen::MatrixXd& X, bool fill_mean);
bool make_XMat(bInfo* info, int start, int count, Eigen::MatrixXd& X, bool fill_mean);

// Dosages minus snp_mu with 0 where missing, each column multiplied by
// 1 / sqrt(2p(1 - p)) (0 for a monomorphic SNP) with `scale`. True when any
// genotype was missing.
bool make_XMat_subset(bInfo* info, std::vector<uint32_t>& list, Eigen::MatrixXd& X, bool scale);
bool make_XMat_subset(bInfo* info, int start, int count, Eigen::MatrixXd& X, bool scale);

// The same for one SNP: the one at position `pos` of snp_keep, or SNP table
// row `row`.
bool make_Xvec_subset(bInfo* info, uint32_t& pos, Eigen::VectorXd& x, bool scale);
bool make_Xvec_subset(bInfo* info, int& row, Eigen::VectorXd& x, bool scale);

// Standardises in place a raw matrix of all included SNPs: present entries
// become x - 2p, times sd[j] with divide_by_sd; missing ones become 0 with
// missing_to_zero and stay otherwise. `sd` receives 2p(1 - p) per SNP, or with
// divide_by_sd the scale factor 1 / sqrt(2p(1 - p)) (0 when 2p(1 - p) is
// below 1e-50).
void std_XMat(bInfo* info, Eigen::MatrixXd& X, Eigen::VectorXd& sd, bool missing_to_zero,
              bool divide_by_sd);

// The same by the matrix's own column means and standard deviations; `sd`
// receives 1 / SD per column and is written only with divide_by_sd.
void std_XMat_(bInfo* info, Eigen::MatrixXd& X, Eigen::VectorXd& sd, bool missing_to_zero,
               bool divide_by_sd);

}  // namespace BFILE
