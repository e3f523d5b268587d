// Update rules of the variance components of a linear mixed model
// y = Xb + e, Var(y) = V = v_0 A_0 + ... + v_{q-1} A_{q-1}.
//
// Each iteration of a REML fit forms V^-1 and the projection matrix
// P = V^-1 - V^-1 X (X'V^-1 X)^-1 X'V^-1 from the current components `cur`,
// then calls one rule for the next components:
//   ai_reml        average information (method 0),
//   reml_equation  Fisher scoring through the REML equations (method 1),
//   em_reml        expectation maximisation (method 2).
// Every rule writes P y into `Py`. `Hi` must already be q x q; AI and Fisher
// scoring leave in it the inverse of their information matrix (the sampling
// covariance matrix of the estimates).
//
// Two overloads each: the plain one takes a list of dense matrices, all of
// which are components (the fits on plain matrices, which may run inside
// parallel loops); the data-set one addresses matrix reml_components[i] and
// uses the data set's sparse matrices in a bivariate or within-family model.
#pragma once

#include <vector>

#include <Eigen/Dense>

#include "omics/data/einfo.h"
#include "reml/component_matrices.h"

namespace EFILE {

// trPA[i] = tr(P A_i).
void calcu_tr_PA(Eigen::MatrixXd& P, Eigen::VectorXd& trPA, std::vector<Eigen::MatrixXd>& A);
void calcu_tr_PA(eInfo* info, Eigen::MatrixXd& P, Eigen::VectorXd& trPA,
                 std::vector<Eigen::MatrixXd>& A);

// Hi = H^-1 with H_ij = tr(P A_i P A_j). A singular H ends the run with
// "Error: matrix H is not invertible." unless the data set forces
// convergence (then ai_singular is set and Hi keeps H).
void calcu_Hi(Eigen::MatrixXd& P, Eigen::MatrixXd& Hi, std::vector<Eigen::MatrixXd>& A);
void calcu_Hi(eInfo* info, Eigen::MatrixXd& P, Eigen::MatrixXd& Hi,
              std::vector<Eigen::MatrixXd>& A);

// Average-information step: cur + delta (cur + 0.316 delta when dL > 1), with
// delta = AI^-1 score. A singular AI matrix takes no step: kRemlNotInvertible, or,
// with reml_settings.force_converge, ai_singular set.
void ai_reml(Eigen::MatrixXd& P, Eigen::MatrixXd& Hi, Eigen::VectorXd& Py, Eigen::VectorXd& cur,
             Eigen::VectorXd& varcmp, double dL, Eigen::VectorXd& y,
             std::vector<Eigen::MatrixXd>& A);
void ai_reml(eInfo* info, Eigen::MatrixXd& P, Eigen::MatrixXd& Hi, Eigen::VectorXd& Py,
             Eigen::VectorXd& cur, Eigen::VectorXd& varcmp, double dL, Eigen::VectorXd& y,
             std::vector<Eigen::MatrixXd>& A);

// Fisher scoring: varcmp solves sum_j tr(P A_i P A_j) v_j = y'P A_i P y;
// Hi becomes the inverse Fisher information.
void reml_equation(Eigen::MatrixXd& P, Eigen::MatrixXd& Hi, Eigen::VectorXd& Py,
                   Eigen::VectorXd& varcmp, Eigen::VectorXd& y, std::vector<Eigen::MatrixXd>& A);
void reml_equation(eInfo* info, Eigen::MatrixXd& P, Eigen::MatrixXd& Hi, Eigen::VectorXd& Py,
                   Eigen::VectorXd& varcmp, Eigen::VectorXd& y, std::vector<Eigen::MatrixXd>& A);

// EM step: v_i + v_i^2 (y'P A_i P y - tr(P A_i)) / n. `varcmp` must hold q
// entries; Hi is not touched.
void em_reml(Eigen::MatrixXd& P, Eigen::VectorXd& Py, Eigen::VectorXd& cur,
             Eigen::VectorXd& varcmp, Eigen::VectorXd& y, std::vector<Eigen::MatrixXd>& A);
void em_reml(eInfo* info, Eigen::MatrixXd& P, Eigen::VectorXd& Py, Eigen::VectorXd& cur,
             Eigen::VectorXd& varcmp, Eigen::VectorXd& y, std::vector<Eigen::MatrixXd>& A);

}  // namespace EFILE
