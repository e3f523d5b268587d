// Family blocks of the relationship matrices of a mixed model, for fits in
// the within-family mode: V is then inverted block by block, one block per
// family, from sparse matrices that keep only the within-family entries.
//
// Families are runs of consecutive individuals. A family ends at position b
// when no entry of the first relationship matrix links an individual at or
// before b (and after the previous break) with one after b: every such entry,
// above and below the diagonal, is zero within 2^-52. Entries that merely
// cancel out never make a break.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "genotype/binfo.h"

namespace BFILE {

// Ascending positions at which a family of `A` ends; the last family (ending
// at n - 1) is not listed.
std::vector<int32_t> family_breaks_of(const Eigen::MatrixXd& A);

// The within-family mode of a model over n individuals: fills
// family_breaks from the first matrix of `dense`, makes sparse_a[c] the
// within-block entries (zeros included) of dense[c] for every component c of
// `components` but the last, and the n x n identity for the last (the
// residual); then empties `dense`, releasing its memory. `matrix_name`
// ("GRM", "ORM") names the matrix in the screen notes.
void split_into_family_blocks(std::size_t n, const std::vector<int32_t>& components,
                              std::vector<Eigen::MatrixXd>& dense, const char* matrix_name,
                              std::vector<int32_t>& family_breaks,
                              std::vector<Eigen::SparseMatrix<double>>& sparse_a);

// The within-family mode of a genotype data set over its included
// individuals and its model's reml_components.
void detect_family(bInfo* info, std::vector<Eigen::MatrixXd>& A);

}  // namespace BFILE
