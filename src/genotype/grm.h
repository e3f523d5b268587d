// The genetic relationship matrix (GRM) of the included individuals from the
// included (autosomal) SNPs: GRM(i,k) = (X X')(i,k) / N(i,k), with X the
// standardised dosages (0 where a genotype is missing) and N the per-pair
// normaliser. X X' is one symmetric rank-m product; with missing genotypes
// the pairs' SNP counts are the symmetric product of the presence matrix,
// accumulated over blocks of SNPs.
//
// Algorithm codes: 0 dosages centred and scaled by 1 / sqrt(2p(1-p)), N the
// SNPs genotyped in both; 1 centred only, N that count times the mean of
// 2p(1-p) over the SNPs; any other code centred only, N the count.
#pragma once

#include <Eigen/Dense>

#include "genotype/binfo.h"

namespace BFILE {

// Fills grm, grm_n and geno_matrix (left holding X). With `diagonal` each
// diagonal entry becomes the mean over the individual's genotyped SNPs of
// x^2 + (2p - 1) v x (v the per-SNP factor of the standardisation).
void make_grm(bInfo* info, int grm_alg, bool diagonal);

// The same; `product` receives X X' before the division by N.
void make_grm(bInfo* info, Eigen::MatrixXd& product, int grm_alg, bool diagonal);

}  // namespace BFILE
