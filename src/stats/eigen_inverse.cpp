#include "stats/eigen_inverse.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/log.h"
#include "base/output_files.h"
#include "base/threads.h"

namespace {

constexpr double kEigenCut = 1e-8;
constexpr double kSingularCut = 1e-10;

std::mutex& dump_lock() {
  static std::mutex m;
  return m;
}

// Writes M to outfileName + ".H.mat" (replacing an earlier dump), one call
// at a time. Inside a parallel region a failure throws (see base/log.h).
void dump_singular_matrix(const Eigen::MatrixXd& M) {
  std::string path = std::string(outfileName ? outfileName : "varn") + ".H.mat";
  std::lock_guard<std::mutex> guard(dump_lock());
  OutputFile file(path, {"error open file.\n", "Error: failed to write the file %s.\n"});
  for (Eigen::Index i = 0; i < M.rows(); ++i) {
    for (Eigen::Index j = 0; j < M.cols(); ++j) file.printf("%g\t", M(i, j));
    file.write("\n");
  }
  file.commit();
}

// Replaces each value by its reciprocal, or by 0 when its magnitude is below
// `cut`; true when any was dropped.
bool invert_above_cut(Eigen::VectorXd& values, double cut) {
  bool dropped = false;
  for (Eigen::Index k = 0; k < values.size(); ++k) {
    if (std::fabs(values(k)) < cut) {
      dropped = true;
      values(k) = 0.0;
    } else {
      values(k) = 1.0 / values(k);
    }
  }
  return dropped;
}

}  // namespace

namespace {

void eigen_pseudo_inverse(Eigen::MatrixXd& V, bool& singular, bool dump) {
  if (V.size() == 0) return;  // nothing to invert (the eigen solver refuses it)
  // The reduction's matrix-vector products are BLAS calls: from serial code
  // they would run on the whole team, slowly and with bits that follow it.
  SerialAlgebraBelowOrder serial(static_cast<long>(V.rows()));
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(V, Eigen::ComputeEigenvectors);
  Eigen::VectorXd inv = eig.eigenvalues();
  if (invert_above_cut(inv, kEigenCut)) {
    singular = true;
    if (dump) dump_singular_matrix(V);
  }
  const Eigen::MatrixXd& U = eig.eigenvectors();
  V.noalias() = U * inv.asDiagonal() * U.transpose();
}

}  // namespace

void inverse_V(Eigen::MatrixXd& V, bool& singular) { eigen_pseudo_inverse(V, singular, true); }

void inverse_V_without_dump(Eigen::MatrixXd& V, bool& singular) {
  eigen_pseudo_inverse(V, singular, false);
}

void inverse_V2(Eigen::MatrixXd& V, bool& singular) {
  if (V.size() == 0) return;
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(V, Eigen::ComputeThinU | Eigen::ComputeThinV);
  Eigen::VectorXd inv = svd.singularValues();
  if (invert_above_cut(inv, kSingularCut)) singular = true;
  V.noalias() = svd.matrixU() * inv.asDiagonal() * svd.matrixV().transpose();
}
