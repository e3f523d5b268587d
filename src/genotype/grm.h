// The genetic relationship matrix (GRM) of the included individuals from the
// included (autosomal) SNPs: GRM(i,k) = (X X')(i,k) / N(i,k), with X the
// standardised dosages (0 where a genotype is missing) and N the per-pair
// normaliser. X X' is a symmetric rank-m product, accumulated over blocks of
// SNPs; with missing genotypes the pairs' SNP counts are the symmetric
// product of the presence matrix, accumulated over the same blocks.
//
// Algorithm codes: 0 dosages centred and scaled by 1 / sqrt(2p(1-p)), N the
// SNPs genotyped in both; 1 centred only, N that count times the mean of
// 2p(1-p) over the SNPs; any other code centred only, N the count.
#pragma once

#include <cstddef>

#include <Eigen/Dense>

#include "genotype/binfo.h"

namespace BFILE {

// SNPs per block of the product. The blocks are fixed by the SNPs' order,
// so the values never depend on the thread count; a multiple of the usual
// inner block sizes of the matrix kernels (256, 384), it leaves the sums on
// those kernels as one product over all SNPs forms them.
constexpr std::size_t kGrmBlockColumns = 3072;

// Fills grm and grm_n, from blocks of kGrmBlockColumns SNPs decoded in turn
// (the dosages of all SNPs are never held at once). With `diagonal` each
// diagonal entry becomes the mean over the individual's genotyped SNPs of
// x^2 + (2p - 1) v x (v the per-SNP factor of the standardisation).
void make_grm(bInfo* info, int grm_alg, bool diagonal);

// The same; `product` receives X X' before the division by N.
void make_grm(bInfo* info, Eigen::MatrixXd& product, int grm_alg, bool diagonal);

namespace grm_detail {
// make_grm with `product` by blocks of the given number of SNPs (for the
// tests, which cannot reach the blocks of kGrmBlockColumns on small sets).
void make_grm_by_blocks(bInfo* info, Eigen::MatrixXd& product, int grm_alg, bool diagonal,
                        std::size_t block_columns);
}  // namespace grm_detail

}  // namespace BFILE
