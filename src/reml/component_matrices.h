// The relationship matrices of one REML model, seen by model position.
//
// A fit addresses its q components by position 0 .. q-1. Position i is
// either the i-th matrix of a dense list (the plain fits), matrix number
// components[i] of a dense list (the fits on a data set), or matrix number
// components[i] of a list of sparse matrices (the bivariate and family-block
// models). The update rules and the inversion of V only need the few
// operations below, so they are written once for all three storages.
#pragma once

#include <cstdint>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "omics/data/einfo.h"

namespace EFILE {

class ComponentMatrices {
 public:
  using Dense = Eigen::MatrixXd;
  using Sparse = Eigen::SparseMatrix<double>;

  // Every matrix of the list, in list order.
  static ComponentMatrices all_of(const std::vector<Dense>& list);
  // Matrix number components[i] of the list at position i.
  static ComponentMatrices dense(const std::vector<Dense>& list,
                                 const std::vector<int32_t>& components);
  static ComponentMatrices sparse(const std::vector<Sparse>& list,
                                  const std::vector<int32_t>& components);
  // The model of the data set: its sparse matrices in a bivariate or
  // within-family model, the dense list otherwise.
  static ComponentMatrices of_model(const eInfo* info, const std::vector<Dense>& list);

  int size() const { return static_cast<int>(index_.size()); }
  bool is_sparse() const { return sparse_ != nullptr; }
  // Order of the matrices (the number of individuals of the fit).
  Eigen::Index order() const;

  // A_i x.
  Eigen::VectorXd times(int i, const Eigen::VectorXd& x) const;
  // tr(P A_i) for a symmetric P and A_i: the sum of their elementwise products.
  double trace_with(int i, const Eigen::MatrixXd& P) const;
  // out = P A_i.
  void right_multiply(const Eigen::MatrixXd& P, int i, Eigen::MatrixXd& out) const;
  // M += v A_i.
  void add_scaled(int i, double v, Eigen::MatrixXd& M) const;

 private:
  const Dense& dense_at(int i) const { return (*dense_)[index_[i]]; }
  const Sparse& sparse_at(int i) const { return (*sparse_)[index_[i]]; }

  const std::vector<Dense>* dense_ = nullptr;
  const std::vector<Sparse>* sparse_ = nullptr;
  std::vector<std::size_t> index_;  // list entry of each position
};

}  // namespace EFILE
